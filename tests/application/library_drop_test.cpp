/*
 * Checks dropLibraryProp, which maps a drop pixel to a floor point through the view's camera, adds
 * the library prop through the EditorController as one undoable command and returns the added
 * instance. The fixture gives a controller on a clean default stage, an orbit camera for that bay
 * and snapping off. The tests cover the new prop's fields, numbering and hit counts taken from the
 * library prop, that the current selection is kept, grid snapping counted from the bay's left
 * edge, and drops that miss the floor and leave the document untouched.
 */
#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/library_drop.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/picking.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/data/stage_local_repository.h"

#include <QTemporaryDir>

#include <cmath>

namespace vellomar {
namespace {

using namespace test;

// An 800 by 600 view; kCentre is its middle pixel.
const QSizeF kView(800, 600);
const QPointF kCentre(400, 300);

// A drop onto a clean default stage, looked at through the bay's opening
// orbit camera, whose centre pixel sees the middle of the bay.
class LibraryDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dir is declared before controller, so the temporary directory is made first and outlives
        // the repository rooted in it.
        controller = std::make_shared<EditorController>(std::make_shared<StageLocalRepository>(dir.path()),
                                                        std::make_shared<PropLibraryRepository>());
        controller->loadScene(defaultScene());
        const Bay& bay = controller->state().document().bay;
        // The camera is built from the loaded bay, which is what makes kCentre see the orbit
        // target.
        context.camera = CameraState::defaultForBay(bay.depthYards, bay.widthYards);
        // Snapping starts off so drops land on the raw floor point; the snapping test turns it on.
        context.snapEnabled = false;
    }

    const StageScene& document() const { return controller->state().document(); }

    QTemporaryDir dir;
    std::shared_ptr<EditorController> controller;
    DropContext context;
};

TEST_F(LibraryDropTest, ADropAddsTheLibraryPropAtTheFloorPointAsOneUndoStep)
{
    const LibraryProp target = builtIn("uspsa-target-brown");
    const std::optional<PropInstance> added = dropLibraryProp(*controller, target, kCentre, kView, context);
    ASSERT_TRUE(added);
    ASSERT_EQ(document().objects.size(), 1u);
    const PropInstance& placed = document().objects.front();
    EXPECT_EQ(placed, *added);
    // The centre pixel of the orbit camera sees its centre on the floor.
    EXPECT_NEAR(placed.x, context.camera.orbitTargetX * kMetersPerYard, 1e-6);
    EXPECT_NEAR(placed.y, context.camera.orbitTargetY * kMetersPerYard, 1e-6);
    EXPECT_EQ(placed.libraryPropId, target.id);
    EXPECT_EQ(placed.rotationDegrees, 0.0);
    EXPECT_EQ(placed.propNumber, qs("T1"));
    EXPECT_EQ(placed.requiredHits, 2);
    EXPECT_FALSE(placed.locked);
    EXPECT_FALSE(placed.hardCoverPattern);
    EXPECT_FALSE(placed.runId);
    EXPECT_EQ(placed.runIndex, 0);
    EXPECT_TRUE(placed.faces.empty());
    EXPECT_FALSE(placed.id.isEmpty());
    EXPECT_TRUE(controller->state().selectedObjectIds.empty()) << "the new prop is not selected";

    // Undo empties the stage and leaves nothing to undo, so the drop was exactly one step.
    controller->undo();
    EXPECT_TRUE(document().objects.empty());
    EXPECT_FALSE(controller->canUndo());
    controller->redo();
    ASSERT_EQ(document().objects.size(), 1u);
    EXPECT_EQ(document().objects.front().id, added->id) << "redo puts back the same prop";
}

