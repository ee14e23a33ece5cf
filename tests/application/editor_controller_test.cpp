/*
 * Tests EditorController against a real StageLocalRepository in a temporary directory and a
 * PropLibraryRepository seeded with simple box-shaped props. The fixture counts every published
 * state through listen. GatedStageRepository holds each save or load until the test opens it, so
 * edits can land while a write is pending and writes can finish out of order. Tests cover commands
 * with undo and redo, live gestures, save and load races, selection, live moves and the pending
 * duplicate, bulk operations and arrays. Bulk operations and arrays return how many props they
 * changed and record at most one undo step.
 */
#include <gtest/gtest.h>

#include "editor_test_support.h"

#include "core/state/signal_wait.h"
#include "features/editor/application/editor_controller.h"
#include "features/editor/application/face_commands.h"
#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/scene_update.h"
#include "features/library/data/prop_library_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vellomar {
namespace {

using namespace test;

// Library props of simple sizes for the measuring tests.
LibraryProp boxProp(const char* id, double width, double depth, const char* prefix = "B",
    PropCategory category = PropCategory::stageProp, bool scored = false)
{
    // Height is always 1 m; the prefix drives numbering, so an empty one gives copies with no prop
    // number.
    LibraryProp p;
    p.id = qs(id);
    p.name = qs(id);
    p.category = category;
    p.widthMeters = width;
    p.depthMeters = depth;
    p.heightMeters = 1.0;
    p.propNumberPrefix = qs(prefix);
    p.scored = scored;
    return p;
}

// A repository whose saves and loads wait until the test lets them go, so
// that edits can happen while a save is being written.
class GatedStageRepository : public StageLocalRepository {
public:
    using StageLocalRepository::StageLocalRepository;

    // Read when each save or load starts; clearing it lets later calls through but leaves those
    // already waiting held.
    bool gated = false;

    QCoro::Task<QString> saveStage(StageScene scene) override
    {
        if (gated) {
            // Each gated call waits on its own single-shot timer, kept in m_gates, until open
            // fires it.
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            m_gates.push_back(gate);
            co_await signalOrDestroyed(gate.get(), &QTimer::timeout);
        }
        co_return co_await StageLocalRepository::saveStage(std::move(scene));
    }

    QCoro::Task<std::optional<StageScene>> loadStage(QString id) override
    {
        if (gated) {
            auto gate = std::make_shared<QTimer>();
            gate->setSingleShot(true);
            m_gates.push_back(gate);
            co_await signalOrDestroyed(gate.get(), &QTimer::timeout);
        }
        co_return co_await StageLocalRepository::loadStage(std::move(id));
    }

    // Gates are never removed, so this counts every gated call so far and the indices given to
    // open stay fixed.
    std::size_t waiting() const { return m_gates.size(); }

    // Lets the `index`-th waiting operation (in the order they started) go.
    void open(std::size_t index) { m_gates.at(index)->start(0); }

private:
    std::deque<std::shared_ptr<QTimer>> m_gates;
};

class EditorControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion in SetUp stops the test before any controller is built on a missing
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        m_stages = std::make_shared<GatedStageRepository>(m_dir.path());
        m_library = std::make_shared<PropLibraryRepository>();
        // "target" is scored and "noshoot" is not, both in the target category; the
        // selection-by-category test relies on this.
        m_library->mergeApiProps({
            boxProp("box", 1.0, 1.0),
            boxProp("wide", 2.0, 0.5),
            boxProp("plain", 1.0, 1.0, ""),
            boxProp("target", 0.5, 0.1, "T", PropCategory::target, true),
            boxProp("noshoot", 0.5, 0.1, "", PropCategory::target, false),
        });
        m_controller = std::make_unique<EditorController>(m_stages, m_library);
        // m_context ties the listener's lifetime; every state the controller publishes adds one to
        // m_published.
        m_controller->listen(&m_context, [this](const EditorState&) { ++m_published; });
    }

    EditorController& c() { return *m_controller; }
    const EditorState& state() { return m_controller->state(); }
    const std::vector<PropInstance>& objects() { return m_controller->state().document().objects; }
    // Searches the current document by id and throws when absent, so a test fails at once instead
    // of reading a stale reference.
    const PropInstance& object(const char* id)
    {
        for (const PropInstance& p : objects()) {
            if (p.id == qs(id))
                return p;
        }
        throw std::logic_error(std::string("no prop ") + id);
    }

    void load(std::vector<PropInstance> props) { c().loadScene(sceneWith(std::move(props))); }

    // The path where the repository is expected to write a stage, checked after saves.
    QString stageFile(const QString& id) const { return m_dir.path() + "/vellomar/stages/" + id + ".json"; }
    QStringList stageFiles() const
    {
        return QDir(m_dir.path() + "/vellomar/stages").entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<GatedStageRepository> m_stages;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::unique_ptr<EditorController> m_controller;
    QObject m_context;
    int m_published = 0;
};

// Moves the prop to (x, 0) from a recorded start of (0, 0), so undoing it puts x back to 0.
EditorCommandPtr move(const char* id, double x) { return std::make_shared<MoveObjectCommand>(qs(id), 0, 0, x, 0); }

// A command whose operations throw.
class FailingCommand final : public EditorCommand {
public:
    explicit FailingCommand(bool failUndo) : m_failUndo(failUndo) {}
    // With failUndo false, execute throws before touching the scene; with it true, execute renames
    // the scene and undo throws.
    void executeOn(SceneEdit& edit) const override
    {
        if (!m_failUndo)
            throw std::runtime_error("execute failed");
        edit.mutableScene().name = qs("executed");
    }
    void undoOn(SceneEdit&) const override { throw std::runtime_error("undo failed"); }

private:
    bool m_failUndo;
};

// --- Commands, undo and redo ------------------------------------------------

