/*
 * Checks the pure rules behind the editor toolbar against hand-built scenes, bays and cameras. It
 * covers switching between walk and orbit camera modes and counting the props a new bay would
 * leave outside, with the question put to the user about them. It also covers refitting the camera
 * to a new bay, grid unit captions, when a stage brief counts as incomplete, and the targets
 * summary text. The two helpers build a prop at a floor point and a bay from its width and depth
 * figures. Every test calls the domain functions directly, with no window or shared state.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/toolbar_actions.h"
#include "features/stages/domain/stage_info_metrics.h"

namespace vellomar {
namespace {

// Builds a prop with only its ids and floor position set, so each test fixes just the fields it
// checks.
PropInstance propAt(const char* id, double x, double y, const char* libraryId = "chair")
{
    PropInstance p;
    p.id = QString::fromLatin1(id);
    p.libraryPropId = QString::fromLatin1(libraryId);
    p.x = x;
    p.y = y;
    return p;
}

// Only width and depth are set, both yard figures, given as (width, depth).
Bay bayOf(double width, double depth)
{
    Bay bay;
    bay.widthYards = width;
    bay.depthYards = depth;
    return bay;
}

TEST(CameraModeSwitch, ToOrbitFacesTheWalkHeadingAcrossTheBayMiddle)
{
    const struct {
        double yaw;
        double azimuth;
    } cases[] = {{180.0, 0.0}, {90.0, 270.0}, {0.0, 180.0}, {270.0, 90.0}, {359.5, 179.5}, {-300.0, 240.0}};
    for (const auto& c : cases) {
        CameraState walk;
        walk.mode = CameraMode::walk;
        walk.yawDegrees = c.yaw;
        // Walk position and orbit settings are given values off their defaults, so the later
        // checks can tell kept fields from reset ones.
        walk.x = 3.0;
        walk.orbitDistance = 44.0;
        walk.orbitPolar = 33.0;
        walk.orbitTargetX = 7.0;
        // bayOf(25, 40) is 40 deep, so the orbit centre is expected at x 0 and y -20, minus half
        // the depth figure, whatever orbitTargetX held before.
        const CameraState orbit = cameraWithSwitchedMode(walk, bayOf(25, 40));
        EXPECT_EQ(orbit.mode, CameraMode::orbit) << c.yaw;
        EXPECT_DOUBLE_EQ(orbit.orbitAzimuth, c.azimuth) << c.yaw;
        EXPECT_DOUBLE_EQ(orbit.orbitTargetX, 0.0);
        EXPECT_DOUBLE_EQ(orbit.orbitTargetY, -20.0);
        // Distance, elevation and the walk half stay for later.
        EXPECT_DOUBLE_EQ(orbit.orbitDistance, 44.0);
        EXPECT_DOUBLE_EQ(orbit.orbitPolar, 33.0);
        EXPECT_DOUBLE_EQ(orbit.x, 3.0);
        EXPECT_DOUBLE_EQ(orbit.yawDegrees, c.yaw);
    }
}

TEST(CameraModeSwitch, ToWalkChangesOnlyTheMode)
{
    // Starts from the default orbit camera and moves the azimuth off its default, so a switch that
    // reset any orbit field would fail the whole-state comparison.
    CameraState orbit = CameraState::defaultForBay(40, 25);
    orbit.orbitAzimuth = 123.0;
    CameraState expected = orbit;
    expected.mode = CameraMode::walk;
    // The bay given differs from the one the camera was made for, and the result still equals the
    // old state with only the mode changed, so switching to walk leaves the bay unused.
    EXPECT_EQ(cameraWithSwitchedMode(orbit, bayOf(10, 10)), expected);
}

TEST(ChangeBay, CountsPropsOutsideTheNewBounds)
{
    // A 10 x 20 yd bay: |x| <= 4.572 m, -18.288 <= y <= 0.
    const Bay bay = bayOf(10, 20);
    // Bounds are inclusive: points exactly on the side, back or front edge count as inside, while
    // a point past them by as little as 0.028 m ("right of the bay") counts as outside.
    const struct {
        const char* name;
        double x, y;
        bool outside;
    } cases[] = {
        {"centre", 0.0, -9.0, false},
        {"on the right edge", 4.572, -1.0, false},
        {"on the back edge", 0.0, -18.288, false},
        {"on the front line", 0.0, 0.0, false},
        {"right of the bay", 4.6, -1.0, true},
        {"left of the bay", -6.0, -1.0, true},
        {"behind the bay", 0.0, -25.0, true},
        {"uprange of the front line", 0.0, 0.5, true},
    };
    StageScene scene = defaultScene();
    int expected = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(isOutsideBay(bay, c.x, c.y), c.outside) << c.name;
        // All case props go into one scene, so the total checks that propsOutsideBay agrees with
        // isOutsideBay applied one prop at a time; here 4 of the 8 are outside.
        scene.objects.push_back(propAt(c.name, c.x, c.y));
        expected += c.outside ? 1 : 0;
    }
    EXPECT_EQ(propsOutsideBay(scene, bay), expected);
    // The default scene is expected to give 0 for this bay.
    EXPECT_EQ(propsOutsideBay(defaultScene(), bay), 0);
}

TEST(ChangeBay, QuestionUsesTheSingularForOneProp)
{
    // One prop takes the singular "prop"; a count of two takes "props".
    EXPECT_EQ(resizeBayQuestion(1),
        QStringLiteral("1 prop outside the new bay bounds will be moved to the nearest valid position."));
    EXPECT_EQ(resizeBayQuestion(2),
        QStringLiteral("2 props outside the new bay bounds will be moved to the nearest valid position."));
}

TEST(ChangeBay, CameraCentresOnTheNewBayAndFitsIt)
{
    CameraState walk;
    walk.mode = CameraMode::walk;
    walk.x = 2.0;
    walk.orbitAzimuth = 77.0;
    // The mode, walk position and azimuth set beforehand must come through unchanged. Only the
    // orbit centre moves, to (0, -15) for a depth of 30, and the distance becomes
    // orbitDistanceToFitBay called with depth first, then width.
    const CameraState after = cameraAfterBayChange(walk, bayOf(15, 30));
    EXPECT_EQ(after.mode, CameraMode::walk);
    EXPECT_DOUBLE_EQ(after.x, 2.0);
    EXPECT_DOUBLE_EQ(after.orbitAzimuth, 77.0);
    EXPECT_DOUBLE_EQ(after.orbitTargetX, 0.0);
    EXPECT_DOUBLE_EQ(after.orbitTargetY, -15.0);
    EXPECT_DOUBLE_EQ(after.orbitDistance, orbitDistanceToFitBay(30, 15));
}

TEST(GridUnitText, NamesEachUnit)
{
    // Each caption is one unit followed by its short name.
    EXPECT_EQ(gridUnitText(GridUnit::feet), QStringLiteral("1 ft"));
    EXPECT_EQ(gridUnitText(GridUnit::yards), QStringLiteral("1 yd"));
    EXPECT_EQ(gridUnitText(GridUnit::meters), QStringLiteral("1 m"));
}

TEST(StageBriefIncomplete, NeedsADesignerAndSomeProcedure)
{
    // Makes a default scene with the given designer, procedure and procedure strings, each string
    // under the same label "S", so only the string text varies between cases.
    auto sceneWith = [](const char* author, const char* procedure, std::vector<const char*> strings) {
        StageScene s = defaultScene();
        s.authorName = QString::fromLatin1(author);
        s.brief.procedure = QString::fromLatin1(procedure);
        for (const char* p : strings)
            s.brief.strings.push_back(ProcedureString{QStringLiteral("S"), QString::fromLatin1(p)});
        return s;
    };
    // Whitespace of any kind counts as empty. A brief is complete only with a non-blank designer
    // and either a non-blank procedure or at least one non-blank string; blank strings beside a
    // filled one do not count against it.
    const struct {
        const char* name;
        StageScene scene;
        bool incomplete;
    } cases[] = {
        {"no designer", sceneWith("", "Engage all targets", {}), true},
        {"blank designer", sceneWith("  \t", "Engage all targets", {}), true},
        {"designer, no procedure, no strings", sceneWith("Ann", "", {}), true},
        {"designer, blank procedure, blank strings", sceneWith("Ann", "  ", {" ", ""}), true},
        {"designer and procedure", sceneWith("Ann", "Engage all targets", {}), false},
        {"designer and one filled string", sceneWith("Ann", "", {"", "Draw and engage"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stageBriefIncomplete(c.scene), c.incomplete) << c.name;
}

TEST(TargetsSummary, CountsFacesAndPropsByKind)
{
    // Library of seven kinds keyed by id, built once by an immediately called lambda.
    auto library = [] {
        QHash<QString, LibraryProp> map;
        auto add = [&map](const char* id, PropCategory category, bool scored, TargetSilhouette silhouette) {
            LibraryProp p;
            p.id = QString::fromLatin1(id);
            p.category = category;
            p.scored = scored;
            p.silhouette = silhouette;
            map.insert(p.id, p);
        };
        add("uspsa", PropCategory::target, true, TargetSilhouette::uspsa);
        add("ipsc", PropCategory::target, true, TargetSilhouette::ipsc);
        add("noshoot", PropCategory::target, false, TargetSilhouette::uspsa);
        add("popper", PropCategory::steel, true, TargetSilhouette::uspsa);
        add("steel-ns", PropCategory::steel, false, TargetSilhouette::uspsa);
        add("barrel", PropCategory::barrel, false, TargetSilhouette::uspsa);
        // A stand that carries faces although it is not a target.
        add("stand", PropCategory::stageProp, false, TargetSilhouette::ipsc);
        return map;
    }();
    // Makes a prop of the given library kind carrying one target face per listed type, every face
    // sharing the prop's id.
    auto faced = [](const char* id, const char* libraryId, std::vector<TargetFaceType> types) {
        PropInstance p = propAt(id, 0, -5, libraryId);
        for (TargetFaceType t : types)
            p.faces.push_back(TargetFace{.id = QString::fromLatin1(id), .type = t});
        return p;
    };

    StageScene scene = defaultScene();
    // Before any props are added, the summary is a single dash, not empty text.
    EXPECT_EQ(stageTargetsSummary(scene, library), QStringLiteral("-"));

    // Props without faces count by library kind: a scored target under its silhouette, scored
    // steel as Steel, an unscored target or steel as No-Shoot; the barrel and the unknown library
    // id count nowhere.
    scene.objects = {
        propAt("a", 0, -1, "uspsa"),
        propAt("b", 0, -1, "uspsa"),
        propAt("c", 0, -1, "ipsc"),
        propAt("d", 0, -1, "noshoot"),
        propAt("e", 0, -1, "popper"),
        propAt("f", 0, -1, "steel-ns"),
        propAt("g", 0, -1, "barrel"),
        propAt("h", 0, -1, "unknown-prop"),
        faced("i", "uspsa", {TargetFaceType::paper, TargetFaceType::noShoot, TargetFaceType::paper}),
        faced("j", "stand", {TargetFaceType::paper}),
    };
    // Faced props count face by face under their library prop's silhouette, whatever its category.
    // USPSA is a, b and i's two papers = 4; IPSC is c and j's face = 2; Steel is e = 1; No-Shoot
    // is d, f and i's no-shoot face = 3.
    EXPECT_EQ(stageTargetsSummary(scene, library), QStringLiteral("4 USPSA, 2 IPSC, 1 Steel, 3 No-Shoot"));

    scene.objects = {propAt("e", 0, -1, "popper"), propAt("g", 0, -1, "barrel")};
    // Kinds with a zero count are left out entirely, and the barrel adds nothing.
    EXPECT_EQ(stageTargetsSummary(scene, library), QStringLiteral("1 Steel"));
}

} // namespace
} // namespace vellomar
