#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vellomar {

// How a screen reads a failure: HTTP client failures (with or without an
// answer) get fixed texts per status; anything else shows its own text.
struct FailureInfo {
    // The failure came from the HTTP client.
    bool fromHttpClient = false;
    std::optional<int> status;
    // The HTTP client's description, "network error" when it has none, or
    // the failure's own text.
    QString description;
};

FailureInfo describeFailure(std::exception_ptr failure);

} // namespace vellomar
