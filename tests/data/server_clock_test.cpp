// How this computer's clock is measured against the server's from its
// answers.
#include <gtest/gtest.h>

#include "features/stages/data/server_clock.h"

namespace vellomar {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using TimePoint = ServerClock::TimePoint;

TimePoint at(const char* iso)
{
    return timePointOf(*parseIso8601Instant(QString::fromLatin1(iso)));
}

TEST(HttpDate, ReadsOnlyTheFormAServerMustSend)
{
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), parseIso8601Instant(u"1994-11-06T08:49:37Z"));
    EXPECT_EQ(parseHttpDate("  Thu, 17 Dec 2026 18:00:00 GMT\r\n"), parseIso8601Instant(u"2026-12-17T18:00:00Z"));
    for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                            "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
                            "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT"}) {
        EXPECT_FALSE(parseHttpDate(bad)) << bad;
    }
}

// The server's clock 1 h 0.25 s ahead of this one; answers take 20 ms.
TEST(ServerClock, MeasuresTheOffsetFromAnswersAndKeepsTheMostPreciseReading)
{
    ServerClock clock([] { return TimePoint(); });
    EXPECT_FALSE(clock.offset());
    const Iso8601Instant here = *parseIso8601Instant(u"2026-01-01T10:00:00Z");
    EXPECT_EQ(clock.toServer(here), here) << "unmeasured, the clocks count as agreeing";

    const TimePoint sent = at("2026-01-01T10:00:00.000Z");
    const TimePoint received = at("2026-01-01T10:00:00.020Z");
    // The answer was made at 11:00:00.26 on the server's clock.
    clock.observeDate(sent, received, "Thu, 01 Jan 2026 11:00:00 GMT");
    ASSERT_TRUE(clock.offset());
    EXPECT_LE(*clock.uncertainty(), 510ms);
    EXPECT_LE(std::chrono::abs(*clock.offset() - microseconds(3600'250'000)), *clock.uncertainty());

    // A pushed stage stamped at 11:00:05.260 by the server.
    clock.observeStamp(at("2026-01-01T10:00:05.000Z"), at("2026-01-01T10:00:05.020Z"),
                       *parseIso8601Instant(u"2026-01-01T11:00:05.260Z"));
    EXPECT_LE(*clock.uncertainty(), 10ms);
    EXPECT_LE(std::chrono::abs(*clock.offset() - microseconds(3600'250'000)), 10ms);
    EXPECT_EQ(iso8601Utc(clock.toServer(here)), QStringLiteral("2026-01-01T11:00:00.250Z"));
    EXPECT_EQ(clock.toLocal(clock.toServer(here)), here);

    // A stamp that cannot be of this request (a server that kept the old
    // one) is not taken.
    const std::optional<microseconds> before = clock.offset();
    clock.observeStamp(at("2026-01-01T10:00:09.000Z"), at("2026-01-01T10:00:09.020Z"),
                       *parseIso8601Instant(u"2026-01-01T11:00:05.260Z"));
    EXPECT_EQ(clock.offset(), before);

    // This computer's clock set 2 h back: the next header says so, and
    // replaces what was measured.
    clock.observeDate(at("2026-01-01T08:00:10.000Z"), at("2026-01-01T08:00:10.020Z"),
                      "Thu, 01 Jan 2026 11:00:10 GMT");
    EXPECT_LE(std::chrono::abs(*clock.offset() - microseconds(3h + 250ms)), 510ms);
    // A header that is no date changes nothing.
    const std::optional<microseconds> measured = clock.offset();
    clock.observeDate(sent, received, "soon");
    clock.observeDate(sent, received, "");
    EXPECT_EQ(clock.offset(), measured);

    clock.restart();
    EXPECT_FALSE(clock.offset());
}

} // namespace
} // namespace vellomar