TEST_F(EditorControllerTest, StartsWithAFreshDefaultDocument)
{
    EXPECT_EQ(state().document(), defaultScene());
    EXPECT_FALSE(state().isDirty);
    EXPECT_FALSE(c().canUndo());
    EXPECT_FALSE(c().canRedo());
}

TEST_F(EditorControllerTest, LoadSceneEmptiesHistorySelectionAndDirtyFlag)
{
    // Builds both history lists, a selection and a pending duplicate, so the load below must clear
    // all of them.
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    c().executeCommand(move("a", 2));
    c().undo();
    c().selectObjects({qs("a")});
    c().startDuplicate();
    ASSERT_TRUE(c().canUndo() && c().canRedo() && state().pendingDuplicate);

    c().loadScene(sceneWith({makeProp("b")}));
    EXPECT_FALSE(c().canUndo());
    EXPECT_FALSE(c().canRedo());
    EXPECT_TRUE(state().selectedObjectIds.empty());
    EXPECT_FALSE(state().isDirty);
    EXPECT_FALSE(state().pendingDuplicate);
    EXPECT_EQ(idsOf(objects()), ids({"b"}));
}

TEST_F(EditorControllerTest, ExecuteUndoRedoAndANewCommandEmptiesRedo)
{
    load({makeProp("a")});
    const EditorCommandPtr a = move("a", 1);
    // Both later moves record 1 as their start, so undoing either sets x back to 1.
    const EditorCommandPtr b = std::make_shared<MoveObjectCommand>(qs("a"), 1, 0, 2, 0);
    const EditorCommandPtr cmd = std::make_shared<MoveObjectCommand>(qs("a"), 1, 0, 3, 0);
    // "gone" is in no document; it stays selected, which shows commands leave the selection as it
    // was.
    c().selectObjects({qs("a"), qs("gone")});
    c().executeCommand(a);
    c().executeCommand(b);
    EXPECT_EQ(object("a").x, 2);
    c().undo();
    EXPECT_EQ(object("a").x, 1);
    c().executeCommand(cmd);
    EXPECT_EQ(c().commandStack().undoList(), (std::vector<EditorCommandPtr>{a, cmd}));
    EXPECT_FALSE(c().canRedo());
    EXPECT_TRUE(state().isDirty);
    // Commands never change the selection.
    EXPECT_EQ(state().selectedObjectIds, (SelectionSet{qs("a"), qs("gone")}));

    c().undo();
    c().redo();
    EXPECT_EQ(object("a").x, 3);
}

