#pragma once

#include <QString>

#include <functional>

namespace vellomar {

// The one developer log channel. Lines look like
// "[Vellomar] <what> failed: <error>"; nothing is written to a file.
void devLog(const QString& line);

// Routes log lines to `sink` for as long as the returned guard lives, for
// tests that check what was logged. Guards nest; the innermost wins.
class DevLogCapture {
public:
    using Sink = std::function<void(const QString&)>;
    explicit DevLogCapture(Sink sink);
    ~DevLogCapture();
    DevLogCapture(const DevLogCapture&) = delete;
    DevLogCapture& operator=(const DevLogCapture&) = delete;

private:
    Sink m_previous;
};

} // namespace vellomar
