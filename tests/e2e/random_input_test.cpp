// Random input in the program's real window, through the X server
// (xdotool): bursts of clicks, drags, held keys, keys in the middle of
// drags, the toolbar, the panels and their fields, the run tools and the
// menus. After each burst, with every popup and dialog closed: no gesture is
// left live, the stage file holds what the editor shows, undoing the burst
// gives back the file it began with and redoing it the file it ended with.
//
// VELLOMAR_RANDOM_INPUT_SECONDS sets how long it runs (6 s by default, as
// CI runs it), VELLOMAR_RANDOM_INPUT_SEED the seed (random by default); both
// are printed, and a failure names the seed and the burst.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>

#include "application/editor_test_support.h"
#include "e2e/e2e_support.h"
#include "e2e/editor_window.h"
#include "e2e/x_input.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/presentation/run_preview.h"
#include "features/stages/data/stage_local_repository.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using e2e::OfflineWindow;
using e2e::openEditorOver;
using e2e::xButtonDown;
using e2e::xButtonUp;
using e2e::xClickAt;
using e2e::xKey;
using e2e::xKeyDown;
using e2e::xKeyUp;
using e2e::xMoveTo;

// The document as its file compares: the lists in any order (undoing a
// delete puts the prop back last), the save's own stamps left out.
StageScene comparable(StageScene scene)
{
    // Each list is sorted by id so that two scenes holding the same items in a different order
    // compare equal. For example, props t1, t2, t3, s1, b1, box become b1, box, s1, t1, t2, t3,
    // whether or not an undone delete appended t2 last.
    const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
    std::sort(scene.objects.begin(), scene.objects.end(), byId);
    std::sort(scene.runs.begin(), scene.runs.end(), byId);
    std::sort(scene.savedViewpoints.begin(), scene.savedViewpoints.end(), byId);
    // The id and remote id are cleared along with the stamps, so a comparison turns only on the
    // content fields that remain.
    scene.id.reset();
    scene.createdAt.reset();
    scene.updatedAt.reset();
    scene.remoteId.reset();
    scene.syncedAt.reset();
    return scene;
}

// Reads the variable as an int and returns `fallback` when it is unset or not a number, since `ok`
// stays false in both cases. For example, an unset VELLOMAR_RANDOM_INPUT_SECONDS gives 6, while
// "0" parses and makes the test's loop run no bursts.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Drives the window with seeded random actions and logs each action's name for the failure trace.
// The seed fixes only the sequence of draws: several picks depend on how many props or run
// vertices the document holds, so a repeat run follows the same actions only while the program
// reacts the same way.
class RandomInput {
public:
    // `m_actions` is declared after every other field, so its lambdas, which capture `this`, are
    // built once the generator, window and editor are set.
    RandomInput(std::uint64_t seed, MainWindow& window, StageEditorScreen* editor, QString stageId)
        : m_random(seed), m_window(window), m_editor(editor), m_stageId(std::move(stageId))
    {
    }

    // One burst of `actions` random actions.
    void burst(int actions)
    {
        // The name is logged before the action runs, so a trail ending in a hang or a failed
        // assertion still names the action in progress. The 10 to 60 ms spin lets Qt process the
        // injected X events before the next action.
        for (int i = 0; i < actions; ++i) {
            const int which = pick(0, int(m_actions.size()) - 1);
            m_log.push_back(m_actions[which].first);
            m_actions[which].second();
            test::spin(pick(10, 60));
        }
    }

    // Closes what the burst left open, lets go of every key and button, and
    // waits until nothing is live.
    void calmDown()
    {
        // Releases both mouse buttons and keys that actions may leave held, such as shift around a
        // selection box or `w`, `Up` or `]` from "hold a key".
        xButtonUp(1);
        xButtonUp(3);
        for (const char* key : {"w", "Up", "bracketright", "shift"})
            xKeyUp(QString::fromLatin1(key));
        // Escape is pressed at most six rounds, so a popup that keeps reopening cannot stall the
        // test. A modal still open after a round is closed directly.
        for (int i = 0; i < 6 && (QApplication::activePopupWidget() || QApplication::activeModalWidget()); ++i) {
            xKey(QStringLiteral("Escape"));
            test::spin(150);
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        }
        // Any run drawing or run editing still open is ended here. The pending duplicate is
        // cleared because "duplicate" skips its placing click 30% of the time.
        test::spin(200);
        if (runDraw().state().isDrawing())
            runDraw().cancel();
        if (runEdit().state().isEditing())
            runEdit().exit();
        controller().clearPendingDuplicate();
        focusView();
        test::spin(100);
    }

