#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/picking.h"

#include <cmath>
#include <limits>

namespace vellomar {
namespace {

const QSizeF kView(800, 600);
const QPointF kCentre(400, 300);

CameraState orbitCamera(double targetX, double targetY, double distance, double azimuth, double polar)
{
    CameraState s;
    s.mode = CameraMode::orbit;
    s.orbitTargetX = targetX;
    s.orbitTargetY = targetY;
    s.orbitDistance = distance;
    s.orbitAzimuth = azimuth;
    s.orbitPolar = polar;
    return s;
}

LibraryProp box(const char* id, double width, double depth, double height)
{
    LibraryProp p;
    p.id = QString::fromLatin1(id);
    p.widthMeters = width;
    p.depthMeters = depth;
    p.heightMeters = height;
    return p;
}

PropInstance placed(const char* id, const char* libraryId, double x, double y, double rotation = 0.0)
{
    PropInstance p;
    p.id = QString::fromLatin1(id);
    p.libraryPropId = QString::fromLatin1(libraryId);
    p.x = x;
    p.y = y;
    p.rotationDegrees = rotation;
    return p;
}

QHash<QString, LibraryProp> libraryOf(std::initializer_list<LibraryProp> props)
{
    QHash<QString, LibraryProp> map;
    for (const LibraryProp& p : props)
        map.insert(p.id, p);
    return map;
}

TEST(RaycastToGroundPlane, CentrePixelOfAnOrbitCameraMeetsItsTarget)
{
    const auto point = raycastToGroundPlane(kCentre, kView, orbitCamera(2.0, -20.0, 30.0, 35.0, 50.0));
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, 2.0 * 0.9144, 1e-9);
    EXPECT_NEAR(point->y, -20.0 * 0.9144, 1e-9);
}

TEST(RaycastToGroundPlane, AboveTheHorizonMissesAndBelowItHitsAnywhereOnTheFloor)
{
    // A low orbit camera: the top row looks above the horizon.
    const CameraState low = orbitCamera(0.0, -20.0, 30.0, 0.0, 10.0);
    EXPECT_FALSE(raycastToGroundPlane(QPointF(400, 0), kView, low));
    const auto far = raycastToGroundPlane(QPointF(400, 250), kView, low);
    ASSERT_TRUE(far);
    EXPECT_LT(far->y, -40.0 * 0.9144); // beyond the bay, still a point

    // A level walk camera's centre ray runs parallel to the floor.
    CameraState level;
    level.pitchDegrees = 0.0;
    EXPECT_FALSE(raycastToGroundPlane(kCentre, kView, level));
    EXPECT_TRUE(raycastToGroundPlane(QPointF(400, 599), kView, level));
    EXPECT_FALSE(raycastToGroundPlane(kCentre, QSizeF(0, 0), level));
}

TEST(RaycastToGroundPlane, FloorPointProjectsBackToItsPixel)
{
    const CameraState state = orbitCamera(0.0, -15.0, 25.0, 20.0, 40.0);
    const SceneCamera cam = buildCamera(state);
    for (const QPointF pixel : {QPointF(10, 590), QPointF(400, 300), QPointF(777, 420)}) {
        const auto point = raycastToGroundPlane(pixel, kView, state);
        ASSERT_TRUE(point);
        const auto back = cam.projectToScreen(glm::dvec3(point->x, 0.0, point->y), kView);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x(), pixel.x(), 1e-6);
        EXPECT_NEAR(back->y(), pixel.y(), 1e-6);
    }
}

TEST(HitTestProps, TheBoxEnteredFirstWinsWhateverTheOrder)
{
    // Looking straight down the -z axis from uprange; two targets on the
    // line of sight, the nearer one at y = -10.
    const CameraState state = orbitCamera(0.0, -20.0, 30.0, 0.0, 3.0);
    const auto library = libraryOf({box("tall", 0.6, 0.6, 3.0)});
    const PropInstance nearProp = placed("near", "tall", 0.0, -10.0);
    const PropInstance farProp = placed("far", "tall", 0.0, -14.0);
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {nearProp, farProp}, library), QStringLiteral("near"));
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {farProp, nearProp}, library), QStringLiteral("near"));
    EXPECT_FALSE(hitTestProps(QPointF(5, 5), kView, state, {nearProp, farProp}, library));
    EXPECT_FALSE(hitTestProps(kCentre, kView, state, {}, library));
}

