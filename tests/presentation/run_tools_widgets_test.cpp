// The run tools on screen: the drawing and editing layers over the view
// (pointer and keys through real events), their panels' texts and actions,
// the preview's painting, and the editor screen's left column choosing
// between them. Pictures of the panels and of the layers go to
// VELLOMAR_PICTURE_DIR, or the working folder.
#include <gtest/gtest.h>

#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/screen/editor_toolbar.h"
#include "features/editor/presentation/panels/properties_panel.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/library/presentation/library_drawer.h"
#include "features/runs/application/run_draw_controller.h"
#include "features/runs/application/run_edit_controller.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/domain/run_layout.h"
#include "features/runs/presentation/run_draw_layer.h"
#include "features/runs/presentation/run_draw_panel.h"
#include "features/runs/presentation/run_edit_layer.h"
#include "features/runs/presentation/run_edit_panel.h"
#include "features/runs/presentation/run_panel_widgets.h"
#include "features/runs/presentation/run_preview.h"
#include "features/stages/data/stage_local_repository.h"

#include "core/ui/chip.h"
#include "core/ui/short_notice.h"
#include "core/ui/icon_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace vellomar {
namespace {

const QString kWall = QString::fromLatin1(kWallKitId);
const QString kFault = QString::fromLatin1(kFaultLineKitId);

QString pictureDir()
{
    // The variable wins when set; otherwise pictures land in the process's working folder, and
    // mkpath creates the folder if needed.
    const QString dir = qEnvironmentVariableIsSet("VELLOMAR_PICTURE_DIR") ? qEnvironmentVariable("VELLOMAR_PICTURE_DIR")
                                                                         : QDir::currentPath();
    QDir().mkpath(dir);
    return dir;
}

// A stand-in for the 3D view: the floor drawn flat, so the pictures show
// where the marks land.
class FloorStandIn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole widget with a top-to-bottom gradient so grabbed pictures show the layers'
    // marks against a background.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(0x9c, 0xb8, 0xc9));
        sky.setColorAt(1, QColor(0x6f, 0x63, 0x4a));
        p.fillRect(rect(), sky);
    }
};

class RunToolsWidgets : public ::testing::Test {
protected:
    // Stages go to a per-test temporary folder, and the grid unit is meters so the snapping checks
    // below use the 1 m grid. The row has no margins or spacing, so the view fills its share of
    // the window and a layer sized to the view equals its rect; 1000 px is the 280 px panel plus
    // the 720 px view.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(m_dir.path()));
        // Looking straight down on the bay: floor points land where the
        // tests expect them.
        m_container.get(cameraStateProvider).setState(CameraState::overheadForBay(15, 12));
        m_container.get(gridUnitProvider).setState(GridUnit::meters);
        m_row = new QHBoxLayout(&m_window);
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(0);
        m_view = new FloorStandIn(&m_window);
        m_view->setMinimumSize(720, 560);
        m_window.resize(1000, 560);
    }

    // Deleting a QWidget detaches it from its parent, so m_window's own destruction later does not
    // delete these layers a second time.
    void TearDown() override
    {
        // The widgets watch the providers: they go first.
        delete m_drawLayer;
        delete m_editLayer;
    }

    EditorController& editor() { return m_container.get(editorControllerProvider); }
    RunDrawController& draw() { return m_container.get(runDrawControllerProvider); }
    RunEditController& runEdit() { return m_container.get(runEditControllerProvider); }
    const StageScene& doc() { return editor().state().document(); }

    // Feeds the built-in props into the repository as if they came from the API, optionally only
    // one category; without this the panels have no catalogue and show no ports or variants.
    void mergeCatalogue(std::optional<PropCategory> only = std::nullopt)
    {
        std::vector<LibraryProp> props;
        for (const LibraryProp& p : localLibraryProps()) {
            if (!only || p.category == *only)
                props.push_back(p);
        }
        m_container.get(propLibraryRepositoryProvider).mergeApiProps(props);
    }

    // Created on first use as a child of the view, and only once; the Alt probe reads m_alt, so a
    // test sets Alt by flipping that flag instead of holding a real key.
    RunDrawLayer& drawLayer()
    {
        if (!m_drawLayer) {
            m_drawLayer = new RunDrawLayer(m_container, m_view);
            m_drawLayer->setAltKeyProbe([this] { return m_alt; });
        }
        return *m_drawLayer;
    }

    // Same lazy, single creation as drawLayer, with the same Alt probe.
    RunEditLayer& editLayer()
    {
        if (!m_editLayer) {
            m_editLayer = new RunEditLayer(m_container, m_view);
            m_editLayer->setAltKeyProbe([this] { return m_alt; });
        }
        return *m_editLayer;
    }

    // The panel, when given, is added before the view so it sits on the left at a fixed 280 px;
    // the view gets stretch 1 and takes the rest. Events are processed after showing so the layout
    // has settled before positions are projected.
    void showWindow(QWidget* panel = nullptr)
    {
        if (panel) {
            panel->setFixedWidth(280);
            m_row->addWidget(panel);
        }
        m_row->addWidget(m_view, 1);
        m_window.show();
        test::waitUntil([&] { return m_window.isVisible(); });
        QApplication::processEvents();
    }

    // Projects through the camera's current state and the view's current size, so it must be
    // called after showWindow has sized the view; the optional result is dereferenced, so the
    // point must project, which the overhead camera does for points on the bay.
    QPointF screenOf(const ScenePoint& p)
    {
        const ScreenProjection projection(buildCamera(m_container.get(cameraStateProvider).state()), QSizeF(m_view->size()));
        return *projectRunFloorPoint(projection, p);
    }

    // Moves carry Qt::NoButton as the changing button and other types LeftButton, while `buttons`
    // is the held state (NoButton for a release). The timestamp is set explicitly so the layer's
    // press timing follows the test's clock, not the wall clock.
    void mouse(QWidget* target, QEvent::Type type, const QPointF& at, qint64 time,
        Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            buttons, Qt::NoModifier);
        event.setTimestamp(static_cast<quint64>(time));
        QApplication::sendEvent(target, &event);
    }

    // A press and release on the floor point, at `time` ms.
    void click(QWidget* target, const ScenePoint& p, qint64 time)
    {
        // The release comes 20 ms after the press and carries no held buttons.
        mouse(target, QEvent::MouseButtonPress, screenOf(p), time);
        mouse(target, QEvent::MouseButtonRelease, screenOf(p), time + 20, Qt::NoButton);
    }

    // A false return means the target ignored the key and left it to other widgets.
    bool key(QWidget* target, int k)
    {
        QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // Goes through the draw controller as a user would (start, add each point, commit) and returns
    // the document's last run, which is the one commit just added.
    PropRun addRun(std::vector<ScenePoint> points, bool closed = false, const QString& kit = kWall)
    {
        draw().startDraw(kit);
        for (const ScenePoint& p : points)
            draw().addVertex(p);
        draw().commit(closed);
        return doc().runs.back();
    }

    // Pending events are processed first so the widget is grabbed after its latest repaint.
    void save(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        image.save(pictureDir() + QLatin1Char('/') + name);
    }

    QTemporaryDir m_dir;
    ProviderContainer m_container;
    QWidget m_window;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_view = nullptr;
    RunDrawLayer* m_drawLayer = nullptr;
    RunEditLayer* m_editLayer = nullptr;
    bool m_alt = false;
};