    // The names of the actions taken since the last `clearLog`, in order.
    const std::vector<const char*>& log() const { return m_log; }
    void clearLog() { m_log.clear(); }

    // Goes through the container on every call rather than caching a reference.
    EditorController& controller() { return container().get(editorControllerProvider); }

private:
    ProviderContainer& container() { return *m_window.app()->container(); }
    RunDrawController& runDraw() { return container().get(runDrawControllerProvider); }
    RunEditController& runEdit() { return container().get(runEditControllerProvider); }
    Stage3DViewport* view() { return m_editor->viewport(); }
    const StageScene& document() { return controller().state().document(); }

    // Both ends are inclusive, so `pick(0, 3)` yields one of four values.
    int pick(int lowest, int highest) { return std::uniform_int_distribution<int>(lowest, highest)(m_random); }
    bool chance(double p) { return std::bernoulli_distribution(p)(m_random); }

    // A 10 px margin keeps random points off the view's very edge.
    QPoint anywhereInView()
    {
        return view()->mapToGlobal(QPoint(pick(10, view()->width() - 10), pick(10, view()->height() - 10)));
    }
    // A prop's place on the screen, or anywhere when none shows.
    QPoint aProp()
    {
        // Chooses one prop at random and projects its anchor. When the anchor does not project, or
        // lands outside the view's rectangle, a random point in the view is used instead.
        const std::vector<PropInstance>& props = document().objects;
        if (props.empty())
            return anywhereInView();
        const PropInstance& prop = props[pick(0, int(props.size()) - 1)];
        const std::optional<QPointF> at
            = propAnchorScreenPos(prop, ScreenProjection(view()->currentCamera(), view()->viewSize()));
        if (!at || !view()->rect().contains(at->toPoint()))
            return anywhereInView();
        return view()->mapToGlobal(at->toPoint());
    }
    // A point of the program's window nearest to `global`.
    QPoint inTheWindow(QPoint global)
    {
        // Clamps to the window's rectangle inset by 2 px, so pointer events land inside the window
        // and not on its frame or on another window. For example, with a window at x 100 and width
        // 800, `right()` is 899 and x is kept between 102 and 897.
        const QRect frame(m_window.mapToGlobal(QPoint(0, 0)), m_window.size());
        return QPoint(std::clamp(global.x(), frame.left() + 2, frame.right() - 2),
            std::clamp(global.y(), frame.top() + 2, frame.bottom() - 2));
    }
    QPoint theRotateHandle()
    {
        // The handle is used only when a prop is selected and its handle projects; otherwise this
        // falls back to a random prop. The result is clamped to the window, not the view.
        const std::optional<QString> id = controller().state().selectedPropId();
        for (const PropInstance& prop : document().objects)
            if (id && prop.id == *id)
                if (const auto at = propRotateHandleScreenPos(
                        prop, ScreenProjection(view()->currentCamera(), view()->viewSize())))
                    return inTheWindow(view()->mapToGlobal(at->toPoint()));
        return aProp();
    }
    void focusView()
    {
        // Clicks 20 px in from the view's top-right corner to give the view keyboard focus. It
        // does nothing when the view already has focus or does not exist.
        if (view() && !view()->hasFocus())
            xClickAt(view()->mapToGlobal(QPoint(view()->width() - 20, 20)));
    }
    // A button of the editor by name, when it shows.
    std::optional<QPoint> button(const char* name)
    {
        // Only a visible, enabled button counts, so `clickButton` on a hidden or disabled one
        // clicks nothing at all.
        for (QAbstractButton* b : m_editor->findChildren<QAbstractButton*>(QLatin1String(name)))
            if (b->isVisible() && b->isEnabled())
                return b->mapToGlobal(b->rect().center());
        return std::nullopt;
    }
    void clickButton(const char* name)
    {
        if (const std::optional<QPoint> at = button(name))
            xClickAt(*at);
    }
    // A drag with a few moves; something may happen while the button is down.
    void drag(QPoint from, QPoint to, const std::function<void()>& midway = {})
    {
        // Both ends are clamped into the window first, then the pointer moves in 2 to 6 equal
        // steps. With from (100,100), to (160,40) and 3 steps, it visits (120,80), (140,60) and
        // (160,40).
        from = inTheWindow(from);
        to = inTheWindow(to);
        xMoveTo(from);
        xButtonDown();
        const int steps = pick(2, 6);
        for (int i = 1; i <= steps; ++i) {
            xMoveTo(from + (to - from) * i / steps);
            // Because `steps` is at least 2, `steps / 2` is at least 1, so a given `midway` always
            // runs, with the button still down.
            if (i == steps / 2 && midway)
                midway();
        }
        // A pause of 0 to 40 ms before release, so some drags end right after their last move.
        test::spin(pick(0, 40));
        xButtonUp();
    }
    // Keys that never leave the editor: Space and Enter only where they
    // cannot press Back, Stage info or Export.
    void safeKey(const char* key)
    {
        // Space or Return is dropped when focus is on backButton or stageInfoButton, or outside
        // the editor, since pressing those would leave the editor and fail the "editor was left"
        // assertion.
        const QString name = QString::fromLatin1(key);
        if (name == QLatin1String("space") || name == QLatin1String("Return")) {
            QWidget* focus = QApplication::focusWidget();
            const QString focused = focus ? focus->objectName() : QString();
            if (focused == QLatin1String("backButton") || focused == QLatin1String("stageInfoButton")
                || !(focus && m_editor->isAncestorOf(focus)))
                return;
        }
        xKey(name);
    }
    void midwayTrap()
    {
        // Keys pressed while a drag is under way.
        static const char* const traps[] = {"Delete", "bracketleft", "bracketright", "d", "ctrl+z", "ctrl+shift+z",
            "ctrl+a", "l", "Escape", "shift+Tab"};
        const char* trap = traps[pick(0, int(std::size(traps)) - 1)];
        xKey(QString::fromLatin1(trap));
        // After shift+Tab, focus may rest on a button; a 60% chance of Space presses it, still
        // filtered by `safeKey`.
        if (QLatin1String(trap) == QLatin1String("shift+Tab") && chance(0.6))
            safeKey("space"); // the settings menu takes the pointer
    }
    void typeIntoAField()
    {
        // Acts only when the prop panel is visible, then picks one of its four fields and skips a
        // disabled one.
        PropPanel* panel = m_editor->propertiesPanel() ? m_editor->propertiesPanel()->propPanel() : nullptr;
        if (!panel || !panel->isVisible())
            return;
        QLineEdit* fields[] = {panel->xField(), panel->yField(), panel->rotationField(), panel->nameField()};
        QLineEdit* field = fields[pick(0, 3)];
        if (!field->isEnabled())
            return;
        xClickAt(field->mapToGlobal(field->rect().center()));
        xKey(QStringLiteral("ctrl+a"));
        // The texts mix plain numbers with comma decimals, letters, exponents and out-of-range
        // values, and each entry is ended by Tab or Return.
        static const char* const texts[] = {"3", "-2.5", "1,5", "abc", "1e2", "45", "370", "T7", "-0"};
        xdotoolType(QString::fromLatin1(texts[pick(0, int(std::size(texts)) - 1)]));
        xKey(QString::fromLatin1(chance(0.5) ? "Tab" : "Return"));
    }
    // The `--` ends xdotool's options, so a text starting with '-', such as "-2.5" or "-0", is
    // typed and not read as an option.
    static void xdotoolType(const QString& text) { e2e::xdotool({QStringLiteral("type"), QStringLiteral("--"), text}); }

