#pragma once

// A provider container for the 3D view's widget tests: stage files in a
// temporary folder and the view's models from the given source (the built-in
// assets unless told).

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/stages/data/stage_local_repository.h"

#include "core/state/provider_container.h"

#include <QTemporaryDir>

#include <memory>

namespace vellomar::test {

struct ViewportHarness {
    explicit ViewportHarness(std::shared_ptr<ViewportAssets> assets = nullptr)
    {
        container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(dir.path()));
        container.overrideWith(viewportAssetsProvider,
            assets ? assets : std::shared_ptr<ViewportAssets>(std::make_shared<BuiltInViewportAssets>(render::GlbSources{})));
    }

    EditorController& controller() { return container.get(editorControllerProvider); }
    StateCell<CameraState>& camera() { return container.get(cameraStateProvider); }

    QTemporaryDir dir;
    ProviderContainer container;
};

} // namespace vellomar::test