// ---------------------------------------------------------------- drawing layer

TEST_F(RunToolsWidgets, DrawLayerShowsOnlyForADraftOfAKnownKit)
{
    // "wall-8ft" is not a kit id, so starting a draft with it leaves the layer hidden; only kWall
    // shows it, covering the whole view with a cross cursor.
    RunDrawLayer& layer = drawLayer();
    showWindow();
    EXPECT_FALSE(layer.isVisible());
    draw().startDraw(QStringLiteral("wall-8ft"));
    EXPECT_FALSE(layer.isVisible());
    draw().startDraw(kWall);
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.geometry(), m_view->rect());
    EXPECT_EQ(layer.cursor().shape(), Qt::CrossCursor);
    draw().cancel();
    EXPECT_FALSE(layer.isVisible());
}

// Worked snap: x 0.3 lies 11.73 m from the bay's left edge at -11.43, which rounds to 12, giving
// -11.43 + 12 = 0.57; y -2.1 rounds to -2.
TEST_F(RunToolsWidgets, PressesAddSnappedPointsAndNearTheFirstCloseTheLoop)
{
    RunDrawLayer& layer = drawLayer();
    showWindow();
    draw().startDraw(kWall);
    // The first point goes on the 1 m grid counted from the bay's left
    // edge (-11.43 m); the next a whole number of pieces away along 0.
    click(&layer, {0.3, -2.1}, 1000);
    ASSERT_EQ(draw().state().draft->vertices.size(), 1u);
    const ScenePoint first = draw().state().draft->vertices[0];
    EXPECT_NEAR(first.x, -11.43 + 12, 1e-6);
    EXPECT_NEAR(first.y, -2, 1e-6);
    // Hover moves the rubber band.
    mouse(&layer, QEvent::MouseMove, screenOf({first.x + 2.9, first.y - 0.1}), 1500, Qt::NoButton);
    ASSERT_TRUE(draw().state().draft->liveEndpoint);
    EXPECT_NEAR(draw().state().draft->liveEndpoint->x, first.x + 3.048, 1e-3);
    EXPECT_EQ(layer.preview()->fields().liveEndpoint, draw().state().draft->liveEndpoint);
    click(&layer, {first.x + 2.9, first.y - 0.1}, 2000);
    click(&layer, {first.x + 3.0, first.y - 3.0}, 3000);
    ASSERT_EQ(draw().state().draft->vertices.size(), 3u);
    save(&m_window, QStringLiteral("run_drawing_layer.png"));
    // Within 0.6 m of the first point the loop closes.
    click(&layer, {first.x + 0.3, first.y - 0.3}, 4000);
    EXPECT_EQ(draw().state(), RunDrawState{});
    ASSERT_EQ(doc().runs.size(), 1u);
    EXPECT_TRUE(doc().runs[0].closed);
    EXPECT_EQ(doc().runs[0].vertices.size(), 3u);
}

// The gap is measured from one press to the next: the second press is at 20000 and the third at
// 20000 + gap. At 299 ms the third press finishes the run with its two points and adds none; at
// 300 ms it is taken as a new third point.
TEST_F(RunToolsWidgets, TwoPressesUnder300MsFinishTheRun)
{
    struct Case {
        qint64 gap;
        bool finished;
    };
    RunDrawLayer& layer = drawLayer();
    showWindow();
    for (const Case c : {Case{299, true}, Case{300, false}}) {
        draw().startDraw(kWall);
        click(&layer, {0, -2}, 10000);
        click(&layer, {3, -2}, 20000);
        mouse(&layer, QEvent::MouseButtonPress, screenOf({3, -6}), 20000 + c.gap);
        if (c.finished) {
            EXPECT_EQ(draw().state(), RunDrawState{}) << c.gap;
            EXPECT_EQ(doc().runs.back().vertices.size(), 2u) << c.gap;
        } else {
            ASSERT_TRUE(draw().state().draft) << c.gap;
            EXPECT_EQ(draw().state().draft->vertices.size(), 3u) << c.gap;
        }
        // Resets the controller between cases; after a finished run there is no draft to cancel.
        draw().cancel();
    }
}