TEST(HitTestProps, EqualDistancesGoToTheEarlierPropAndUnknownPropsAreNeverHit)
{
    const CameraState state = orbitCamera(0.0, -20.0, 30.0, 0.0, 3.0);
    const auto library = libraryOf({box("tall", 0.6, 0.6, 3.0)});
    const PropInstance a = placed("a", "tall", 0.0, -10.0);
    const PropInstance b = placed("b", "tall", 0.0, -10.0);
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {a, b}, library), QStringLiteral("a"));
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {b, a}, library), QStringLiteral("b"));

    const PropInstance ghost = placed("ghost", "not-in-catalogue", 0.0, -5.0);
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {ghost, a}, library), QStringLiteral("a"));
    EXPECT_FALSE(hitTestProps(kCentre, kView, state, {ghost}, library));
}

TEST(HitTestProps, TurnedBoxIsTestedInItsOwnFrame)
{
    // A wall 4 m wide and 0.1 m deep: across the line of sight it is hit
    // 1.5 m off centre; turned 90 degrees it stands edge-on and is missed
    // there.
    const CameraState state = orbitCamera(0.0, -20.0, 30.0, 0.0, 89.5);
    const SceneCamera cam = buildCamera(state);
    const auto library = libraryOf({box("wall", 4.0, 0.1, 2.0)});
    const auto pixel = cam.projectToScreen(glm::dvec3(1.5, 2.0, -20.0 * 0.9144), kView);
    ASSERT_TRUE(pixel);
    const PropInstance across = placed("w", "wall", 0.0, -20.0 * 0.9144, 0.0);
    const PropInstance edgeOn = placed("w", "wall", 0.0, -20.0 * 0.9144, 90.0);
    EXPECT_TRUE(hitTestProps(*pixel, kView, state, {across}, library));
    EXPECT_FALSE(hitTestProps(*pixel, kView, state, {edgeOn}, library));
}

TEST(HitTestProps, EyeInsideABoxHitsItWhereTheRayLeaves)
{
    const CameraState state = orbitCamera(0.0, -20.0, 10.0, 0.0, 45.0);
    const SceneCamera cam = buildCamera(state);
    // A tower around the eye, and a normal target further along the ray.
    const auto library = libraryOf({box("tower", 2.0, 2.0, 50.0), box("t", 0.6, 0.6, 1.7)});
    const PropInstance tower = placed("tower", "tower", cam.eye.x, cam.eye.z);
    const PropInstance target = placed("t", "t", 0.0, -20.0 * 0.9144);
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {target, tower}, library), QStringLiteral("tower"));

    const auto ray = cam.pixelRay(kCentre, kView);
    ASSERT_TRUE(ray);
    const auto distance = rayHitDistance(*ray, tower, library.value(QStringLiteral("tower")));
    ASSERT_TRUE(distance);
    // The ray leaves through the side face 1 m downrange of the eye.
    EXPECT_NEAR(*distance, 1.0 / -ray->direction.z, 1e-9);
}

