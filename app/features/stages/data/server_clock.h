#pragma once

// How this computer's clock stands to the server's. Times written by
// different computers are compared only once brought to the server's clock:
// each computer measures its own offset from the server's answers (the
// "Date" header, to the second, and the time a push was stamped with, read
// against when the request was sent and its answer came).

#include "core/values/timestamps.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace vellomar {

// Reads an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); none for any other
// text.
std::optional<Iso8601Instant> parseHttpDate(const QByteArray& text);

class ServerClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit ServerClock(WallClock local = systemWallClock());

    // This computer's time now.
    TimePoint localNow() const { return m_local(); }
    const WallClock& localClock() const { return m_local; }

    // Forgets what was measured, so that a clock set meanwhile is measured
    // afresh.
    void restart();

    // The server read its clock at some moment between `sent` and `received`
    // (this computer's times) and gave a time between `earliest` and
    // `latest`. A reading that contradicts the earlier ones (a clock was set
    // meanwhile) replaces them.
    void observe(TimePoint sent, TimePoint received, const Iso8601Instant& earliest, const Iso8601Instant& latest);
    // The same for an answer's "Date" header (ignored when it is none).
    void observeDate(TimePoint sent, TimePoint received, const QByteArray& date);

    // The server's clock minus this computer's, when anything was measured.
    std::optional<std::chrono::microseconds> offset() const;
    // How far the offset may be off, when measured.
    std::optional<std::chrono::microseconds> uncertainty() const;

    // A time of this computer's clock on the server's (as it is while
    // nothing was measured), and back.
    Iso8601Instant toServer(const Iso8601Instant& local) const;
    Iso8601Instant toLocal(const Iso8601Instant& server) const;

private:
    WallClock m_local;
    // The offset lies in [m_low, m_high], in microseconds.
    std::optional<std::pair<std::int64_t, std::int64_t>> m_bounds;
};

} // namespace vellomar
