#pragma once

// The editor's app-wide view cells: the camera and the view settings. None
// is stored in the stage document or anywhere else; each lives until the
// application quits, keeping its value across stages.

#include "features/editor/domain/camera_state.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

namespace vellomar {

// The camera; starts as the default CameraState (walk at the front line).
extern const Provider<StateCell<CameraState>> cameraStateProvider;
// The grid unit for snapping and drawing; starts as feet.
extern const Provider<StateCell<GridUnit>> gridUnitProvider;
// Whether dragged and placed props snap to the grid; starts on.
extern const Provider<StateCell<bool>> snapEnabledProvider;
// Whether the grid is drawn; starts on.
extern const Provider<StateCell<bool>> showGridProvider;
// Whether a click toggles props in and out of the selection (multi-select
// mode); starts off.
extern const Provider<StateCell<bool>> selectionModeProvider;

} // namespace vellomar