TEST_F(RunToolsWidgets, KeysCancelFinishAndUndoOthersPassOn)
{
    RunDrawLayer& layer = drawLayer();
    showWindow();
    draw().startDraw(kWall);
    // Backspace is consumed even when no point is there to remove, and the draft stays open.
    EXPECT_TRUE(key(&layer, Qt::Key_Backspace)); // nothing to drop
    EXPECT_TRUE(draw().state().draft);
    click(&layer, {0, -2}, 1000);
    // Keys the layer does not handle, such as Z, are ignored so they can reach other shortcuts.
    EXPECT_FALSE(key(&layer, Qt::Key_Z));
    // Enter with a single point ends the draft without adding a run, since a run needs at least
    // two points.
    EXPECT_TRUE(key(&layer, Qt::Key_Enter)); // one point: nothing is added
    EXPECT_EQ(draw().state(), RunDrawState{});
    EXPECT_TRUE(doc().runs.empty());

    draw().startDraw(kWall);
    click(&layer, {0, -2}, 5000);
    click(&layer, {3, -2}, 6000);
    // Backspace removes only the last point, leaving the first; Escape then drops the whole draft.
    EXPECT_TRUE(key(&layer, Qt::Key_Backspace));
    EXPECT_EQ(draw().state().draft->vertices.size(), 1u);
    EXPECT_TRUE(key(&layer, Qt::Key_Escape));
    EXPECT_EQ(draw().state(), RunDrawState{});

    draw().startDraw(kWall);
    click(&layer, {0, -2}, 8000);
    click(&layer, {3, -2}, 9000);
    EXPECT_TRUE(key(&layer, Qt::Key_Return));
    EXPECT_EQ(doc().runs.size(), 1u);
}

// With Alt held the first point keeps the pointer's floor position (within 0.02 m of projection
// rounding) instead of snapping, and a click near the first point is added as a fourth vertex
// instead of closing the loop.
TEST_F(RunToolsWidgets, AltFreesTheFirstPointAndDoesNotClose)
{
    RunDrawLayer& layer = drawLayer();
    showWindow();
    m_alt = true;
    draw().startDraw(kWall);
    click(&layer, {0.3, -2.1}, 1000);
    const ScenePoint first = draw().state().draft->vertices[0];
    EXPECT_NEAR(first.x, 0.3, 0.02); // not on the grid
    click(&layer, {first.x + 3, first.y}, 2000);
    click(&layer, {first.x + 3, first.y - 3}, 3000);
    click(&layer, {first.x + 0.2, first.y - 0.2}, 4000);
    ASSERT_TRUE(draw().state().draft);
    EXPECT_EQ(draw().state().draft->vertices.size(), 4u);
}

// The title follows the draft's kit; an id with no kit ("x") falls back to "Draw run".
TEST_F(RunToolsWidgets, DrawPanelTextsAndActions)
{
    auto* panel = new RunDrawPanel(m_container);
    showWindow(panel);
    EXPECT_FALSE(panel->isShowingDraft());

    struct Title {
        QString kit;
        const char* title;
    };
    for (const Title& t : {Title{kWall, "Draw wall"}, Title{kFault, "Draw fault line"}, Title{QStringLiteral("x"), "Draw run"}}) {
        draw().startDraw(t.kit);
        EXPECT_TRUE(panel->isShowingDraft());
        EXPECT_EQ(panel->titleText(), QString::fromLatin1(t.title));
    }
    // An unknown kit: no "Close loop"; Done and Undo point still work.
    EXPECT_FALSE(panel->closeLoopRow()->isVisibleTo(panel));
    draw().addVertex({0, 0});
    draw().addVertex({3, 0});
    panel->undoRow()->click();
    EXPECT_EQ(draw().state().draft->vertices.size(), 1u);
    draw().addVertex({3, 0});
    // Done on the unknown kit's two points ends the draft but adds no run to the document.
    panel->doneButton()->click();
    EXPECT_EQ(draw().state(), RunDrawState{});
    EXPECT_TRUE(doc().runs.empty());

    draw().startDraw(kWall);
    // With no points Undo and Done are disabled while Cancel stays enabled; Done needs two points
    // and Close loop three, and the close-loop sentence joins the hint only from three points on.
    EXPECT_EQ(panel->countText(), QStringLiteral("Tap the bay to add points."));
    EXPECT_EQ(panel->hintText(), QStringLiteral("Double-click or Done to finish. "));
    EXPECT_FALSE(panel->undoRow()->isEnabled());
    EXPECT_FALSE(panel->doneButton()->isEnabled());
    EXPECT_TRUE(panel->cancelRow()->isEnabled());
    EXPECT_EQ(panel->portsText(), QString()); // no catalogue yet
    draw().addVertex({0, 0});
    EXPECT_EQ(panel->countText(), QStringLiteral("1 point"));
    EXPECT_TRUE(panel->undoRow()->isEnabled());
    EXPECT_FALSE(panel->doneButton()->isEnabled());
    draw().addVertex({3.048, 0});
    EXPECT_TRUE(panel->doneButton()->isEnabled());
    EXPECT_FALSE(panel->closeLoopRow()->isEnabled());
    draw().addVertex({3.048, -3.048});
    EXPECT_EQ(panel->countText(), QStringLiteral("3 points"));
    EXPECT_EQ(panel->hintText(), QStringLiteral("Double-click or Done to finish. Click the first point to close a loop."));
    EXPECT_TRUE(panel->closeLoopRow()->isVisibleTo(panel));
    EXPECT_TRUE(panel->closeLoopRow()->isEnabled());

    // The ports text is read after a further state change that follows the merge of the wall
    // catalogue.
    mergeCatalogue(PropCategory::wall);
    draw().updateLive(ScenePoint{1, 1});
    EXPECT_EQ(panel->portsText(), QStringLiteral("Ports are added afterward: finish, then Edit run and tap a segment."));
    save(panel, QStringLiteral("run_draw_panel.png"));

    // Close loop commits the three-point draft as a closed run and the panel leaves its draft
    // view.
    panel->closeLoopRow()->click();
    ASSERT_EQ(doc().runs.size(), 1u);
    EXPECT_TRUE(doc().runs[0].closed);
    EXPECT_FALSE(panel->isShowingDraft());

    draw().startDraw(kFault);
    // The header's cancel button drops the draft just like the Cancel row.
    panel->headerCancelButton()->click();
    EXPECT_EQ(draw().state(), RunDrawState{});
    EXPECT_EQ(panel->headerCancelButton()->toolTip(), QStringLiteral("Cancel"));
}

// ---------------------------------------------------------------- editing layer

