// Editing traps tried as a user meets them: the program's real window under
// the X server, mouse and keys sent through it (xdotool), so that popups,
// grabs, the keyboard focus and the server's key repeat behave as on a
// desktop. Each road saves pictures of the screen and a copy of the stage
// file it left (in VELLOMAR_PICTURE_DIR, or the working folder).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include "application/editor_test_support.h"
#include "e2e/e2e_support.h"
#include "e2e/editor_window.h"
#include "e2e/x_input.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/presentation/run_draw_layer.h"
#include "features/stages/data/stage_local_repository.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using e2e::awaitShown;
using e2e::OfflineWindow;
using e2e::openEditorOver;
using e2e::pictureDir;
using e2e::shown;
using e2e::xButtonDown;
using e2e::xButtonUp;
using e2e::xClickAt;
using e2e::xKey;
using e2e::xKeyDown;
using e2e::xKeyUp;
using e2e::xMoveTo;

// The whole screen once what was sent has been handled and drawn.
void saveScreen(const QString& name)
{
    test::spin(400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(pictureDir() + QStringLiteral("/screen_") + name +
                                                         QStringLiteral(".png"));
}

// The editor open on a stage of three targets and a barrel, in the real
// window, active, with its first frames drawn.
class EditingOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        StageScene scene = defaultScene(QStringLiteral("Traps"));
        scene.objects = {
            test::makeProp(QStringLiteral("t1"), 2.0, -6.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T1")),
            test::makeProp(QStringLiteral("t2"), -2.0, -6.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T2")),
            test::makeProp(QStringLiteral("t3"), 0.0, -10.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T3")),
            test::makeProp(QStringLiteral("b1"), 0.0, -3.0, QStringLiteral("barrel-55gal"), QStringLiteral("B1")),
        };
        stageId = test::runTask(repository().saveStage(scene));
        editor = openEditorOver(window(), stageId);
        ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded() && editor->viewport(); }, 20000));
        test::spin(800); // the props' models and the first frames
    }

    MainWindow& window() { return offline.window; }
    ProviderContainer& container() { return *window().app()->container(); }
    EditorController& controller() { return container().get(editorControllerProvider); }
    StageLocalRepository& repository() { return container().get(stageLocalRepositoryProvider); }
    const StageScene& document() { return controller().state().document(); }
    const PropInstance* prop(const QString& id)
    {
        for (const PropInstance& p : document().objects)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    // Where the prop stands on the screen (its label's anchor).
    QPoint onScreen(const QString& id)
    {
        Stage3DViewport* view = editor->viewport();
        const std::optional<QPointF> anchor
            = propAnchorScreenPos(*prop(id), ScreenProjection(view->currentCamera(), view->viewSize()));
        return view->mapToGlobal(anchor.value_or(QPointF()).toPoint());
    }
    QPoint viewPoint(double fx, double fy)
    {
        Stage3DViewport* view = editor->viewport();
        return view->mapToGlobal(QPoint(int(view->width() * fx), int(view->height() * fy)));
    }
    QPoint centreOf(const QString& name)
    {
        auto* widget = shown(*editor, name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget ? widget->mapToGlobal(widget->rect().center()) : QPoint();
    }

    // Waits for the autosave, then keeps a copy of the stage file beside the
    // pictures and gives what it holds.
    std::optional<StageScene> storedAfterSave(const QString& copyName)
    {
        EXPECT_TRUE(test::waitUntil([&] { return editor->saveChipText() == QStringLiteral("Saved"); }, 20000))
            << editor->saveChipText().toStdString();
        const QString file = repository().stageFile(stageId);
        QFile::remove(pictureDir() + u'/' + copyName);
        QFile::copy(file, pictureDir() + u'/' + copyName);
        return test::runTask(repository().loadStage(stageId));
    }

    OfflineWindow offline;
    QString stageId;
    StageEditorScreen* editor = nullptr;
};

// Delete pressed while a wall is drawn (to drop a point) leaves the prop that
// was selected before, now hidden behind the drawing panel.
TEST_F(EditingOnScreen, DeleteWhileDrawingAWallLeavesTheHiddenSelectedProp)
{
    xClickAt(onScreen(QStringLiteral("t1")));
    ASSERT_TRUE(test::waitUntil([&] { return controller().state().selectedPropId() == QStringLiteral("t1"); }));
    xClickAt(centreOf(QStringLiteral("wallButton")));
    auto* layer = awaitShown<RunDrawLayer>(*editor, QStringLiteral("runDrawLayer"));
    ASSERT_NE(layer, nullptr);
    RunDrawController& drawing = container().get(runDrawControllerProvider);
    const auto points = [&] { return drawing.state().draft ? drawing.state().draft->vertices.size() : 0u; };
    for (const QPointF at : {QPointF(0.25, 0.85), QPointF(0.7, 0.85), QPointF(0.7, 0.6)}) {
        const std::size_t before = points();
        xClickAt(viewPoint(at.x(), at.y()));
        ASSERT_TRUE(test::waitUntil([&] { return points() == before + 1; }));
        test::spin(400); // apart enough not to count as a double click
    }
    xKey(QStringLiteral("Delete"));
    saveScreen(QStringLiteral("1_drawing_after_delete"));
    xKey(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([&] { return !drawing.state().isDrawing(); }));
    saveScreen(QStringLiteral("1_wall_committed"));

    EXPECT_NE(prop(QStringLiteral("t1")), nullptr) << "Delete reached the hidden prop";
    EXPECT_EQ(document().runs.size(), 1u);
    const std::optional<StageScene> stored = storedAfterSave(QStringLiteral("screen_1_stage_after.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->runs.size(), 1u);
    EXPECT_TRUE(std::any_of(stored->objects.begin(), stored->objects.end(),
        [](const PropInstance& p) { return p.id == QStringLiteral("t1"); }));
}

// A drag whose release goes to the stage settings menu, which Shift+Tab and
// Space open while the button is held: what the screen shows is recorded,
// undoable and saved.
TEST_F(EditingOnScreen, ADragWhoseReleaseGoesToAMenuIsRecordedAsShown)
{
    const ScenePoint start{prop(QStringLiteral("t1"))->x, prop(QStringLiteral("t1"))->y};
    const QPoint from = onScreen(QStringLiteral("t1"));
    const QPoint to = viewPoint(0.3, 0.7);
    xMoveTo(from);
    xButtonDown();
    for (int i = 1; i <= 6; ++i)
        xMoveTo(from + (to - from) * i / 6);
    ASSERT_TRUE(test::waitUntil([&] { return prop(QStringLiteral("t1"))->x != start.x; }));
    xKey(QStringLiteral("shift+Tab"));
    ASSERT_TRUE(test::waitUntil([] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->objectName() == QStringLiteral("settingsButton");
    }));
    xKey(QStringLiteral("space"));
    const auto menuShown = [] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup->objectName() == QStringLiteral("stageSettingsMenu");
    };
    ASSERT_TRUE(test::waitUntil(menuShown));
    xButtonUp();
    saveScreen(QStringLiteral("2_menu_over_the_drag"));
    xKey(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([&] { return !menuShown(); }));
    saveScreen(QStringLiteral("2_after_escape"));

    const PropInstance shownNow = *prop(QStringLiteral("t1"));
    EXPECT_NE(shownNow.x, start.x);
    EXPECT_TRUE(controller().canUndo()) << "the move shown is not recorded";
    EXPECT_TRUE(controller().state().isDirty);
    const std::optional<StageScene> stored = storedAfterSave(QStringLiteral("screen_2_stage_after.json"));
    ASSERT_TRUE(stored);
    const auto t1 = std::find_if(stored->objects.begin(), stored->objects.end(),
        [](const PropInstance& p) { return p.id == QStringLiteral("t1"); });
    ASSERT_NE(t1, stored->objects.end());
    EXPECT_EQ(t1->x, shownNow.x);
    EXPECT_EQ(t1->y, shownNow.y);
    controller().undo();
    EXPECT_EQ(prop(QStringLiteral("t1"))->x, start.x);
    EXPECT_EQ(prop(QStringLiteral("t1"))->y, start.y);
}

// A bracket key held down as the X server repeats it turns the prop once.
TEST_F(EditingOnScreen, AHeldBracketKeyTurnsThePropOnce)
{
    xClickAt(onScreen(QStringLiteral("b1")));
    ASSERT_TRUE(test::waitUntil([&] { return controller().state().selectedPropId() == QStringLiteral("b1"); }));
    const double before = prop(QStringLiteral("b1"))->rotationDegrees;
    const std::size_t steps = controller().commandStack().undoCount();
    xKeyDown(QStringLiteral("bracketright"));
    ASSERT_TRUE(test::waitUntil([&] { return prop(QStringLiteral("b1"))->rotationDegrees != before; }));
    test::spin(4000); // held well past the server's repeat delay: some hundred repeats
    xKeyUp(QStringLiteral("bracketright"));
    // A second, separate press: once it has acted, every repeat before it
    // has been handled too.
    xKey(QStringLiteral("bracketleft"));
    EXPECT_TRUE(test::waitUntil([&] { return controller().commandStack().undoCount() >= steps + 2; }));
    EXPECT_EQ(controller().commandStack().undoCount(), steps + 2);
    EXPECT_EQ(prop(QStringLiteral("b1"))->rotationDegrees, before);
}

} // namespace
} // namespace vellomar::host
