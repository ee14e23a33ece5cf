#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace vellomar {

// How a screen reads a failure: HTTP client failures (with or without an
// answer) get fixed texts per status; a keychain that could not be reached
// says so, whatever the keychain's own words (they speak of sessions, which
// reads as an account problem); anything else shows its own text.
struct FailureInfo {
    // The failure came from the HTTP client.
    bool fromHttpClient = false;
    std::optional<int> status;
    // The HTTP client's description, "network error" when it has none,
    // "The system keychain could not be reached." for a keychain out of
    // reach, or the failure's own text.
    QString description;
    // The failure's own text, for the log.
    QString detail;
};

FailureInfo describeFailure(std::exception_ptr failure);

} // namespace vellomar
