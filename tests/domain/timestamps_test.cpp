/*
 * Checks the time helpers the program uses for document stamps. `parseIso8601Instant` reads ISO
 * 8601 text with several precisions, separators and offsets into one instant of epoch seconds plus
 * non-negative nanoseconds, and refuses malformed or out-of-range text. `saveTimestamp` formats
 * the local clock, but moves it by one microsecond when the text would equal the last exchanged
 * stamp. `shiftedBy`, `instantAt` and `timePointOf` move and convert instants. `isLaterThan`
 * orders optional instants that come from `instantOf`.
 */
#include "domain_test_support.h"

#include "core/values/timestamps.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vellomar {
namespace {

constexpr std::int64_t k20240501 = 1714521600; // 2024-05-01T00:00:00Z

TEST(ParseIso8601Instant, ReadsPrecisionsAndOffsetsAsTheSameInstant)
{
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::int32_t nanoseconds;
    };
    // Every row names one instant in different forms. Offsets are subtracted, text without a zone
    // is read as UTC, and a time without seconds is accepted. Fraction digits past nine are
    // dropped, not rounded.
    const std::vector<Case> cases{
        {"2024-05-01T00:00:00.000Z", k20240501, 0},
        {"2024-05-01T00:00:00Z", k20240501, 0},
        {"2024-05-01T00:00Z", k20240501, 0},
        {"2024-05-01T00:00:00", k20240501, 0},
        {"2024-05-01 00:00:00z", k20240501, 0},
        {"2024-05-01t00:00:00+00:00", k20240501, 0},
        {"2024-05-01T03:00:00+03:00", k20240501, 0},
        {"2024-05-01T03:00:00+0300", k20240501, 0},
        {"2024-05-01T03:00:00+03", k20240501, 0},
        {"2024-04-30T19:30:00-04:30", k20240501, 0},
        {"2024-05-01T00:00:00.5Z", k20240501, 500000000},
        {"2024-05-01T00:00:00,25Z", k20240501, 250000000},
        {"2024-05-01T00:00:00.123456Z", k20240501, 123456000},
        {"2024-05-01T00:00:00.123456789Z", k20240501, 123456789},
        {"2024-05-01T00:00:00.1234567891234Z", k20240501, 123456789},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1969-12-31T23:59:59.999999Z", -1, 999999000},
        {"2024-02-29T12:00:00Z", 1709208000, 0},
        {"0001-01-01T00:00:00Z", -62135596800, 0},
    };
    for (const Case& c : cases) {
        const std::optional<Iso8601Instant> parsed = parseIso8601Instant(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->epochSeconds, c.seconds) << c.text;
        EXPECT_EQ(parsed->nanoseconds, c.nanoseconds) << c.text;
    }
}

TEST(ParseIso8601Instant, RefusesTextThatIsNoTime)
{
    // Refused here: a date without a time, an unpadded field, extra text or white space,
    // impossible calendar dates, hour 24, second 60, an empty fraction, a one-digit offset,
    // out-of-range offsets, and a non-ASCII digit.
    for (const char* text : {"", "yesterday", "2024-05-01", "2024-5-01T00:00:00Z", "2024-05-01T00:00:00ZZ",
             "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z",
             "2024-05-01T00:60:00Z", "2024-05-01T00:00:60Z", "2024-05-01T00:00:00.Z", "2024-05-01T00:00:00+3",
             "2024-05-01T00:00:00+24:00", "2024-05-01T00:00:00+03:75", " 2024-05-01T00:00:00Z",
             "2024-05-01T00:00:00Z ", "\u0662" "024-05-01T00:00:00Z"}) {
        EXPECT_FALSE(parseIso8601Instant(QString::fromUtf8(text))) << text;
    }
}

TEST(ParseIso8601Instant, ReadsBackWhatTheProgramWritesInOrder)
{
    using namespace std::chrono;
    const system_clock::time_point base = sys_days(year(2024) / 5 / 1);
    const QString earlier = iso8601Utc(base + microseconds(999));
    const QString later = iso8601Utc(base + milliseconds(1));
    // As text "....000999Z" sorts after "....001Z"; as instants it is before.
    EXPECT_LT(*parseIso8601Instant(earlier), *parseIso8601Instant(later));
    // A three-digit fraction ".001" reads as 1000000 ns.
    EXPECT_EQ(parseIso8601Instant(later)->nanoseconds, 1000000);
}

