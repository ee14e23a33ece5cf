/*
 * Converts between the editor camera and a stage's saved viewpoints, picks the camera a stage
 * opens with, names the viewpoint the camera is at, and labels a yaw with a compass point.
 * Viewpoints store the mode as the text "orbit" or "walk" and copy both halves of the camera.
 * Matching checks only the half that the viewpoint's mode uses, within small tolerances.
 */
#include "features/editor/domain/camera_viewpoints.h"

#include "features/editor/domain/picking.h"

#include <cmath>

namespace vellomar {

CameraState cameraAtViewpoint(const SavedViewpoint& viewpoint)
{
    CameraState camera;
    // Any mode text other than exactly "orbit" opens as walk.
    camera.mode = viewpoint.cameraMode == QLatin1String("orbit") ? CameraMode::orbit : CameraMode::walk;
    camera.x = viewpoint.x;
    camera.y = viewpoint.y;
    camera.heightFeet = viewpoint.heightFeet;
    camera.yawDegrees = viewpoint.yawDegrees;
    camera.pitchDegrees = viewpoint.pitchDegrees;
    camera.orbitTargetX = viewpoint.orbitTargetX;
    camera.orbitTargetY = viewpoint.orbitTargetY;
    camera.orbitDistance = viewpoint.orbitDistance;
    camera.orbitAzimuth = viewpoint.orbitAzimuth;
    camera.orbitPolar = viewpoint.orbitPolar;
    return camera;
}

CameraState openingCamera(const StageScene& scene)
{
    const CameraState bayDefault = CameraState::defaultForBay(scene.bay.depthYards, scene.bay.widthYards);
    if (scene.savedViewpoints.empty())
        return bayDefault;
    const CameraState atFirst = cameraAtViewpoint(scene.savedViewpoints.front());
    // A walk first viewpoint keeps its walk half but takes the bay-fitted orbit half. Switching to
    // orbit therefore shows the whole bay instead of the stored orbit values.
    return atFirst.mode == CameraMode::orbit ? atFirst : withOrbitHalfOf(atFirst, bayDefault);
}

SavedViewpoint viewpointFromCamera(QString id, QString name, const CameraState& camera)
{
    SavedViewpoint viewpoint;
    viewpoint.id = std::move(id);
    viewpoint.name = std::move(name);
    viewpoint.x = camera.x;
    viewpoint.y = camera.y;
    viewpoint.heightFeet = camera.heightFeet;
    viewpoint.yawDegrees = camera.yawDegrees;
    viewpoint.pitchDegrees = camera.pitchDegrees;
    viewpoint.cameraMode = camera.mode == CameraMode::orbit ? QStringLiteral("orbit") : QStringLiteral("walk");
    viewpoint.orbitTargetX = camera.orbitTargetX;
    viewpoint.orbitTargetY = camera.orbitTargetY;
    viewpoint.orbitDistance = camera.orbitDistance;
    viewpoint.orbitAzimuth = camera.orbitAzimuth;
    viewpoint.orbitPolar = camera.orbitPolar;
    return viewpoint;
}

bool viewpointMatches(const CameraState& camera, const SavedViewpoint& viewpoint)
{
    if (viewpoint.cameraMode == QLatin1String("orbit")) {
        // The tolerances are 0.05 yard on positions, 0.5 yard on distance and 0.1 foot on height,
        // with angles held under 1 degree.
        return camera.mode == CameraMode::orbit && std::fabs(camera.orbitTargetX - viewpoint.orbitTargetX) < 0.05
            && std::fabs(camera.orbitTargetY - viewpoint.orbitTargetY) < 0.05
            && std::fabs(camera.orbitDistance - viewpoint.orbitDistance) < 0.5
            && angularDelta(camera.orbitAzimuth, viewpoint.orbitAzimuth) < 1.0
            && std::fabs(camera.orbitPolar - viewpoint.orbitPolar) < 1.0;
    }
    return camera.mode == CameraMode::walk && std::fabs(camera.x - viewpoint.x) < 0.05
        && std::fabs(camera.y - viewpoint.y) < 0.05 && std::fabs(camera.heightFeet - viewpoint.heightFeet) < 0.1
        && angularDelta(camera.yawDegrees, viewpoint.yawDegrees) < 1.0
        && std::fabs(camera.pitchDegrees - viewpoint.pitchDegrees) < 1.0;
}

QString currentViewpointName(const CameraState& camera, const StageScene& scene)
{
    // The default viewpoint is tried first, so a camera that matches it and a saved one gets the
    // default's name. Among the saved viewpoints, the first match in list order wins.
    const SavedViewpoint opening = defaultViewpoint();
    if (viewpointMatches(camera, opening))
        return opening.name;
    for (const SavedViewpoint& viewpoint : scene.savedViewpoints)
        if (viewpointMatches(camera, viewpoint))
            return viewpoint.name;
    return QStringLiteral("Custom");
}

QString compassLabel(double yawDegrees)
{
    // The shift makes yaw 180 (downrange) read N; for example, yaw 270 gives h = 90, which is E.
    // For yaw below -180, fmod still returns a negative value, so the next step corrects it.
    double h = std::fmod(yawDegrees - 180.0 + 360.0, 360.0);
    if (h < 0.0)
        h += 360.0;
    if (h < 22.5 || h >= 337.5)
        return QStringLiteral("N");
    if (h < 67.5)
        return QStringLiteral("NE");
    if (h < 112.5)
        return QStringLiteral("E");
    if (h < 157.5)
        return QStringLiteral("SE");
    if (h < 202.5)
        return QStringLiteral("S");
    if (h < 247.5)
        return QStringLiteral("SW");
    if (h < 292.5)
        return QStringLiteral("W");
    return QStringLiteral("NW");
}

} // namespace vellomar
