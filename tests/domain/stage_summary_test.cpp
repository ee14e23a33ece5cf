/*
 * Checks `StageSummary::fromJsonBytes`, which builds a list row (id, name, sport, author, match,
 * tags, update time and round count) straight from stage JSON bytes without building a whole
 * scene. Some input it accepts with defaults, such as an unknown or null sport, unknown keys, or
 * fields it never reads. Some it refuses, such as a known field of the wrong type or a hit count
 * that is not a whole number in 64-bit range. The last test requires its round count to match
 * `scoredHitCount` on the decoded scene, so the two counting rules must change together.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/stages/domain/stage_summary.h"

#include <limits>

namespace vellomar {
namespace {

// All table cases share the id "stage-1", so only the JSON text varies.
std::optional<StageSummary> summaryOf(const char* text)
{
    return StageSummary::fromJsonBytes(QStringLiteral("stage-1"), QByteArray(text));
}

TEST(StageSummary, AnEmptyObjectGivesTheDefaultRow)
{
    // With every field missing, the name falls back to "Untitled", not the "Untitled Stage" of
    // `defaultScene`.
    const std::optional<StageSummary> row = summaryOf("{}");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->stageId, QStringLiteral("stage-1"));
    EXPECT_EQ(row->name, QStringLiteral("Untitled"));
    EXPECT_EQ(row->sport, StageSport::uspsa);
    EXPECT_EQ(row->authorName, QString());
    EXPECT_FALSE(row->matchName || row->updatedAt || row->thumbnailPath || row->thumbnailUrl);
    EXPECT_TRUE(row->tags.empty());
    EXPECT_EQ(row->roundCount, 0);
}

TEST(StageSummary, AProgramFileGivesItsRowAndRoundCount)
{
    const StageScene scene = fullScene();
    const std::optional<StageSummary> row =
        StageSummary::fromJsonBytes(QStringLiteral("abc"), encodeStageScene(scene));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->stageId, QStringLiteral("abc"));
    EXPECT_EQ(row->name, scene.name);
    EXPECT_EQ(row->sport, StageSport::steelChallenge);
    EXPECT_EQ(row->authorName, scene.authorName);
    EXPECT_EQ(row->matchName, scene.matchName);
    EXPECT_EQ(row->tags, scene.tags);
    EXPECT_EQ(row->updatedAt, scene.updatedAt);
    EXPECT_EQ(row->roundCount, scene.scoredHitCount());
    EXPECT_FALSE(row->thumbnailPath || row->thumbnailUrl);

    const std::optional<StageSummary> empty =
        StageSummary::fromJsonBytes(QStringLiteral("d"), encodeStageScene(defaultScene()));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->name, QStringLiteral("Untitled Stage"));
    EXPECT_EQ(empty->roundCount, 0);
}

TEST(StageSummary, RowsReadWhatTheDocumentReaderWouldRefuseOrReadOtherwise)
{
    const struct {
        const char* name;
        const char* text;
        StageSport sport;
        std::int64_t roundCount;
    } cases[] = {
        {"unknown sport", R"({"sport":"USPSA"})", StageSport::uspsa, 0},
        {"null sport", R"({"sport":null,"name":null})", StageSport::uspsa, 0},
        {"ipsc", R"({"sport":"ipsc"})", StageSport::ipsc, 0},
        {"prop without hits counts 0", R"({"objects":[{"id":"p"},{"requiredHits":3}]})", StageSport::uspsa, 3},
        {"null objects", R"({"objects":null})", StageSport::uspsa, 0},
        {"paper faces only", R"({"objects":[{"requiredHits":9,"faces":[{"type":"paper","requiredHits":2},)"
                             R"({"type":"noShoot","requiredHits":5},{"type":"paper"},{"requiredHits":4}]}]})",
            StageSport::uspsa, 2},
        {"empty or null faces use the prop's own", R"({"objects":[{"requiredHits":2,"faces":[]},)"
                                                   R"({"requiredHits":1,"faces":null}]})",
            StageSport::uspsa, 3},
        {"a no-shoot's count is not read", R"({"objects":[{"faces":[{"type":"noShoot","requiredHits":"x"}]}]})",
            StageSport::uspsa, 0},
        {"own count unread when faces decide", R"({"objects":[{"requiredHits":2.5,"faces":[{"type":"paper",)"
                                               R"("requiredHits":1}]}]})",
            StageSport::uspsa, 1},
        {"a type that is not text is not paper", R"({"objects":[{"faces":[{"type":1,"requiredHits":3}]}]})",
            StageSport::uspsa, 0},
        {"the last of a repeated key counts", R"({"objects":[5],"objects":[{"requiredHits":4}],"sport":1,"sport":"idpa"})",
            StageSport::idpa, 4},
        {"unknown keys are skipped whatever they hold",
            R"({"brief":{"objects":[{"requiredHits":"no"}],"name":5},"x":[[{"sport":3}]],"objects":[{"requiredHits":1,)"
            R"("extra":{"faces":7}}]})",
            StageSport::uspsa, 1},
        {"largest count", R"({"objects":[{"requiredHits":9223372036854775807}]})", StageSport::uspsa,
            9223372036854775807LL},
        {"negative counts add nothing", R"({"objects":[{"requiredHits":-2},{"requiredHits":3}]})",
            StageSport::uspsa, 3},
        {"a negative face adds nothing", R"({"objects":[{"faces":[{"type":"paper","requiredHits":-9},)"
                                         R"({"type":"paper","requiredHits":2}]},{"requiredHits":1}]})",
            StageSport::uspsa, 3},
        {"sums saturate", R"({"objects":[{"requiredHits":9223372036854775807},{"requiredHits":1}]})",
            StageSport::uspsa, 9223372036854775807LL},
        {"face sums saturate", R"({"objects":[{"faces":[{"type":"paper","requiredHits":9223372036854775807},)"
                               R"({"type":"paper","requiredHits":9223372036854775807}]}]})",
            StageSport::uspsa, 9223372036854775807LL},
        {"the least counts add nothing", R"({"objects":[{"requiredHits":-9223372036854775808},{"requiredHits":-1}]})",
            StageSport::uspsa, 0},
    };
    for (const auto& c : cases) {
        const std::optional<StageSummary> row = summaryOf(c.text);
        ASSERT_TRUE(row.has_value()) << c.name;
        EXPECT_EQ(row->sport, c.sport) << c.name;
        EXPECT_EQ(row->roundCount, c.roundCount) << c.name;
    }
    // Tags keep their order, and the `updatedAt` text "2024" is accepted without being read as a
    // time.
    EXPECT_EQ(summaryOf(R"({"name":"Speed","authorName":"Ann","matchName":"M","updatedAt":"2024","tags":["a","b"]})")
                  ->tags,
        (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

// Any of these makes the whole read fail: broken or trailing JSON, a top level that is not an
// object, a hit count that is real or text or beyond 64 bits, a known field of the wrong type,
// invalid UTF-8, or a non-object inside `objects`.
TEST(StageSummary, AnythingMalformedGivesNoRow)
{
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"not JSON", "{\"name\":"},
        {"empty text", ""},
        {"trailing garbage", "{} x"},
        {"top level array", "[{}]"},
        {"top level string", "\"stage\""},
        {"hits a real", R"({"objects":[{"requiredHits":2.5}]})"},
        {"hits a whole real", R"({"objects":[{"requiredHits":2.0}]})"},
        {"hits text", R"({"objects":[{"requiredHits":"2"}]})"},
        {"faces an object", R"({"objects":[{"faces":{}}]})"},
        {"faces a number", R"({"objects":[{"faces":3}]})"},
        {"face not an object", R"({"objects":[{"faces":[5]}]})"},
        {"paper face hits a real", R"({"objects":[{"faces":[{"type":"paper","requiredHits":1.5}]}]})"},
        {"object not an object", R"({"objects":[{"requiredHits":1},null]})"},
        {"objects an object", R"({"objects":{}})"},
        {"name a number", R"({"name":5})"},
        {"sport a number", R"({"sport":2})"},
        {"author an array", R"({"authorName":[]})"},
        {"match a flag", R"({"matchName":true})"},
        {"updatedAt an object", R"({"updatedAt":{}})"},
        {"tags a string", R"({"tags":"a"})"},
        {"tag a number", R"({"tags":["a",1]})"},
        {"tag null", R"({"tags":[null]})"},
        {"tag nested", R"({"tags":[["a"]]})"},
        {"hits beyond 64 bits", R"({"objects":[{"requiredHits":9223372036854775808}]})"},
        {"hits far beyond", R"({"objects":[{"requiredHits":1e300}]})"},
        {"invalid UTF-8", "{\"name\":\"\xC3\x28\"}"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(summaryOf(c.text).has_value()) << c.name;
    // The document reader refuses bytes after a NUL too.
    EXPECT_FALSE(StageSummary::fromJsonBytes(QStringLiteral("stage-1"), QByteArray("{\"name\":\"A\"}\0{}", 15)));
}

// Each round adds a copy of one of the first four `fullScene` objects with an extra paper face. It
// then checks that the fast summary count and the decoded scene's `scoredHitCount` agree.
// `fullScene` must supply at least four objects.
TEST(StageSummary, RoundCountAgreesWithTheDocument)
{
    StageScene scene = fullScene();
    for (int i = 0; i < 7; ++i) {
        scene.objects.push_back(scene.objects[static_cast<std::size_t>(i % 4)]);
        // Counts below zero and absurdly large ones among them.
        const std::int64_t hits = i == 5 ? -3 : i == 6 ? std::numeric_limits<std::int64_t>::max() : i;
        scene.objects.back().faces.push_back(
            TargetFace{.id = QStringLiteral("x"), .type = TargetFaceType::paper, .heightMeters = 0, .requiredHits = hits});
        const QByteArray bytes = encodeStageScene(scene);
        EXPECT_EQ(StageSummary::fromJsonBytes(QStringLiteral("s"), bytes)->roundCount,
            decodeStageScene(bytes).scoredHitCount());
    }
}

} // namespace
} // namespace vellomar