TEST_F(RunToolsWidgets, EditLayerPressesDragInsertSelectAndClear)
{
    RunEditLayer& layer = editLayer();
    showWindow();
    // Three points with a right angle at the second, so the run has two segments and a press at
    // (-2.2, -3) lands on the first one's piece, away from any vertex handle.
    const PropRun run = addRun({{-3, -3}, {-3 + 3.048, -3}, {-3 + 3.048, -3 - 3.048}});
    EXPECT_FALSE(layer.isVisible());
    runEdit().edit(run);
    EXPECT_TRUE(layer.isVisible());

    // A press on a piece selects it; on empty floor clears the selection.
    // (-2.2, -3) lies on the first 8 ft piece, clear of the handles.
    mouse(&layer, QEvent::MouseButtonPress, screenOf({-2.2, -3}), 100);
    mouse(&layer, QEvent::MouseButtonRelease, screenOf({-2.2, -3}), 120, Qt::NoButton);
    EXPECT_EQ(runEdit().state().selectedPiece, 0);
    // A press on empty floor clears the piece selection straight away, without waiting for the
    // release.
    mouse(&layer, QEvent::MouseButtonPress, screenOf({4, -10}), 200);
    EXPECT_FALSE(runEdit().state().selectedPiece);

    // A press on a vertex and a release without moving only selects it.
    const auto steps = editor().commandStack().undoCount();
    click(&layer, {-3, -3}, 300);
    EXPECT_EQ(runEdit().state().selectedVertex, 0u);
    EXPECT_EQ(editor().commandStack().undoCount(), steps);

    // Dragging the end vertex snaps it from its one neighbour.
    mouse(&layer, QEvent::MouseButtonPress, screenOf({-3 + 3.048, -3 - 3.048}), 400);
    EXPECT_EQ(runEdit().state().draggingVertex, 2u);
    mouse(&layer, QEvent::MouseMove, screenOf({-3 + 3.3, -3 - 2.3}), 420);
    const ScenePoint dragged = runEdit().state().vertices[2];
    const double lengthMm = std::hypot(dragged.x - 0.048, dragged.y + 3) * 1000;
    EXPECT_NEAR(lengthMm, std::round(lengthMm), 1e-6);
    EXPECT_NE(dragged, (ScenePoint{0.048, -6.048}));
    // Only the release commits the drag, as exactly one undoable command, and the document's
    // vertex matches the dragged position.
    mouse(&layer, QEvent::MouseButtonRelease, screenOf({-3 + 3.3, -3 - 2.3}), 440, Qt::NoButton);
    EXPECT_EQ(editor().commandStack().undoCount(), steps + 1);
    EXPECT_EQ(doc().runs.back().vertices[2].toScenePoint(), dragged);
    EXPECT_FALSE(runEdit().state().draggingVertex);

    // The "+" of segment 0 inserts a vertex there.
    const std::vector<RunMidpoint> midpoints = runMidpoints(runEdit().state().vertices, false);
    ASSERT_EQ(midpoints.size(), 2u);
    mouse(&layer, QEvent::MouseButtonPress, screenOf(midpoints[0].point), 500);
    EXPECT_EQ(runEdit().currentRun()->vertices.size(), 4u);
    save(&m_window, QStringLiteral("run_editing_layer.png"));
}

TEST_F(RunToolsWidgets, AHandleNearTwoVerticesTakesTheLowerIndex)
{
    RunEditLayer& layer = editLayer();
    showWindow();
    // Vertices 0 and 2 lie 0.1 m apart: a few pixels on screen.
    const PropRun run = addRun({{0, -3}, {3.048, -3}, {0.1, -3.1}});
    runEdit().edit(run);
    // The press falls between vertex 0 at (0, -3) and vertex 2 at (0.1, -3.1), within reach of
    // both handles; the lower index wins.
    mouse(&layer, QEvent::MouseButtonPress, screenOf({0.05, -3.05}), 100);
    EXPECT_EQ(runEdit().state().draggingVertex, 0u);
}

TEST_F(RunToolsWidgets, ClosedRunHasAPlusOnItsClosingSegment)
{
    // Pure checks first: an open three-point run has two midpoints, the closed one a third on the
    // closing segment from (2, -2) back to (0, 0), whose midpoint is (1, -1). A closed two-point
    // run still has only one midpoint, not two on the same pair.
    const std::vector<ScenePoint> three{{0, 0}, {2, 0}, {2, -2}};
    EXPECT_EQ(runMidpoints(three, false).size(), 2u);
    const std::vector<RunMidpoint> closed = runMidpoints(three, true);
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[2], (RunMidpoint{2, {1, -1}}));
    EXPECT_EQ(runMidpoints({{0, 0}, {2, 0}}, true).size(), 1u);

    RunEditLayer& layer = editLayer();
    showWindow();
    const PropRun run = addRun({{-2, -2}, {0.438, -2}, {0.438, -4.438}}, true);
    runEdit().edit(run);
    const std::vector<RunMidpoint> plus = runMidpoints(runEdit().state().vertices, true);
    // The "+" on the closing segment inserts after the last vertex, so vertices 0 and 2 keep their
    // places and the run grows to four.
    mouse(&layer, QEvent::MouseButtonPress, screenOf(plus[2].point), 100);
    const PropRun grown = *runEdit().currentRun();
    ASSERT_EQ(grown.vertices.size(), 4u);
    EXPECT_EQ(grown.vertices[0], run.vertices[0]);
    EXPECT_EQ(grown.vertices[2], run.vertices[2]);
}

// ---------------------------------------------------------------- editing panel

