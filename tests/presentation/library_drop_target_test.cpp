/*
 * Tests dragging library props onto the editor view and the library drawer in the left column. The
 * fixture opens an editor screen through the harness and finds its drop target. Small helpers
 * build Qt drag enter, move, leave and drop events and send them straight to that target, so each
 * test steps through a drag in the order the toolkit would: enter first, then moves, then a drop
 * or a leave. The tests check the ghost state the target exposes (draggedProp, dragPoint), the
 * props a drop adds to the document, grid snapping, undo steps, and when no prop is placed at all.
 */
#include <gtest/gtest.h>

#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/presentation/viewport/library_drop_target.h"
#include "features/library/domain/local_prop_library.h"
#include "features/library/presentation/library_drawer.h"
#include "features/library/presentation/library_prop_drag.h"

#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedWidget>

#include <cmath>

namespace vellomar {
namespace {

using test::builtIn;
using test::qs;
using test::waitUntil;

// The editor screen (without a 3D view on the offscreen platform) and drags
// delivered to its drop target as the toolkit delivers them.
class LibraryDropTargetTest : public ::testing::Test {
protected:
    // Any failed assertion here ends the test before its body runs. The size check matters because
    // centre() and every drop point are measured from the target's size.
    void SetUp() override
    {
        screen = h.open(std::nullopt);
        ASSERT_TRUE(screen && screen->isLoaded());
        // qobject_cast gives null when the screen's drop target is some other kind of object, and
        // the next assertion catches that.
        target = qobject_cast<LibraryDropTarget*>(screen->dropTarget());
        ASSERT_TRUE(target);
        ASSERT_FALSE(target->size().isEmpty());
    }

    const StageScene& document() { return h.state().document(); }
    // This is the middle of the target in its own coordinates; for example, an 800×600 target
    // gives (400, 300).
    QPointF centre() const { return QRectF(QPointF(0, 0), QSizeF(target->size())).center(); }

