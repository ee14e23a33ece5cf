#pragma once

// Pointer positions to floor points and props, and keeping positions and
// angles on their grids. Pure functions; the camera conventions are those
// of camera_state.h.

#include "features/editor/domain/camera_state.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace vellomar {

// The floor point (document x, y in metres) where the ray through `pixel`
// meets the plane of height 0, anywhere on that plane; none when the ray is
// parallel to the floor, points away from it, or the view is empty.
std::optional<ScenePoint> raycastToGroundPlane(const QPointF& pixel, const QSizeF& viewSize, const CameraState& state);

// The id of the prop whose box the ray through `pixel` enters first; the
// box spans the library prop's width along the prop's own x, its depth
// along its own z and its height from the floor up. When the eye is inside
// a box, that box counts at the distance where the ray leaves it. Equal
// distances go to the prop earlier in `props`. Props whose library prop is
// unknown (not in `library`, the catalogue by id) are never hit. Locked
// props and run pieces are tested alike.
std::optional<QString> hitTestProps(const QPointF& pixel, const QSizeF& viewSize, const CameraState& state,
    const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library);

// The ray's distance to the box of `prop` (see hitTestProps), or none for a
// miss. Exposed for the viewport's own picking of single props.
std::optional<double> rayHitDistance(const SceneRay& ray, const PropInstance& prop, const LibraryProp& library);

// `point` moved to the nearest grid point: x counted in steps from
// `originX`, y in steps from 0; exact halves go away from zero. A step that
// is not a positive finite number leaves the point as it is.
ScenePoint snapToGrid(const ScenePoint& point, double stepMeters, double originX);

// The same direction as an angle in [0, 360).
double normalizeRotation(double degrees);

// The unsigned smaller angle between two directions, in [0, 180].
double angularDelta(double a, double b);

} // namespace vellomar
