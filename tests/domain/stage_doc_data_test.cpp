/*
 * Tests how resolveStageDoc turns a StageScene and a library of props into the text of a printed
 * stage page. Also covers the two helpers it builds on: targetsSummary for the target counts and
 * scoringLine for rounds and points. The helpers at the top build a small library keyed by prop
 * id, and placed props and faces that refer to it by id. Each test starts from defaultScene() and
 * changes only the fields it checks, so every other field keeps its default text.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/stages/domain/stage_doc_data.h"

#include <limits>

namespace vellomar {
namespace {

// Builds a library entry with only the fields the summaries read: its id, category, whether it is
// scored, and its silhouette, which is USPSA unless given.
LibraryProp libraryProp(const char* id, PropCategory category, bool scored,
                        TargetSilhouette silhouette = TargetSilhouette::uspsa)
{
    LibraryProp prop;
    prop.id = QString::fromLatin1(id);
    prop.category = category;
    prop.scored = scored;
    prop.silhouette = silhouette;
    return prop;
}

// Seven entries covering each mix the target tests need: paper with each silhouette, scored and
// unscored paper and steel, and two props that are neither paper nor steel. The wall is unscored
// and the barrel is scored.
LibraryById testLibrary()
{
    LibraryById library;
    // The map is keyed by the entry's own id, so a placed prop finds its entry through
    // libraryPropId.
    for (const LibraryProp& prop : {
             libraryProp("uspsa-target", PropCategory::target, true),
             libraryProp("ipsc-target", PropCategory::target, true, TargetSilhouette::ipsc),
             libraryProp("ipsc-no-shoot", PropCategory::target, false, TargetSilhouette::ipsc),
             libraryProp("popper", PropCategory::steel, true),
             libraryProp("steel-no-shoot", PropCategory::steel, false),
             libraryProp("wall", PropCategory::wall, false),
             libraryProp("scored-barrel", PropCategory::barrel, true),
         })
        library.insert(prop.id, prop);
    return library;
}

// The instance id is the library id plus "-1", so two placed copies of one prop share an id; these
// tests only read libraryPropId, faces and requiredHits. With no faces given, the prop counts as a
// whole, and 2 hits are asked of it.
PropInstance placed(const char* libraryPropId, std::vector<TargetFace> faces = {}, std::int64_t hits = 2)
{
    PropInstance prop;
    prop.id = QString::fromLatin1(libraryPropId) + QStringLiteral("-1");
    prop.libraryPropId = QString::fromLatin1(libraryPropId);
    prop.faces = std::move(faces);
    prop.requiredHits = hits;
    return prop;
}

// A face with its type and hits; two hits unless given.
TargetFace face(TargetFaceType type, std::int64_t hits = 2)
{
    TargetFace f;
    f.type = type;
    f.requiredHits = hits;
    return f;
}

// An empty scene still fills every line of the page: empty text where nothing is known, and fixed
// default wording elsewhere.
TEST(StageDocData, ANewStagePrintsACompletePageOfDefaults)
{
    const StageDocData data = resolveStageDoc(defaultScene(), testLibrary());
    EXPECT_EQ(data.name, QStringLiteral("Untitled Stage"));
    EXPECT_EQ(data.rules, QStringLiteral("USPSA Competition Rules"));
    EXPECT_EQ(data.designer, QString());
    EXPECT_EQ(data.startPosition, QString());
    EXPECT_EQ(data.pccStartPosition, QString());
    EXPECT_TRUE(data.strings.empty());
    // No objects means nothing to shoot, so both counts are 0.
    EXPECT_EQ(data.scoringLine, QStringLiteral("Field Course, Comstock, 0 rounds, 0 points"));
    // "-" stands in for an empty targets list rather than an empty string.
    EXPECT_EQ(data.targets, QStringLiteral("-"));
    EXPECT_EQ(data.scoredHits, QStringLiteral("Best 2 per paper"));
    EXPECT_EQ(data.startStop, QStringLiteral("Audible - Last shot"));
    EXPECT_EQ(data.penalties, QStringLiteral("Per current edition of USPSA Competition Rules"));
    EXPECT_EQ(data.setupNotes, QString());
    EXPECT_EQ(data.roNotes, QString());
}

// The rules name and the exercise label come from the sport and the stage type on their own, so
// any sport may pair with any stage type.
TEST(StageDocData, DefaultsFollowTheSportAndTheStageType)
{
    const struct {
        StageSport sport;
        StageType type;
        const char* rules;
        const char* exercise;
    } cases[] = {
        {StageSport::uspsa, StageType::fieldCourse, "USPSA Competition Rules", "Field Course"},
        {StageSport::idpa, StageType::standards, "IDPA Rulebook", "Standard Exercise"},
        {StageSport::ipsc, StageType::shortCourse, "IPSC Rules", "Short Course"},
        {StageSport::steelChallenge, StageType::medCourse, "Steel Challenge Rules", "Medium Course"},
        {StageSport::idpa, StageType::classifier, "IDPA Rulebook", "Classifier"},
    };
    for (const auto& c : cases) {
        StageScene scene = defaultScene();
        scene.sport = c.sport;
        scene.stageType = c.type;
        // An empty library is enough because these texts never look at props.
        const StageDocData data = resolveStageDoc(scene, {});
        EXPECT_EQ(data.rules, QString::fromLatin1(c.rules)) << c.rules;
        // Only the start is compared; the rounds and points after it depend on objects and are
        // tested below.
        EXPECT_TRUE(data.scoringLine.startsWith(QString::fromLatin1(c.exercise) + QStringLiteral(", Comstock")))
            << data.scoringLine.toStdString();
        // The penalties line repeats whichever rules name was chosen.
        EXPECT_EQ(data.penalties, QStringLiteral("Per current edition of ") + QString::fromLatin1(c.rules));
    }
}

// Each non-empty brief text replaces the default derived from sport and stage type.
TEST(StageDocData, BriefTextsReplaceTheDefaults)
{
    StageScene scene = defaultScene(QStringLiteral("Stage 3"));
    scene.sport = StageSport::idpa;
    StageBrief& brief = scene.brief;
    brief.rulesName = QStringLiteral("Club Rules 2025");
    brief.exerciseType = QStringLiteral("Speed Shoot");
    brief.scoring = QStringLiteral("Virginia Count");
    brief.scoredHits = QStringLiteral("Best 1");
    brief.startStop = QStringLiteral("Audible - Buzzer");
    brief.setupNotes = QStringLiteral("Tape all targets");
    brief.roNotes = QStringLiteral("Watch the 180");
    brief.startPosition = QStringLiteral("Box A");
    brief.pccStartPosition = QStringLiteral("Low ready");
    const StageDocData data = resolveStageDoc(scene, {});
    EXPECT_EQ(data.rules, QStringLiteral("Club Rules 2025"));
    // The scene has no objects, so the counts stay at 0 even though every text field was
    // overridden.
    EXPECT_EQ(data.scoringLine, QStringLiteral("Speed Shoot, Virginia Count, 0 rounds, 0 points"));
    EXPECT_EQ(data.scoredHits, QStringLiteral("Best 1"));
    EXPECT_EQ(data.startStop, QStringLiteral("Audible - Buzzer"));
    // The penalties name the brief's own rule book.
    EXPECT_EQ(data.penalties, QStringLiteral("Per current edition of Club Rules 2025"));
    EXPECT_EQ(data.setupNotes, QStringLiteral("Tape all targets"));
    EXPECT_EQ(data.roNotes, QStringLiteral("Watch the 180"));
    EXPECT_EQ(data.startPosition, QStringLiteral("Box A"));
    EXPECT_EQ(data.pccStartPosition, QStringLiteral("Low ready"));

    // A brief whose scoring was emptied falls back to Comstock.
    scene.brief.scoring.clear();
    EXPECT_TRUE(resolveStageDoc(scene, {}).scoringLine.contains(QStringLiteral(", Comstock, ")));
}

// The designer line is the author name, followed by ", " and the member number only when both are
// set. A member number without an author prints nothing.
TEST(StageDocData, DesignerTable)
{
    const struct {
        const char* author;
        const char* member;
        const char* designer;
    } cases[] = {
        {"Jo Range", "A12345", "Jo Range, A12345"},
        {"Jo Range", "", "Jo Range"},
        {"", "A12345", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        StageScene scene = defaultScene();
        scene.authorName = QString::fromLatin1(c.author);
        scene.brief.designerMemberNumber = QString::fromLatin1(c.member);
        EXPECT_EQ(resolveStageDoc(scene, {}).designer, QString::fromLatin1(c.designer)) << c.author << "/" << c.member;
    }
}

// With no strings of fire of its own, the brief's procedure text becomes a single string named
// "String 1".
TEST(StageDocData, StringsComeFromTheBriefOrItsProcedure)
{
    StageScene scene = defaultScene();
    scene.brief.procedure = QStringLiteral("Engage T1-T4 from Box A.");
    std::vector<ProcedureString> strings = resolveStageDoc(scene, {}).strings;
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], (ProcedureString{QStringLiteral("String 1"), QStringLiteral("Engage T1-T4 from Box A.")}));

    // Strings of fire of its own win over the procedure text.
    scene.brief.strings = {{QStringLiteral("Strong hand"), QStringLiteral("T1 only")},
                           {QStringLiteral("Weak hand"), QStringLiteral("T2 only")}};
    strings = resolveStageDoc(scene, {}).strings;
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[1].name, QStringLiteral("Weak hand"));
}

// Paper faces count by the prop's silhouette, and no-shoot faces count as No-Shoot. A prop without
// faces counts once by its category and scored flag. Here: two paper faces give 2 USPSA, the
// popper gives 1 Steel, and the face's no-shoot plus the unscored IPSC prop give 2 No-Shoot.
TEST(StageDocData, TargetsCountFacesPropsAndNoShoots)
{
    StageScene scene = defaultScene();
    scene.objects = {
        placed("uspsa-target", {face(TargetFaceType::paper), face(TargetFaceType::paper), face(TargetFaceType::noShoot)}),
        placed("popper"),
        placed("ipsc-no-shoot"),
    };
    // Groups print in the order USPSA, IPSC, Steel, No-Shoot, whatever order the objects are in.
    EXPECT_EQ(targetsSummary(scene, testLibrary()), QStringLiteral("2 USPSA, 1 Steel, 2 No-Shoot"));

    const struct {
        std::vector<PropInstance> objects;
        const char* text;
    } cases[] = {
        // Faces on an IPSC prop count as IPSC, whatever its category.
        {{placed("ipsc-target", {face(TargetFaceType::paper)}), placed("wall", {face(TargetFaceType::paper)})},
         "1 USPSA, 1 IPSC"},
        {{placed("ipsc-target"), placed("uspsa-target"), placed("uspsa-target")}, "2 USPSA, 1 IPSC"},
        {{placed("steel-no-shoot"), placed("popper"), placed("popper")}, "2 Steel, 1 No-Shoot"},
        // Unknown props and props that are neither targets nor steel count
        // nothing.
        {{placed("no-such-prop", {face(TargetFaceType::paper)}), placed("wall"), placed("scored-barrel")}, "-"},
        {{}, "-"},
    };
    // The first scene is reused and only its objects are swapped for each case.
    for (const auto& c : cases) {
        scene.objects = c.objects;
        EXPECT_EQ(targetsSummary(scene, testLibrary()), QString::fromLatin1(c.text)) << c.text;
    }
}

// Rounds default to the summed required hits, and points to five per hit: 8 hits give 8 rounds and
// 40 points. A positive brief count replaces either value on its own, and zero or below keeps the
// computed one.
TEST(StageDocData, RoundsAndPointsTable)
{
    // At the 64-bit limit, most / 5 + 1 is 1844674407370955162. Five times that exceeds the limit,
    // so the points stop at the maximum instead of wrapping around.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t hits;
        std::int64_t roundCount;
        std::int64_t maximumPoints;
        const char* tail;
    } cases[] = {
        {8, 0, 0, "8 rounds, 40 points"},
        {8, 10, 50, "10 rounds, 50 points"},
        {8, -3, -1, "8 rounds, 40 points"},
        {8, 0, 1, "8 rounds, 1 points"},
        // Counts from a hostile file: five points per hit would overflow.
        {most, 0, 0, "9223372036854775807 rounds, 9223372036854775807 points"},
        {most / 5 + 1, 0, 0, "1844674407370955162 rounds, 9223372036854775807 points"},
        // A count below zero asks for nothing.
        {-4, 0, 0, "0 rounds, 0 points"},
        {std::numeric_limits<std::int64_t>::min(), 0, 0, "0 rounds, 0 points"},
        {0, most, most, "9223372036854775807 rounds, 9223372036854775807 points"},
    };
    for (const auto& c : cases) {
        StageScene scene = defaultScene();
        // One faceless USPSA prop, so its own requiredHits is the whole hit count.
        scene.objects = {placed("uspsa-target", {}, c.hits)};
        scene.brief.roundCount = c.roundCount;
        scene.brief.maximumPoints = c.maximumPoints;
        // scoringLine is called directly, with no library, because rounds and points come from the
        // objects' requiredHits and the brief.
        EXPECT_EQ(scoringLine(scene), QStringLiteral("Field Course, Comstock, ") + QString::fromLatin1(c.tail)) << c.tail;
    }
}

} // namespace
} // namespace vellomar
