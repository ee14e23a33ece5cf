#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

namespace vellomar {

// The computer's own clock of the wall time, which may run ahead of or
// behind every other computer's: injected where tests give a computer a
// clock of its own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The system's clock.
WallClock systemWallClock();

// `time` in UTC as ISO-8601 text with milliseconds, and microseconds when
// they are not zero, ending in "Z": "2024-05-01T12:30:00.250Z",
// "2024-05-01T12:30:00.250125Z". The form of every timestamp the program
// writes (createdAt, updatedAt, syncedAt, the catalogue's fetchedAt).
QString iso8601Utc(std::chrono::system_clock::time_point time);

// The current time in that form.
QString nowIso8601Utc();

// A point in time to the nanosecond, for comparing times written with
// different precisions and offsets.
struct Iso8601Instant {
    // Seconds since 1970-01-01T00:00:00Z.
    std::int64_t epochSeconds = 0;
    // 0 to 999,999,999.
    std::int32_t nanoseconds = 0;

    auto operator<=>(const Iso8601Instant&) const = default;
};

// `instant` in the form of iso8601Utc; digits past the microseconds are cut.
QString iso8601Utc(const Iso8601Instant& instant);

// The `updatedAt` a local save stamps: `now`, or one microsecond after it
// when that is the very instant of `exchanged` (the `updatedAt` the stage had
// at its last exchange with the server). So a save always differs from the
// copy last exchanged, however this clock was set meanwhile; it is never
// moved towards a time another clock wrote.
QString saveTimestamp(std::chrono::system_clock::time_point now, const std::optional<QString>& exchanged);

// `instant` moved by `shift` (either way).
Iso8601Instant shiftedBy(const Iso8601Instant& instant, std::chrono::microseconds shift);

// `instant` as a point of the system clock, to the microsecond.
std::chrono::system_clock::time_point timePointOf(const Iso8601Instant& instant);
Iso8601Instant instantAt(std::chrono::system_clock::time_point time);

// Reads an ISO-8601 date and time: "YYYY-MM-DD", "T" (or "t" or a blank),
// "hh:mm" with optional ":ss" and a fraction of any length (digits past the
// ninth are cut), then "Z", an offset "+hh:mm", "+hhmm" or "+hh", or nothing,
// which counts as UTC. None for any other text or an impossible date or
// time. Never throws.
std::optional<Iso8601Instant> parseIso8601Instant(QStringView text);

// The instant of a stored time: none when there is no text or it does not
// read as parseIso8601Instant reads it.
std::optional<Iso8601Instant> instantOf(const std::optional<QString>& text);

// Whether `a` is a later instant than `b`, where a missing or unreadable time
// is none: false when `a` is none, otherwise true when `b` is none. Times are
// compared as instants, so "10:00:00+02:00" is earlier than "08:30:00Z".
bool isLaterThan(const std::optional<Iso8601Instant>& a, const std::optional<Iso8601Instant>& b);

} // namespace vellomar
