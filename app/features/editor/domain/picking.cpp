#include "features/editor/domain/picking.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>

namespace vellomar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Interval {
    double nearT = -kInfinity;
    double farT = kInfinity;
};

// Narrows `interval` to where the ray lies between `low` and `high` along
// one axis; false when it never does. A ray parallel to the slab passes
// when it runs inside or on its boundary: dividing 0 by 0 there would give
// NaN and lose the box.
bool clipSlab(Interval& interval, double origin, double direction, double low, double high)
{
    if (direction == 0.0) {
        if (origin < low || origin > high)
            return false;
        return true;
    }
    double t1 = (low - origin) / direction;
    double t2 = (high - origin) / direction;
    if (t1 > t2)
        std::swap(t1, t2);
    if (t1 > interval.nearT)
        interval.nearT = t1;
    if (t2 < interval.farT)
        interval.farT = t2;
    return true;
}

std::optional<double> boxHitDistance(const SceneRay& ray, double propX, double propY, double cosTh, double sinTh,
    const LibraryProp& library)
{
    const double gx = ray.origin.x - propX;
    const double gz = ray.origin.z - propY;
    const double lx = cosTh * gx - sinTh * gz;
    const double lz = sinTh * gx + cosTh * gz;
    const double dx = cosTh * ray.direction.x - sinTh * ray.direction.z;
    const double dz = sinTh * ray.direction.x + cosTh * ray.direction.z;
    const double halfW = library.widthMeters / 2.0;
    const double halfD = library.depthMeters / 2.0;

    Interval interval;
    if (!clipSlab(interval, lx, dx, -halfW, halfW))
        return std::nullopt;
    if (!clipSlab(interval, ray.origin.y, ray.direction.y, 0.0, library.heightMeters))
        return std::nullopt;
    if (!clipSlab(interval, lz, dz, -halfD, halfD))
        return std::nullopt;
    if (interval.farT < 0.0 || interval.nearT > interval.farT)
        return std::nullopt;
    return interval.nearT >= 0.0 ? interval.nearT : interval.farT;
}

} // namespace

std::optional<ScenePoint> raycastToGroundPlane(const QPointF& pixel, const QSizeF& viewSize, const CameraState& state)
{
    const SceneCamera camera = buildCamera(state);
    const std::optional<SceneRay> ray = camera.pixelRay(pixel, viewSize);
    if (!ray)
        return std::nullopt;
    const glm::dvec3& d = ray->direction;
    // A degenerate camera (eye on its target, looking straight up or down
    // the up vector) gives NaN; that is no floor point either.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
        return std::nullopt;
    if (d.y == 0.0 || glm::length(d) < 1e-6)
        return std::nullopt;
    const double t = -ray->origin.y / d.y;
    if (t < 0.0)
        return std::nullopt;
    return ScenePoint{ray->origin.x + t * d.x, ray->origin.z + t * d.z};
}

std::optional<double> rayHitDistance(const SceneRay& ray, const PropInstance& prop, const LibraryProp& library)
{
    const PropTurn::CosSin& turn = prop.turn.of(prop.rotationDegrees);
    return boxHitDistance(ray, prop.x, prop.y, turn.cos, turn.sin, library);
}

std::optional<QString> hitTestProps(const QPointF& pixel, const QSizeF& viewSize, const CameraState& state,
    const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library)
{
    if (props.empty())
        return std::nullopt;
    const std::optional<SceneRay> ray = buildCamera(state).pixelRay(pixel, viewSize);
    if (!ray)
        return std::nullopt;

    double best = kInfinity;
    const PropInstance* bestProp = nullptr;

    // Neighbouring props often share their library prop, so the last
    // lookup is kept; each prop keeps its own turn.
    const QString* lastId = nullptr;
    const LibraryProp* lastLibrary = nullptr;

    for (const PropInstance& prop : props) {
        if (!lastId || prop.libraryPropId != *lastId) {
            lastId = &prop.libraryPropId;
            const auto it = library.constFind(prop.libraryPropId);
            lastLibrary = it == library.constEnd() ? nullptr : &it.value();
        }
        if (!lastLibrary)
            continue;
        const PropTurn::CosSin& turn = prop.turn.of(prop.rotationDegrees);
        const std::optional<double> distance = boxHitDistance(*ray, prop.x, prop.y, turn.cos, turn.sin, *lastLibrary);
        if (distance && *distance < best) {
            best = *distance;
            bestProp = &prop;
        }
    }
    if (!bestProp)
        return std::nullopt;
    return bestProp->id;
}

ScenePoint snapToGrid(const ScenePoint& point, double stepMeters, double originX)
{
    if (!(stepMeters > 0.0) || !std::isfinite(stepMeters))
        return point;
    // std::round takes exact halves away from zero.
    const double n = std::round((point.x - originX) / stepMeters);
    const double m = std::round(point.y / stepMeters);
    return ScenePoint{originX + n * stepMeters, m * stepMeters};
}

double normalizeRotation(double degrees)
{
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative remainder rounds to 360 when 360 is added.
    if (r >= 360.0 || r == 0.0)
        r = 0.0; // also turns -0 into 0
    return r;
}

double angularDelta(double a, double b)
{
    const double m = std::fmod(std::fabs(a - b), 360.0);
    return m > 180.0 ? 360.0 - m : m;
}

} // namespace vellomar