TEST_F(RunToolsWidgets, EditPanelSummaryStatusAndActions)
{
    // The edit layer is created so its controller wiring exists, but only the panel is placed in
    // the row.
    auto* panel = new RunEditPanel(m_container);
    editLayer();
    showWindow(panel);
    EXPECT_FALSE(panel->isShowingRun());
    // 3.048 + 2.438 + 2.438 m: 26 ft in 2 + 1 + 1 pieces.
    const PropRun run = addRun({{-3, -3}, {0.048, -3}, {0.048, -5.438}, {-2.39, -5.438}});
    runEdit().edit(run);
    EXPECT_TRUE(panel->isShowingRun());
    EXPECT_EQ(panel->summaryText(), QString::fromUtf8("4 points \u00b7 26 ft \u00b7 4 pieces"));
    EXPECT_EQ(panel->statusText(), QString::fromUtf8("Drag a handle to reshape \u00b7 tap a point to select it"));
    EXPECT_EQ(panel->hintText(), QString());
    EXPECT_EQ(panel->loopRow()->text(), QStringLiteral("Close loop"));
    EXPECT_FALSE(panel->deletePointRow()->isEnabled());
    EXPECT_FALSE(panel->removeSegmentRow()->isEnabled());
    EXPECT_TRUE(panel->explodeRow()->isEnabled());

    // A drag begun and ended with no move only selects the vertex; the status numbers points from
    // 1, so index 3 reads "Point 4".
    runEdit().beginDrag(3);
    runEdit().endDrag();
    EXPECT_EQ(panel->statusText(), QStringLiteral("Point 4 selected"));
    EXPECT_TRUE(panel->deletePointRow()->isEnabled());
    // On an open run the last vertex starts no segment, so Remove segment stays disabled until the
    // loop is closed and the closing segment belongs to it.
    EXPECT_FALSE(panel->removeSegmentRow()->isEnabled()); // the last vertex of an open run

    panel->loopRow()->click();
    EXPECT_TRUE(runEdit().currentRun()->closed);
    EXPECT_EQ(panel->loopRow()->text(), QStringLiteral("Open loop"));
    EXPECT_EQ(panel->loopRow()->lineIcon(), LineIcon::openFrame);
    runEdit().beginDrag(3);
    runEdit().endDrag();
    EXPECT_TRUE(panel->removeSegmentRow()->isEnabled());

    // Selecting piece 2 reads as "Segment 3", again counted from 1.
    runEdit().selectPiece(2);
    EXPECT_EQ(panel->statusText(), QString::fromUtf8("Segment 3 selected \u2014 choose a port below"));
    EXPECT_TRUE(panel->variantLabels().empty()); // no catalogue yet

    // The click does nothing because the selection is now a piece, not a vertex.
    panel->deletePointRow()->click(); // disabled: nothing selected as a vertex
    EXPECT_EQ(runEdit().currentRun()->vertices.size(), 4u);
    // Explode ends the edit mode and leaves no run in the document.
    panel->explodeRow()->click();
    EXPECT_FALSE(runEdit().state().isEditing());
    EXPECT_TRUE(doc().runs.empty());
    EXPECT_FALSE(panel->isShowingRun());
}

// A refused change says why in the panel, where the user looks: the edit
// panel's status line, the draw panel's hint.
TEST_F(RunToolsWidgets, PanelsSayWhyARunWasNotChanged)
{
    auto* panel = new RunEditPanel(m_container);
    auto* drawPanel = new RunDrawPanel(m_container);
    // The draw panel sits in the row before showWindow adds the edit panel and the view, so both
    // panels are on screen.
    drawPanel->setFixedWidth(280);
    m_row->addWidget(drawPanel);
    editLayer();
    showWindow(panel);
    // The run is then refilled to exactly kMaxRunVertices points, zigzagging 0.01 m in x and
    // stepping 0.61 m in y, and written with ReplaceRunCommand straight into the document.
    PropRun run = addRun({{-3, -3}, {0.048, -3}});
    run.vertices.clear();
    for (std::size_t i = 0; i < kMaxRunVertices; ++i)
        run.vertices.push_back({-3.0 + 0.01 * double(i % 2), -3.0 - 0.61 * double(i)});
    editor().executeCommand(std::make_shared<ReplaceRunCommand>(
        std::vector<PropInstance>{}, std::vector<PropRun>{run}, run.id, editor().state().scene));
    runEdit().edit(doc().runs.back());
    // One more point would make 1,001, so the insert is refused and the reason shows in the status
    // line.
    runEdit().insertAt(0, {-2.9, -3.3});
    EXPECT_EQ(panel->statusText(), QStringLiteral("Not changed: A run has at most 1,000 points; this one has 1,001."));
    save(&m_window, QStringLiteral("run_edit_panel_refusal.png"));
    // Selecting nothing replaces the refusal with the normal status text.
    runEdit().selectVertex();
    EXPECT_EQ(panel->statusText(), QString::fromUtf8("Drag a handle to reshape \u00b7 tap a point to select it"));
    runEdit().exit();

    draw().startDraw(kWall);
    // The loop runs kMaxRunVertices + 1 times, so the last add is over the limit and the draw
    // panel's hint shows the limit; removing one point brings back the normal hint.
    for (std::size_t i = 0; i <= kMaxRunVertices; ++i)
        draw().addVertex({0.0, -0.61 * double(i)});
    EXPECT_EQ(drawPanel->hintText(), QStringLiteral("A run has at most 1,000 points."));
    draw().removeLastVertex();
    EXPECT_EQ(drawPanel->hintText(), QStringLiteral("Double-click or Done to finish. Click the first point to close a loop."));
    draw().cancel();
}

// Edit run, Open loop, undo: the panel offers "Open loop" again and the
// handles are the document's; its next press opens the loop once more and
// the redo list is spent only by that.
TEST_F(RunToolsWidgets, AfterUndoThePanelAndHandlesShowTheRunAsItIs)
{
    auto* panel = new RunEditPanel(m_container);
    editLayer();
    showWindow(panel);
    // Drawn closed, so the panel starts by offering "Open loop".
    const PropRun loop = addRun({{-3, -3}, {0.048, -3}, {0.048, -5.438}}, true);
    runEdit().edit(loop);
    ASSERT_EQ(panel->loopRow()->text(), QStringLiteral("Open loop"));
    panel->loopRow()->click();
    ASSERT_EQ(panel->loopRow()->text(), QStringLiteral("Close loop"));
    ASSERT_FALSE(doc().runs.back().closed);

    // Undoing the open restores the closed loop; the panel's text and icon and the edit handles
    // follow the document rather than the edit mode's own copy.
    editor().undo();
    EXPECT_TRUE(doc().runs.back().closed);
    EXPECT_EQ(panel->loopRow()->text(), QStringLiteral("Open loop"));
    EXPECT_EQ(panel->loopRow()->lineIcon(), LineIcon::openFrame);
    std::vector<ScenePoint> handles;
    for (const RunVertex& v : doc().runs.back().vertices)
        handles.push_back(v.toScenePoint());
    EXPECT_EQ(runEdit().state().vertices, handles);
    EXPECT_EQ(panel->summaryText().left(8), QStringLiteral("3 points"));

    // Redo reapplies the open; the next undo closes it again, and the following click opens it as
    // a new command.
    editor().redo();
    EXPECT_EQ(panel->loopRow()->text(), QStringLiteral("Close loop"));
    editor().undo();
    panel->loopRow()->click();
    EXPECT_FALSE(doc().runs.back().closed);

    // Undoing the drawing itself ends the edit mode.
    editor().undo();
    editor().undo();
    EXPECT_TRUE(doc().runs.empty());
    EXPECT_FALSE(runEdit().state().isEditing());
    EXPECT_FALSE(panel->isShowingRun());
    EXPECT_FALSE(editLayer().isVisible());
}

