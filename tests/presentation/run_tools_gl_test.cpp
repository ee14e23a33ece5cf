// The run tools over the real 3D view (Xvfb): a wall drawn and then edited
// on the editor screen, the drawn run's pieces in the view. With
// VELLOMAR_PICTURE_DIR set, the window is saved there in both modes.
#include <gtest/gtest.h>

#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/presentation/run_draw_layer.h"
#include "features/runs/presentation/run_edit_layer.h"

#include <QDir>
#include <QPixmap>
#include <QScreen>

namespace vellomar {
namespace {

using test::waitUntil;

void saveWindow(QWidget* window, const QString& name)
{
    const QByteArray shots = qgetenv("VELLOMAR_PICTURE_DIR");
    if (shots.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(shots));
    test::spin(300);
    const QPixmap shown = window->screen()->grabWindow(window->winId());
    EXPECT_TRUE(shown.save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + name));
}

TEST(RunToolsGl, DrawAWallThenEditIt)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    h.container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    StageEditorScreen* screen = h.open(h.storeStage(defaultScene(QStringLiteral("Wall practice"))), QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));

    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    screen->toggleRunDrawing(QString::fromLatin1(kWallKitId));
    ASSERT_TRUE(screen->runDrawLayer()->isVisible());
    draw.addVertex({-4, -6});
    draw.addVertex({-4 + 3.658 + 2.438, -6});
    draw.addVertex({-4 + 3.658 + 2.438, -6 - 2.438});
    draw.updateLive(ScenePoint{-4 + 3.658 + 2.438 - 3.048, -6 - 2.438});
    saveWindow(screen->window(), QStringLiteral("run_drawing_screen.png"));
    draw.commit();
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    const PropRun run = h.state().document().runs[0];
    EXPECT_FALSE(screen->runDrawLayer()->isVisible());
    // The pieces are ordinary props of the view.
    ASSERT_TRUE(waitUntil([&] { return test::everyPropHasANode(view->viewportScene(), h.state().document().objects); }, 20000));

    screen->editRun(run.id);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    ASSERT_TRUE(screen->runEditLayer()->isVisible());
    edit.setSegmentOverride(1, QStringLiteral("wall-8ft-two-24x24"));
    EXPECT_EQ(edit.state().selectedPiece, 1);
    saveWindow(screen->window(), QStringLiteral("run_editing_screen.png"));
    edit.exit();
    EXPECT_FALSE(screen->runEditLayer()->isVisible());
}

} // namespace
} // namespace vellomar