// Undo, redo and loading cancel the live gesture before they act (its
// owner puts back its live change); a gesture its owner ended is left alone.
TEST_F(EditorControllerTest, UndoRedoAndLoadingCancelTheLiveGestureFirst)
{
    struct Row {
        const char* what;
        bool undoFirst;
        std::function<void()> act;
        // Undo takes x from 1 to 0, redo from 0 to 1, and the load replaces "a" with one at 5.
        double expectedX; // after the act; the gesture moved "a" to 9 live
    };
    const Row rows[] = {
        {"undo", false, [this] { c().undo(); }, 0},
        {"redo", true, [this] { c().redo(); }, 1},
        {"load", false, [this] { load({makeProp("a", 5)}); }, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        load({makeProp("a")});
        c().executeCommand(move("a", 1));
        if (row.undoFirst)
            c().undo();
        const double before = object("a").x;
        std::vector<double> cancelledAt;
        // The cancel callback notes x at cancellation and moves "a" back live, so the act then
        // works on the document as it was before the gesture.
        c().beginGesture([&] {
            cancelledAt.push_back(object("a").x);
            c().movePropLive(qs("a"), before, 0);
        });
        c().movePropLive(qs("a"), 9, 0);
        ASSERT_TRUE(c().isGestureLive());
        row.act();
        EXPECT_EQ(cancelledAt, std::vector<double>{9}) << "cancelled once, before acting";
        EXPECT_FALSE(c().isGestureLive());
        EXPECT_EQ(object("a").x, row.expectedX);
        // The gesture is over, so this undo must not call the cancel callback again.
        c().undo();
        EXPECT_EQ(cancelledAt.size(), 1u);
    }

    // A gesture that ended, or that a newer one replaced, is not cancelled.
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    int first = 0, second = 0;
    // beginGesture returns a token; ending with it clears the gesture, so the undo below finds
    // nothing to cancel.
    const auto token = c().beginGesture([&] { ++first; });
    c().endGesture(token);
    c().undo();
    EXPECT_EQ(first, 0);
    const auto older = c().beginGesture([&] { ++first; });
    // Starting a gesture while one is live cancels the live one, so first becomes 1.
    c().beginGesture([&] { ++second; });
    EXPECT_EQ(first, 1) << "a newer gesture cancels the live one";
    // A token for a gesture already replaced ends nothing: the newer gesture stays live until redo
    // cancels it.
    c().endGesture(older);
    EXPECT_TRUE(c().isGestureLive());
    c().redo();
    EXPECT_EQ(second, 1);
}

// A command, a bulk operation or the copy D takes meets a live gesture: the
// gesture is settled first, not cancelled, on the document as it is shown,
// and the step it records comes before the command's. A command that fails
// leaves the gesture live; a gesture without a settle of its own is
// cancelled instead.
TEST_F(EditorControllerTest, ACommandOrADuplicateSettlesTheLiveGestureFirst)
{
    struct Row {
        const char* what;
        std::function<void()> act;
    };
    const Row rows[] = {
        {"command", [this] { c().executeCommand(std::make_shared<RotateObjectCommand>(qs("a"), 0, 5)); }},
        {"bulk operation", [this] { c().rotateSelectedBy(5); }},
        {"duplicate", [this] { c().startDuplicate(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        load({makeProp("a", 0, 0, "box")});
        c().selectObjects(SelectionSet{qs("a")});
        int cancelled = 0;
        std::vector<double> settledAt;
        // The second callback settles: it records a move to 9, so that step lands before whatever
        // the act records.
        c().beginGesture([&] { ++cancelled; },
            [&] {
                settledAt.push_back(object("a").x);
                c().executeCommand(std::make_shared<MoveObjectCommand>(qs("a"), 0, 0, 9, 0));
            });
        c().movePropLive(qs("a"), 9, 0);
        row.act();
        EXPECT_EQ(cancelled, 0);
        EXPECT_EQ(settledAt, std::vector<double>{9}) << "settled once, before acting";
        EXPECT_FALSE(c().isGestureLive());
        EXPECT_EQ(object("a").x, 9);
        // Undoing every step brings x and rotation back to 0, which shows the settle recorded a
        // step of its own and nothing cancelled.
        while (c().canUndo())
            c().undo();
        EXPECT_EQ(object("a").x, 0);
        EXPECT_EQ(object("a").rotationDegrees, 0);
        EXPECT_EQ(cancelled, 0);
    }

    load({makeProp("a")});
    int settled = 0;
    c().beginGesture([] {}, [&] { ++settled; });
    // The command throws before the settle runs, so the gesture stays live.
    EXPECT_THROW(c().executeCommand(std::make_shared<FailingCommand>(false)), std::runtime_error);
    EXPECT_EQ(settled, 0);
    EXPECT_TRUE(c().isGestureLive());

    int cancels = 0;
    // Beginning this gesture cancels the previous one, whose cancel does nothing. With no settle
    // of its own, the next command cancels it: cancels becomes 1 and settled stays 0.
    c().beginGesture([&] { ++cancels; });
    c().executeCommand(move("a", 1));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(settled, 0);
    EXPECT_FALSE(c().isGestureLive());
}

TEST_F(EditorControllerTest, UndoWithNothingToUndoPublishesNothing)
{
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    c().undo();
    EXPECT_TRUE(state().isDirty); // undo marks dirty too
    const int before = m_published;
    // The first undo and the second redo find empty lists and publish nothing; only the first redo
    // publishes.
    c().undo();
    c().redo();
    c().redo();
    EXPECT_EQ(m_published, before + 1); // only the first redo
    EXPECT_TRUE(state().isDirty);
}

TEST_F(EditorControllerTest, FailingExecuteChangesNothingAndFailingUndoStillMovesTheCommand)
{
    load({makeProp("a")});
    const SharedScene before = state().scene;
    EXPECT_THROW(c().executeCommand(std::make_shared<FailingCommand>(false)), std::runtime_error);
    // The scene is compared as the same shared value, so a failed execute leaves no copy behind.
    EXPECT_EQ(state().scene, before);
    EXPECT_FALSE(state().isDirty);
    EXPECT_FALSE(c().canUndo());
    EXPECT_THROW(c().executeCommand(nullptr), std::invalid_argument);

    // Execute renames the scene and succeeds; the throwing undo then leaves the scene renamed yet
    // moves the command to the redo list.
    c().executeCommand(std::make_shared<FailingCommand>(true));
    const SharedScene executed = state().scene;
    EXPECT_THROW(c().undo(), std::runtime_error);
    EXPECT_EQ(state().scene, executed);
    EXPECT_FALSE(c().canUndo());
    EXPECT_TRUE(c().canRedo());
}

// --- Saving and loading -------------------------------------------------------

TEST_F(EditorControllerTest, PersistGivesANewStageItsIdAndMarkSavedCleansIt)
{
    c().executeCommand(std::make_shared<AddPropCommand>(makeProp("x")));
    ASSERT_TRUE(state().isDirty);
    const QString id = runTask(c().persist());
    // A new document gets a random, version 4 UUID; persist alone leaves the dirty flag, and only
    // markSaved clears it.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(state().document().id, id); // given before the write
    EXPECT_TRUE(state().isDirty);
    c().markSaved(id);
    EXPECT_FALSE(state().isDirty);
    EXPECT_TRUE(QFile::exists(stageFile(id)));

    // Undoing back to the saved content still leaves the document dirty.
    c().undo();
    EXPECT_TRUE(state().isDirty);

    // The stored document loads back with a clean state and no history.
    c().loadScene(defaultScene());
    // Loading by id reads the file written above and starts with an empty history.
    EXPECT_TRUE(runTask(c().loadById(id)));
    EXPECT_EQ(state().document().id, id);
    EXPECT_EQ(objects().size(), 1u);
    EXPECT_FALSE(c().canUndo());
}

TEST_F(EditorControllerTest, EditsMadeWhileSavingStayUnsaved)
{
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    m_stages->gated = true;
    QCoro::Task<QString> save = c().persist();
    ASSERT_EQ(m_stages->waiting(), 1u);
    // The write is held with the document at x = 1, so this change to 2 is not in it.
    c().executeCommand(move("a", 2)); // while the file is written
    m_stages->open(0);
    const QString id = runTask(std::move(save));
    c().markSaved(id);
    EXPECT_EQ(state().document().id, id);
    EXPECT_TRUE(state().isDirty); // the move to 2 is not on disk

    m_stages->gated = false;
    const QString again = runTask(c().persist());
    // The document kept the id from the first save, so the second one writes to the same file.
    EXPECT_EQ(again, id);
    c().markSaved(again);
    EXPECT_FALSE(state().isDirty);
}

TEST_F(EditorControllerTest, OverlappingSavesOfANewStageWriteOneFile)
{
    c().executeCommand(std::make_shared<AddPropCommand>(makeProp("x")));
    m_stages->gated = true;
    QCoro::Task<QString> first = c().persist();
    c().executeCommand(std::make_shared<AddPropCommand>(makeProp("y")));
    // The second save starts while the first is held, yet both return the same id and only one
    // file exists.
    QCoro::Task<QString> second = c().persist();
    m_stages->open(0);
    m_stages->open(1);
    const QString a = runTask(std::move(first));
    const QString b = runTask(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_EQ(stageFiles().size(), 1);
    c().markSaved(b);
    EXPECT_FALSE(state().isDirty);
}

TEST_F(EditorControllerTest, ASaveThatLandsAfterANewerOneMakesTheDocumentDirtyAgain)
{
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    m_stages->gated = true;
    QCoro::Task<QString> older = c().persist();
    c().executeCommand(move("a", 2));
    QCoro::Task<QString> newer = c().persist();
    // The newer save is let go first; the older one lands after it and overwrites the file with x
    // = 1.
    m_stages->open(1);
    c().markSaved(runTask(std::move(newer)));
    EXPECT_FALSE(state().isDirty);
    m_stages->open(0);
    c().markSaved(runTask(std::move(older)));
    // The file now holds x = 1 again: the document must be written again.
    EXPECT_TRUE(state().isDirty);
}

TEST_F(EditorControllerTest, ASaveOfAReplacedDocumentDoesNotTouchTheNewOne)
{
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    m_stages->gated = true;
    QCoro::Task<QString> save = c().persist();
    const StageScene other = sceneWith({makeProp("b")});
    c().loadScene(other);
    c().executeCommand(move("b", 5));
    m_stages->open(0);
    c().markSaved(runTask(std::move(save)));
    // markSaved for the replaced document neither gives the new one that id nor marks it clean.
    EXPECT_FALSE(state().document().id); // not linked to the other stage's file
    EXPECT_TRUE(state().isDirty);
}

TEST_F(EditorControllerTest, PersistFailureReachesTheCallerAndKeepsTheStateDirty)
{
    StageScene bad = sceneWith({makeProp("a")});
    // The repository refuses this id, so persist throws and the state stays dirty.
    bad.id = qs("not-a-uuid"); // refused by the repository
    c().loadScene(bad);
    c().executeCommand(move("a", 1));
    EXPECT_ANY_THROW(runTask(c().persist()));
    EXPECT_TRUE(state().isDirty);
}

TEST_F(EditorControllerTest, LoadByIdOfAMissingStageKeepsTheDocumentAndItsHistory)
{
    load({makeProp("a")});
    c().executeCommand(move("a", 1));
    c().selectObjects({qs("a")});
    const SharedScene before = state().scene;
    // A fresh UUID that no stage has, so the load finds nothing and returns false.
    EXPECT_FALSE(runTask(c().loadById(QUuid::createUuid().toString(QUuid::WithoutBraces))));
    // The same shared scene, its history and its selection all survive the failed load.
    EXPECT_EQ(state().scene, before);
    EXPECT_TRUE(c().canUndo());
    EXPECT_EQ(state().selectedPropId(), qs("a"));
}

TEST_F(EditorControllerTest, ALoadThatCompletesAfterANewerLoadIsDropped)
{
    const QString id = runTask(m_stages->saveStage(sceneWith({makeProp("stored")})));
    m_stages->gated = true;
    // The load is held while the test loads another scene; on release it returns false and keeps
    // the newer document.
    QCoro::Task<bool> late = c().loadById(id);
    c().loadScene(sceneWith({makeProp("fresh")}));
    m_stages->open(0);
    EXPECT_FALSE(runTask(std::move(late)));
    EXPECT_EQ(idsOf(objects()), ids({"fresh"}));
}

// --- Selection ------------------------------------------------------------------

TEST_F(EditorControllerTest, SelectionOperationsKeepInsertionOrder)
{
    PropInstance locked = makeProp("c");
    locked.locked = true;
    load({makeProp("a"), makeProp("b"), locked});
    // The selection keeps insertion order; selectedPropId is its first id, so toggling "b" off
    // makes "a" first.
    c().selectObjects({qs("b"), qs("a")});
    EXPECT_EQ(state().selectedPropId(), qs("b"));
    c().toggleSelection(qs("b"));
    EXPECT_EQ(state().selectedPropId(), qs("a"));
    c().toggleSelection(qs("b"));
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"a", "b"}));
    // addToSelection skips ids already present and appends the rest in the given order, including
    // "zz", which matches no prop.
    c().addToSelection(ids({"c", "a", "zz"}));
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"a", "b", "c", "zz"}));
    // selectedProps lists only selected ids found in the document, so "zz" is left out.
    EXPECT_EQ(idsOf(c().selectedProps()), ids({"a", "b", "c"}));
    c().clearSelection();
    EXPECT_TRUE(state().selectedObjectIds.empty());
    c().selectAll();
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"a", "b", "c"}));
    // selectWhere replaces the selection with the matching props; no selection change marks the
    // document dirty.
    c().selectWhere([](const PropInstance& p) { return p.locked; });
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"c"}));
    EXPECT_FALSE(state().isDirty);
}

