#pragma once

#include <QString>

#include <chrono>

namespace vellomar {

// `time` in UTC as ISO-8601 text with milliseconds, and microseconds when
// they are not zero, ending in "Z": "2024-05-01T12:30:00.250Z",
// "2024-05-01T12:30:00.250125Z". The form of every timestamp the program
// writes (createdAt, updatedAt, syncedAt, the catalogue's fetchedAt).
QString iso8601Utc(std::chrono::system_clock::time_point time);

// The current time in that form.
QString nowIso8601Utc();

} // namespace vellomar
