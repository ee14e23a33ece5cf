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

    // An answer sent at `sent` and received at `received` (this computer's
    // times) whose "Date" header says when the server made it: its clock
    // read some moment in between. A reading that contradicts the earlier
    // ones (a clock was set meanwhile) replaces them. A header that is none
    // or not an HTTP date is ignored.
    void observeDate(TimePoint sent, TimePoint received, const QByteArray& date);
    // The same for a time the server stamped while it handled the request
    // (a pushed stage's "updatedAt"): more precise than the header, but only
    // the server's word that it is the time of this request, so one that
    // contradicts what the headers said is ignored.
    void observeStamp(TimePoint sent, TimePoint received, const Iso8601Instant& stamped);

    // The server's clock minus this computer's, when anything was measured.
    std::optional<std::chrono::microseconds> offset() const;
    // How far the offset may be off, when measured.
    std::optional<std::chrono::microseconds> uncertainty() const;

    // A time of this computer's clock on the server's (as it is while
    // nothing was measured), and back.
    Iso8601Instant toServer(const Iso8601Instant& local) const;
    Iso8601Instant toLocal(const Iso8601Instant& server) const;

private:
    // The server read its clock at some moment between `sent` and `received`
    // and gave a time between `earliest` and `latest`; `replaces` tells
    // whether a contradicting reading replaces the earlier ones.
    void observe(TimePoint sent, TimePoint received, const Iso8601Instant& earliest, const Iso8601Instant& latest,
                 bool replaces);

    WallClock m_local;
    // The offset lies in [m_low, m_high], in microseconds.
    std::optional<std::pair<std::int64_t, std::int64_t>> m_bounds;
};

} // namespace vellomar