    // Returns whether the target accepted the enter event. The events are sent directly here, so a
    // later drop still arrives even when enter was refused, and DropsThatPlaceNothing relies on
    // that.
    bool enter(const QMimeData& data, QPointF at)
    {
        // toPoint() rounds to whole pixels, so the tests use whole-number points to keep the
        // dragPoint comparisons exact.
        QDragEnterEvent e(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    // Whether the move is accepted is not checked; only the dragPoint it leaves behind is.
    void move(const QMimeData& data, QPointF at)
    {
        QDragMoveEvent e(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    void leave()
    {
        // A leave event carries no data and no position; it only ends the hover.
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(target, &e);
    }
    bool drop(const QMimeData& data, QPointF at)
    {
        QDropEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }

    // The harness is built with fake viewport assets. The raw screen and target pointers below
    // point into the screen the harness opened in SetUp.
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
    StageEditorScreen* screen = nullptr;
    LibraryDropTarget* target = nullptr;
};

TEST_F(LibraryDropTargetTest, HoveringHoldsThePropAndPointUntilTheDragLeaves)
{
    const LibraryProp prop = builtIn("uspsa-target-brown");
    std::unique_ptr<QMimeData> data(libraryPropMimeData(prop));
    int changes = 0;
    // Counts every dragChanged signal the drag events below cause.
    QObject::connect(target, &LibraryDropTarget::dragChanged, [&] { ++changes; });

    ASSERT_TRUE(enter(*data, QPointF(100, 120)));
    EXPECT_EQ(target->draggedProp(), prop);
    EXPECT_EQ(target->dragPoint(), QPointF(100, 120));
    move(*data, QPointF(140, 160));
    EXPECT_EQ(target->dragPoint(), QPointF(140, 160));
    // Out of the view clears the ghost; back in shows it again.
    leave();
    EXPECT_FALSE(target->draggedProp());
    EXPECT_FALSE(target->dragPoint());
    ASSERT_TRUE(enter(*data, QPointF(150, 170)));
    EXPECT_EQ(target->dragPoint(), QPointF(150, 170));
    // There were four events (enter, move, leave, enter again) and four changes, so each event
    // emits dragChanged exactly once.
    EXPECT_EQ(changes, 4);

    // A drag that is given up (Esc, or let go outside) places nothing.
    leave();
    // Leaving without a drop adds no object and records no undo step.
    EXPECT_TRUE(document().objects.empty());
    EXPECT_FALSE(h.controller().canUndo());
}

TEST_F(LibraryDropTargetTest, ADropPlacesTheNextNumberAtTheFloorPointAsOneUndoStep)
{
    // Snapping is off, so the drop lands exactly where the view's centre ray meets the floor.
    h.container.get(snapEnabledProvider).setState(false);
    const LibraryProp prop = builtIn("uspsa-target-brown");
    std::unique_ptr<QMimeData> data(libraryPropMimeData(prop));
    const CameraState camera = h.camera().state();
    ASSERT_EQ(camera.mode, CameraMode::orbit) << "a stage opens on the bay's orbit camera";

    // Two drops of the same prop at the same point get the numbers T1 and T2 in turn; the second
    // assertion of each pass reads the last object added.
    for (const char* number : {"T1", "T2"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(enter(*data, centre()));
        ASSERT_TRUE(drop(*data, centre()));
        EXPECT_FALSE(target->draggedProp()) << "a drop leaves no ghost";
        EXPECT_FALSE(target->dragPoint());
        const PropInstance& placed = document().objects.back();
        EXPECT_EQ(placed.propNumber, qs(number));
        EXPECT_EQ(placed.libraryPropId, prop.id);
        EXPECT_EQ(placed.requiredHits, 2);
        // The view's centre sees the orbit centre on the floor.
        EXPECT_NEAR(placed.x, camera.orbitTargetX * kMetersPerYard, 1e-6);
        EXPECT_NEAR(placed.y, camera.orbitTargetY * kMetersPerYard, 1e-6);
    }
    ASSERT_EQ(document().objects.size(), 2u);
    // A drop does not select what it placed, and it marks the document as changed.
    EXPECT_TRUE(h.state().selectedObjectIds.empty());
    EXPECT_TRUE(h.state().isDirty);
    // Each drop is its own undo step: the first undo removes only T2, the second removes T1, and
    // after that nothing is left to undo.
    h.controller().undo();
    EXPECT_EQ(document().objects.size(), 1u);
    h.controller().undo();
    EXPECT_TRUE(document().objects.empty());
    EXPECT_FALSE(h.controller().canUndo());
}

TEST_F(LibraryDropTargetTest, WithSnappingInYardsTheDropLandsOnTheGridFromTheBaysLeftEdge)
{
    h.container.get(snapEnabledProvider).setState(true);
    h.container.get(gridUnitProvider).setState(GridUnit::yards);
    std::unique_ptr<QMimeData> data(libraryPropMimeData(builtIn("barrel-55gal")));
    // The point is moved off the centre by a few pixels, so the drop starts off the grid.
    const QPointF offGrid = centre() + QPointF(37, -23);
    ASSERT_TRUE(enter(*data, offGrid));
    ASSERT_TRUE(drop(*data, offGrid));
    ASSERT_EQ(document().objects.size(), 1u);
    const PropInstance& placed = document().objects.front();
    // The bay's left edge is half its width, in metres, to the left of x = 0. For a bay 25 yd wide
    // that is −12.5 yd, so the grid points fall at half yards from the centre line.
    const double left = -(document().bay.widthYards * kMetersPerYard) / 2.0;
    // The distance from the left edge, counted in yards, must be a whole number once snapped.
    const double steps = (placed.x - left) / kMetersPerYard;
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    // Along y, the grid is counted from zero itself, not from an edge.
    EXPECT_NEAR(placed.y / kMetersPerYard, std::round(placed.y / kMetersPerYard), 1e-9);
    EXPECT_EQ(placed.propNumber, QString()) << "a prop without a prefix gets no number";
    EXPECT_EQ(placed.requiredHits, 0);
}

TEST_F(LibraryDropTargetTest, DropsThatPlaceNothing)
{
    QMimeData text;
    text.setText(QStringLiteral("uspsa-target-brown"));
    QMimeData broken;
    // The payload has the library prop type but is cut off, so it cannot be read as a prop.
    broken.setData(kLibraryPropMimeType, "{\"id\":");
    EXPECT_FALSE(enter(text, centre())) << "only library props are taken";
    EXPECT_FALSE(enter(broken, centre()));
    EXPECT_FALSE(target->draggedProp());
    // The drops are sent even though enter was refused, and they are still refused.
    EXPECT_FALSE(drop(text, centre()));
    EXPECT_FALSE(drop(broken, centre()));

    // Above the horizon the ray never meets the floor: no prop, no ghost.
    std::unique_ptr<QMimeData> data(libraryPropMimeData(builtIn("uspsa-target-brown")));
    // The camera is switched to walk mode, looking level, so a point 3 px below the top edge is
    // above the horizon.
    CameraState walk = h.camera().state();
    walk.mode = CameraMode::walk;
    walk.pitchDegrees = 0;
    h.camera().setState(walk);
    // The data is valid, so enter is accepted, but with no point on the floor there is no ghost.
    ASSERT_TRUE(enter(*data, QPointF(centre().x(), 3)));
    // The result of this drop is not checked; the assertions below show that it placed nothing.
    drop(*data, QPointF(centre().x(), 3));
    EXPECT_FALSE(target->draggedProp());
    EXPECT_TRUE(document().objects.empty());
    EXPECT_FALSE(h.controller().canUndo());
}

TEST_F(LibraryDropTargetTest, TheLeftColumnShowsTheDrawerOnlyWhileNothingIsSelected)
{
    LibraryDrawer* drawer = screen->libraryDrawer();
    ASSERT_TRUE(drawer);
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
    EXPECT_EQ(drawer->parentWidget(), screen->libraryDrawerPlace());
    ASSERT_TRUE(waitUntil([&] { return drawer->isVisible(); }));
    // libraryRefreshes is the harness's count of catalogue refreshes.
    EXPECT_EQ(h.libraryRefreshes, 1) << "showing the drawer refreshes the catalogue once";
    // The search is filled in here so the test can later show that the replacement drawer starts
    // with an empty search.
    drawer->searchField()->setText(QStringLiteral("popper"));

    // The prop is added through a command, so it becomes an undo step, and is then selected to
    // take the left column away from the drawer.
    h.controller().executeCommand(std::make_shared<AddPropCommand>(test::makeProp("a", 0, -5)));
    const QString id = document().objects.front().id;
    h.controller().selectObjects(SelectionSet{id});
    EXPECT_NE(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
    // While something is selected, the screen reports no drawer.
    EXPECT_FALSE(screen->libraryDrawer());
    // QPointer turns null once the old drawer is destroyed; the test waits because that may happen
    // only after events are processed.
    QPointer<LibraryDrawer> gone(drawer);
    ASSERT_TRUE(waitUntil([&] { return gone.isNull(); }));

    // Back with nothing selected: a new drawer, its search empty, one more
    // refresh.
    h.controller().clearSelection();
    EXPECT_EQ(screen->leftPages()->currentWidget(), screen->libraryDrawerPlace());
    ASSERT_TRUE(screen->libraryDrawer());
    EXPECT_TRUE(screen->libraryDrawer()->searchText().isEmpty());
    // The second refresh is waited for rather than checked at once, since it may not have happened
    // yet.
    ASSERT_TRUE(waitUntil([&] { return h.libraryRefreshes == 2; }));

    // A hidden panel holds no drawer.
    screen->setPanelShown(false);
    // Hiding the panel drops the drawer, and showing it again brings a drawer back.
    EXPECT_FALSE(screen->libraryDrawer());
    screen->setPanelShown(true);
    EXPECT_TRUE(screen->libraryDrawer());
}

} // namespace
} // namespace vellomar
