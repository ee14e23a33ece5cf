/*
 * Tests the editor's view geometry. It checks how a prop's floor position and turn become a 3D
 * transform and where the horizon falls for a camera. It covers which props get labels and how
 * long numbers are cut, and which hard-cover pictures have a path. It checks where the anchor,
 * rotate handle, selection ring, orbit centre and placement footprint land on an 800 x 600 view,
 * and how target faces stack on a prop. Small builders make walk and orbit cameras, props and
 * library entries, and most overlay checks compare against the expected scene point projected
 * through the same camera, not fixed pixels.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace vellomar {
namespace {

// Every projection here uses this 800 x 600 view, whose centre is (400, 300).
const QSizeF kView(800, 600);

// Walk camera set from pitch and yaw only; with the default yaw of 180, a prop at (0, -10) is
// straight ahead, as the overlay test shows.
CameraState walk(double pitch, double yaw = 180.0)
{
    CameraState s;
    s.mode = CameraMode::walk;
    s.pitchDegrees = pitch;
    s.yawDegrees = yaw;
    return s;
}

// Orbit camera always aimed at (0, -20) from 30 away, so only elevation and azimuth vary between
// cases.
CameraState orbit(double polar, double azimuth = 0.0)
{
    CameraState s;
    s.mode = CameraMode::orbit;
    s.orbitTargetX = 0.0;
    s.orbitTargetY = -20.0;
    s.orbitDistance = 30.0;
    s.orbitPolar = polar;
    s.orbitAzimuth = azimuth;
    return s;
}

PropInstance prop(double x, double y, double rotation = 0.0, const char* number = "T1")
{
    PropInstance p;
    p.id = QStringLiteral("p");
    p.libraryPropId = QStringLiteral("lib");
    p.x = x;
    p.y = y;
    p.rotationDegrees = rotation;
    p.propNumber = QString::fromLatin1(number);
    return p;
}

// Library entry defaulting to 0.6 wide, 0.4 deep and 1.5 high, the sizes the selection-ring
// numbers below are worked from.
LibraryProp library(PropCategory category, bool scored, double width = 0.6, double depth = 0.4, double height = 1.5)
{
    LibraryProp l;
    l.id = QStringLiteral("lib");
    l.category = category;
    l.scored = scored;
    l.widthMeters = width;
    l.depthMeters = depth;
    l.heightMeters = height;
    return l;
}

glm::vec3 apply(const glm::mat4& m, glm::vec3 p)
{
    // Applies m to the point with w = 1 and drops w, as the transforms tested here are affine.
    return glm::vec3(m * glm::vec4(p, 1.0f));
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float eps = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(PropPlacement, TurnedPropLandsAsTheFloorRotationsSay)
{
    // At 90 degrees the prop's width axis points downrange (-y = scene -z),
    // its depth axis toward +x.
    const glm::mat4 m = propPlacementTransform(2.0, -5.0, 90.0);
    expectNear(apply(m, {0, 0, 0}), {2.0f, 0.0f, -5.0f});
    // Turned 90 degrees, local +x (width) goes to scene -z, so (1, 0, 0) lands one metre past -5
    // at -6; local +z goes to scene +x, and height passes through unchanged.
    expectNear(apply(m, {1, 0, 0}), {2.0f, 0.0f, -6.0f});
    expectNear(apply(m, {0, 0.5f, 1}), {3.0f, 0.5f, -5.0f});
    // Any angle: (x + a cos t + b sin t, h, y - a sin t + b cos t), and the
    // overlays' turned corners agree.
    const double t = 30.0 * std::numbers::pi / 180.0;
    const PropInstance p = prop(1.5, -3.0, 30.0);
    const glm::vec3 got = apply(propPlacementTransform(p.x, p.y, p.rotationDegrees), {0.4f, 1.0f, -0.2f});
    expectNear(got, {float(1.5 + 0.4 * std::cos(t) - 0.2 * std::sin(t)), 1.0f, float(-3.0 - 0.4 * std::sin(t) - 0.2 * std::cos(t))});
    // turnedFloorPoint, used by the overlays, must give the same floor point as the 3D transform's
    // x and z.
    const glm::dvec2 corner = turnedFloorPoint(p, 0.4, -0.2);
    EXPECT_NEAR(corner.x, got.x, 1e-5);
    EXPECT_NEAR(corner.y, got.z, 1e-5);
}

// The picking box of a turned prop and its drawn node line up: a ray aimed
// at the far end of the turned width hits it.
TEST(PropPlacement, AgreesWithHitTesting)
{
    // A wall 4 m wide and 2 m high, so local x 1.8 at height 2 lies near one end of its top edge.
    const LibraryProp wide = library(PropCategory::wall, false, 4.0, 0.1, 2.0);
    PropInstance p = prop(0.0, -10.0, 90.0);
    QHash<QString, LibraryProp> map{{wide.id, wide}};
    const CameraState camera = CameraState::overheadForBay(40, 25);
    const SceneCamera cam = buildCamera(camera);
    // Turned 90 degrees, that point lands at scene (0, 2, -11.8), 1.8 m downrange of the prop's
    // centre.
    const glm::vec3 end = apply(propPlacementTransform(p.x, p.y, p.rotationDegrees), {1.8f, 2.0f, 0.0f});
    const auto pixel = cam.projectToScreen(glm::dvec3(end), kView);
    ASSERT_TRUE(pixel);
    // Seen from overhead, hit testing at that pixel must return the prop, so the pick box turns
    // the same way as the drawn model.
    EXPECT_EQ(hitTestProps(*pixel, kView, camera, {p}, map), p.id);
    p.rotationDegrees = 0.0; // the width now runs across: that pixel misses
    EXPECT_FALSE(hitTestProps(*pixel, kView, camera, {p}, map));
}

TEST(Horizon, PositionForGivenPitches)
{
    struct Case {
        const char* name;
        CameraState state;
        double expected;
    };
    const double tan30 = std::tan(std::numbers::pi / 6.0);
    // Expected rows follow y = (0.5 - 0.5 tan(pitch) / tan 30°) x 600 for a downward pitch: level
    // gives 300, 10° down about 208.4, and 10° up the mirror image, about 391.6.
    const double down10 = (0.5 - 0.5 * std::tan(10.0 * std::numbers::pi / 180.0) / tan30) * 600.0;
    const Case cases[] = {
        {"level", walk(0.0), 300.0},
        {"10 degrees down", walk(-10.0), down10},
        {"10 degrees down, turned", walk(-10.0, 37.0), down10},
        {"10 degrees up", walk(10.0), 600.0 - down10},
        // Looking up steeply: the horizon is below the view, all sky.
        {"60 degrees up", walk(60.0), (0.5 + 0.5 * std::tan(std::numbers::pi / 3.0) / tan30) * 600.0},
        {"orbit at 50", orbit(50.0), (0.5 - 0.5 * std::tan(50.0 * std::numbers::pi / 180.0) / tan30) * 600.0},
        // Straight down and up: the level part of the look vanishes.
        {"straight down", walk(-90.0), -1.0},
        {"straight up", walk(90.0), 601.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(horizonScreenY(buildCamera(c.state), kView), c.expected, 1e-6) << c.name;
    // Almost straight down from above the bay: far above the top.
    EXPECT_LT(horizonScreenY(buildCamera(orbit(89.5)), kView), -10000.0);
    // Sixty degrees up gives (0.5 + 1.5) x 600 = 1200, well below the bottom edge.
    EXPECT_GT(horizonScreenY(buildCamera(walk(60.0)), kView), 600.0);
}

TEST(PropLabels, OnlyScoredTargetsAndSteelWithHardCoverSuffix)
{
    struct Case {
        const char* name;
        LibraryProp library;
        std::optional<QString> pattern;
        std::optional<QString> expected;
    };
    // Only scored targets and scored steel get a label; a known hard-cover pattern adds " HC", an
    // unknown id adds nothing, and a scored wall still gets none.
    const Case cases[] = {
        {"scored target", library(PropCategory::target, true), std::nullopt, QStringLiteral("T3")},
        {"target with hard cover", library(PropCategory::target, true), QStringLiteral("head_only"), QStringLiteral("T3 HC")},
        {"unknown pattern id", library(PropCategory::target, true), QStringLiteral("../../secret"), QStringLiteral("T3")},
        {"no-shoot target", library(PropCategory::target, false), std::nullopt, std::nullopt},
        {"scored steel", library(PropCategory::steel, true), std::nullopt, QStringLiteral("T3")},
        {"no-shoot steel", library(PropCategory::steel, false), std::nullopt, std::nullopt},
        {"barrel", library(PropCategory::barrel, false), std::nullopt, std::nullopt},
        {"scored wall", library(PropCategory::wall, true), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Every case uses number T3 at (0, -5); only the library entry and the pattern change.
        PropInstance p = prop(0, -5, 0, "T3");
        p.hardCoverPattern = c.pattern;
        EXPECT_EQ(propLabelText(p, c.library), c.expected) << c.name;
    }
}

TEST(PropLabels, ANumberTooLongToShowIsCutToWholeCharactersAndAnEllipsis)
{
    const QString ellipsis(QChar(0x2026));
    // A number exactly kMaxLabelNumberLength long shows whole; one character more is cut back to
    // the limit with "…" appended, and the HC suffix goes after the ellipsis.
    const QString longest(kMaxLabelNumberLength, QLatin1Char('7'));
    // The emoji takes two UTF-16 units. Placed at limit - 1, it would be split by the cut, so the
    // expected label keeps limit - 1 characters and drops the whole emoji.
    const QString smile = QString::fromUtf16(u"\U0001F600");
    const struct {
        const char* name;
        QString number;
        std::optional<QString> pattern;
        QString expected;
    } cases[] = {
        {"as long as a label takes", longest, std::nullopt, longest},
        {"one more", longest + QLatin1Char('8'), std::nullopt, longest + ellipsis},
        {"a million", QString(1000000, QLatin1Char('W')), QStringLiteral("head_only"),
            QString(kMaxLabelNumberLength, QLatin1Char('W')) + ellipsis + QStringLiteral(" HC")},
        {"a pictograph across the cut", longest.left(kMaxLabelNumberLength - 1) + smile + QLatin1Char('1'),
            std::nullopt, longest.left(kMaxLabelNumberLength - 1) + ellipsis},
    };
    for (const auto& c : cases) {
        PropInstance p = prop(0, -5, 0, "T3");
        p.propNumber = c.number;
        p.hardCoverPattern = c.pattern;
        EXPECT_EQ(propLabelText(p, library(PropCategory::target, true)), c.expected) << c.name;
    }
}

TEST(HardCoverPictures, OnlyKnownPatternsMakeAPath)
{
    // A path is made only for known pattern ids, as assets/overlays/<silhouette>/<id>.png.
    // Different case, relative paths, file names, URLs, empty text and no pattern all give none.
    EXPECT_EQ(knownHardCoverAssetPath(TargetSilhouette::ipsc, QStringLiteral("tuxedo")),
        QStringLiteral("assets/overlays/ipsc/tuxedo.png"));
    EXPECT_EQ(knownHardCoverAssetPath(TargetSilhouette::uspsa, QStringLiteral("head_only")),
        QStringLiteral("assets/overlays/uspsa/head_only.png"));
    for (const char* id : {"", "Tuxedo", "../uspsa/tuxedo", "tuxedo.png", "http://x/y"})
        EXPECT_FALSE(knownHardCoverAssetPath(TargetSilhouette::uspsa, QString::fromLatin1(id))) << id;
    EXPECT_FALSE(knownHardCoverAssetPath(TargetSilhouette::uspsa, std::nullopt));
}

TEST(ScreenOverlays, AnchorRingAndHandleOfAPropInFrontAndBehind)
{
    const CameraState state = walk(-10.0);
    const ScreenProjection p(buildCamera(state), kView);
    const PropInstance ahead = prop(0.0, -10.0);
    // The prop stands 10 m straight ahead of a camera pitched 10 degrees down, so its anchor must
    // land on the view's vertical centre line, x 400.
    const auto anchor = propAnchorScreenPos(ahead, p);
    ASSERT_TRUE(anchor);
    EXPECT_NEAR(anchor->x(), 400.0, 1e-6);
    const auto handle = propRotateHandleScreenPos(ahead, buildCamera(state), kView);
    ASSERT_TRUE(handle);
    EXPECT_NEAR(handle->x(), anchor->x(), 1e-9);
    // The rotate handle sits 55 pixels straight above the anchor.
    EXPECT_NEAR(handle->y(), anchor->y() - 55.0, 1e-9);

    // The ring is the box grown by 5 cm: 0.7 x 0.5 for a 0.6 x 0.4 prop;
    // turned a quarter, its width runs along the view.
    const LibraryProp lib = library(PropCategory::target, true);
    const auto ring = selectionRingScreenPoints(ahead, lib, p);
    ASSERT_TRUE(ring);
    const SceneCamera cam = buildCamera(state);
    // Corner 0 is half the grown width left (x -0.35) and half the grown depth downrange (z -10 -
    // 0.25), lifted 0.01 off the floor; the ring must match that point projected directly.
    const auto corner0 = cam.projectToScreen({-0.35, 0.01, -10.25}, kView);
    EXPECT_NEAR((*ring)[0].x(), corner0->x(), 1e-6);
    EXPECT_NEAR((*ring)[0].y(), corner0->y(), 1e-6);

    const PropInstance behind = prop(0.0, 5.0);
    // The prop at y = 5 is behind the walking eye, so every overlay for it gives no position.
    EXPECT_FALSE(propAnchorScreenPos(behind, p));
    EXPECT_FALSE(propRotateHandleScreenPos(behind, p));
    EXPECT_FALSE(selectionRingScreenPoints(behind, lib, p));
    EXPECT_FALSE(propLabelScreenPos(behind, lib, p));
    // A prop beside the eye: the ring's near corners are behind it.
    EXPECT_FALSE(selectionRingScreenPoints(prop(0.0, 0.0), library(PropCategory::wall, false, 0.6, 0.4), p));
}

TEST(ScreenOverlays, OrbitCentreOnlyWhenInFrontAndInsideTheView)
{
    const CameraState state = orbit(50.0);
    const ScreenProjection p(buildCamera(state), kView);
    // The orbit camera looks at its target, so the centre marker lands in the middle of the view
    // at (400, 300).
    const auto centre = orbitTargetScreenPos(state, p);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x(), 400.0, 1e-6);
    EXPECT_NEAR(centre->y(), 300.0, 1e-6);
    // The marker follows the state given, not the camera: a centre off to
    // the side lies outside the view.
    CameraState aside = state;
    aside.orbitTargetX = 200.0;
    // The target moves 200 sideways while the projection stays that of the original camera, which
    // puts the marker outside the view, so none is given.
    EXPECT_FALSE(orbitTargetScreenPos(aside, p));
}

TEST(ScreenOverlays, PlacementFootprintIsAxisAlignedAndUnsnapped)
{
    const CameraState state = CameraState::overheadForBay(40, 25);
    const SceneCamera cam = buildCamera(state);
    const ScreenProjection p(cam, kView);
    const LibraryProp lib = library(PropCategory::barrel, false, 1.0, 0.5);
    // The pointer is off the view centre, so the footprint must follow the ray's floor hit.
    const QPointF pointer(433.0, 271.0);
    const auto floor = raycastToGroundPlane(pointer, kView, state);
    ASSERT_TRUE(floor);
    const auto corners = placementFootprintScreenPoints(lib, pointer, state, p);
    ASSERT_TRUE(corners);
    // Corner 2 is the floor hit plus half the 1.0 x 0.5 footprint on each axis, unturned and
    // unsnapped, with floor y mapped to scene z.
    const auto expected = cam.projectToScreen({floor->x + 0.5, 0.0, floor->y + 0.25}, kView);
    EXPECT_NEAR((*corners)[2].x(), expected->x(), 1e-6);
    EXPECT_NEAR((*corners)[2].y(), expected->y(), 1e-6);
    // Above the horizon the pointer misses the floor.
    EXPECT_FALSE(placementFootprintScreenPoints(lib, QPointF(400, 10), walk(0.0), ScreenProjection(buildCamera(walk(0.0)), kView)));
}

TEST(FacePlacement, PositionsAndRollsOfStackedFaces)
{
    // Library sizes of a standing target; the two entries differ only in silhouette.
    LibraryProp uspsa = library(PropCategory::target, true, 0.46, 0.025, 1.524);
    LibraryProp ipsc = uspsa;
    ipsc.silhouette = TargetSilhouette::ipsc;
    const TargetFace first{.id = QStringLiteral("f1"), .heightMeters = 0.762};
    const TargetFace second{.id = QStringLiteral("f2"), .heightMeters = 0.381};

    // Without a mount: the card's centre at its bottom + 0.381 m, 12 mm
    // forward, each later face 3.2 mm further.
    expectNear(apply(faceNodeTransform(std::nullopt, first, 0, uspsa), {0, 0, 0}), {0.0f, 1.143f, 0.012f});
    expectNear(apply(faceNodeTransform(std::nullopt, second, 1, uspsa), {0, 0, 0}), {0.0f, 0.762f, 0.0152f});
    // IPSC cards are 0.57 m high.
    expectNear(apply(faceNodeTransform(std::nullopt, first, 0, ipsc), {0, 0, 0}), {0.0f, 1.047f, 0.012f});
    // Card widths are compared exactly, not within a tolerance.
    EXPECT_EQ(faceCardWidthMeters(TargetSilhouette::ipsc), 0.4521);
    EXPECT_EQ(faceCardWidthMeters(TargetSilhouette::uspsa), 0.4612);

    // With a mount: in the mount's frame, its height taken off, 1.5 mm
    // forward; the card's centre ends at the same height.
    const FaceMount mount{glm::translate(glm::dmat4(1.0), glm::dvec3(0.1, 0.8, 0.0125))};
    // With the mount at (0.1, 0.8, 0.0125), x follows the mount, height still ends at 1.143, and
    // depth is 0.0125 + 0.0015 = 0.014.
    expectNear(apply(faceNodeTransform(mount, first, 0, uspsa), {0, 0, 0}), {0.1f, 1.143f, 0.014f});
    // Index 2 adds 2 x 0.0032 to that, giving 0.0204.
    expectNear(apply(faceNodeTransform(mount, first, 2, uspsa), {0, 0, 0}), {0.1f, 1.143f, 0.0204f});

    // A roll of 30 degrees turns the card by -30 about its forward axis.
    TargetFace rolled = first;
    rolled.faceRotationDegrees = 30.0;
    const glm::mat4 m = faceNodeTransform(std::nullopt, rolled, 0, uspsa);
    const glm::vec3 right = apply(m, {1, 0, 0}) - apply(m, {0, 0, 0});
    const float c = std::cos(float(std::numbers::pi / 6.0)), s = std::sin(float(std::numbers::pi / 6.0));
    // The card's right vector tips downward to (cos 30°, -sin 30°, 0), with no forward part.
    expectNear(right, {c, -s, 0.0f});
}

} // namespace
} // namespace vellomar