TEST_F(LibraryDropTest, NumbersHitsAndSelectionFollowTheLibraryProp)
{
    // A selected prop stays selected through drops.
    controller->executeCommand(std::make_shared<AddPropCommand>(makeProp("", 0, -5, "uspsa-target-brown", "T2")));
    const QString kept = document().objects.front().id;
    controller->selectObjects(SelectionSet{kept});
    const struct {
        const char* id;
        const char* number;
        std::int64_t hits;
    } drops[] = {
        {"uspsa-target-brown", "T1", 2},
        {"uspsa-target-brown", "T3", 2},
        {"uspsa-target-white", "", 0},
        {"steel-popper-standard", "S1", 1},
    };
    // The white target gets no number and 0 hits; the popper is numbered S1 with 1 hit.
    for (const auto& d : drops) {
        SCOPED_TRACE(d.id);
        const LibraryProp prop = builtIn(d.id);
        const std::optional<PropInstance> added = dropLibraryProp(*controller, prop, kCentre, kView, context);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->propNumber, qs(d.number));
        EXPECT_EQ(added->requiredHits, d.hits);
        // The hit count is copied from the library prop's hitsRequired.
        EXPECT_EQ(added->requiredHits, prop.hitsRequired);
    }
    EXPECT_EQ(controller->state().selectedPropId(), kept);
}

TEST_F(LibraryDropTest, SnappingPutsTheDropOnTheGridCountedFromTheBaysLeftEdge)
{
    const LibraryProp barrel = builtIn("barrel-55gal");
    // The bay's left edge is half its width in metres left of x = 0.
    const double left = -(document().bay.widthYards * kMetersPerYard) / 2.0;
    context.snapEnabled = true;
    const QPointF offGrid(437, 281);
    // The unsnapped floor point, used to check how far snapping moved the drop.
    const std::optional<ScenePoint> raw = raycastToGroundPlane(offGrid, kView, context.camera);
    ASSERT_TRUE(raw);
    for (const GridUnit unit : {GridUnit::feet, GridUnit::yards, GridUnit::meters}) {
        SCOPED_TRACE(int(unit));
        context.gridUnit = unit;
        const double step = gridStepMeters(unit);
        const std::optional<PropInstance> added = dropLibraryProp(*controller, barrel, offGrid, kView, context);
        ASSERT_TRUE(added);
        // x is counted in steps from the left edge and y from 0; both must come out whole.
        const double stepsX = (added->x - left) / step;
        const double stepsY = added->y / step;
        EXPECT_NEAR(stepsX, std::round(stepsX), 1e-9);
        EXPECT_NEAR(stepsY, std::round(stepsY), 1e-9);
        // Snapping goes to the nearest grid point, never more than half a step from the raw point.
        EXPECT_LE(std::abs(added->x - raw->x), step / 2 + 1e-9);
        EXPECT_LE(std::abs(added->y - raw->y), step / 2 + 1e-9);
    }
    context.snapEnabled = false;
    // With snapping off the drop lands exactly on the raw floor point.
    const std::optional<PropInstance> free = dropLibraryProp(*controller, barrel, offGrid, kView, context);
    ASSERT_TRUE(free);
    EXPECT_DOUBLE_EQ(free->x, raw->x);
    EXPECT_DOUBLE_EQ(free->y, raw->y);
}

TEST_F(LibraryDropTest, ADropAboveTheHorizonOrOnAnEmptyViewAddsNothing)
{
    const LibraryProp target = builtIn("uspsa-target-brown");
    // From this camera the pixel near the top of the view looks above the horizon, so its ray
    // never meets the floor.
    context.camera = CameraState{}; // walk at the front line, looking slightly down
    const struct {
        const char* name;
        QPointF point;
        QSizeF size;
    } misses[] = {
        {"sky", QPointF(400, 5), kView},
        {"empty view", kCentre, QSizeF(0, 0)},
    };
    for (const auto& m : misses) {
        SCOPED_TRACE(m.name);
        EXPECT_FALSE(dropLibraryProp(*controller, target, m.point, m.size, context));
    }
    EXPECT_TRUE(document().objects.empty());
    EXPECT_FALSE(controller->canUndo());
    // A miss leaves no undo step and does not mark the document dirty.
    EXPECT_FALSE(controller->state().isDirty);
}

} // namespace
} // namespace vellomar
