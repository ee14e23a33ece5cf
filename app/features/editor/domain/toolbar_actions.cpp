/*
 * Pure helpers behind the toolbar: switching the camera mode, re-centring it on a bay, counting
 * props outside a bay, wording the resize question and naming the grid unit. Bay sizes are in
 * yards and prop places in metres, converted where they meet.
 */
#include "features/editor/domain/toolbar_actions.h"

#include <cmath>

namespace vellomar {

CameraState cameraWithSwitchedMode(const CameraState& camera, const Bay& bay)
{
    CameraState next = camera;
    if (camera.mode == CameraMode::orbit) {
        next.mode = CameraMode::walk;
        return next;
    }
    next.mode = CameraMode::orbit;
    next.orbitTargetX = 0.0;
    // The orbit target is in yards, like the bay.
    next.orbitTargetY = -bay.depthYards / 2.0;
    // fmod keeps the sign of its first operand: a yaw far below -180 must
    // still land in [0, 360).
    double azimuth = std::fmod(camera.yawDegrees - 180.0 + 360.0, 360.0);
    if (azimuth < 0.0)
        azimuth += 360.0;
    next.orbitAzimuth = azimuth;
    return next;
}

bool isOutsideBay(const Bay& bay, double x, double y)
{
    const double halfWidth = bay.widthYards * kMetersPerYard / 2.0;
    const double depth = bay.depthYards * kMetersPerYard;
    // The front line is y = 0 and the bay runs toward -y; a point exactly on an edge counts as
    // inside.
    return x < -halfWidth || x > halfWidth || y < -depth || y > 0.0;
}

int propsOutsideBay(const StageScene& scene, const Bay& bay)
{
    int count = 0;
    for (const PropInstance& prop : scene.objects) {
        if (isOutsideBay(bay, prop.x, prop.y))
            ++count;
    }
    return count;
}

QString resizeBayQuestion(int outsideCount)
{
    // "1 prop" for one; every other count, 0 included, gets "props".
    return QString::number(outsideCount) + QStringLiteral(" prop") + (outsideCount == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" outside the new bay bounds will be moved to the nearest valid position.");
}

CameraState cameraAfterBayChange(const CameraState& camera, const Bay& bay)
{
    CameraState next = camera;
    next.orbitTargetX = 0.0;
    next.orbitTargetY = -bay.depthYards / 2.0;
    next.orbitDistance = orbitDistanceToFitBay(bay.depthYards, bay.widthYards);
    return next;
}

QString gridUnitText(GridUnit unit)
{
    switch (unit) {
    case GridUnit::feet:
        return QStringLiteral("1 ft");
    case GridUnit::yards:
        return QStringLiteral("1 yd");
    case GridUnit::meters:
        return QStringLiteral("1 m");
    }
    // Reached only for a value outside the three units.
    return {};
}

} // namespace vellomar
