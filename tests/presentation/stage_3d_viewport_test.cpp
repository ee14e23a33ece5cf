/*
 * Tests for Stage3DViewport, which draws the editor's stage in 3D. The fixture loads two placed
 * props into the harness controller and sets the camera to the bay's default before it builds the
 * viewport over the harness container. Each test then drives the controller, the container's grid,
 * snap and library providers, the view's fields or raw Qt events. It checks what reaches the
 * ViewportScene: prop, grid, bay and ghost nodes, their meshes and transforms, the cursor and the
 * calls made to an input handler.
 */
#include <gtest/gtest.h>

#include "support/task_helpers.h"
#include "application/editor_test_support.h"
#include "viewport_test_support.h"
#include "viewport_widget_support.h"

#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/stage_3d_viewport.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace vellomar {
namespace {

using test::FakeViewportAssets;
using test::placed;
using test::ViewportHarness;


// Records the type of every event the view offers and reports each one as used, except an F5 key
// press, so tests can see both routing and pass-through.
class RecordingInput : public ViewportInputHandler {
public:
    bool handleViewportEvent(Stage3DViewport&, QEvent& event) override
    {
        types.push_back(event.type());
        // Only a KeyPress of F5 returns false; the ShortcutOverride sent ahead of that same key is
        // not a KeyPress and still counts as used.
        return event.type() != QEvent::KeyPress || static_cast<QKeyEvent&>(event).key() != Qt::Key_F5;
    }
    std::vector<QEvent::Type> types;
};

class Stage3DViewportTest : public ::testing::Test {
protected:
    // The scene and camera are set before the viewport exists, so the first test sees the props
    // placed at construction rather than by a later update.
    Stage3DViewportTest()
    {
        StageScene scene = defaultScene();
        // The barrel's last argument, 30, is its turn; the duplicate test expects the ghost to
        // carry that same turn.
        scene.objects = {placed("t1", "uspsa-target-brown", 0.0, -5.0), placed("b1", "barrel-55gal", 2.0, -8.0, 30.0)};
        harness.controller().loadScene(scene);
        // Arguments go depth then width, as in the default-camera test of the editor screen, which
        // pairs a 30 by 60 yard bay with defaultForBay(60, 30).
        harness.camera().setState(CameraState::defaultForBay(40, 25));
        Stage3DViewportFields fields;
        fields.bay = scene.bay;
        view = std::make_unique<Stage3DViewport>(harness.container, fields);
        // A non-zero size gives the raycast and rendering tests an area to work in; the render
        // test shrinks it to zero on purpose.
        view->resize(640, 400);
    }

    ViewportScene& scene() { return view->viewportScene(); }

