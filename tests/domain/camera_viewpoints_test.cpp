/*
 * Checks the camera-viewpoint functions against each other. openingCamera picks the bay default or
 * the first saved viewpoint, and cameraAtViewpoint and viewpointFromCamera must carry every value
 * across in both directions. viewpointMatches decides, within a tolerance per value, whether a
 * camera sits on a viewpoint, and currentViewpointName uses that match to label the camera.
 * compassLabel turns a yaw into one of eight sectors. Most cases use viewpointWithEveryValue,
 * whose values differ from the bay default, so a copied value can be told apart from a defaulted
 * one.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/camera_viewpoints.h"

#include <functional>
#include <string_view>

namespace vellomar {
namespace {

// The depth is passed first and the width second, matching the order in which the bay's values are
// handed to defaultForBay.
TEST(OpeningCamera, IsTheBaysDefaultWithoutSavedViewpoints)
{
    StageScene scene = defaultScene();
    scene.bay.depthYards = 60.0;
    scene.bay.widthYards = 30.0;
    EXPECT_EQ(openingCamera(scene), CameraState::defaultForBay(60.0, 30.0));
}

TEST(OpeningCamera, TheFirstSavedViewpointDecidesAndAWalkOneKeepsTheDefaultOrbit)
{
    StageScene scene = defaultScene();
    // The expected orbit half is the default for a 40 by 25 bay, so this test relies on
    // defaultScene having a bay that is 40 yards deep and 25 wide.
    const CameraState bayDefault = CameraState::defaultForBay(40.0, 25.0);

    scene.savedViewpoints = {viewpointWithEveryValue("walk", "walk"), viewpointWithEveryValue("orbit", "orbit")};
    // The walk viewpoint is first, so it alone decides the camera: its five walk values are
    // copied, and the orbit half comes from the bay default, not from the viewpoint's 1, -12, 33,
    // 40 and 35.
    CameraState walk = openingCamera(scene);
    EXPECT_EQ(walk.mode, CameraMode::walk);
    EXPECT_EQ(walk.x, 2.0);
    EXPECT_EQ(walk.y, -3.0);
    EXPECT_EQ(walk.heightFeet, 5.0);
    EXPECT_EQ(walk.yawDegrees, 170.0);
    EXPECT_EQ(walk.pitchDegrees, -5.0);
    EXPECT_EQ(walk.orbitTargetY, bayDefault.orbitTargetY);
    EXPECT_EQ(walk.orbitDistance, bayDefault.orbitDistance);
    EXPECT_EQ(walk.orbitPolar, bayDefault.orbitPolar);
    EXPECT_EQ(walk.orbitTargetX, bayDefault.orbitTargetX);
    EXPECT_EQ(walk.orbitAzimuth, bayDefault.orbitAzimuth);

    // With the orbit viewpoint first, every value comes from it, including x, which is still 2.0
    // because the walk half is copied for an orbit viewpoint too.
    std::swap(scene.savedViewpoints[0], scene.savedViewpoints[1]);
    CameraState orbit = openingCamera(scene);
    EXPECT_EQ(orbit.mode, CameraMode::orbit);
    EXPECT_EQ(orbit.x, 2.0);
    EXPECT_EQ(orbit.orbitTargetX, 1.0);
    EXPECT_EQ(orbit.orbitTargetY, -12.0);
    EXPECT_EQ(orbit.orbitDistance, 33.0);
    EXPECT_EQ(orbit.orbitAzimuth, 40.0);
    EXPECT_EQ(orbit.orbitPolar, 35.0);

    // Any text but "orbit" is a walk viewpoint.
    scene.savedViewpoints = {viewpointWithEveryValue("odd", "fly")};
    EXPECT_EQ(openingCamera(scene).mode, CameraMode::walk);
}

// Going to a viewpoint sets all ten values whatever its mode, so a camera
// made from it is the viewpoint again; opening differs only for a walk
// viewpoint's orbit half.
TEST(CameraAtViewpoint, SetsEveryValueWhateverTheMode)
{
    StageScene scene = defaultScene();
    // "fly" stands for any mode text other than "walk" or "orbit", and the camera must treat it as
    // walk.
    for (const char* mode : {"walk", "orbit", "fly"}) {
        SCOPED_TRACE(mode);
        const SavedViewpoint saved = viewpointWithEveryValue("v", mode);
        const CameraState camera = cameraAtViewpoint(saved);
        EXPECT_EQ(camera.mode, std::string_view(mode) == "orbit" ? CameraMode::orbit : CameraMode::walk);
        // Rebuilding a viewpoint from the camera with the same id and name must give the saved
        // viewpoint field for field, which shows that cameraAtViewpoint kept all ten values.
        SavedViewpoint back = viewpointFromCamera(saved.id, saved.name, camera);
        // The camera only knows walk, so "fly" comes back as "walk"; the saved text is put back
        // before comparing.
        if (std::string_view(mode) == "fly")
            back.cameraMode = saved.cameraMode;
        EXPECT_EQ(back, saved);

        scene.savedViewpoints = {saved};
        const CameraState opening = openingCamera(scene);
        // An orbit viewpoint opens exactly where going to it lands. A walk one opens with the bay
        // default's orbit half, as the previous test checked field by field.
        if (camera.mode == CameraMode::orbit)
            EXPECT_EQ(opening, camera);
        else
            EXPECT_EQ(opening, withOrbitHalfOf(camera, CameraState::defaultForBay(scene.bay.depthYards,
                                                                                 scene.bay.widthYards)));
    }
}

// The bay default reads back as "orbit" here. x and orbitAzimuth are changed so that one copied
// value in each half differs from the default. The camera must then match the viewpoint made from
// it.
TEST(ViewpointFromCamera, CopiesAllElevenValuesAndNamesTheMode)
{
    CameraState camera = CameraState::defaultForBay(40.0, 25.0);
    camera.x = 1.25;
    camera.orbitAzimuth = 12.0;
    const SavedViewpoint orbit = viewpointFromCamera(QStringLiteral("id-1"), QStringLiteral("High"), camera);
    EXPECT_EQ(orbit.id, QStringLiteral("id-1"));
    EXPECT_EQ(orbit.name, QStringLiteral("High"));
    EXPECT_EQ(orbit.cameraMode, QStringLiteral("orbit"));
    EXPECT_EQ(orbit.x, 1.25);
    EXPECT_EQ(orbit.y, camera.y);
    EXPECT_EQ(orbit.heightFeet, camera.heightFeet);
    EXPECT_EQ(orbit.yawDegrees, camera.yawDegrees);
    EXPECT_EQ(orbit.pitchDegrees, camera.pitchDegrees);
    EXPECT_EQ(orbit.orbitTargetX, camera.orbitTargetX);
    EXPECT_EQ(orbit.orbitTargetY, camera.orbitTargetY);
    EXPECT_EQ(orbit.orbitDistance, camera.orbitDistance);
    EXPECT_EQ(orbit.orbitAzimuth, 12.0);
    EXPECT_EQ(orbit.orbitPolar, camera.orbitPolar);
    EXPECT_TRUE(viewpointMatches(camera, orbit));

    camera.mode = CameraMode::walk;
    EXPECT_EQ(viewpointFromCamera(QString(), QString(), camera).cameraMode, QStringLiteral("walk"));
}

// The cases fix the limits: x and y match at 0.049 off but not at 0.0625, height at 0.09 but not
// at 0.125, the orbit target at 0.04 but not at 0.0625, and distance at 0.49 but not at 0.5.
// Angles must be under 1 degree. Exactly 1 degree or 0.5 in distance fails, so every bound is
// strict.
TEST(ViewpointMatches, EveryToleranceIsStrict)
{
    const SavedViewpoint walk = viewpointWithEveryValue("w", "walk");
    const SavedViewpoint orbit = viewpointWithEveryValue("o", "orbit");
    CameraState onWalk;
    onWalk.mode = CameraMode::walk;
    onWalk.x = walk.x;
    onWalk.y = walk.y;
    onWalk.heightFeet = walk.heightFeet;
    onWalk.yawDegrees = walk.yawDegrees;
    onWalk.pitchDegrees = walk.pitchDegrees;
    CameraState onOrbit;
    onOrbit.mode = CameraMode::orbit;
    onOrbit.orbitTargetX = orbit.orbitTargetX;
    onOrbit.orbitTargetY = orbit.orbitTargetY;
    onOrbit.orbitDistance = orbit.orbitDistance;
    onOrbit.orbitAzimuth = orbit.orbitAzimuth;
    onOrbit.orbitPolar = orbit.orbitPolar;
    ASSERT_TRUE(viewpointMatches(onWalk, walk));
    ASSERT_TRUE(viewpointMatches(onOrbit, orbit));

    using Change = std::function<void(CameraState&)>;
    // Each case starts from a camera sitting on the viewpoint of its mode, applies one change, and
    // states whether it still matches. Angles are compared around the circle: yaw plus 359.5 is
    // 0.5 off, and an azimuth of 40 - 360.5 = -320.5 is 0.5 from 40. Values of the mode's unused
    // half never count.
    const struct {
        const char* what;
        bool orbitCase;
        Change change;
        bool matches;
    } cases[] = {
        {"other mode", false, [](CameraState& c) { c.mode = CameraMode::orbit; }, false},
        {"x just inside", false, [](CameraState& c) { c.x += 0.049; }, true},
        {"x past the limit", false, [](CameraState& c) { c.x += 0.0625; }, false},
        {"y past the limit", false, [](CameraState& c) { c.y -= 0.0625; }, false},
        {"height inside", false, [](CameraState& c) { c.heightFeet += 0.09; }, true},
        {"height past the limit", false, [](CameraState& c) { c.heightFeet += 0.125; }, false},
        {"yaw round the circle", false, [](CameraState& c) { c.yawDegrees += 359.5; }, true},
        {"yaw at the limit", false, [](CameraState& c) { c.yawDegrees += 1.0; }, false},
        {"pitch at the limit", false, [](CameraState& c) { c.pitchDegrees -= 1.0; }, false},
        {"orbit half ignored", false, [](CameraState& c) { c.orbitDistance = 99.0; }, true},
        {"walk camera", true, [](CameraState& c) { c.mode = CameraMode::walk; }, false},
        {"target past the limit", true, [](CameraState& c) { c.orbitTargetX += 0.0625; }, false},
        {"target inside", true, [](CameraState& c) { c.orbitTargetY += 0.04; }, true},
        {"distance inside", true, [](CameraState& c) { c.orbitDistance += 0.49; }, true},
        {"distance at the limit", true, [](CameraState& c) { c.orbitDistance -= 0.5; }, false},
        {"azimuth across zero", true, [](CameraState& c) { c.orbitAzimuth = 40.0 - 360.5; }, true},
        {"polar at the limit", true, [](CameraState& c) { c.orbitPolar += 1.0; }, false},
        {"walk half ignored", true, [](CameraState& c) { c.x = 50.0; }, true},
    };
    for (const auto& c : cases) {
        CameraState camera = c.orbitCase ? onOrbit : onWalk;
        c.change(camera);
        EXPECT_EQ(viewpointMatches(camera, c.orbitCase ? orbit : walk), c.matches) << c.what;
    }
}

TEST(CurrentViewpointName, BayOpeningFirstThenTheFirstMatchingSavedOneElseCustom)
{
    StageScene scene = defaultScene();
    const SavedViewpoint opening = defaultViewpoint();
    CameraState camera;
    camera.mode = CameraMode::walk;
    camera.x = opening.x;
    camera.y = opening.y;
    camera.heightFeet = opening.heightFeet;
    camera.yawDegrees = opening.yawDegrees;
    camera.pitchDegrees = opening.pitchDegrees;

    SavedViewpoint sameAsOpening = opening;
    sameAsOpening.name = QStringLiteral("Mine");
    scene.savedViewpoints = {sameAsOpening};
    // The one saved viewpoint equals defaultViewpoint() under another name, yet "Bay Opening" is
    // reported, so the opening view is tried before the saved list.
    EXPECT_EQ(currentViewpointName(camera, scene), QStringLiteral("Bay Opening"));

    camera.x += 0.05;
    // 0.05 off in x is outside the tolerance, so nothing matches.
    EXPECT_EQ(currentViewpointName(camera, scene), QStringLiteral("Custom"));

    SavedViewpoint first = viewpointWithEveryValue("First", "orbit");
    SavedViewpoint second = viewpointWithEveryValue("Second", "orbit");
    scene.savedViewpoints = {first, second};
    camera.mode = CameraMode::orbit;
    camera.orbitTargetX = first.orbitTargetX;
    camera.orbitTargetY = first.orbitTargetY;
    camera.orbitDistance = first.orbitDistance;
    camera.orbitAzimuth = first.orbitAzimuth;
    camera.orbitPolar = first.orbitPolar;
    // first and second hold identical values, so the name shows that the earliest matching
    // viewpoint in the list wins.
    EXPECT_EQ(currentViewpointName(camera, scene), QStringLiteral("First"));
}

// Yaw 180 is north, and each sector spans 45 degrees centred on its point. N covers 157.5 up to
// but not including 202.5, so 202.4 and 157.5 give N, 202.5 gives NE, and 157.4 gives NW. Yaw is
// wrapped first: 360 and 0 give S, -180 gives N, 900 - 720 = 180 gives N, and a yaw just below
// zero must still land in S.
TEST(CompassLabel, DownrangeIsNorthWithEightSectors)
{
    const struct {
        double yaw;
        const char* label;
    } cases[] = {{180, "N"}, {202.4, "N"}, {202.5, "NE"}, {157.5, "N"}, {157.4, "NW"}, {270, "E"}, {0, "S"},
                 {360, "S"}, {90, "W"}, {225, "NE"}, {315, "SE"}, {45, "SW"}, {135, "NW"}, {-180, "N"},
                 {-90, "E"}, {900, "N"}, {-1e-13, "S"}};
    for (const auto& c : cases)
        EXPECT_EQ(compassLabel(c.yaw), QLatin1String(c.label)) << c.yaw;
}

} // namespace
} // namespace vellomar