TEST_F(RunToolsWidgets, VariantChipsForAnEightFootWall)
{
    // The whole catalogue is merged, so the hint offers ports before a segment is chosen and
    // clears once piece 1 is selected.
    mergeCatalogue();
    auto* panel = new RunEditPanel(m_container);
    editLayer();
    showWindow(panel);
    const PropRun run = addRun({{-3, -3}, {-0.562, -3}, {-0.562, -5.438}});
    runEdit().edit(run);
    EXPECT_EQ(panel->hintText(), QStringLiteral("Tap a segment on the bay to add or remove a port."));
    runEdit().selectPiece(1);
    EXPECT_EQ(panel->hintText(), QString());
    const std::vector<QString> expected{QStringLiteral("Plain"), QString::fromUtf8("Center Port 24\u00d724"),
        QString::fromUtf8("Center Port 24\u00d736"), QString::fromUtf8("Horizontal Port 12\u00d736"),
        QString::fromUtf8("Low Port 24\u00d718"), QString::fromUtf8("Two Ports 24\u00d724"),
        QString::fromUtf8("Vertical Port 18\u00d736")};
    EXPECT_EQ(panel->variantLabels(), expected);
    EXPECT_EQ(panel->selectedVariant(), 0u);
    save(panel, QStringLiteral("run_edit_panel.png"));

    // Chip 4 is "Low Port 24×18" in the expected list; choosing it records an override for piece 1
    // and keeps that piece selected.
    panel->variantChip(4)->click();
    EXPECT_EQ(*runEdit().currentRun()->overrides.find(1), QStringLiteral("wall-8ft-low-24x18"));
    EXPECT_EQ(runEdit().state().selectedPiece, 1);
    // The chips are rebuilt after the change, so the test waits for chip 4 to exist again before
    // reading the selection.
    test::waitUntil([&] { return panel->variantChip(4) != nullptr; });
    EXPECT_EQ(panel->selectedVariant(), 4u);
    // The document's instance for run index 1 of this run now uses the override's prop id.
    const PropInstance* piece = nullptr;
    for (const PropInstance& p : doc().objects)
        if (p.runId == run.id && p.runIndex == 1)
            piece = &p;
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->libraryPropId, QStringLiteral("wall-8ft-low-24x18"));
    save(&m_window, QStringLiteral("run_editing.png"));

    // The plain chip takes the override away again.
    panel->variantChip(0)->click();
    EXPECT_FALSE(runEdit().currentRun()->overrides.contains(1));
    EXPECT_EQ(panel->selectedVariant(), 0u);
}

TEST_F(RunToolsWidgets, FaultLinesSayVariantAndHintOnlyWithMoreThanTheKit)
{
    // Only fault-line props are merged, so the catalogue holds just the kit's own pieces: no hint,
    // no variant labels, and the status says "variant" rather than "port".
    mergeCatalogue(PropCategory::faultLine);
    auto* panel = new RunEditPanel(m_container);
    showWindow(panel);
    const PropRun run = addRun({{0, 0}, {2.438, 0}}, false, kFault);
    runEdit().edit(run);
    EXPECT_EQ(panel->hintText(), QString()); // the catalogue holds just the six
    runEdit().selectPiece(0);
    EXPECT_EQ(panel->statusText(), QString::fromUtf8("Segment 1 selected \u2014 choose a variant below"));
    EXPECT_TRUE(panel->variantLabels().empty());
    // An extra catalogue prop copied from fault-line-8ft under a new id and name; its chip label
    // is the part of the name after the dash.
    LibraryProp extra = *findLocalLibraryProp(QStringLiteral("fault-line-8ft"));
    extra.id = QStringLiteral("fault-line-8ft-red");
    extra.name = QString::fromUtf8("Fault Line 8 ft \u2014 Red");
    m_container.get(propLibraryRepositoryProvider).mergeApiProps({extra});
    // Clearing the selection lets the panel recompute its hint with the new prop.
    runEdit().selectVertex();
    EXPECT_EQ(panel->hintText(), QStringLiteral("Tap a segment on the bay to add or remove a variant."));
    runEdit().selectPiece(0);
    EXPECT_EQ(panel->variantLabels(), (std::vector<QString>{QStringLiteral("Plain"), QStringLiteral("Red")}));
}

TEST_F(RunToolsWidgets, APieceOfNoKitWidthHasNoChipSelected)
{
    // Two catalogue walls 1.5 m wide: no kit piece has that width.
    LibraryProp five = *findLocalLibraryProp(QStringLiteral("wall-8ft"));
    five.id = QStringLiteral("wall-5ft");
    five.name = QStringLiteral("Wall 5 ft");
    five.widthMeters = 1.5;
    LibraryProp ported = five;
    ported.id = QStringLiteral("wall-5ft-port");
    ported.name = QString::fromUtf8("Wall 5 ft \u2014 Port");
    m_container.get(propLibraryRepositoryProvider).mergeApiProps({five, ported});
    auto* panel = new RunEditPanel(m_container);
    showWindow(panel);
    const PropRun run = addRun({{0, 0}, {2.438, 0}});
    StageScene changed = doc();
    for (PropInstance& p : changed.objects)
        if (p.runId == run.id)
            p.libraryPropId = five.id;
    editor().loadScene(changed);
    runEdit().edit(run);
    runEdit().selectPiece(0);
    // Both 1.5 m props become chips, yet none is marked selected.
    EXPECT_EQ(panel->variantLabels(), (std::vector<QString>{QStringLiteral("Plain"), QStringLiteral("Port")}));
    EXPECT_FALSE(panel->selectedVariant());
}

