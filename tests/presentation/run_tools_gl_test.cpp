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
#include "features/runs/presentation/run_draw_panel.h"
#include "features/runs/presentation/run_edit_layer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QPixmap>
#include <QScreen>

namespace vellomar {
namespace {

using test::waitUntil;

// Saves a screenshot only when VELLOMAR_PICTURE_DIR is set and returns at once otherwise. The 300
// ms spin gives the GL view time to draw before the grab, and mkpath creates the directory if
// needed.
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
    // Merges the local library's props into the prop repository the editor reads from, before the
    // stage is opened.
    h.container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    StageEditorScreen* screen = h.open(h.storeStage(defaultScene(QStringLiteral("Wall practice"))), QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    Stage3DViewport* view = screen->viewport();
    ASSERT_TRUE(view);
    // The GL view becomes valid asynchronously, so drawing waits until it is.
    ASSERT_TRUE(waitUntil([&] { return view->isValid(); }));

    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    screen->toggleRunDrawing(QString::fromLatin1(kWallKitId));
    ASSERT_TRUE(screen->runDrawLayer()->isVisible());
    draw.addVertex({-4, -6});
    // The second vertex is 3.658 + 2.438 = 6.096 east of the first, at x = 2.096. The third vertex
    // is 2.438 south of that, at y = -8.438.
    draw.addVertex({-4 + 3.658 + 2.438, -6});
    draw.addVertex({-4 + 3.658 + 2.438, -6 - 2.438});
    // The live point lies 3.048 back west, at x = -0.952. It previews an unfinished third segment
    // that is not committed as a vertex.
    draw.updateLive(ScenePoint{-4 + 3.658 + 2.438 - 3.048, -6 - 2.438});
    saveWindow(screen->window(), QStringLiteral("run_drawing_screen.png"));
    // commit turns the draft into exactly one run in the document and hides the drawing layer.
    draw.commit();
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    const PropRun run = h.state().document().runs[0];
    EXPECT_FALSE(screen->runDrawLayer()->isVisible());
    // The pieces are ordinary props of the view.
    ASSERT_TRUE(waitUntil([&] { return test::everyPropHasANode(view->viewportScene(), h.state().document().objects); }, 20000));

    screen->editRun(run.id);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    ASSERT_TRUE(screen->runEditLayer()->isVisible());
    // Overriding segment 1 also makes it the selected piece, as the next check expects.
    edit.setSegmentOverride(1, QStringLiteral("wall-8ft-two-24x24"));
    EXPECT_EQ(edit.state().selectedPiece, 1);
    saveWindow(screen->window(), QStringLiteral("run_editing_screen.png"));
    // Leaving edit mode hides the edit layer.
    edit.exit();
    EXPECT_FALSE(screen->runEditLayer()->isVisible());
}

// While a run is drawn or edited, the selected prop is out of sight behind
// the tool's panel: no key acts on it (nor turns the camera); the tool's own
// keys still work, wherever in the editor the focus is.
TEST(RunToolsGl, KeysWhileARunToolIsOnNeverReachThePropBehindItsPanel)
{
    test::EditorScreenHarness h(std::make_shared<BuiltInViewportAssets>(render::GlbSources{}), false);
    h.container.get(propLibraryRepositoryProvider).mergeApiProps(localLibraryProps());
    StageScene scene = defaultScene(QStringLiteral("Keys"));
    PropInstance t1;
    t1.id = QStringLiteral("t1");
    t1.libraryPropId = QStringLiteral("uspsa-target-brown");
    t1.propNumber = QStringLiteral("T1");
    t1.x = 2.0;
    t1.y = -6.0;
    // The stage holds only t1, at (2, -6). Its rotation is expected to start at 0.
    scene.objects = {t1};
    StageEditorScreen* screen = h.open(h.storeStage(scene), QSize(1280, 800));
    ASSERT_TRUE(screen && screen->isLoaded());
    QWidget* window = screen->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Looks t1 up again in the current document on every call. A null result means the prop was
    // deleted.
    const auto t1Now = [&]() -> const PropInstance* {
        for (const PropInstance& p : h.state().document().objects)
            if (p.id == QLatin1String("t1"))
                return &p;
        return nullptr;
    };
    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    // These keys are checked below against t1's existence and rotation, the camera state and
    // pendingDuplicate while a run tool is on.
    const Qt::Key propKeys[] = {Qt::Key_Delete, Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_D, Qt::Key_W,
        Qt::Key_Left};
    // Clicks each key on whatever widget has focus and checks after each key that t1 still exists
    // and is unrotated. It then spins 50 ms and compares the camera with its state before the
    // keys.
    const auto pressEach = [&](const char* where) {
        SCOPED_TRACE(where);
        const CameraState camera = h.camera().state();
        for (Qt::Key key : propKeys) {
            QTest::keyClick(QApplication::focusWidget(), key);
            ASSERT_NE(t1Now(), nullptr) << key;
            EXPECT_EQ(t1Now()->rotationDegrees, 0.0) << key;
        }
        test::spin(50); // a frame of the view's walking
        EXPECT_EQ(h.camera().state(), camera);
        EXPECT_FALSE(h.state().pendingDuplicate);
    };

    // t1 is selected before the tool opens, so it is the prop the keys would act on.
    h.controller().selectObjects(SelectionSet{QStringLiteral("t1")});
    screen->toggleRunDrawing(QString::fromLatin1(kWallKitId));
    // The drawing layer takes focus asynchronously after the tool is toggled on.
    ASSERT_TRUE(waitUntil([&] { return screen->runDrawLayer()->hasFocus(); }));
    draw.addVertex({-4, -10});
    draw.addVertex({-4 + 3.658, -10});
    draw.addVertex({-4 + 3.658, -10 - 2.438});
    pressEach("on the drawing layer");
    // Focuses the first visible, enabled, focusable button of the panel, so the keys are also
    // tried from inside the panel.
    for (QAbstractButton* button : screen->runDrawPanel()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && button->focusPolicy() != Qt::NoFocus) {
            button->setFocus(Qt::TabFocusReason);
            break;
        }
    ASSERT_TRUE(screen->runDrawPanel()->isAncestorOf(QApplication::focusWidget()));
    pressEach("on a button of the drawing panel");
    // The drawing's own keys: Backspace drops the last point, Enter finishes.
    screen->runDrawLayer()->setFocus(Qt::TabFocusReason);
    // Backspace removes the third vertex and leaves two. Return then commits a run from those two
    // points, and t1 survives it.
    QTest::keyClick(screen->runDrawLayer(), Qt::Key_Backspace);
    EXPECT_EQ(draw.state().draft->vertices.size(), 2u);
    QTest::keyClick(screen->runDrawLayer(), Qt::Key_Return);
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    EXPECT_NE(t1Now(), nullptr);

    // Editing the run with its piece selected: the piece stays too.
    QString pieceId;
    // Selects the last document object that belongs to a run, that is, one with runId set.
    for (const PropInstance& p : h.state().document().objects)
        if (p.runId)
            pieceId = p.id;
    h.controller().selectObjects(SelectionSet{pieceId});
    screen->editRun(h.state().document().runs[0].id);
    ASSERT_TRUE(screen->runEditLayer()->isVisible());
    screen->runEditLayer()->setFocus(Qt::MouseFocusReason);
    // The object count would drop if Delete removed the selected piece.
    const std::size_t props = h.state().document().objects.size();
    for (Qt::Key key : propKeys)
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(h.state().document().objects.size(), props);
    // The keys must not end edit mode either.
    EXPECT_TRUE(edit.state().isEditing());
    edit.exit();
    // Without a tool the view's keys are back.
    screen->viewport()->setFocus(Qt::MouseFocusReason);
    h.controller().selectObjects(SelectionSet{QStringLiteral("t1")});
    // With no tool on, "]" rotates the selected t1 from 0 to 5 degrees. This shows the keys were
    // blocked only by the tools.
    QTest::keyClick(screen->viewport(), Qt::Key_BracketRight);
    EXPECT_EQ(t1Now()->rotationDegrees, 5.0);
}

} // namespace
} // namespace vellomar
