#pragma once

// The pure parts of the editor toolbar's actions: the camera mode switch,
// the change of bay (which props fall outside, what the question says, where
// the camera goes) and the grid unit's text.

#include "features/editor/domain/camera_state.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

namespace vellomar {

// The camera after the mode button: to orbit, a copy centred across the
// bay's middle (target x 0, y = -depth / 2) looking the way the walk eye
// looked (azimuth = (yaw - 180 + 360) mod 360), distance, polar and the walk
// half kept; to walk, only the mode changes.
CameraState cameraWithSwitchedMode(const CameraState& camera, const Bay& bay);

// Whether the point (metres) lies outside `bay`: x beyond half the width
// either side, y above 0 (uprange of the front line) or below -depth.
bool isOutsideBay(const Bay& bay, double x, double y);
// How many props of `scene` lie outside `bay`.
int propsOutsideBay(const StageScene& scene, const Bay& bay);
// The question shown before props are moved into a smaller bay:
// "<n> prop(s) outside the new bay bounds will be moved to the nearest
// valid position."
QString resizeBayQuestion(int outsideCount);
// The camera after the bay changed: orbit centre on the new bay's middle,
// distance fitting it; mode and walk half kept.
CameraState cameraAfterBayChange(const CameraState& camera, const Bay& bay);

// "1 ft", "1 yd" or "1 m".
QString gridUnitText(GridUnit unit);

} // namespace vellomar