// A save stamps this computer's own time, whatever another clock wrote into
// the file: only the copy last exchanged must not carry the very same text.
TEST(SaveTimestamp, IsThisClocksTimeAndNeverTheTextLastExchanged)
{
    using namespace std::chrono;
    // Noon on 2024-05-01, so the expected stamp is "2024-05-01T12:00:00.000Z" unless the clash
    // rule applies.
    const system_clock::time_point now = sys_days(year(2024) / 5 / 1) + hours(12);
    struct Case {
        const char* name;
        std::optional<QString> exchanged;
        const char* stamp;
    };
    const std::vector<Case> cases{
        {"never exchanged", std::nullopt, "2024-05-01T12:00:00.000Z"},
        {"exchanged earlier", QStringLiteral("2024-05-01T11:59:00.000Z"), "2024-05-01T12:00:00.000Z"},
        {"exchanged at this very text", QStringLiteral("2024-05-01T12:00:00.000Z"), "2024-05-01T12:00:00.000001Z"},
        // A server whose clock runs ahead stamped the last pull: the edit
        // keeps this clock's time, so it compares right once brought to one
        // clock.
        {"a server time ten minutes ahead", QStringLiteral("2024-05-01T12:10:00.000Z"), "2024-05-01T12:00:00.000Z"},
        {"an unreadable time", QStringLiteral("soon"), "2024-05-01T12:00:00.000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(saveTimestamp(now, c.exchanged).toStdString(), c.stamp);
    }
}

// The start time is one microsecond before a whole second.
TEST(ShiftedBy, MovesAnInstantEitherWayAcrossSeconds)
{
    const Iso8601Instant at = *parseIso8601Instant(u"2024-05-01T12:00:00.999999Z");
    // Adding 1 µs carries into the next second; with no microsecond part left, the text falls back
    // to three digits.
    EXPECT_EQ(iso8601Utc(shiftedBy(at, std::chrono::microseconds(1))), QStringLiteral("2024-05-01T12:00:01.000Z"));
    EXPECT_EQ(iso8601Utc(shiftedBy(at, -std::chrono::hours(1))), QStringLiteral("2024-05-01T11:00:00.999999Z"));
    // Converting to a time point and back must give the same instant.
    EXPECT_EQ(instantAt(timePointOf(at)), at);
}

// Times compare as instants after offsets are applied. A missing time and one that `instantOf`
// cannot read both count as none: any time is later than none, and none is never later than
// anything.
TEST(IsLaterThan, ComparesInstantsAndCountsAMissingOrUnreadableTimeAsNone)
{
    const std::optional<QString> none;
    const struct {
        const char* name;
        std::optional<QString> a;
        std::optional<QString> b;
        bool later;
    } cases[] = {
        {"later", QStringLiteral("2024-05-01T12:00:00.001Z"), QStringLiteral("2024-05-01T12:00:00Z"), true},
        {"earlier", QStringLiteral("2024-05-01T11:59:59Z"), QStringLiteral("2024-05-01T12:00:00Z"), false},
        {"the same instant in other precisions", QStringLiteral("2024-05-01T12:00:00Z"),
         QStringLiteral("2024-05-01T12:00:00.000000Z"), false},
        {"later by the clock, earlier as an instant", QStringLiteral("2024-05-01T13:00:00+02:00"),
         QStringLiteral("2024-05-01T12:00:00Z"), false},
        {"earlier by the clock, later as an instant", QStringLiteral("2024-05-01T11:00:00-02:00"),
         QStringLiteral("2024-05-01T12:00:00Z"), true},
        {"against none", QStringLiteral("2024-05-01T12:00:00Z"), none, true},
        {"against an unreadable time", QStringLiteral("2024-05-01T12:00:00Z"), QStringLiteral("yesterday"), true},
        {"none against a time", none, QStringLiteral("2024-05-01T12:00:00Z"), false},
        {"unreadable against none", QStringLiteral("2024-13-01T12:00:00Z"), none, false},
        {"none against none", none, none, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLaterThan(instantOf(c.a), instantOf(c.b)), c.later) << c.name;
}

} // namespace
} // namespace vellomar
