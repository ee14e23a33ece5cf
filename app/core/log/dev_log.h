#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace vellomar {

// The one developer log channel. Lines look like
// "[Vellomar] <what> failed: <error>"; nothing is written to a file.
void devLog(const QString& line);

// What a log line or failure text may name of a web address: its host (and
// port) and path, percent-encoded, as in "cdn.example.com/props/a.glb".
// Never the scheme, user, query or fragment, which may carry a signature.
QString loggableAddress(const QUrl& address);
QString loggableAddress(const QString& address);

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