// ---------------------------------------------------------------- preview

TEST(RunPreviewPainter, RepaintsOnlyWhenTheComparedFieldsChange)
{
    // Two painters built from equal fields do not ask to repaint, and neither does a change of
    // libraryById alone; each of the five changes below on its own does.
    RunPreviewFields base;
    base.vertices = {{0, 0}, {3, 0}};
    base.kit = localWallKit();
    base.camera = CameraState::overheadForBay(15, 12);
    const RunPreviewPainter a(base);
    EXPECT_FALSE(RunPreviewPainter(base).shouldRepaint(a));
    RunPreviewFields library = base;
    library.libraryById.insert(QStringLiteral("x"), LibraryProp{});
    EXPECT_FALSE(RunPreviewPainter(library).shouldRepaint(a));
    struct Change {
        const char* what;
        std::function<void(RunPreviewFields&)> apply;
    };
    const Change changes[] = {
        {"vertices", [](RunPreviewFields& f) { f.vertices.push_back({3, -3}); }},
        {"live end", [](RunPreviewFields& f) { f.liveEndpoint = ScenePoint{1, 1}; }},
        {"kit", [](RunPreviewFields& f) { f.kit = localFaultLineKit(); }},
        {"camera", [](RunPreviewFields& f) { f.camera.orbitDistance += 1; }},
        {"closed", [](RunPreviewFields& f) { f.closed = true; }},
    };
    for (const Change& c : changes) {
        RunPreviewFields changed = base;
        c.apply(changed);
        EXPECT_TRUE(RunPreviewPainter(changed).shouldRepaint(a)) << c.what;
    }
}

// Counts the cyan pixels the painter leaves on a transparent picture.
int cyanPixels(const RunPreviewFields& fields)
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    RunPreviewPainter(fields).paint(painter, QSizeF(image.size()));
    painter.end();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0 && c.blue() > 200 && c.green() > 180 && c.red() < 90)
                ++count;
        }
    return count;
}

TEST(RunPreviewPainter, WhatIsDrawn)
{
    RunPreviewFields f;
    f.kit = localWallKit();
    f.camera = CameraState::overheadForBay(15, 12);
    f.liveEndpoint = ScenePoint{3, -3};
    // With no vertices nothing is painted, even though a live end is set.
    EXPECT_EQ(cyanPixels(f), 0); // no vertices: nothing, even with a live end

    // One vertex at (-3, -3) and the live end at (3, -3), 6 m apart, give the readout "12 ft + 8
    // ft" and paint the segment.
    f.vertices = {{-3, -3}};
    EXPECT_EQ(RunPreviewPainter(f).readoutText(), QStringLiteral("12 ft + 8 ft"));
    const int oneSegment = cyanPixels(f);
    EXPECT_GT(oneSegment, 0);
    // A live end on the only vertex gives zero length and no placements, so the readout is empty.
    f.liveEndpoint = ScenePoint{-3, -3};
    EXPECT_EQ(RunPreviewPainter(f).readoutText(), QString()); // no placements, no text

    // A closed edit shows the closing segment; the same draft does not.
    f.liveEndpoint.reset();
    f.vertices = {{-3, -3}, {0.048, -3}, {0.048, -6.048}};
    const int open = cyanPixels(f);
    // Closing the same three vertices paints the closing segment as well, adding cyan pixels.
    f.closed = true;
    EXPECT_GT(cyanPixels(f), open);

    // A camera at floor level looking along it leaves pieces behind it out.
    RunPreviewFields behind;
    behind.kit = localWallKit();
    // A default CameraState with both points behind it paints no pixels.
    behind.camera = CameraState{};
    behind.vertices = {{0, 5}, {0, 8}};
    EXPECT_EQ(cyanPixels(behind), 0);
}

// ---------------------------------------------------------------- editor screen