    // Draws every choice made within bursts; burst sizes come from a separate generator in the
    // test.
    std::mt19937_64 m_random;
    MainWindow& m_window;
    StageEditorScreen* m_editor;
    QString m_stageId;
    std::vector<const char*> m_log;

    // Each entry is picked with equal chance, so adding, removing or reordering entries changes
    // what a given seed produces.
    const std::vector<std::pair<const char*, std::function<void()>>> m_actions{
        {"click a prop", [this] { xClickAt(aProp()); }},
        {"click the floor", [this] { xClickAt(anywhereInView()); }},
        {"shift-click a prop", [this] {
             // Shift is held for this one click only.
             xKeyDown(QStringLiteral("shift"));
             xClickAt(aProp());
             xKeyUp(QStringLiteral("shift"));
         }},
        {"drag a prop", [this] { drag(aProp(), anywhereInView()); }},
        {"drag a prop, a key midway", [this] { drag(aProp(), anywhereInView(), [this] { midwayTrap(); }); }},
        {"turn by the handle", [this] { drag(theRotateHandle(), anywhereInView(), chance(0.3) ? std::function<void()>([this] { midwayTrap(); }) : std::function<void()>()); }},
        {"draw a selection box", [this] {
             // Shift stays down through the whole drag, so the drag is made with shift held.
             xKeyDown(QStringLiteral("shift"));
             drag(anywhereInView(), anywhereInView(), chance(0.3) ? std::function<void()>([this] { midwayTrap(); }) : std::function<void()>());
             xKeyUp(QStringLiteral("shift"));
         }},
        {"orbit the camera", [this] { drag(anywhereInView(), anywhereInView()); }},
        {"a prop key", [this] {
             static const char* const keys[] = {"Delete", "BackSpace", "bracketleft", "bracketright", "d", "Escape"};
             xKey(QString::fromLatin1(keys[pick(0, int(std::size(keys)) - 1)]));
         }},
        {"a shortcut", [this] {
             static const char* const keys[] = {"ctrl+z", "ctrl+shift+z", "ctrl+a", "l"};
             xKey(QString::fromLatin1(keys[pick(0, int(std::size(keys)) - 1)]));
         }},
        {"hold a key", [this] {
             // The key is held 600 to 1200 ms, so a long press rather than a tap reaches the
             // editor.
             static const char* const keys[] = {"bracketright", "w", "Up", "Delete", "l", "d"};
             const QString key = QString::fromLatin1(keys[pick(0, int(std::size(keys)) - 1)]);
             xKeyDown(key);
             test::spin(pick(600, 1200));
             xKeyUp(key);
         }},
        {"Tab about", [this] { xKey(QString::fromLatin1(chance(0.5) ? "Tab" : "shift+Tab")); }},
        {"settings menu", [this] {
             // Opens the settings menu and closes it with Escape; `calmDown` closes it if Escape
             // did not.
             clickButton("settingsButton");
             test::spin(100);
             xKey(QStringLiteral("Escape"));
         }},
        {"toolbar undo or redo", [this] { clickButton(chance(0.6) ? "undoButton" : "redoButton"); }},
        {"toolbar snapping or multi-select", [this] { clickButton(chance(0.5) ? "snapButton" : "multiSelectButton"); }},
        {"draw a wall or fault line", [this] {
             // Draws 1 to 4 points, then ends with a random key, which may or may not be Return.
             clickButton(chance(0.5) ? "wallButton" : "faultLineButton");
             test::spin(100);
             for (int i = pick(1, 4); i > 0; --i) {
                 xClickAt(anywhereInView());
                 test::spin(pick(100, 400));
             }
             static const char* const ends[] = {"Return", "Escape", "BackSpace", "Delete", "bracketright"};
             xKey(QString::fromLatin1(ends[pick(0, int(std::size(ends)) - 1)]));
         }},
        {"edit a run, drag a vertex", [this] {
             // Selects the first prop that carries a run id, so the edit-run button has a run to
             // open.
             for (const PropInstance& prop : document().objects)
                 if (prop.runId) {
                     controller().selectObjects(SelectionSet{prop.id});
                     break;
                 }
             test::spin(50);
             clickButton("editRunButton");
             test::spin(100);
             const RunEditState& state = runEdit().state();
             // A vertex is dragged only when editing started and holds vertices; the vertex must
             // also project onto the screen.
             if (state.isEditing() && !state.vertices.empty()) {
                 const ScenePoint vertex = state.vertices[pick(0, int(state.vertices.size()) - 1)];
                 if (const auto at = projectRunFloorPoint(
                         ScreenProjection(view()->currentCamera(), view()->viewSize()),
                         vertex))
                     drag(view()->mapToGlobal(at->toPoint()), anywhereInView(),
                          chance(0.4) ? std::function<void()>([this] { midwayTrap(); }) : std::function<void()>());
             }
             test::spin(50);
             clickButton("runDoneButton");
         }},
        {"switch the camera", [this] { clickButton("cameraModeButton"); }},
        {"duplicate", [this] {
             // 30% of the time no placing click follows, which leaves a pending duplicate for
             // `calmDown` to clear.
             clickButton("duplicateButton");
             if (chance(0.7))
                 xClickAt(anywhereInView());
         }},
        {"push the walk pad", [this] {
             // Only the first visible walk pad is pushed, 40 px at most in each direction.
             for (QWidget* pad : m_editor->findChildren<QWidget*>(QStringLiteral("walkPad")))
                 if (pad->isVisible()) {
                     const QPoint centre = pad->mapToGlobal(pad->rect().center());
                     drag(centre, centre + QPoint(pick(-40, 40), pick(-40, 40)),
                          chance(0.4) ? std::function<void()>([this] { midwayTrap(); }) : std::function<void()>());
                     break;
                 }
         }},
        {"panel buttons", [this] {
             // Presses the delete or lock row of the panel when it shows.
             static const char* const names[] = {"deleteRow", "lockRow"};
             clickButton(names[pick(0, 1)]);
         }},
        {"type into a panel field", [this] { typeIntoAField(); }},
    };
};