TEST(HitTestProps, RayLyingInAFacePlaneGivesNoNaN)
{
    // Azimuth 0 puts the eye at x = 0 and the centre ray has a direction x
    // of exactly 0. A box whose left face lies at x = 0 has the ray running
    // in that face's plane: 0 / 0 there must not lose the box.
    const CameraState state = orbitCamera(0.0, -20.0, 30.0, 0.0, 50.0);
    const auto ray = buildCamera(state).pixelRay(kCentre, kView);
    ASSERT_TRUE(ray);
    ASSERT_EQ(ray->direction.x, 0.0);
    const LibraryProp target = box("t", 0.61, 0.61, 1.68);
    const auto library = libraryOf({target});
    const double nearTarget = -17.5; // the ray is about 1 m high there

    const PropInstance touching = placed("touching", "t", 0.305, nearTarget);
    const auto distance = rayHitDistance(*ray, touching, target);
    ASSERT_TRUE(distance);
    EXPECT_FALSE(std::isnan(*distance));
    EXPECT_EQ(hitTestProps(kCentre, kView, state, {touching}, library), QStringLiteral("touching"));

    EXPECT_TRUE(hitTestProps(kCentre, kView, state, {placed("inside", "t", 0.3, nearTarget)}, library));
    EXPECT_FALSE(hitTestProps(kCentre, kView, state, {placed("outside", "t", 0.31, nearTarget)}, library));
}

TEST(SnapToGrid, CountsXFromTheBayEdgeAndYFromTheFrontLine)
{
    const double leftEdge = -(25.0 * 0.9144) / 2.0; // -11.43
    struct Row {
        ScenePoint in;
        double step;
        double originX;
        ScenePoint out;
    };
    const Row rows[] = {
        // Half a yard right of the centre line on a 25 yd bay.
        {{0.0, -0.5}, 0.9144, leftEdge, {0.4572, -0.9144}},
        {{0.0, -0.5}, 0.3048, leftEdge, {0.1524, -0.6096}},
        {{0.2, 0.2}, 1.0, 0.0, {0.0, 0.0}},
        // Exact halves go away from zero, on both sides.
        {{0.5, 0.5}, 1.0, 0.0, {1.0, 1.0}},
        {{-0.5, -0.5}, 1.0, 0.0, {-1.0, -1.0}},
        {{-2.5, -1.5}, 1.0, 0.0, {-3.0, -2.0}},
        {{-10.5, 3.0}, 1.0, -11.0, {-10.0, 3.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << toDebugString(row.in).toStdString() << " step " << row.step);
        const ScenePoint out = snapToGrid(row.in, row.step, row.originX);
        EXPECT_NEAR(out.x, row.out.x, 1e-9);
        EXPECT_NEAR(out.y, row.out.y, 1e-9);
    }
    // A step that cannot divide leaves the point alone.
    const ScenePoint p{1.25, -3.5};
    EXPECT_EQ(snapToGrid(p, 0.0, 0.0), p);
    EXPECT_EQ(snapToGrid(p, -1.0, 0.0), p);
    EXPECT_EQ(snapToGrid(p, std::numeric_limits<double>::quiet_NaN(), 0.0), p);
}

TEST(Angles, NormalizeRotationStaysInRange)
{
    struct Row {
        double in;
        double out;
    };
    for (const Row& row : {Row{-90, 270}, Row{720, 0}, Row{359.5, 359.5}, Row{360, 0}, Row{-360, 0}, Row{0, 0},
             Row{-0.0, 0}, Row{725, 5}, Row{-1e-20, 0}, Row{-1e-10, 360 - 1e-10}}) {
        const double r = normalizeRotation(row.in);
        EXPECT_DOUBLE_EQ(r, row.out) << row.in;
        EXPECT_GE(r, 0.0) << row.in;
        EXPECT_LT(r, 360.0) << row.in;
        EXPECT_FALSE(std::signbit(r)) << row.in;
    }
}

TEST(Angles, AngularDeltaIsTheSmallerUnsignedAngle)
{
    struct Row {
        double a;
        double b;
        double delta;
    };
    for (const Row& row : {Row{350, 10, 20}, Row{10, 350, 20}, Row{0, 180, 180}, Row{-90, 90, 180}, Row{720, 0, 0},
             Row{45, 44, 1}, Row{-170, 170, 20}, Row{0, 540, 180}}) {
        EXPECT_DOUBLE_EQ(angularDelta(row.a, row.b), row.delta) << row.a << ", " << row.b;
    }
}

} // namespace
} // namespace vellomar
