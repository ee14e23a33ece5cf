/*
 * Checks the stage document model through the values `defaultScene`, `defaultViewpoint` and the
 * shared `fullScene` fixture produce: default field values, hit counting, structural equality and
 * hashing, and diagnostic text. `PropInstance::effectiveRequiredHits` is the per-prop rule that
 * `StageScene::scoredHitCount` sums, so the table at
 * `EffectiveRequiredHitsCountsPaperFacesOrTheProp` pins the rule the scene total depends on.
 * Equality tests mutate one field of a copied `fullScene` so that each difference is isolated. The
 * closing `Timestamps` test pins the text form of `iso8601Utc` used by the stamps in these
 * documents.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/stages/domain/stage_scene.h"
#include "core/values/timestamps.h"

#include <limits>
#include <unordered_set>

namespace vellomar {
namespace {

TEST(StageScene, DefaultSceneHasTheNewDocumentValues)
{
    // Every optional identity and sync field starts unset, and the brief equals a
    // value-initialised `StageBrief`, whose scoring is "Comstock".
    const StageScene scene = defaultScene();
    EXPECT_EQ(scene.schemaVersion, QStringLiteral("3.7"));
    EXPECT_EQ(scene.sport, StageSport::uspsa);
    EXPECT_EQ(scene.stageType, StageType::fieldCourse);
    EXPECT_EQ(scene.name, QStringLiteral("Untitled Stage"));
    EXPECT_EQ(scene.authorName, QString());
    EXPECT_EQ(scene.bay, (Bay{25.0, 40.0, 8.0, QStringLiteral("yards")}));
    EXPECT_EQ(scene.settings, (StageSettings{1.0, true, true}));
    EXPECT_EQ(scene.brief, StageBrief{});
    EXPECT_EQ(scene.brief.scoring, QStringLiteral("Comstock"));
    EXPECT_TRUE(scene.objects.empty() && scene.runs.empty() && scene.tags.empty() && scene.savedViewpoints.empty());
    EXPECT_FALSE(scene.id || scene.matchName || scene.createdAt || scene.updatedAt || scene.remoteId || scene.syncedAt);
}

// Only the name argument separates two default scenes, so renaming an unnamed default must make it
// equal to the named one; repeated calls must also compare equal.
TEST(StageScene, DefaultScenesDifferOnlyInName)
{
    const StageScene unnamed = defaultScene();
    const StageScene named = defaultScene(QStringLiteral("Speed Trap"));
    EXPECT_EQ(named.name, QStringLiteral("Speed Trap"));
    EXPECT_NE(unnamed, named);
    StageScene renamed = unnamed;
    renamed.name = QStringLiteral("Speed Trap");
    EXPECT_EQ(renamed, named);
    EXPECT_EQ(defaultScene(), defaultScene());
    EXPECT_EQ(defaultScene(QStringLiteral("A")), defaultScene(QStringLiteral("A")));
}

TEST(StageScene, DefaultViewpointIsTheBayOpening)
{
    const SavedViewpoint v = defaultViewpoint();
    EXPECT_EQ(v.id, QStringLiteral("default"));
    EXPECT_EQ(v.name, QStringLiteral("Bay Opening"));
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.5);
    EXPECT_EQ(v.heightFeet, 6.0);
    EXPECT_EQ(v.yawDegrees, 180.0);
    EXPECT_EQ(v.pitchDegrees, -10.0);
    EXPECT_EQ(v.cameraMode, QStringLiteral("walk"));
    EXPECT_EQ(v.orbitTargetX, 0.0);
    EXPECT_EQ(v.orbitTargetY, -20.0);
    EXPECT_EQ(v.orbitDistance, 30.0);
    EXPECT_EQ(v.orbitAzimuth, 0.0);
    EXPECT_EQ(v.orbitPolar, 15.0);
}

// Builds a face with a fixed id and height, so faces built here differ only by type and required
// hits.
TargetFace face(TargetFaceType type, std::int64_t hits)
{
    return TargetFace{.id = QStringLiteral("f"), .type = type, .heightMeters = 0.762, .requiredHits = hits};
}

// Faces, when present, replace the prop's own count: only paper faces add, no-shoots add nothing,
// each negative count is taken as zero, and the sum stops at the largest 64-bit value. For
// example, own 7 with paper 2, no-shoot 2, paper 2 gives 2 + 2 = 4.
TEST(StageScene, EffectiveRequiredHitsCountsPaperFacesOrTheProp)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const auto paper = TargetFaceType::paper;
    const auto noShoot = TargetFaceType::noShoot;
    const struct {
        const char* name;
        std::int64_t ownHits;
        std::vector<TargetFace> faces;
        std::int64_t expected;
    } cases[] = {
        {"no faces: own hits", 3, {}, 3},
        {"no faces, none required", 0, {}, 0},
        {"two paper and a no-shoot, own ignored", 7, {face(paper, 2), face(noShoot, 2), face(paper, 2)}, 4},
        {"only a no-shoot", 2, {face(noShoot, 2)}, 0},
        {"huge counts saturate", 1, {face(paper, max), face(paper, max)}, max},
        {"own count below zero", -5, {}, 0},
        {"least own count", std::numeric_limits<std::int64_t>::min(), {}, 0},
        {"a face below zero takes nothing from the others", 3, {face(paper, -7), face(paper, 2)}, 2},
    };
    // A default `PropInstance` gets only the two fields under test, so the result depends on
    // nothing else.
    for (const auto& c : cases) {
        PropInstance prop;
        prop.requiredHits = c.ownHits;
        prop.faces = c.faces;
        EXPECT_EQ(prop.effectiveRequiredHits(), c.expected) << c.name;
    }
}

// The total ignores the library id and the lock flag. The locked target counts its paper face (3)
// but not its no-shoot (5), and its own count is not read because it has faces.
TEST(StageScene, ScoredHitCountSumsEveryPropWhateverItsCategoryOrLock)
{
    StageScene scene = defaultScene();
    EXPECT_EQ(scene.scoredHitCount(), 0);
    PropInstance wall;
    wall.libraryPropId = QStringLiteral("wall-8ft");
    wall.requiredHits = 2;
    PropInstance emptyWall = wall;
    emptyWall.requiredHits = 0;
    PropInstance lockedTarget;
    lockedTarget.libraryPropId = QStringLiteral("uspsa-target-brown");
    lockedTarget.locked = true;
    lockedTarget.faces = {face(TargetFaceType::paper, 3), face(TargetFaceType::noShoot, 5)};
    scene.objects = {wall, emptyWall, lockedTarget};
    EXPECT_EQ(scene.scoredHitCount(), 2 + 0 + 3);
    // The expected terms follow the props that `fullScene` builds, in order.
    EXPECT_EQ(fullScene().scoredHitCount(), 5 + 1 + 0 + 4);
}

// Vectors compare element by element in order. Swapping two objects or two tags therefore breaks
// equality even though the same members are present.
TEST(StageScene, EqualityIsStructuralAndOrdered)
{
    const StageScene base = fullScene();
    EXPECT_EQ(base, fullScene());

    StageScene reordered = base;
    std::swap(reordered.objects[0], reordered.objects[1]);
    EXPECT_NE(reordered, base);

    StageScene faceChanged = base;
    faceChanged.objects[0].faces[1].requiredHits = 1;
    EXPECT_NE(faceChanged, base);

    StageScene tagsReordered = base;
    std::swap(tagsReordered.tags[0], tagsReordered.tags[1]);
    EXPECT_NE(tagsReordered, base);
}

// `RunOverrides` compares and hashes as a map from index to prop id, so insertion order does not
// matter. A changed value or a missing key does break equality.
TEST(StageScene, OverridesCompareAsAMapAndHashAlike)
{
    PropRun a;
    a.id = QStringLiteral("r");
    a.kitId = QStringLiteral("wall-kit");
    a.vertices = {{0, 0}, {3, 0}};
    a.overrides = RunOverrides{{2, QStringLiteral("wall-4ft")}, {7, QStringLiteral("wall-2ft")}};
    PropRun b = a;
    b.overrides = RunOverrides{{7, QStringLiteral("wall-2ft")}, {2, QStringLiteral("wall-4ft")}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PropRun>{}(a), std::hash<PropRun>{}(b));

    PropRun otherValue = a;
    otherValue.overrides.insertOrAssign(7, QStringLiteral("wall-6ft"));
    EXPECT_NE(a, otherValue);
    PropRun fewer = a;
    fewer.overrides.erase(7);
    EXPECT_NE(a, fewer);

    // A scene hashes and compares its runs through the same map rule, so two scenes that differ
    // only in override insertion order are equal and hash alike.
    StageScene withA = defaultScene();
    withA.runs = {a};
    StageScene withB = defaultScene();
    withB.runs = {b};
    EXPECT_EQ(withA, withB);
    EXPECT_EQ(std::hash<StageScene>{}(withA), std::hash<StageScene>{}(withB));
}

TEST(StageScene, HashAgreesWithEqualityForRealsAndNestedValues)
{
    StageScene a = fullScene();
    StageScene b = fullScene();
    // Reals compare by value: 0.0 and -0.0 are equal, so they hash alike.
    a.objects[0].faces[2].heightMeters = 0.0;
    b.objects[0].faces[2].heightMeters = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<StageScene>{}(a), std::hash<StageScene>{}(b));

    // Four values go in, but a and b are equal, so the set holds three. A freshly built
    // `fullScene` is also found, which shows that the hash does not depend on object identity.
    std::unordered_set<StageScene> set{a, b, defaultScene(), defaultScene(QStringLiteral("Other"))};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(fullScene()));
}

// Plain copying must leave the source untouched. Clearing the optional in one copy, or renaming
// another, keeps "Nationals" in both the original and the renamed copy.
TEST(StageScene, CopyWithClearsOrKeepsAnOptionalField)
{
    StageScene original = defaultScene();
    original.matchName = QStringLiteral("Nationals");
    StageScene cleared = original;
    cleared.matchName = std::nullopt;
    EXPECT_FALSE(cleared.matchName.has_value());
    StageScene renamed = original;
    renamed.name = QStringLiteral("New name");
    EXPECT_EQ(renamed.matchName, std::optional<QString>(QStringLiteral("Nationals")));
    EXPECT_EQ(original.matchName, std::optional<QString>(QStringLiteral("Nationals")));
}

// Reals print with at least one decimal ("25.0"), and enums print as "Type.value". Unset optionals
// print as null, and defaults fill the fields not set, such as a face's 2 required hits.
TEST(StageScene, DiagnosticTextListsTypeAndFieldsInOrder)
{
    EXPECT_EQ(toDebugString(Bay{}), QStringLiteral("Bay(widthYards: 25.0, depthYards: 40.0, bermHeightFeet: 8.0, unit: yards)"));
    EXPECT_EQ(enumDebugText(StageSport::ipsc), QStringLiteral("StageSport.ipsc"));
    EXPECT_EQ(enumDebugText(TargetFaceType::noShoot), QStringLiteral("TargetFaceType.noShoot"));
    EXPECT_EQ(toDebugString(TargetFace{.id = QStringLiteral("f1"), .type = TargetFaceType::noShoot,
                  .heightMeters = 0.381}),
        QStringLiteral("TargetFace(id: f1, type: TargetFaceType.noShoot, heightMeters: 0.381, "
                       "faceRotationDegrees: 0.0, requiredHits: 2, hardCoverPattern: null)"));
    // The text keeps override insertion order (2 before 0), even though equality ignores that
    // order.
    PropRun run;
    run.id = QStringLiteral("r");
    run.kitId = QStringLiteral("k");
    run.vertices = {{1.0, -2.5}};
    run.overrides = RunOverrides{{2, QStringLiteral("wall-4ft")}, {0, QStringLiteral("wall-2ft")}};
    EXPECT_EQ(toDebugString(run), QStringLiteral("PropRun(id: r, kitId: k, vertices: [RunVertex(x: 1.0, y: -2.5)], "
                                                 "closed: false, overrides: {2: wall-4ft, 0: wall-2ft})"));
    // Only the start and end of the scene text are checked, which pins the first and last fields
    // in declaration order.
    const QString scene = toDebugString(defaultScene());
    EXPECT_TRUE(scene.startsWith(QStringLiteral("StageScene(id: null, schemaVersion: 3.7, sport: StageSport.uspsa, ")))
        << scene.toStdString();
    EXPECT_TRUE(scene.endsWith(QStringLiteral("remoteId: null, syncedAt: null, syncedUpdatedAt: null, "
                                              "updatedAtServerClock: null, updatedAtServerClockFrom: null, "
                                              "ownerUserId: null, tooLargeUpdatedAt: null)")))
        << scene.toStdString();
}

// The fraction prints as three digits unless there is a sub-millisecond part, and then as six.
TEST(Timestamps, IsoTextHasMillisecondsAndMicrosecondsOnlyWhenSet)
{
    using namespace std::chrono;
    const sys_days day = 2024y / March / 2;
    const auto at = [&](microseconds offset) { return system_clock::time_point(day.time_since_epoch() + offset); };
    EXPECT_EQ(iso8601Utc(at(hours(11) + minutes(30) + seconds(15) + milliseconds(250))),
        QStringLiteral("2024-03-02T11:30:15.250Z"));
    // The added 250125 µs has a non-zero microsecond part, so all six digits are kept.
    EXPECT_EQ(iso8601Utc(at(hours(11) + seconds(15) + microseconds(250125))),
        QStringLiteral("2024-03-02T11:00:15.250125Z"));
    // Even a zero fraction prints ".000", so the text always has a fraction.
    EXPECT_EQ(iso8601Utc(at(microseconds(0))), QStringLiteral("2024-03-02T00:00:00.000Z"));
    // One microsecond before the epoch rounds down into the previous second instead of toward
    // zero.
    EXPECT_EQ(iso8601Utc(system_clock::time_point(microseconds(-1))), QStringLiteral("1969-12-31T23:59:59.999999Z"));
    const QString now = nowIso8601Utc();
    // The shortest form, `YYYY-MM-DDTHH:MM:SS.mmmZ`, is 24 characters, so any current stamp must
    // be at least that long.
    EXPECT_TRUE(now.endsWith(QLatin1Char('Z')) && now.size() >= 24) << now.toStdString();
}

} // namespace
} // namespace vellomar
