/*
 * Converts between system-clock time points, an instant held as seconds plus nanoseconds, and
 * ISO-8601 UTC text. Conversions to and from time points go through whole microseconds, normalised
 * by instantOfMicros. Writing uses QDateTime for the date and time and appends the fraction by
 * hand. Parsing is hand-written, with cursor helpers and a civil-date-to-days formula, and checks
 * ranges before combining the fields.
 */
#include "core/values/timestamps.h"

#include <QDateTime>
#include <QTimeZone>

namespace vellomar {

WallClock systemWallClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

namespace {

// The instant `micros` microseconds after the epoch.
Iso8601Instant instantOfMicros(std::int64_t micros)
{
    // Floor division, so times before 1970 keep a positive fraction.
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t fraction = micros % 1'000'000;
    // For -1,500,000 µs, truncating division gives -1 with remainder -500,000; this step adjusts
    // that to seconds -2 and fraction 500,000, which is -2 s plus 0.5 s.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    // Microseconds times 1000 give nanoseconds, so the lowest three digits here are always zero.
    return {seconds, static_cast<std::int32_t>(fraction * 1000)};
}

} // namespace

Iso8601Instant instantAt(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    return instantOfMicros(duration_cast<microseconds>(time.time_since_epoch()).count());
}

std::chrono::system_clock::time_point timePointOf(const Iso8601Instant& instant)
{
    using namespace std::chrono;
    // Nanoseconds are cut to microseconds first, so sub-microsecond digits from parsed text are
    // lost.
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(instant.epochSeconds) + microseconds(instant.nanoseconds / 1000)));
}

Iso8601Instant shiftedBy(const Iso8601Instant& instant, std::chrono::microseconds shift)
{
    // Whole microseconds, as every time the program writes.
    return instantOfMicros(instant.epochSeconds * 1'000'000 + instant.nanoseconds / 1000 + shift.count());
}

QString iso8601Utc(std::chrono::system_clock::time_point time)
{
    return iso8601Utc(instantAt(time));
}

QString iso8601Utc(const Iso8601Instant& instant)
{
    const std::int64_t seconds = instant.epochSeconds;
    const std::int64_t fraction = instant.nanoseconds / 1000;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss."));
    // 250,000 µs prints as ".250", while 250,125 µs prints as ".250125".
    if (fraction % 1000 == 0)
        text += QStringLiteral("%1").arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    else
        text += QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
    text += QLatin1Char('Z');
    return text;
}

QString nowIso8601Utc() { return iso8601Utc(std::chrono::system_clock::now()); }

QString saveTimestamp(std::chrono::system_clock::time_point now, const std::optional<QString>& exchanged)
{
    const Iso8601Instant stamp = instantAt(now);
    // The comparison is between instants, so an exchanged stamp written with another offset or
    // precision still matches; a missing or unreadable one never matches, and now is used as it
    // is.
    if (!exchanged || instantOf(*exchanged) != stamp)
        return iso8601Utc(stamp);
    return iso8601Utc(shiftedBy(stamp, std::chrono::microseconds(1)));
}

namespace {

// Reads exactly `count` ASCII digits at `pos`, moving past them.
bool readDigits(QStringView text, qsizetype& pos, int count, int& value)
{
    // On failure pos does not move, but value may be partly written.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

bool accept(QStringView text, qsizetype& pos, char16_t c)
{
    if (pos < text.size() && text[pos].unicode() == c) {
        ++pos;
        return true;
    }
    return false;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12]{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12; the parser checks the month range before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from March, so the leap day falls at a year's end, and eras are 400 years
    // of 146,097 days. Example: 1970-01-01 gives year 1969, era 4, yearOfEra 369, dayOfYear 306
    // and dayOfEra 135,080, and 4 × 146,097 + 135,080 − 719,468 = 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

} // namespace

std::optional<Iso8601Instant> parseIso8601Instant(QStringView text)
{
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !accept(text, pos, u'-') || !readDigits(text, pos, 2, month)
        || !accept(text, pos, u'-') || !readDigits(text, pos, 2, day))
        return std::nullopt;
    if (!accept(text, pos, u'T') && !accept(text, pos, u't') && !accept(text, pos, u' '))
        return std::nullopt;
    if (!readDigits(text, pos, 2, hour) || !accept(text, pos, u':') || !readDigits(text, pos, 2, minute))
        return std::nullopt;
    std::int32_t nanoseconds = 0;
    // Seconds and the fraction are optional; without them both stay zero.
    if (accept(text, pos, u':')) {
        if (!readDigits(text, pos, 2, second))
            return std::nullopt;
        if (accept(text, pos, u'.') || accept(text, pos, u',')) {
            int digits = 0;
            // Digits past the ninth are read but dropped, and fewer digits are scaled up, so ".25"
            // gives 250,000,000 ns.
            for (; pos < text.size() && text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9'; ++pos, ++digits) {
                if (digits < 9)
                    nanoseconds = nanoseconds * 10 + (text[pos].unicode() - u'0');
            }
            if (digits == 0)
                return std::nullopt;
            for (int i = digits; i < 9; ++i)
                nanoseconds *= 10;
        }
    }
    // Second 60 is refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;

    std::int64_t offsetSeconds = 0;
    // "Z" leaves the offset at zero, and so does having no suffix at all.
    if (accept(text, pos, u'Z') || accept(text, pos, u'z')) {
    } else if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        const bool negative = text[pos] == u'-';
        ++pos;
        int offsetHours = 0, offsetMinutes = 0;
        if (!readDigits(text, pos, 2, offsetHours))
            return std::nullopt;
        if (accept(text, pos, u':')) {
            if (!readDigits(text, pos, 2, offsetMinutes))
                return std::nullopt;
        } else if (pos < text.size()) {
            if (!readDigits(text, pos, 2, offsetMinutes))
                return std::nullopt;
        }
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // "-03:30" gives -12,600 seconds.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
    }
    // Any text left over makes the whole parse fail.
    if (pos != text.size())
        return std::nullopt;

    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset says how far local time is ahead of UTC.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return Iso8601Instant{seconds, nanoseconds};
}

std::optional<Iso8601Instant> instantOf(const std::optional<QString>& text)
{
    return text ? parseIso8601Instant(*text) : std::nullopt;
}

bool isLaterThan(const std::optional<Iso8601Instant>& a, const std::optional<Iso8601Instant>& b)
{
    // Two missing instants give false.
    return a && (!b || *a > *b);
}

} // namespace vellomar
