#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace vellomar {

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

// The `updatedAt` a local save stamps: `now`, or one millisecond after the
// latest readable time of `syncedAt` when that is not earlier than `now`. So
// a save always counts as a change since the last exchange with the server,
// however far the clock that wrote the sync time ran ahead of this one.
QString saveTimestamp(std::chrono::system_clock::time_point now,
                      std::initializer_list<std::optional<QString>> syncedAt);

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