    // Declared before harness because harness is built from it, and members are initialised in
    // declaration order.
    std::shared_ptr<FakeViewportAssets> assets = std::make_shared<FakeViewportAssets>();
    ViewportHarness harness{assets};
    // Declared last so it is destroyed first, while the harness and container it was built over
    // still exist.
    std::unique_ptr<Stage3DViewport> view;
};

TEST_F(Stage3DViewportTest, IsReadyWithEveryPropPlacedAtConstruction)
{
    EXPECT_TRUE(view->isReady());
    ASSERT_TRUE(scene().propNode(QStringLiteral("t1")));
    ASSERT_TRUE(scene().propNode(QStringLiteral("b1")));
    EXPECT_TRUE(scene().gridNode()->mesh());
    EXPECT_TRUE(scene().gridNode()->isVisible());
}

TEST_F(Stage3DViewportTest, FollowsTheDocumentTheBayAndTheGridSettings)
{
    harness.controller().movePropLive(QStringLiteral("b1"), 5.0, -9.0);
    // A live move reaches the prop node's transform at once, without a new scene load.
    EXPECT_FLOAT_EQ(test::originOf(scene().propNode(QStringLiteral("b1"))->localTransform()).x, 5.0f);

    const auto bayMesh = scene().bayNode()->mesh();
    const auto gridMesh = scene().gridNode()->mesh();
    // Triangle count of the grid in feet, kept to show that a coarser unit yields fewer triangles.
    const std::size_t feetTriangles = gridMesh->primitives[0].geometry->triangleCount();
    harness.container.get(gridUnitProvider).setState(GridUnit::yards);
    EXPECT_LT(scene().gridNode()->mesh()->primitives[0].geometry->triangleCount(), feetTriangles);
    harness.container.get(showGridProvider).setState(false);
    EXPECT_FALSE(scene().gridNode()->isVisible());
    EXPECT_TRUE(scene().bayNode()->isVisible()) << "hiding the grid leaves the floor and berms";
    // The same mesh pointer shows that grid changes never rebuilt the bay mesh.
    EXPECT_EQ(scene().bayNode()->mesh(), bayMesh);

    // A new bay in the document remakes the floor; the view's bay field
    // relays the grid.
    StageScene changed = harness.controller().state().document();
    changed.bay.bermHeightFeet = 0.0;
    harness.controller().loadScene(changed);
    EXPECT_NE(scene().bayNode()->mesh(), bayMesh);
    // With no berms only the floor is left: one quad, two triangles.
    EXPECT_EQ(scene().bayNode()->mesh()->primitives[0].geometry->triangleCount(), 2u);
    Stage3DViewportFields fields = view->fields();
    fields.bay.widthYards = 10.0;
    const auto before = scene().gridNode()->mesh();
    view->setFields(fields);
    EXPECT_NE(scene().gridNode()->mesh(), before);
}

TEST_F(Stage3DViewportTest, PendingDuplicateGhostFollowsTheHoverTurnedLikeTheSource)
{
    // Snapping is off so the ghost sits exactly on the floor point hit by the ray; a snapped
    // position would not match the expected transform.
    harness.container.get(snapEnabledProvider).setState(false);
    PropInstance copy = harness.controller().state().document().objects[1];
    copy.id = QStringLiteral("copy");
    Stage3DViewportFields fields = view->fields();
    fields.pendingDuplicate = copy;
    view->setFields(fields);
    EXPECT_EQ(view->cursor().shape(), Qt::DragCopyCursor);

    const QPointF pointer(300, 250);
    QMouseEvent hover(QEvent::MouseMove, pointer, pointer, view->mapToGlobal(pointer), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &hover);
    ASSERT_TRUE(scene().hasGhostModel(copy.libraryPropId));
    const auto ghost = scene().ghostNode(copy.libraryPropId);
    EXPECT_TRUE(ghost->isVisible());
    // The expected spot comes from the same ray cast the view uses, with the same pointer, view
    // size and camera.
    const ScenePoint floor = *raycastToGroundPlane(pointer, view->viewSize(), harness.camera().state());
    EXPECT_EQ(ghost->localTransform(), propPlacementTransform(floor.x, floor.y, 30.0));

    fields.pendingDuplicate.reset();
    view->setFields(fields);
    EXPECT_FALSE(ghost->isVisible());
    EXPECT_NE(view->cursor().shape(), Qt::DragCopyCursor);
}

TEST_F(Stage3DViewportTest, InputGoesToOneHandlerAndUnusedKeysGoOn)
{
    RecordingInput input;
    view->setInputHandler(&input);
    const QPointF p(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, p, p, view->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &press);
    QWheelEvent wheel(p, view->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &wheel);
    QKeyEvent used(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &used);
    EXPECT_TRUE(used.isAccepted());
    QKeyEvent unused(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &unused);
    // The handler refused F5, so the event stays unaccepted and Qt can pass it on to the parent.
    EXPECT_FALSE(unused.isAccepted());
    // A key press sent by hand is offered as a shortcut override first.
    const std::vector<QEvent::Type> expected{QEvent::MouseButtonPress, QEvent::Wheel, QEvent::ShortcutOverride,
        QEvent::KeyPress, QEvent::ShortcutOverride, QEvent::KeyPress};
    EXPECT_EQ(input.types, expected);
    // The handler is a local that dies with this test, while the view lives on in the fixture
    // until teardown.
    view->setInputHandler(nullptr);
}

TEST_F(Stage3DViewportTest, RenderToImageRefusesAnEmptyViewOrABadRatio)
{
    EXPECT_THROW(view->renderToImage(0.0), std::invalid_argument);
    EXPECT_THROW(view->renderToImage(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    view->resize(0, 0);
    // A valid ratio still fails once the view has no area.
    EXPECT_THROW(view->renderToImage(1.0), std::invalid_argument);
}

TEST_F(Stage3DViewportTest, LoadsThatEndAfterTheViewIsGoneChangeNothing)
{
    LibraryProp crate;
    crate.id = QStringLiteral("crate");
    crate.category = PropCategory::target;
    crate.glbAssetPath = QStringLiteral("https://models.example/crate-target.glb");
    harness.container.get(propLibraryRepositoryProvider).mergeApiProps({crate});
    // While the path is in heldModels the fake keeps this model's load unfinished.
    assets->heldModels.insert(crate.glbAssetPath);
    StageScene scene = harness.controller().state().document();
    scene.objects.push_back(placed("c1", "crate", 1.0, -3.0));
    harness.controller().loadScene(scene);
    // The view goes away with the load still pending; clearing heldModels then lets it finish, and
    // spinning lets any late completion run.
    view.reset();
    assets->heldModels.clear();
    test::spin(30);
    EXPECT_FALSE(harness.container.get(faceMountRegistryProvider).mountFor(QStringLiteral("crate")));
}

} // namespace
} // namespace vellomar