TEST_F(EditorControllerTest, ADeletedPropStaysFirstSelectedButLeavesSelectedProps)
{
    load({makeProp("a"), makeProp("b")});
    c().selectObjects({qs("a"), qs("b")});
    // The deleted id stays first in the selection while selectedProps leaves it out.
    c().executeCommand(std::make_shared<DeleteObjectCommand>(object("a")));
    EXPECT_EQ(state().selectedPropId(), qs("a"));
    EXPECT_EQ(idsOf(c().selectedProps()), ids({"b"}));
}

TEST_F(EditorControllerTest, SelectByCategoryMatchesKnownLibraryPropsAndScoredFlag)
{
    // Categories come from the library: "unknown-prop" matches none, and the optional flag filters
    // on scored.
    load({makeProp("t1", 0, 0, "target"), makeProp("ns", 0, 0, "noshoot"), makeProp("box", 0, 0, "box"),
        makeProp("ghost", 0, 0, "unknown-prop"), makeProp("t2", 0, 0, "target")});
    c().selectByCategory(PropCategory::target);
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"t1", "ns", "t2"}));
    c().selectByCategory(PropCategory::target, true);
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"t1", "t2"}));
    c().selectByCategory(PropCategory::target, false);
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"ns"}));
    c().selectByCategory(PropCategory::stageProp);
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"box"})); // the unknown prop is not a stage prop
}

