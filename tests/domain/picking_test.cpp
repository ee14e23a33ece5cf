#include <gtest/gtest.h>

#include "domain_test_support.h"
#include "application/editor_test_support.h"

#include "features/editor/domain/picking.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace vellomar {
namespace {

using test::placed;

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

// The hit test as first written: the library prop looked up and the turn's
// sine and cosine taken afresh for every prop, on every test.
std::optional<QString> hitTestFromScratch(const SceneRay& ray, const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library)
{
    const auto slab = [](double& nearT, double& farT, double origin, double direction, double low, double high) {
        if (direction == 0.0)
            return origin >= low && origin <= high;
        double t1 = (low - origin) / direction;
        double t2 = (high - origin) / direction;
        if (t1 > t2)
            std::swap(t1, t2);
        nearT = std::max(nearT, t1);
        farT = std::min(farT, t2);
        return true;
    };
    double best = std::numeric_limits<double>::infinity();
    std::optional<QString> result;
    for (const PropInstance& prop : props) {
        const auto lib = library.constFind(prop.libraryPropId);
        if (lib == library.constEnd())
            continue;
        const double th = prop.rotationDegrees * std::numbers::pi / 180.0;
        const double c = std::cos(th), s = std::sin(th);
        const double gx = ray.origin.x - prop.x, gz = ray.origin.z - prop.y;
        const double lx = c * gx - s * gz, lz = s * gx + c * gz;
        const double dx = c * ray.direction.x - s * ray.direction.z, dz = s * ray.direction.x + c * ray.direction.z;
        double nearT = -std::numeric_limits<double>::infinity(), farT = std::numeric_limits<double>::infinity();
        if (!slab(nearT, farT, lx, dx, -lib->widthMeters / 2.0, lib->widthMeters / 2.0)
            || !slab(nearT, farT, ray.origin.y, ray.direction.y, 0.0, lib->heightMeters)
            || !slab(nearT, farT, lz, dz, -lib->depthMeters / 2.0, lib->depthMeters / 2.0) || farT < 0.0
            || nearT > farT)
            continue;
        const double distance = nearT >= 0.0 ? nearT : farT;
        if (distance < best) {
            best = distance;
            result = prop.id;
        }
    }
    return result;
}

// Thousands of random props, cameras and pointer positions: the hit test
// that keeps each prop's turn gives the same prop as the one that takes it
// afresh, also after props were turned, moved or copied and after library
// sizes changed under the same ids.
TEST(HitTestProps, KeptTurnsGiveTheSameHitsAsTurnsTakenAfresh)
{
    std::mt19937 random(21);
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    QHash<QString, LibraryProp> library;
    for (int i = 0; i < 6; ++i) {
        const QByteArray id = "lib" + QByteArray::number(i);
        library.insert(QString::fromLatin1(id), box(id.constData(), uniform(0.05, 3.0), uniform(0.02, 2.0), uniform(0.05, 2.5)));
    }
    const double turns[] = {0.0, -0.0, 90.0, -90.0, 180.0, 270.0, 359.5, 720.25, -1e-300};
    std::vector<PropInstance> props;
    for (int i = 0; i < 400; ++i) {
        PropInstance p = placed("", "", uniform(-12.0, 12.0), uniform(-36.0, 0.0));
        p.id = QStringLiteral("p%1").arg(i);
        // Some unknown to the library, some sharing a spot with the one before.
        p.libraryPropId = QStringLiteral("lib%1").arg(int(uniform(0.0, 7.0)));
        p.rotationDegrees = i % 3 == 0 ? turns[i % std::size(turns)] : uniform(-720.0, 720.0);
        if (i % 17 == 1) {
            p.x = props.back().x;
            p.y = props.back().y;
        }
        props.push_back(p);
    }

    int hits = 0, compared = 0;
    const auto compareMany = [&](const std::vector<PropInstance>& list, const QHash<QString, LibraryProp>& lib) {
        for (int k = 0; k < 150; ++k) {
            const CameraState state = orbitCamera(uniform(-5.0, 5.0), uniform(-30.0, -5.0), uniform(2.0, 45.0),
                uniform(-180.0, 180.0), uniform(1.0, 89.0));
            const SceneCamera camera = buildCamera(state);
            // Mostly at a prop, so that most rays hit something.
            const PropInstance& aim = list[std::size_t(uniform(0.0, double(list.size())))];
            const auto at = camera.projectToScreen(glm::dvec3(aim.x, uniform(0.0, 1.5), aim.y), kView);
            const QPointF pixel = at && k % 5 ? *at : QPointF(uniform(0.0, 800.0), uniform(0.0, 600.0));
            const auto ray = camera.pixelRay(pixel, kView);
            ASSERT_TRUE(ray);
            const auto expected = hitTestFromScratch(*ray, list, lib);
            ASSERT_EQ(hitTestProps(pixel, kView, state, list, lib), expected) << "camera " << k;
            // Again, with every turn now kept.
            ASSERT_EQ(hitTestProps(pixel, kView, state, list, lib), expected) << "camera " << k;
            hits += expected.has_value();
            ++compared;
        }
    };
    compareMany(props, library);

    // Copies carry the kept turns; turning, moving and resizing must still
    // be seen.
    std::vector<PropInstance> changed = props;
    for (std::size_t i = 0; i < changed.size(); i += 2)
        changed[i].rotationDegrees += uniform(-45.0, 45.0);
    for (std::size_t i = 1; i < changed.size(); i += 3)
        changed[i].x += 0.3;
    QHash<QString, LibraryProp> resized = library;
    resized[QStringLiteral("lib2")].widthMeters *= 3.0;
    resized[QStringLiteral("lib4")].heightMeters *= 0.25;
    compareMany(changed, resized);
    compareMany(props, library);
    // Enough rays hit for the comparison to mean something.
    EXPECT_GT(hits, compared / 3);
}

TEST(HitTestProps, AKeptTurnIsNoPartOfTheProp)
{
    PropInstance fresh = placed("p", "t", 1.0, -2.0, 33.0);
    PropInstance used = fresh;
    used.turn.of(used.rotationDegrees);
    EXPECT_EQ(used, fresh);
    EXPECT_EQ(hashValue(used), hashValue(fresh));
    EXPECT_EQ(toDebugString(used), toDebugString(fresh));
    const PropTurn::CosSin& turn = used.turn.of(33.0);
    EXPECT_EQ(turn.cos, std::cos(33.0 * std::numbers::pi / 180.0));
    EXPECT_EQ(turn.sin, std::sin(33.0 * std::numbers::pi / 180.0));
    // Asked for another angle, it is that angle's.
    EXPECT_EQ(used.turn.of(-0.0).sin, std::sin(-0.0));
    EXPECT_TRUE(std::signbit(used.turn.of(-0.0).sin));
    EXPECT_EQ(used.turn.of(90.0).cos, std::cos(90.0 * std::numbers::pi / 180.0));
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
