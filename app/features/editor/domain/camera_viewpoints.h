#pragma once

// The camera and the stage's saved viewpoints: the camera a stage opens
// with, a viewpoint made from the camera, and which viewpoint (if any) the
// camera shows now, for the editor's status bar.

#include "features/editor/domain/camera_state.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

namespace vellomar {

// The camera that shows `viewpoint`, as going to it from the viewpoints
// panel sets it: the mode ("orbit", anything else walk) and all ten values,
// the half the mode ignores included.
CameraState cameraAtViewpoint(const SavedViewpoint& viewpoint);

// The camera a stage opens with: the bay's default orbit camera, unless the
// document has saved viewpoints; then the camera at the first one, except
// that a walk viewpoint keeps the bay default's orbit half, so that
// switching to orbit shows the whole bay.
CameraState openingCamera(const StageScene& scene);

// A viewpoint of the camera's eleven values under `id` and `name`; its mode
// is "orbit" for an orbit camera, else "walk".
SavedViewpoint viewpointFromCamera(QString id, QString name, const CameraState& camera);

// Whether the camera shows `viewpoint`, every test strict: an orbit
// viewpoint needs an orbit camera within 0.05 yd of its target, 0.5 yd of
// its distance and under 1 degree of its azimuth and polar angle; any other
// needs a walk camera within 0.05 yd of its position, 0.1 ft of its eye
// height and under 1 degree of its yaw and pitch.
bool viewpointMatches(const CameraState& camera, const SavedViewpoint& viewpoint);

// "Bay Opening" when the camera shows the built-in opening view, else the
// name of the first saved viewpoint it shows, else "Custom".
QString currentViewpointName(const CameraState& camera, const StageScene& scene);

// The eight-point compass direction the walk camera looks toward, downrange
// (yaw 180) being "N".
QString compassLabel(double yawDegrees);

} // namespace vellomar