// --- Live drags and the pending duplicate -----------------------------------------

TEST_F(EditorControllerTest, LiveMovesRecordNothingAndLeaveTheDirtyFlag)
{
    load({makeProp("a"), makeProp("b")});
    c().selectObjects({qs("a")});
    // Live changes write to the document at once: rotation keeps 725 unwrapped, and nothing is
    // recorded or marked dirty.
    c().movePropLive(qs("a"), 3.5, -4.0);
    c().rotatePropLive(qs("a"), 725.0);
    EXPECT_EQ(object("a").x, 3.5);
    EXPECT_EQ(object("a").y, -4.0);
    EXPECT_EQ(object("a").rotationDegrees, 725.0);
    EXPECT_FALSE(state().isDirty);
    EXPECT_FALSE(c().canUndo());
    EXPECT_EQ(state().selectedPropId(), qs("a"));

    const int before = m_published;
    const StageScene content = state().document();
    // A live move of a missing prop still publishes one state, but the document content is
    // unchanged.
    c().movePropLive(qs("missing"), 1, 1);
    EXPECT_EQ(m_published, before + 1);
    EXPECT_EQ(state().document(), content);
}

// A group's live move is one state, and its listeners learn that only
// places changed; every other state, also one published while they listen,
// says otherwise.
TEST_F(EditorControllerTest, ALiveGroupMoveIsOneStateMarkedAsAChangeOfPlaceOnly)
{
    load({makeProp("a", 1, 1), makeProp("b", 2, 2), makeProp("c", 3, 3)});
    const StageScene start = state().document();
    std::vector<bool> marked;
    QObject listener;
    c().listen(&listener, [&](const EditorState&) { marked.push_back(c().isPlacementChange()); });

    // The missing id is skipped, and the two real moves come out as one published state marked
    // true.
    c().movePropsLive({{qs("a"), 5, -1}, {qs("c"), 7, -3}, {qs("missing"), 9, 9}});
    EXPECT_EQ(marked, std::vector<bool>{true});
    EXPECT_EQ(state().document(), updateProp(updateProp(start, qs("a"), [](PropInstance p) {
        p.x = 5;
        p.y = -1;
        return p;
    }), qs("c"), [](PropInstance p) {
        p.x = 7;
        p.y = -3;
        return p;
    }));
    EXPECT_FALSE(c().isPlacementChange()) << "once the state is out";
    c().rotatePropLive(qs("b"), 45);
    c().selectObjects({qs("a")});
    c().executeCommand(move("b", 4));
    // The four states are the group move, the live rotation, the selection and the command; only
    // the two live ones are marked.
    EXPECT_EQ(marked, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(c().commandStack().undoCount(), 1u) << "the live moves recorded nothing";

    // A listener that publishes while it hears of a live move: its state is
    // not a change of place, and listeners after it hear the move unmarked.
    marked.clear();
    QObject nested;
    bool once = true;
    c().listen(&nested, [&](const EditorState&) {
        // On its first call only, this listener clears the selection, which publishes again while
        // the move is being heard.
        if (std::exchange(once, false))
            c().clearSelection();
    });
    c().movePropLive(qs("a"), 0, 0);
    // The earlier listener hears the move marked true, then the cleared selection, which is not
    // marked.
    EXPECT_EQ(marked, (std::vector<bool>{true, false}));
}

TEST_F(EditorControllerTest, StartDuplicatePreparesACopyOutsideAnyRunNumberedWhenPlaced)
{
    PropInstance source = makeProp("t", 2.0, -3.0, "target", "T1");
    source.rotationDegrees = 45;
    source.hardCoverPattern = qs("tuxedo");
    source.requiredHits = 3;
    source.runId = qs("run-1");
    source.runIndex = 4;
    source.faces = {makeFace("f1")};
    load({source, makeProp("t2", 0, 0, "target", "T2")});
    c().selectObjects({qs("t")});
    // The copy is prepared but kept out of the document: two objects, no dirty flag, no step.
    c().startDuplicate();
    ASSERT_TRUE(state().pendingDuplicate);
    const PropInstance& copy = *state().pendingDuplicate;
    // A new random id; number, lock and run are reset, while every other field, the faces
    // included, equals the source's.
    EXPECT_EQ(QUuid::fromString(copy.id).version(), QUuid::Random);
    EXPECT_EQ(copy.propNumber, QString()) << "numbered when placed";
    EXPECT_FALSE(copy.locked);
    EXPECT_FALSE(copy.runId);
    EXPECT_EQ(copy.runIndex, 0);
    PropInstance expected = source;
    expected.id = copy.id;
    expected.propNumber = QString();
    expected.runId.reset();
    expected.runIndex = 0;
    EXPECT_EQ(copy, expected); // faces keep their ids
    EXPECT_EQ(objects().size(), 2u);
    EXPECT_FALSE(state().isDirty);

    // Placed, it takes the next free number of the document as it is then.
    expected.x = 4.0;
    expected.y = -6.0;
    expected.propNumber = qs("T3");
    // placedDuplicate places a copy at the given point and numbers it from the document as it is
    // then: T1 and T2 are taken, so T3.
    EXPECT_EQ(c().placedDuplicate(4.0, -6.0), expected);
    c().executeCommand(std::make_shared<AddPropCommand>(makeProp("t3", 0, 0, "target", "T3")));
    // Adding T3 makes the next placement T4, so the pending copy itself was not numbered or
    // consumed by placing.
    EXPECT_EQ(c().placedDuplicate(4.0, -6.0)->propNumber, qs("T4"));

    c().clearPendingDuplicate();
    EXPECT_FALSE(state().pendingDuplicate);
    EXPECT_FALSE(c().placedDuplicate(0, 0));
    const int before = m_published;
    // Clearing when nothing is pending publishes nothing.
    c().clearPendingDuplicate();
    EXPECT_EQ(m_published, before);
}

TEST_F(EditorControllerTest, StartDuplicateSkipsLockedAndUnknownProps)
{
    PropInstance locked = makeProp("locked", 0, 0, "target");
    locked.locked = true;
    load({locked, makeProp("ghost", 0, 0, "unknown-prop")});
    // Locked props, props unknown to the library and ids not in the document give no pending copy.
    for (const char* id : {"locked", "ghost", "missing"}) {
        c().selectObjects({qs(id)});
        c().startDuplicate();
        EXPECT_FALSE(state().pendingDuplicate) << id;
    }
}

// --- Bulk operations ----------------------------------------------------------------

TEST_F(EditorControllerTest, DeleteSelectedSkipsLockedPropsAndClearsTheWholeSelection)
{
    PropInstance locked = makeProp("c");
    locked.locked = true;
    load({makeProp("a"), makeProp("b"), locked, makeProp("d")});
    c().selectObjects({qs("a"), qs("b"), qs("c")});
    // Returns how many were deleted, skipping the locked "c", yet clears the whole selection in
    // one undo step.
    EXPECT_EQ(c().deleteSelected(), 2);
    EXPECT_EQ(idsOf(objects()), ids({"c", "d"}));
    EXPECT_TRUE(state().selectedObjectIds.empty());
    EXPECT_EQ(c().commandStack().undoCount(), 1u);
    c().undo();
    // Undo puts the deleted props back at the end of the list, in reverse order.
    EXPECT_EQ(idsOf(objects()), ids({"c", "d", "b", "a"})); // reverse order, at the end

    c().selectObjects({qs("c")});
    // With only locked props selected nothing is deleted, and the selection is left as it was.
    EXPECT_EQ(c().deleteSelected(), 0);
    EXPECT_EQ(state().selectedObjectIds.ids(), ids({"c"})); // unchanged
}

TEST_F(EditorControllerTest, DuplicateSelectedNumbersCopiesAndSelectsOnlyThem)
{
    PropInstance t1 = makeProp("t1", 1, -5, "target", "T1");
    t1.locked = false;
    PropInstance t2 = makeProp("t2", 3, -6, "target", "T2");
    t2.runId = qs("run-1");
    t2.runIndex = 2;
    PropInstance ghost = makeProp("ghost", 0, 0, "unknown-prop");
    load({t1, t2, ghost});
    c().selectObjects({qs("t2"), qs("t1"), qs("ghost")});
    // The unknown prop is skipped; copies follow document order, not selection order, and sit 1 m
    // further along both x and y.
    EXPECT_EQ(c().duplicateSelected(), 2);
    ASSERT_EQ(objects().size(), 5u);
    const PropInstance& copy1 = objects()[3];
    const PropInstance& copy2 = objects()[4];
    EXPECT_EQ(copy1.propNumber, qs("T3")); // document order: t1 first
    EXPECT_EQ(copy2.propNumber, qs("T4"));
    EXPECT_EQ(copy1.x, 2.0);
    EXPECT_EQ(copy1.y, -4.0);
    EXPECT_EQ(copy2.x, 4.0);
    EXPECT_EQ(copy2.y, -5.0);
    EXPECT_FALSE(copy2.runId); // not a piece of run-1
    EXPECT_EQ(copy2.runIndex, 0);
    // The selection becomes the copies alone, in the order they were added.
    EXPECT_EQ(state().selectedObjectIds.ids(), (std::vector<QString>{copy1.id, copy2.id}));
    c().undo();
    EXPECT_EQ(idsOf(objects()), ids({"t1", "t2", "ghost"}));
}

TEST_F(EditorControllerTest, LockRequiredHitsMoveAndRotateCountWhatTheyChange)
{
    PropInstance locked = makeProp("c", 5, 5);
    locked.locked = true;
    locked.requiredHits = 2;
    PropInstance a = makeProp("a", 0, 0);
    a.requiredHits = 4;
    a.rotationDegrees = 350;
    PropInstance b = makeProp("b", 1, 1);
    b.requiredHits = 2;
    load({a, b, locked});
    c().selectObjects({qs("a"), qs("b"), qs("c")});

    struct Step {
        const char* name;
        std::function<int()> run;
        int count;
    };
    const Step steps[] = {
        {"hits", [&] { return c().setSelectedRequiredHits(4); }, 1},
        {"hits unchanged", [&] { return c().setSelectedRequiredHits(4); }, 0},
        {"move by zero", [&] { return c().moveSelectedBy(0, 0); }, 2},
        {"move", [&] { return c().moveSelectedBy(0.5, -1); }, 2},
        {"rotate", [&] { return c().rotateSelectedBy(20); }, 2},
        {"unlock all", [&] { return c().setSelectedLocked(false); }, 1},
        {"lock all", [&] { return c().setSelectedLocked(true); }, 3},
        {"lock again", [&] { return c().setSelectedLocked(true); }, 0},
        {"nothing editable", [&] { return c().moveSelectedBy(1, 1); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = c().commandStack().undoCount();
        EXPECT_EQ(step.run(), step.count);
        // Any step that changes at least one prop records exactly one undo step, and one that
        // changes none records nothing.
        EXPECT_EQ(c().commandStack().undoCount(), before + (step.count > 0 ? 1 : 0));
    }
    EXPECT_EQ(object("a").requiredHits, 4);
    EXPECT_EQ(object("b").requiredHits, 4);
    EXPECT_EQ(object("a").x, 0.5);
    EXPECT_EQ(object("a").rotationDegrees, 10.0);
    EXPECT_EQ(object("c").x, 5.0);
    EXPECT_TRUE(object("c").locked);
}

TEST_F(EditorControllerTest, RotateAboutCentroidTurnsTheGroupAsOneStep)
{
    PropInstance a = makeProp("a", 0, 0);
    PropInstance b = makeProp("b", 2, 0);
    b.rotationDegrees = 300;
    PropInstance locked = makeProp("l", 100, 100);
    locked.locked = true;
    load({a, b, locked});
    c().selectObjects({qs("a"), qs("b"), qs("l")});
    // The centroid of the unlocked a and b is (1, 0). A positive turn takes a from (0, 0) to (1,
    // 1) and b from (2, 0) to (1, -1), and adds 90 to each rotation: b goes from 300 to 30.
    EXPECT_EQ(c().rotateSelectedAboutCentroid(90), 2);
    EXPECT_NEAR(object("a").x, 1.0, 1e-12);
    EXPECT_NEAR(object("a").y, 1.0, 1e-12);
    EXPECT_NEAR(object("b").x, 1.0, 1e-12);
    EXPECT_NEAR(object("b").y, -1.0, 1e-12);
    EXPECT_EQ(object("a").rotationDegrees, 90.0);
    EXPECT_EQ(object("b").rotationDegrees, 30.0);
    EXPECT_EQ(object("l").x, 100.0);
    EXPECT_EQ(c().commandStack().undoCount(), 1u);
    c().undo();
    EXPECT_EQ(object("b").x, 2.0);
    EXPECT_EQ(object("b").rotationDegrees, 300.0);

    c().selectObjects({qs("l")});
    // With no unlocked prop selected there is nothing to turn and no step.
    EXPECT_EQ(c().rotateSelectedAboutCentroid(90), 0);
}

TEST_F(EditorControllerTest, AlignLinesUpWithTheWholeSelectionIncludingLockedProps)
{
    // The shooter's left looking downrange is +x.
    PropInstance leftmost = makeProp("left", 4, 0, "box"); // 1 x 1: left edge 4.5
    leftmost.locked = true;
    load({leftmost, makeProp("a", 0, -2, "box"), makeProp("w", -3, -6, "wide"), makeProp("ghost", -1, 1, "nope")});
    c().selectObjects({qs("left"), qs("a"), qs("w"), qs("ghost")});
    // The locked prop sets the edge at 4.5 but does not move. A 1 m box centres at 4.0 and the 2 m
    // wide prop at 3.5. The unknown prop counts as a point, so it goes to 4.5.
    EXPECT_EQ(c().alignSelected(AlignEdge::left), 3);
    EXPECT_EQ(object("left").x, 4.0);
    EXPECT_DOUBLE_EQ(object("a").x, 4.0);
    EXPECT_DOUBLE_EQ(object("w").x, 3.5);    // 2 m wide: centre 1 m in from the edge
    EXPECT_DOUBLE_EQ(object("ghost").x, 4.5); // a point
    // Already aligned: nothing moves, nothing is recorded.
    const std::size_t steps = c().commandStack().undoCount();
    EXPECT_EQ(c().alignSelected(AlignEdge::left), 0);
    EXPECT_EQ(c().commandStack().undoCount(), steps);

    // Uprange is +y, and the point prop at y 1 is the top. The box, 1 m deep, centres at 0.5 and
    // the wide prop, 0.5 m deep, at 0.75. The locked prop does not move and the point is already
    // there, so 2.
    EXPECT_EQ(c().alignSelected(AlignEdge::uprange), 2); // the ghost's y 1 is the top
    EXPECT_DOUBLE_EQ(object("a").y, 0.5);
    EXPECT_DOUBLE_EQ(object("w").y, 0.75);
    EXPECT_EQ(object("left").y, 0.0);

    c().selectObjects({qs("a")});
    // A single selected prop gives nothing to align against.
    EXPECT_EQ(c().alignSelected(AlignEdge::right), 0);
}

TEST_F(EditorControllerTest, AlignMeasuresTurnedProps)
{
    PropInstance turned = makeProp("t", 0, 0, "wide"); // 2 x 0.5 turned: 0.5 wide in x
    turned.rotationDegrees = 90;
    load({turned, makeProp("b", -5, 0, "box")});
    c().selectObjects({qs("t"), qs("b")});
    // The shooter's right looking downrange is -x.
    EXPECT_EQ(c().alignSelected(AlignEdge::right), 1);
    EXPECT_DOUBLE_EQ(object("t").x, -5.25);
    EXPECT_EQ(c().alignSelected(AlignEdge::centerY), 0);
}

TEST_F(EditorControllerTest, DistributeGivesEqualGapsAndEqualCentreSteps)
{
    // Footprints [0, 1], [1.5, 2] and [4, 5] in x.
    load({makeProp("a", 0.5, 0, "box"), makeProp("b", 1.75, 0, "half"), makeProp("c", 4.5, 0, "box")});
    // "half" is added after loading, so sizes are looked up from the library when distribute runs.
    m_library->mergeApiProps({boxProp("half", 0.5, 0.5)});
    c().selectObjects({qs("c"), qs("b"), qs("a")});
    // Span 0 to 5 minus sizes 2.5 leaves 2.5 over two gaps, 1.25 each, so b starts at 2.25.
    EXPECT_EQ(c().distributeSelected(DistributeAxis::horizontal), 1);
    EXPECT_DOUBLE_EQ(object("b").x, 2.5); // [2.25, 2.75], gap 1.25
    // Already evenly spread, so a second run moves nothing.
    EXPECT_EQ(c().distributeSelected(DistributeAxis::horizontal), 0);

    // Centres 0, 1 and 6 along y: the middle one goes to 3.
    load({makeProp("p", 0, 0, "box"), makeProp("q", 0, 1, "box"), makeProp("r", 0, 6, "box")});
    c().selectAll();
    EXPECT_EQ(c().distributeCentersSelected(DistributeAxis::vertical), 1);
    EXPECT_DOUBLE_EQ(object("q").y, 3.0);
    EXPECT_EQ(c().distributeCentersSelected(DistributeAxis::vertical), 0);

    c().selectObjects({qs("p"), qs("q")});
    // Two props have no middle to move, so neither kind of distribution changes anything.
    EXPECT_EQ(c().distributeSelected(DistributeAxis::vertical), 0);
    EXPECT_EQ(c().distributeCentersSelected(DistributeAxis::vertical), 0);
}

TEST_F(EditorControllerTest, DistributeKeepsLockedPropsButCountsThem)
{
    PropInstance middle = makeProp("m", 1.75, 0, "box"); // [1.25, 2.25], locked
    middle.locked = true;
    load({makeProp("a", 0.5, 0, "box"), middle, makeProp("b", 2.5, 0, "box"), makeProp("c", 9.5, 0, "box")});
    c().selectAll();
    // Span 10, sizes 4: gap 2; cursor 0, 3, 6, 9.
    EXPECT_EQ(c().distributeSelected(DistributeAxis::horizontal), 1);
    EXPECT_EQ(object("m").x, 1.75);
    EXPECT_DOUBLE_EQ(object("b").x, 6.5);
    EXPECT_EQ(object("c").x, 9.5);
}

// --- Arrays -------------------------------------------------------------------------

TEST_F(EditorControllerTest, LinearArrayPlacesNumberedCopiesAsOneStep)
{
    load({makeProp("src", 0, -10, "target", "T1")});
    // The count includes the source, so 3 copies. At angle 0 they step along +x one yard (0.9144
    // m) between centres and are numbered T2 to T4.
    EXPECT_EQ(c().createLinearArray(4, ArraySpacing::centers, qs("src"), 0, 0.9144), 3);
    ASSERT_EQ(objects().size(), 4u);
    const double xs[] = {0.9144, 1.8288, 2.7432};
    for (int i = 0; i < 3; ++i) {
        const PropInstance& copy = objects()[static_cast<std::size_t>(i) + 1];
        EXPECT_NEAR(copy.x, xs[i], 1e-12);
        EXPECT_NEAR(copy.y, -10.0, 1e-12);
        EXPECT_EQ(copy.propNumber, QStringLiteral("T%1").arg(i + 2));
    }
    // The selection becomes the source and its copies, with the source first.
    EXPECT_EQ(state().selectedObjectIds.size(), 4u);
    EXPECT_EQ(state().selectedPropId(), qs("src"));
    EXPECT_EQ(c().commandStack().undoCount(), 1u);
    c().undo();
    EXPECT_EQ(objects().size(), 1u);
}

TEST_F(EditorControllerTest, ArraysOfUnnumberedOrUnknownPropsAndTooFewCopies)
{
    PropInstance piece = makeProp("plain", 0, 0, "plain");
    piece.runId = qs("run-2");
    piece.locked = true; // the source's lock is not checked
    load({piece, makeProp("ghost", 0, 0, "unknown-prop")});
    // At 90 degrees the copies run along +y. Gap spacing steps the 1 m depth plus the 0.5 gap, 1.5
    // m each. The empty prefix leaves them unnumbered; run and lock are not copied.
    EXPECT_EQ(c().createLinearArray(3, ArraySpacing::gap, qs("plain"), 90, 0.5), 2);
    EXPECT_EQ(objects()[2].propNumber, QString());
    EXPECT_DOUBLE_EQ(objects()[2].y, 1.5); // 0.5 + 1.0 deep
    EXPECT_DOUBLE_EQ(objects()[3].y, 3.0);
    EXPECT_FALSE(objects()[2].runId);
    EXPECT_FALSE(objects()[2].locked);

    const std::size_t steps = c().commandStack().undoCount();
    // A count of 1, a missing source, an unknown source and a pivot on the source all give no
    // copies and no undo step.
    EXPECT_EQ(c().createLinearArray(1, ArraySpacing::centers, qs("plain"), 0, 1), 0);
    EXPECT_EQ(c().createLinearArray(4, ArraySpacing::centers, qs("missing"), 0, 1), 0);
    EXPECT_EQ(c().createLinearArray(4, ArraySpacing::centers, qs("ghost"), 0, 1), 0);
    EXPECT_EQ(c().createArcArray(4, qs("plain"), 0, 0, 90), 0); // pivot on the source
    EXPECT_EQ(c().commandStack().undoCount(), steps);
}

TEST_F(EditorControllerTest, ArcArrayFansCopiesAroundThePivot)
{
    load({makeProp("src", 0, -5, "target", "T1")});
    // The source sits at -90 degrees about the pivot; 4 copies share the 90-degree sweep in
    // 22.5-degree steps.
    EXPECT_EQ(c().createArcArray(5, qs("src"), 0, 0, 90), 4);
    ASSERT_EQ(objects().size(), 5u);
    for (int i = 1; i < 5; ++i) {
        const PropInstance& copy = objects()[static_cast<std::size_t>(i)];
        const double angle = std::atan2(copy.y, copy.x) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(angle, -90.0 + 22.5 * i, 1e-9);
        // Each copy turns by the negative of its sweep angle, -22.5 degrees per step.
        EXPECT_DOUBLE_EQ(copy.rotationDegrees, -22.5 * i);
    }
    EXPECT_EQ(objects()[4].propNumber, qs("T5"));
}

TEST(EditorControllerProvider, BuildsOneControllerWithAFreshDocument)
{
    QTemporaryDir dir;
    ProviderContainer container;
    // The override gives the controller a repository in a temporary directory; reading the
    // provider twice must give the same controller.
    container.overrideWith(stageLocalRepositoryProvider, std::make_shared<StageLocalRepository>(dir.path()));
    auto controller = container.read(editorControllerProvider);
    EXPECT_EQ(controller.get(), container.read(editorControllerProvider).get());
    EXPECT_EQ(controller->state().document(), defaultScene());
    EXPECT_FALSE(controller->canUndo());
}

} // namespace
} // namespace vellomar
