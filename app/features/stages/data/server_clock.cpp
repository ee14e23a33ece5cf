/*
 * Keeps an interval of possible offsets, in microseconds, between the server's clock and this
 * computer's, and narrows it with each answer. observeDate and observeStamp turn a reading into
 * bounds through observe. observe intersects those bounds with the held interval; when they do not
 * overlap, a Date reading replaces the interval and a stamp is dropped. offset and uncertainty
 * report the interval's middle and half width, and toServer and toLocal shift instants by that
 * offset, or by zero before anything is measured or after restart.
 */
#include "features/stages/data/server_clock.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <utility>

namespace vellomar {

namespace {

std::int64_t microsOf(const Iso8601Instant& instant)
{
    // Sub-microsecond nanoseconds are truncated: 5 s and 1,500 ns give 5,000,001 µs.
    return instant.epochSeconds * 1'000'000 + instant.nanoseconds / 1000;
}

std::int64_t microsOf(ServerClock::TimePoint time)
{
    return microsOf(instantAt(time));
}

} // namespace

std::optional<Iso8601Instant> parseHttpDate(const QByteArray& text)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT", the one form a server must send.
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fields must be separated by single spaces, and the weekday is only checked to end in a
    // comma. The digits are left to parseIso8601Instant, so the example above becomes
    // "1994-11-06T08:49:37Z".
    const QList<QByteArray> parts = text.trimmed().split(' ');
    if (parts.size() != 6 || !parts[0].endsWith(',') || parts[5] != "GMT" || parts[1].size() != 2
        || parts[3].size() != 4 || parts[4].size() != 8)
        return std::nullopt;
    int month = 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (parts[2] == kMonths[i])
            month = int(i) + 1;
    if (month == 0)
        return std::nullopt;
    const QString iso = QStringLiteral("%1-%2-%3T%4Z")
                            .arg(QString::fromLatin1(parts[3]))
                            .arg(month, 2, 10, QLatin1Char('0'))
                            .arg(QString::fromLatin1(parts[1]), QString::fromLatin1(parts[4]));
    return parseIso8601Instant(iso);
}

ServerClock::ServerClock(WallClock local) : m_local(std::move(local)) {}

void ServerClock::restart()
{
    m_bounds.reset();
}

void ServerClock::observe(TimePoint sent, TimePoint received, const Iso8601Instant& earliest,
                          const Iso8601Instant& latest, bool replaces)
{
    if (received < sent)
        std::swap(sent, received);
    // The server's clock read between earliest and latest at some moment between sent and
    // received, so the offset lies between these two values. For example, sent at 10.0 s, received
    // at 10.2 s and a Date of 12 s give 1.8 s to 2.999999 s.
    const std::int64_t low = microsOf(earliest) - microsOf(received);
    const std::int64_t high = microsOf(latest) - microsOf(sent);
    if (low > high)
        return;
    if (m_bounds) {
        const std::int64_t l = std::max(low, m_bounds->first);
        const std::int64_t h = std::min(high, m_bounds->second);
        // Overlapping readings narrow the interval; a stamp that falls outside it is dropped by
        // the next test.
        if (l <= h) {
            m_bounds = std::pair(l, h);
            return;
        }
        if (!replaces)
            return;
    }
    m_bounds = std::pair(low, high);
}

void ServerClock::observeDate(TimePoint sent, TimePoint received, const QByteArray& date)
{
    const std::optional<Iso8601Instant> second = parseHttpDate(date);
    if (!second)
        return;
    // The header names the second in which the answer was made.
    observe(sent, received, *second, shiftedBy(*second, std::chrono::microseconds(999'999)), true);
}

void ServerClock::observeStamp(TimePoint sent, TimePoint received, const Iso8601Instant& stamped)
{
    observe(sent, received, stamped, stamped, false);
}

std::optional<std::chrono::microseconds> ServerClock::offset() const
{
    if (!m_bounds)
        return std::nullopt;
    // The midpoint, truncated: [1,800,000, 2,999,999] gives 2,399,999 µs.
    return std::chrono::microseconds(m_bounds->first + (m_bounds->second - m_bounds->first) / 2);
}

std::optional<std::chrono::microseconds> ServerClock::uncertainty() const
{
    if (!m_bounds)
        return std::nullopt;
    // Half the width, rounded up: the same interval gives 600,000 µs.
    return std::chrono::microseconds((m_bounds->second - m_bounds->first + 1) / 2);
}

Iso8601Instant ServerClock::toServer(const Iso8601Instant& local) const
{
    return shiftedBy(local, offset().value_or(std::chrono::microseconds(0)));
}

Iso8601Instant ServerClock::toLocal(const Iso8601Instant& server) const
{
    return shiftedBy(server, -offset().value_or(std::chrono::microseconds(0)));
}

} // namespace vellomar
