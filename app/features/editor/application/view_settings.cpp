/*
 * Defines the factories for the editor's view cells. Each provider builds a new StateCell holding
 * its start value: the default camera, feet, snapping on, grid shown, multi-select off.
 */
#include "features/editor/application/view_settings.h"

namespace vellomar {

// CameraState{} is the walk camera of the struct's field defaults, not fitted to any bay.
const Provider<StateCell<CameraState>> cameraStateProvider{
    "cameraStateProvider", [](ProviderContainer&) { return std::make_shared<StateCell<CameraState>>(CameraState{}); }};

const Provider<StateCell<GridUnit>> gridUnitProvider{
    "gridUnitProvider", [](ProviderContainer&) { return std::make_shared<StateCell<GridUnit>>(GridUnit::feet); }};

const Provider<StateCell<bool>> snapEnabledProvider{
    "snapEnabledProvider", [](ProviderContainer&) { return std::make_shared<StateCell<bool>>(true); }};

const Provider<StateCell<bool>> showGridProvider{
    "showGridProvider", [](ProviderContainer&) { return std::make_shared<StateCell<bool>>(true); }};

const Provider<StateCell<bool>> selectionModeProvider{
    "selectionModeProvider", [](ProviderContainer&) { return std::make_shared<StateCell<bool>>(false); }};

} // namespace vellomar