TEST(RunToolsOnTheEditorScreen, LeftColumnFollowsTheRunTools)
{
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    StageEditorScreen* screen = h.open(std::nullopt);
    ASSERT_TRUE(screen && screen->isLoaded());
    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    QStackedWidget* stack = screen->leftPages();
    // With no tool active the left stack shows the library drawer.
    EXPECT_EQ(stack->currentWidget(), screen->libraryDrawerPlace());

    // Hiding the panel hides the left column, but starting a drawing shows it again with the draw
    // panel; the draw layer covers the capture boundary.
    screen->setPanelShown(false);
    EXPECT_FALSE(screen->leftColumn()->isVisible());
    screen->toggleRunDrawing(kWall);
    EXPECT_EQ(draw.state().draft->kitId, kWall);
    EXPECT_TRUE(screen->leftColumn()->isVisible());
    EXPECT_EQ(stack->currentWidget(), screen->runDrawPanel());
    EXPECT_TRUE(screen->runDrawLayer()->isVisible());
    EXPECT_EQ(screen->runDrawLayer()->geometry(), screen->captureBoundary()->rect());
    // Toggling with another kit restarts the draft for that kit; toggling the current kit cancels
    // it, and the column is hidden again since the panel was hidden.
    screen->toggleRunDrawing(kFault); // the other kit starts over
    EXPECT_EQ(draw.state().draft->kitId, kFault);
    draw.addVertex({0, -2});
    draw.addVertex({2.438, -2});
    screen->toggleRunDrawing(kFault); // the same kit cancels
    EXPECT_EQ(draw.state(), RunDrawState{});
    EXPECT_FALSE(screen->leftColumn()->isVisible());

    // The toolbar's buttons reach the same drawing, and follow it.
    screen->toolbar()->wallButton()->click();
    EXPECT_EQ(draw.state().draft->kitId, kWall);
    EXPECT_EQ(screen->toolbar()->runDraftKitId(), kWall);
    screen->toolbar()->faultLineButton()->click();
    EXPECT_EQ(draw.state().draft->kitId, kFault);
    screen->toolbar()->faultLineButton()->click();
    EXPECT_EQ(draw.state(), RunDrawState{});
    EXPECT_FALSE(screen->toolbar()->runDraftKitId());

    draw.startDraw(kWall);
    draw.addVertex({0, -2});
    draw.addVertex({3.048, -2});
    draw.commit();
    ASSERT_EQ(h.state().document().runs.size(), 1u);
    // The properties panel's "Edit run" of a selected piece edits its run.
    h.controller().selectObjects(SelectionSet{h.state().document().runs[0].id + QStringLiteral(":0")});
    EXPECT_EQ(stack->currentWidget(), screen->propertiesPanel());
    auto* editRunButton = screen->propertiesPanel()->findChild<QAbstractButton*>(QStringLiteral("editRunButton"));
    ASSERT_TRUE(editRunButton);
    editRunButton->click();
    EXPECT_TRUE(edit.state().isEditing());
    edit.exit();
    h.controller().clearSelection();
    // editRun opens the edit mode directly, showing the column, the edit panel and the edit layer.
    screen->editRun(h.state().document().runs[0].id);
    EXPECT_TRUE(edit.state().isEditing());
    EXPECT_TRUE(screen->leftColumn()->isVisible());
    EXPECT_EQ(stack->currentWidget(), screen->runEditPanel());
    EXPECT_TRUE(screen->runEditLayer()->isVisible());
    // Editing wins over drawing.
    draw.startDraw(kWall);
    EXPECT_EQ(stack->currentWidget(), screen->runEditPanel());
    edit.exit();
    EXPECT_EQ(stack->currentWidget(), screen->runDrawPanel());
    draw.cancel();
    EXPECT_EQ(stack->currentWidget(), screen->libraryDrawerPlace());
    // An unknown run id is ignored and no editing starts.
    screen->editRun(QStringLiteral("no-such-run"));
    EXPECT_FALSE(edit.state().isEditing());
    // A run past its limits (from a file) is not edited; a notice says why.
    PropRun huge = h.state().document().runs[0];
    huge.vertices.clear();
    for (int i = 0; i < 100'000; ++i)
        huge.vertices.push_back({0.0, -10.0 * i});
    h.controller().executeCommand(std::make_shared<ReplaceRunCommand>(
        std::vector<PropInstance>{}, std::vector<PropRun>{huge}, huge.id, h.state().scene));
    screen->editRun(huge.id);
    EXPECT_FALSE(edit.state().isEditing());
    EXPECT_EQ(currentShortNotice(screen->window()),
        QStringLiteral("This run cannot be edited. A run has at most 1,000 points; this one has 100,000."));
    // Spinning the event loop lets the notice appear on screen before the window is grabbed.
    test::spin(40);
    EXPECT_TRUE(screen->window()->grab().toImage().save(pictureDir() + QStringLiteral("/editor_run_too_large_notice.png")));
    EXPECT_EQ(stack->currentWidget(), screen->libraryDrawerPlace());
    // Showing the panel again brings the left column back with the library drawer.
    screen->setPanelShown(true);
    EXPECT_TRUE(screen->leftColumn()->isVisible());
}

// Leaving a stage in a run tool and opening a stage (another, the same
// again, or a new one) starts with no tool mode and the library drawer.
TEST(RunToolsOnTheEditorScreen, AToolModeNeverCrossesIntoTheNextStage)
{
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    RunDrawController& draw = h.container.get(runDrawControllerProvider);
    RunEditController& edit = h.container.get(runEditControllerProvider);
    enum class Next { another, same, fresh };
    struct Row {
        const char* what;
        bool editing; // else drawing
        Next next;
    };
    // Each row leaves a stage in either edit or draw mode, then opens another stored stage, the
    // same stage, or a fresh one.
    const Row rows[] = {
        {"editing, another stage", true, Next::another},
        {"editing, the same stage again", true, Next::same},
        {"drawing, another stage", false, Next::another},
        {"drawing, a new stage", false, Next::fresh},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each round stores and opens a new "First" stage and commits one run on it before
        // entering its tool mode.
        const QString first = h.storeStage(defaultScene(QStringLiteral("First")));
        StageEditorScreen* screen = h.open(first);
        ASSERT_TRUE(screen && screen->isLoaded());
        draw.startDraw(kWall);
        draw.addVertex({0, -2});
        draw.addVertex({3.048, -2});
        draw.commit();
        ASSERT_EQ(h.state().document().runs.size(), 1u);
        // Editing opens the committed run; drawing starts a fault-line draft with one point, so
        // either way the left page is not the library drawer.
        if (row.editing) {
            screen->editRun(h.state().document().runs[0].id);
        } else {
            draw.startDraw(kFault);
            draw.addVertex({0, -4});
        }
        ASSERT_NE(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
        // Back returns to the router's first page; the wait checks the depth drops to 1 before the
        // next stage opens.
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return h.router->depth() == 1; }));

        // An empty optional opens a fresh stage; the other rows pass a stored stage's id.
        std::optional<QString> next;
        if (row.next == Next::another)
            next = h.storeStage(defaultScene(QStringLiteral("Second")));
        else if (row.next == Next::same)
            next = first;
        screen = h.open(next);
        ASSERT_TRUE(screen && screen->isLoaded());
        // The reopened screen must show no edit mode, no draft, the library drawer, and both
        // layers hidden.
        EXPECT_FALSE(edit.state().isEditing());
        EXPECT_EQ(draw.state(), RunDrawState{});
        EXPECT_EQ(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
        EXPECT_TRUE(screen->libraryDrawer() && screen->libraryDrawer()->isVisible());
        EXPECT_FALSE(screen->runEditLayer()->isVisible());
        EXPECT_FALSE(screen->runDrawLayer()->isVisible());
        // Going back again leaves the router at one page for the next row.
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return h.router->depth() == 1; }));
    }
}

} // namespace
} // namespace vellomar