TEST(RandomInput, EveryBurstUndoesToItsFirstFileAndRedoesToItsLast)
{
    // The number of seconds, 6 unless the variable sets another.
    const int seconds = envNumber("VELLOMAR_RANDOM_INPUT_SECONDS", 6);
    // A random seed is kept below one billion so it stays short to retype. An unparseable seed
    // variable becomes 0 through `toULongLong`.
    const std::uint64_t seed = qEnvironmentVariableIsSet("VELLOMAR_RANDOM_INPUT_SEED")
        ? qEnvironmentVariable("VELLOMAR_RANDOM_INPUT_SEED").toULongLong()
        : QRandomGenerator::global()->generate64() % 1000000000u;
    // The seed is printed and also recorded as a test property, so a failed run can be replayed.
    std::cout << "[random input] seed " << seed << ", " << seconds << " s" << std::endl;
    RecordProperty("seed", std::to_string(seed));

    OfflineWindow offline;
    MainWindow& window = offline.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ProviderContainer& container = *window.app()->container();
    StageLocalRepository& repository = container.get(stageLocalRepositoryProvider);

    StageScene scene = defaultScene(QStringLiteral("Random input"));
    scene.objects = {
        test::makeProp(QStringLiteral("t1"), 2.0, -6.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T1")),
        test::makeProp(QStringLiteral("t2"), -2.0, -6.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T2")),
        test::makeProp(QStringLiteral("t3"), 0.0, -10.0, QStringLiteral("uspsa-target-brown"), QStringLiteral("T3")),
        test::makeProp(QStringLiteral("s1"), 3.0, -14.0, QStringLiteral("steel-popper-standard"), QStringLiteral("S1")),
        test::makeProp(QStringLiteral("b1"), 0.0, -3.0, QStringLiteral("barrel-55gal"), QStringLiteral("B1")),
        test::makeProp(QStringLiteral("box"), 0.0, -1.2, QStringLiteral("shooting-box-4x4"), QStringLiteral("")),
    };
    const QString stageId = test::runTask(repository.saveStage(scene));
    StageEditorScreen* editor = openEditorOver(window, stageId);
    // The test waits for the viewport too, since every action that aims at props projects through
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return editor->isLoaded() && editor->viewport(); }, 20000));
    test::spin(800);
    RandomInput input(seed, window, editor, stageId);
    EditorController& controller = input.controller();
    // Waits until the document is clean and no save is showing, then loads the file. A missing
    // file yields an empty scene, so the comparison fails instead of crashing.
    const auto stored = [&] {
        EXPECT_TRUE(test::waitUntil([&] { return !controller.state().isDirty && editor->saveChipText() != QStringLiteral("Saving\u2026"); }, 20000))
            << "the save never came";
        return comparable(test::runTask(repository.loadStage(stageId)).value_or(StageScene{}));
    };
    // The file as the stage opened: every undo of the session leads back to it.
    const StageScene firstFile = stored();
    // A wall run to edit.
    RunDrawController& draw = container.get(runDrawControllerProvider);
    // The wall is drawn after `firstFile` is read, so undoing a whole burst is expected to remove
    // it as well. Its three points are (-6,-16), (-2.342,-16) and (-2.342,-13.562), two segments
    // at a right angle.
    draw.startDraw(QStringLiteral("wall-standard"));
    draw.addVertex({-6.0, -16.0});
    draw.addVertex({-6.0 + 3.658, -16.0});
    draw.addVertex({-6.0 + 3.658, -16.0 + 2.438});
    draw.commit();

    QElapsedTimer clock;
    clock.start();
    int bursts = 0;
    int actions = 0;
    std::size_t steps = 0;
    // Burst sizes come from their own generator, derived from the seed, so choosing a size takes
    // no draws from the actions' generator.
    std::mt19937_64 sizes(seed ^ 0x5eed);
    // The time is checked only before each burst, so the last burst may run past the limit.
    while (clock.elapsed() < qint64(seconds) * 1000) {
        ++bursts;
        const int count = std::uniform_int_distribution<int>(8, 30)(sizes);
        input.clearLog();
        input.burst(count);
        actions += count;
        input.calmDown();
        std::string trail;
        for (const char* what : input.log())
            trail += std::string(what) + "; ";
        // Every later assertion in this burst carries the seed, the burst number and the actions
        // taken.
        SCOPED_TRACE("seed " + std::to_string(seed) + ", burst " + std::to_string(bursts) + ": " + trail);
        ASSERT_TRUE(editor->isVisible()) << "the editor was left";
        EXPECT_FALSE(controller.isGestureLive()) << "a gesture outlived the burst";

        // The document the editor shows must match the file saved after the burst.
        const StageScene shown = comparable(controller.state().document());
        const StageScene lastFile = stored();
        EXPECT_TRUE(lastFile == shown) << "the file holds what the editor shows";
        // Undo all the way back to the first file, redo as many steps to the
        // last (a burst may end with steps undone, which stay for redo).
        const std::size_t undone = controller.commandStack().undoCount();
        for (std::size_t i = 0; i < undone; ++i)
            controller.undo();
        EXPECT_FALSE(controller.canUndo());
        EXPECT_TRUE(comparable(controller.state().document()) == firstFile) << "undo back to the first file";
        EXPECT_TRUE(stored() == firstFile) << "the file after undoing everything";
        // Redoes the same number of steps, asserting that each one is still available, and expects
        // the document and file to reach `lastFile`.
        for (std::size_t i = 0; i < undone; ++i) {
            ASSERT_TRUE(controller.canRedo()) << "a step undone is lost after " << i << " of " << undone;
            controller.redo();
        }
        EXPECT_TRUE(comparable(controller.state().document()) == lastFile) << "redo to the last file";
        EXPECT_TRUE(stored() == lastFile) << "the file after redoing everything";
        // Keeps the last burst's history length for the closing report.
        steps = undone;
        // `HasFailure` covers the whole test, so the loop stops after the first burst that failed,
        // and its trace is the one reported.
        if (::testing::Test::HasFailure())
            break;
    }
    // Prints totals and whether any failure occurred.
    std::cout << "[random input] seed " << seed << ": " << bursts << " bursts, " << actions << " actions in "
              << clock.elapsed() / 1000 << " s, " << steps << " steps in the history" << (::testing::Test::HasFailure() ? ", FAILED" : ", no difference")
              << std::endl;
}

} // namespace
} // namespace vellomar::host
