/*
 * Checks that each view setting provider starts at its default in a fresh ProviderContainer, and
 * that setState notifies a listener once and is then seen through read.
 */
#include <gtest/gtest.h>

#include "features/editor/application/view_settings.h"

namespace vellomar {
namespace {

TEST(ViewSettings, CellsStartWithTheirInitialValuesAndKeepWhatIsSet)
{
    ProviderContainer container;
    EXPECT_EQ(container.get(cameraStateProvider).state(), CameraState{});
    EXPECT_EQ(container.get(gridUnitProvider).state(), GridUnit::feet);
    EXPECT_TRUE(container.get(snapEnabledProvider).state());
    EXPECT_TRUE(container.get(showGridProvider).state());
    EXPECT_FALSE(container.get(selectionModeProvider).state());

    QObject context;
    int changes = 0;
    // Counts notifications from the camera provider.
    container.get(cameraStateProvider).listen(&context, [&](const CameraState&) { ++changes; });
    container.get(cameraStateProvider).setState(CameraState::defaultForBay(40, 25));
    EXPECT_EQ(changes, 1);
    // defaultForBay(40, 25) gives an orbit camera.
    EXPECT_EQ(container.read(cameraStateProvider)->state().mode, CameraMode::orbit);
}

} // namespace
} // namespace vellomar
