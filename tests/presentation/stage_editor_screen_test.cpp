/*
 * Tests for StageEditorScreen, opened through an EditorScreenHarness that stores stages in a fake
 * repository, pushes the screen on a router and steps autosave with a fake clock. The repository
 * can hold saves until released or fail them, and counts attempts and writes; thumbnail and sync
 * fakes record their calls. Tests run through opening, the autosave that writes two seconds after
 * the first unsaved edit and then shows Saved for two seconds, leaving by back, deletion or window
 * close (with a discard question when writing fails), the compact layout, the status bar texts and
 * saving the current camera as a named view.
 */
#include <gtest/gtest.h>

#include "app_routes.h"
#include "application/editor_test_support.h"
#include "editor_screen_support.h"
#include "picture_support.h"
#include "viewport_test_support.h"

#include "features/editor/application/stage_commands.h"
#include "features/editor/domain/camera_viewpoints.h"
#include "core/ui/icon_button.h"
#include "features/editor/presentation/screen/editor_status_bar.h"
#include "features/editor/presentation/panels/save_view_dialog.h"

#include "core/log/dev_log.h"
#include "core/state/close_guards.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace vellomar {
namespace {

using test::makeProp;
using test::qs;
using test::runTask;
using test::waitUntil;

class StageEditorScreenTest : public ::testing::Test {
protected:
    EditorController& controller() { return h.controller(); }
    const EditorState& state() { return h.state(); }

    // Each call is one undoable edit placed at y -5, which marks the document dirty and, once a
    // screen is open, arms the autosave.
    void addProp(const char* id, double x = 0.0)
    {
        controller().executeCommand(std::make_shared<AddPropCommand>(makeProp(id, x, -5.0)));
    }

    // Reads the stage back from the repository, blocking until the task ends; value() assumes it
    // loaded.
    StageScene stored(const QString& id) { return runTask(h.stages->loadStage(id)).value(); }

    // The question box shown over the window, once it is there.
    QMessageBox* box(const char* name)
    {
        // waitUntil polls until the box exists and shows; if it times out, the last find is
        // returned, which may be null or hidden.
        QMessageBox* found = nullptr;
        waitUntil([&] {
            // Found by object name under the router's view, where the screen shows its message
            // boxes.
            found = h.router->view()->findChild<QMessageBox*>(QLatin1String(name));
            return found && found->isVisible();
        });
        return found;
    }

    void answer(QMessageBox* question, const char* buttonText)
    {
        // The first button whose text matches exactly is clicked; with none, a failure is recorded
        // and the test goes on.
        for (QAbstractButton* b : question->buttons())
            if (b->text() == QLatin1String(buttonText)) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << buttonText;
    }

    // Fake assets keep the screen's viewport from loading real models.
    test::EditorScreenHarness h{std::make_shared<test::FakeViewportAssets>()};
};

// --- Opening ----------------------------------------------------------------------

TEST_F(StageEditorScreenTest, LoadsNothingBeforeItsFirstFrameThenOpensOnTheFirstSavedViewpoint)
{
    // Two saved viewpoints that differ only in distance, 22 against 50, so the camera shows which
    // one was taken as first.
    StageScene scene = defaultScene(QStringLiteral("Box Drill"));
    SavedViewpoint orbit = defaultViewpoint();
    orbit.id = qs("v1");
    orbit.name = qs("From the left");
    orbit.cameraMode = qs("orbit");
    orbit.orbitTargetX = 3.0;
    orbit.orbitDistance = 22.0;
    orbit.orbitAzimuth = 90.0;
    SavedViewpoint second = orbit;
    second.id = qs("v2");
    second.orbitDistance = 50.0;
    scene.savedViewpoints = {orbit, second};
    const QString id = h.storeStage(scene);

    // A screen that is built but never shown stays unloaded after twenty spins, and the controller
    // keeps its earlier document.
    StageEditorScreen unshown(h.container, id);
    test::spin(20);
    EXPECT_FALSE(unshown.isLoaded());
    EXPECT_NE(state().document().id, id);

    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    EXPECT_EQ(screen->title(), QStringLiteral("Box Drill"));
    EXPECT_EQ(state().document().id, id);
    EXPECT_FALSE(state().isDirty);
    const CameraState& camera = h.camera().state();
    EXPECT_EQ(camera.mode, CameraMode::orbit);
    EXPECT_EQ(camera.orbitDistance, 22.0);
    EXPECT_EQ(camera.orbitAzimuth, 90.0);
    // The last status text joins the orbit distance in yards with the matching viewpoint's name.
    EXPECT_EQ(screen->statusBar()->texts().last(), QStringLiteral("22 yd  \u00b7  From the left"));
}

TEST_F(StageEditorScreenTest, AStageWithoutViewpointsOpensOnTheBaysDefaultCamera)
{
    StageScene scene = defaultScene();
    scene.bay.widthYards = 30.0;
    scene.bay.depthYards = 60.0;
    StageEditorScreen* screen = h.open(h.storeStage(scene));
    ASSERT_TRUE(screen && screen->isLoaded());
    // Width 30 and depth 60 give defaultForBay(60, 30): depth goes first.
    EXPECT_EQ(h.camera().state(), CameraState::defaultForBay(60.0, 30.0));
}

TEST_F(StageEditorScreenTest, ANewStageIsWrittenOnlyAfterItsFirstEditAndKeepsItsId)
{
    // The controller holds an older scene, so opening a new stage must replace it with an empty
    // Untitled Stage.
    controller().loadScene(test::sceneWith({makeProp("old")}));
    StageEditorScreen* screen = h.open(std::nullopt);
    ASSERT_TRUE(screen && screen->isLoaded());
    EXPECT_TRUE(state().document().objects.empty());
    EXPECT_EQ(state().document().name, QStringLiteral("Untitled Stage"));
    // Five seconds with no edit still leave the stages folder empty: an untouched new stage is
    // never written.
    h.clock->advance(5000);
    EXPECT_TRUE(h.stageFiles().isEmpty());

    addProp("a");
    h.clock->advance(2000);
    ASSERT_EQ(h.stageFiles().size(), 1);
    const std::optional<QString> id = state().document().id;
    ASSERT_TRUE(id);
    addProp("b");
    h.clock->advance(2000);
    // The second save reuses the id given by the first, so there is still one file, now with both
    // props.
    EXPECT_EQ(h.stageFiles().size(), 1);
    EXPECT_EQ(state().document().id, id);
    EXPECT_EQ(stored(*id).objects.size(), 2u);
}

TEST_F(StageEditorScreenTest, AStageThatCannotBeReadIsNeverShownOrSavedAndTheScreenLeaves)
{
    // The editor holds another stage with unsaved edits.
    const QString previousId = h.storeStage(test::sceneWith({makeProp("kept")}));
    runTask(controller().loadById(previousId));
    addProp("unsaved");
    // The previous stage's bytes are kept to prove later that the failed open never touched its
    // file.
    const QByteArray previousFile = [&] {
        QFile f(h.stages->stageFile(previousId));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    const QString brokenId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(h.stages->stagesFolder());
    QFile broken(h.stages->stageFile(brokenId));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();

    // Log lines are sent to a callback that drops them, so the expected load error does not
    // clutter the output.
    DevLogCapture quiet([](const QString&) {});
    h.open(brokenId);
    QMessageBox* message = box("openFailedBox");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains(QStringLiteral("could not be opened")));
    // After the message the router pops the editor, leaving only the stage list.
    EXPECT_TRUE(waitUntil([&] { return h.router->depth() == 1; }));
    EXPECT_EQ(h.router->currentLocation(), QStringLiteral("/stages"));

    h.clock->advance(10000);
    // Ten seconds on, the only save attempt is still the one from storeStage: neither the previous
    // stage's unsaved edit nor the broken stage was written.
    EXPECT_EQ(h.stages->saveAttempts, 1); // only the stage stored above
    EXPECT_EQ(state().document().id, previousId);
    QFile after(h.stages->stageFile(previousId));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), previousFile);
    QFile brokenAfter(h.stages->stageFile(brokenId));
    ASSERT_TRUE(brokenAfter.open(QIODevice::ReadOnly));
    EXPECT_EQ(brokenAfter.readAll(), QByteArray("{ not json"));
}

TEST_F(StageEditorScreenTest, TheStageRoutesBuildTheEditor)
{
    int built = 0;
    // Only the two editor routes are built; the edit route gets a stageId path parameter, while
    // the new route gets none and must yield an empty id.
    for (const RouteDefinition& route : appRoutes(h.container)) {
        if (route.name != QLatin1String("stageEdit") && route.name != QLatin1String("stageNew"))
            continue;
        RouteMatch match;
        match.name = route.name;
        if (route.name == QLatin1String("stageEdit"))
            match.pathParameters.insert(QStringLiteral("stageId"), QStringLiteral("abc"));
        std::unique_ptr<QWidget> page(route.build(match));
        auto* screen = qobject_cast<StageEditorScreen*>(page.get());
        ASSERT_TRUE(screen) << route.name.toStdString();
        EXPECT_EQ(screen->stageId(), route.name == QLatin1String("stageEdit") ? std::optional<QString>(QStringLiteral("abc"))
                                                                              : std::nullopt);
        ++built;
    }
    // Two means both routes exist and both built a StageEditorScreen.
    EXPECT_EQ(built, 2);
}

// --- Autosave ------------------------------------------------------------------------

TEST_F(StageEditorScreenTest, OneEditShowsSavingAtOnceIsWrittenOnceAtTwoSecondsThenSavedThenNothing)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    // Baseline, since storeStage already counts as one attempt.
    const int before = h.stages->saveAttempts;
    EXPECT_EQ(screen->saveChipText(), QString());

    addProp("a");
    // The chip says Saving at the moment of the edit, well before the write.
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    // At 1999 ms nothing is written; one more millisecond brings exactly one save.
    h.clock->advance(1999);
    EXPECT_EQ(h.stages->saveAttempts, before);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));

    h.clock->advance(1);
    EXPECT_EQ(h.stages->saveAttempts, before + 1);
    EXPECT_EQ(stored(id).objects.size(), 1u);
    EXPECT_FALSE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));
    // A good save asks for one thumbnail of this stage, with a key still alive, and starts one
    // sync.
    ASSERT_EQ(h.thumbnails->stageIds.size(), 1u);
    EXPECT_EQ(h.thumbnails->stageIds[0], id);
    EXPECT_FALSE(h.thumbnails->keys[0].expired());
    EXPECT_EQ(h.sync->calls, 1);

    // Saved stays for two seconds after the write, then the status turns idle and the chip
    // empties.
    h.clock->advance(1999);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));
    h.clock->advance(1);
    EXPECT_EQ(screen->saveStatus(), SaveStatus::idle);
    EXPECT_EQ(screen->saveChipText(), QString());
    // With no further change, no timer writes again.
    h.clock->advance(10000);
    EXPECT_EQ(h.stages->saveAttempts, before + 1);
}

TEST_F(StageEditorScreenTest, EditsWithinTwoSecondsAreWrittenByOneSave)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    const int before = h.stages->saveAttempts;
    addProp("a");
    h.clock->advance(700);
    addProp("b");
    h.clock->advance(700);
    addProp("c");
    h.clock->advance(600); // 2 s after the first edit, not the last
    EXPECT_EQ(h.stages->saveAttempts, before + 1);
    // Edits at 0, 700 and 1400 ms all land in the single write at 2000 ms, timed from the first
    // edit.
    EXPECT_EQ(stored(id).objects.size(), 3u);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));
    h.clock->advance(4000);
    EXPECT_EQ(h.stages->saveAttempts, before + 1);
    EXPECT_EQ(h.sync->calls, 1);
}

TEST_F(StageEditorScreenTest, UndoBackToTheLoadedDocumentIsStillSaved)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    addProp("a");
    h.clock->advance(2000);
    // After the first write the file holds one prop, so undoing to the loaded empty stage differs
    // from disk and counts as dirty again.
    controller().undo();
    EXPECT_TRUE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    h.clock->advance(2000);
    EXPECT_TRUE(stored(id).objects.empty());
    EXPECT_FALSE(state().isDirty);
}

TEST_F(StageEditorScreenTest, EditsMadeWhileTheFileIsWrittenGetASaveOfTheirOwn)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    // Held saves stay unfinished until released, so an edit can arrive while the file is written.
    h.stages->holdSaves = true;
    addProp("a");
    h.clock->advance(2000);
    ASSERT_EQ(h.stages->heldSaves(), 1u);
    addProp("b"); // while the file is written
    h.stages->holdSaves = false;
    h.stages->releaseSave();
    // savesWritten also counts the write from storeStage, so two means the held write ended; prop
    // b came after its snapshot, so the document stays dirty and no sync starts.
    ASSERT_TRUE(waitUntil([&] { return h.stages->savesWritten >= 2; }));
    EXPECT_TRUE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    EXPECT_EQ(h.sync->calls, 0);
    // b gets its own autosave two seconds later, and only then does the stage count as saved.
    h.clock->advance(2000);
    EXPECT_EQ(stored(id).objects.size(), 2u);
    EXPECT_FALSE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));
}

TEST_F(StageEditorScreenTest, AFailedSaveShowsUnsavedKeepsTheEditsAndTriesAgainAfterTheNextChange)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    const int before = h.stages->saveAttempts;
    // Saves now fail with an error whose text names no space left on device.
    h.stages->failSaves = true;
    addProp("a");
    h.clock->advance(2000);
    EXPECT_EQ(h.stages->saveAttempts, before + 1);
    EXPECT_TRUE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Unsaved"));
    // The failure text shows the repository's error.
    EXPECT_TRUE(screen->saveFailureText().contains(QStringLiteral("no space left on device")));
    EXPECT_EQ(h.sync->calls, 0);
    EXPECT_TRUE(h.thumbnails->stageIds.empty());
    h.clock->advance(10000);
    // A failed save is not retried on a timer; it waits for the next change.
    EXPECT_EQ(h.stages->saveAttempts, before + 1) << "no retry loop without a change";

    // Selecting is no change of the document.
    controller().selectObjects({qs("a")});
    h.clock->advance(2000);
    EXPECT_EQ(h.stages->saveAttempts, before + 1);

    // With writing working again, the next edit arms a save that carries both a and b.
    h.stages->failSaves = false;
    addProp("b");
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saving\u2026"));
    h.clock->advance(2000);
    EXPECT_EQ(h.stages->saveAttempts, before + 2);
    EXPECT_EQ(stored(id).objects.size(), 2u);
    EXPECT_FALSE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Saved"));
    EXPECT_EQ(screen->saveFailureText(), QString());
}

// A stage grown by its edits past what a stage file holds: the save is
// refused and says why, the file on disk is the last good one and opens, the
// editor keeps everything, and the stage saves again once it fits.
TEST_F(StageEditorScreenTest, AStageGrownPastWhatAFileHoldsIsNotSavedAndSaysWhy)
{
    // 76,000 props of 13 values each: a little under the million a file holds.
    std::vector<PropInstance> props;
    // 2000 props per row at 0.01 spacing, 38 rows down.
    for (int i = 0; i < 76'000; ++i)
        props.push_back(makeProp("", 0.01 * (i % 2000), -0.01 * (i / 2000)));
    // Ids are set afterwards from the index, p0 to p75999.
    for (std::size_t i = 0; i < props.size(); ++i)
        props[i].id = QStringLiteral("p%1").arg(i);
    StageScene scene = test::sceneWith(std::move(props));
    scene.name = QStringLiteral("Crowded");
    scene.brief.setupNotes = QStringLiteral("Bring pasters");
    scene.savedViewpoints = {defaultViewpoint()};
    scene.savedViewpoints[0].id = qs("v1");
    const QString id = h.storeStage(scene);
    // An empty array stands for a file that could not be opened.
    const auto fileBytes = [&] {
        QFile file(h.stages->stageFile(id));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());

    // One array of 1,000 props more, as one step.
    std::vector<EditorCommandPtr> adds;
    for (int i = 0; i < 1000; ++i) {
        PropInstance extra = makeProp("", 0.02 * i, -30.0);
        extra.id = QStringLiteral("extra%1").arg(i);
        adds.push_back(std::make_shared<AddPropCommand>(extra));
    }
    // The thousand adds form one command, so the single undo below removes all of them.
    controller().executeCommand(CompositeCommand::maybe(std::move(adds)));
    h.clock->advance(2000);
    // The size error can arrive after the clock step, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return !screen->saveFailureText().isEmpty(); }));
    // 77,000 props of 13 values give 1,001,000, which is where the reported count begins.
    EXPECT_TRUE(screen->saveFailureText().startsWith(QStringLiteral(
        "The stage could not be saved: the stage is too large for its file: it needs 1,001,")))
        << screen->saveFailureText().toStdString();
    EXPECT_TRUE(screen->saveFailureText().contains(QStringLiteral("a stage file holds at most 1,000,000")));
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Unsaved"));
    test::savePicture(*screen, "editor_stage_too_large", QSize(1100, 700));

    // The file on disk is byte for byte the last good one and still loads with its 76,000 props.
    EXPECT_EQ(fileBytes(), before);
    const StageScene onDisk = stored(id);
    EXPECT_EQ(onDisk.objects.size(), 76'000u);
    EXPECT_TRUE(state().isDirty);
    // The editor keeps every edit, the brief and the saved view, and stays dirty.
    EXPECT_EQ(state().document().objects.size(), 77'000u);
    EXPECT_EQ(state().document().brief.setupNotes, QStringLiteral("Bring pasters"));
    EXPECT_EQ(state().document().savedViewpoints.size(), 1u);
    EXPECT_EQ(h.sync->calls, 0);

    // Undone, it fits, and the edit made since is saved with it.
    controller().undo();
    // Renames p0's prop number to T1, so the next save must carry a change made after the undo.
    controller().executeCommand(std::make_shared<RenamePropCommand>(qs("p0"), QString(), qs("T1")));
    h.clock->advance(2000);
    // Saving happens two seconds after the rename; waiting for a clean document means it finished.
    ASSERT_TRUE(waitUntil([&] { return !state().isDirty; }));
    EXPECT_EQ(screen->saveFailureText(), QString());
    const StageScene saved = stored(id);
    EXPECT_EQ(saved.objects.size(), 76'000u);
    EXPECT_EQ(saved.objects[0].propNumber, QStringLiteral("T1"));
    EXPECT_EQ(saved.savedViewpoints.size(), 1u);
}

TEST_F(StageEditorScreenTest, ASaveThatEndsAfterTheScreenWentStartsNoThumbnailOrSync)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    h.stages->holdSaves = true;
    addProp("a");
    h.clock->advance(2000);
    ASSERT_EQ(h.stages->heldSaves(), 1u);
    // The screen is deleted while its save is still held.
    delete screen;
    h.stages->releaseSave();
    // Two writes: storeStage and the held save, which still lands on disk.
    ASSERT_TRUE(waitUntil([&] { return h.stages->savesWritten == 2; }));
    test::spin(20);
    EXPECT_EQ(h.stages->saveAttempts, 2) << "the document written is not written again on going away";
    EXPECT_EQ(h.sync->calls, 0);
    // The ended save starts neither a thumbnail nor a sync, as the screen that would ask for them
    // is gone.
    EXPECT_TRUE(h.thumbnails->stageIds.empty());
    EXPECT_EQ(stored(id).objects.size(), 1u);
}

TEST_F(StageEditorScreenTest, GoingAwayWithoutTheBackControlStillWritesTheEdit)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    addProp("a");
    // Deleting the screen writes the edit at once: the file has the prop right after delete, and
    // no timer is left pending.
    delete screen;
    EXPECT_EQ(stored(id).objects.size(), 1u);
    EXPECT_EQ(h.clock->pendingCount(), 0);
}

// --- Leaving ---------------------------------------------------------------------------

TEST_F(StageEditorScreenTest, BackWithACleanDocumentLeavesAtOnceAndWithADirtyOneWritesFirst)
{
    // The clean case runs first; each pass stores and opens a fresh stage.
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "dirty" : "clean");
        const QString id = h.storeStage(defaultScene());
        StageEditorScreen* screen = h.open(id);
        ASSERT_TRUE(screen && screen->isLoaded());
        const int before = h.stages->saveAttempts;
        if (dirty)
            addProp("a");
        QTest::mouseClick(screen->backButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return h.router->depth() == 1; }));
        EXPECT_EQ(h.router->currentLocation(), QStringLiteral("/stages"));
        // Back writes only when dirty, with one attempt and one prop on disk in the dirty pass.
        EXPECT_EQ(h.stages->saveAttempts, before + (dirty ? 1 : 0));
        EXPECT_EQ(stored(id).objects.size(), dirty ? 1u : 0u);
        EXPECT_FALSE(state().isDirty);
        EXPECT_EQ(h.sync->calls, 0) << "leaving starts no sync";
    }
}

TEST_F(StageEditorScreenTest, WithNoRouteToPopBackGoesToTheStageList)
{
    const QString id = h.storeStage(defaultScene());
    h.router->view()->show();
    // The editor is reached by path alone, so there is no earlier route on the stack to pop.
    runTask(h.router->go(QStringLiteral("/stages/") + id + QStringLiteral("/edit")));
    auto* screen = qobject_cast<StageEditorScreen*>(h.router->currentScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(waitUntil([&] { return screen->isLoaded(); }));
    runTask(screen->goBack());
    // Back falls back to the stage list, leaving it as the only route.
    ASSERT_TRUE(waitUntil([&] { return h.router->currentLocation() == QLatin1String("/stages"); }));
    EXPECT_EQ(h.router->depth(), 1);
}

TEST_F(StageEditorScreenTest, BackWhileAnAutosaveIsWrittenWaitsForItAndWritesOneFileForANewStage)
{
    StageEditorScreen* screen = h.open(std::nullopt);
    ASSERT_TRUE(screen && screen->isLoaded());
    h.stages->holdSaves = true;
    addProp("a");
    h.clock->advance(2000);
    ASSERT_EQ(h.stages->heldSaves(), 1u);
    // b is added after the held write took its snapshot, so that write cannot carry it.
    addProp("b"); // not in the file being written
    screen->goBack();
    test::spin(20);
    // Back waits for the write in flight instead of leaving.
    EXPECT_EQ(h.router->depth(), 2) << "back waits for the write in flight";
    EXPECT_EQ(h.stages->saveAttempts, 1);

    h.stages->holdSaves = false;
    h.stages->releaseSave();
    ASSERT_TRUE(waitUntil([&] { return h.router->depth() == 1; }));
    // After release, a second save writes b; the id from the first save is reused, so the new
    // stage still has one file, with both props.
    EXPECT_EQ(h.stages->saveAttempts, 2);
    ASSERT_EQ(h.stageFiles().size(), 1);
    // A stage's id is its file's base name.
    const QString id = QFileInfo(h.stageFiles().first()).completeBaseName();
    EXPECT_EQ(stored(id).objects.size(), 2u);
    EXPECT_FALSE(state().isDirty);
}

TEST_F(StageEditorScreenTest, LeavingWithChangesThatCannotBeWrittenAsksBeforeDiscardingThem)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    h.stages->failSaves = true;
    addProp("a");
    // Taken after the edit, so the write on leaving counts as the one extra attempt.
    const int before = h.stages->saveAttempts;

    screen->goBack();
    QMessageBox* question = box("discardChangesBox");
    ASSERT_TRUE(question);
    // Back does not wait for the armed timer; it writes at once, and the failure brings the
    // discard question.
    EXPECT_EQ(h.stages->saveAttempts, before + 1) << "the armed autosave gave way to the write on leaving";
    EXPECT_TRUE(question->informativeText().contains(QStringLiteral("no space left on device")));
    // Keep editing leaves the screen in place, dirty, showing Unsaved, with back usable again.
    answer(question, "Keep editing");
    test::spin(20);
    EXPECT_EQ(h.router->depth(), 2);
    EXPECT_TRUE(state().isDirty);
    EXPECT_EQ(screen->saveChipText(), QStringLiteral("Unsaved"));
    EXPECT_TRUE(screen->backButton()->isEnabled());

    screen->goBack();
    question = box("discardChangesBox");
    ASSERT_TRUE(question);
    // Discard leaves, and no further write is tried, so the file still holds the empty stage.
    answer(question, "Discard changes");
    ASSERT_TRUE(waitUntil([&] { return h.router->depth() == 1; }));
    test::spin(20);
    EXPECT_EQ(h.stages->saveAttempts, before + 2) << "nothing written after the user discarded";
    EXPECT_TRUE(stored(id).objects.empty());
}

TEST_F(StageEditorScreenTest, TheWindowClosesOnlyAfterTheEditIsWritten)
{
    const QString id = h.storeStage(defaultScene());
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    CloseGuards& guards = h.container.get(closeGuardsProvider);
    // An open editor registers a close guard with the container's CloseGuards.
    EXPECT_TRUE(guards.hasGuards());
    addProp("a");
    h.clock->advance(500);
    // Only 500 ms after the edit, settle writes at once instead of waiting for the autosave, and
    // reports that the window may close.
    EXPECT_TRUE(runTask(guards.settle()));
    EXPECT_EQ(stored(id).objects.size(), 1u);
    EXPECT_FALSE(state().isDirty);

    // A write that fails keeps the window open when the user keeps editing.
    DevLogCapture quiet([](const QString&) {});
    h.stages->failSaves = true;
    addProp("b");
    // settle is started before the question is answered; the failed write raises the question, and
    // Keep editing makes settle report false.
    QCoro::Task<bool> settling = guards.settle();
    QMessageBox* question = box("discardChangesBox");
    ASSERT_TRUE(question);
    answer(question, "Keep editing");
    EXPECT_FALSE(runTask(std::move(settling)));
    EXPECT_TRUE(state().isDirty);
}

// --- Layout ----------------------------------------------------------------------------

TEST_F(StageEditorScreenTest, IsCompactBelowSixHundredPixelsAndTogglesItsColumns)
{
    // 599 pixels wide is compact; one more pixel, 600, is not.
    StageEditorScreen* screen = h.open(h.storeStage(defaultScene()), QSize(599, 500));
    ASSERT_TRUE(screen && screen->isLoaded());
    EXPECT_TRUE(screen->isCompact());
    h.router->view()->resize(600, 500);
    EXPECT_TRUE(waitUntil([&] { return !screen->isCompact(); }));

    // In the wide layout the left column shows at 280 pixels and the right one is hidden until
    // viewpoints are shown, when it appears at 220.
    EXPECT_TRUE(screen->leftColumn()->isVisible());
    EXPECT_EQ(screen->leftColumn()->width(), 280);
    EXPECT_FALSE(screen->rightColumn()->isVisible());
    EXPECT_EQ(screen->panelButton()->toolTip(), QStringLiteral("Hide panel (L)"));
    EXPECT_TRUE(screen->panelButton()->isSelected());
    // The panel button hides the left column and switches its tooltip and icon to show.
    QTest::mouseClick(screen->panelButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->leftColumn()->isVisible());
    EXPECT_EQ(screen->panelButton()->toolTip(), QStringLiteral("Show panel (L)"));
    EXPECT_EQ(screen->panelButton()->lineIcon(), LineIcon::sidebarOutlined);
    screen->setViewpointsShown(true);
    EXPECT_TRUE(screen->rightColumn()->isVisible());
    EXPECT_EQ(screen->rightColumn()->width(), 220);
    EXPECT_EQ(screen->backButton()->toolTip(), QStringLiteral("Back to stages"));
}

// --- Status bar --------------------------------------------------------------------------

TEST(EditorStatusTexts, ReadTheViewsGridAndSnappingAndTheCounts)
{
    // Width comes first and each side is rounded: 12.5 becomes 13 and 30.4 becomes 30.
    EXPECT_EQ(bayStatusText(Bay{.widthYards = 25, .depthYards = 40}), QStringLiteral("Bay 25\u00d740 yds"));
    EXPECT_EQ(bayStatusText(Bay{.widthYards = 12.5, .depthYards = 30.4}), QStringLiteral("Bay 13\u00d730 yds"));
    EXPECT_EQ(gridStatusText(GridUnit::feet), QStringLiteral("Grid 1 ft"));
    EXPECT_EQ(gridStatusText(GridUnit::yards), QStringLiteral("Grid 1 yd"));
    EXPECT_EQ(gridStatusText(GridUnit::meters), QStringLiteral("Grid 1 m"));
    EXPECT_EQ(snapStatusText(true), QStringLiteral("Snap on"));
    EXPECT_EQ(snapStatusText(false), QStringLiteral("Snap off"));
    // Only a count of one is singular; zero takes the plural.
    const std::vector<std::pair<int, const char*>> props{{0, "0 props"}, {1, "1 prop"}, {2, "2 props"}, {12, "12 props"}};
    for (const auto& [n, text] : props)
        EXPECT_EQ(propCountText(std::size_t(n)), QLatin1String(text));
    const std::vector<std::pair<int, const char*>> rounds{{0, "0 rounds"}, {1, "1 round"}, {24, "24 rounds"}};
    for (const auto& [n, text] : rounds)
        EXPECT_EQ(roundCountText(n), QLatin1String(text));
}

TEST(EditorStatusTexts, RoundHalvesAwayFromZeroAndOtherwiseByTheExactValue)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{2.5, 0, "3"}, {3.5, 0, "4"}, {-2.5, 0, "-3"}, {2.4999, 0, "2"}, {0.25, 1, "0.3"},
                 {5.55, 1, "5.5"}, {6.0, 1, "6.0"}, {44.96, 0, "45"}};
    for (const auto& c : cases)
        EXPECT_EQ(fixedText(c.value, c.decimals), QLatin1String(c.text)) << c.value;
}

TEST(EditorStatusTexts, ModeReadoutNamesTheViewAndTheHelpFitsThePlatform)
{
    StageScene scene = defaultScene();
    SavedViewpoint saved = defaultViewpoint();
    saved.name = qs("Start box");
    saved.x = 4.0;
    scene.savedViewpoints = {saved};

    CameraState walk;
    const SavedViewpoint opening = defaultViewpoint();
    walk.mode = CameraMode::walk;
    walk.x = opening.x;
    walk.y = opening.y;
    walk.heightFeet = 6.0;
    walk.yawDegrees = 180.0;
    walk.pitchDegrees = -10.0;
    // A walk camera at the opening viewpoint's spot, facing yaw 180, reads N at 6.0 ft and is
    // named Bay Opening.
    EXPECT_EQ(modeStatusText(walk, scene), QStringLiteral("N  \u00b7  6.0 ft  \u00b7  Bay Opening"));
    walk.x += 0.05;
    // Moving x by 0.05 is enough to match no viewpoint.
    EXPECT_EQ(modeStatusText(walk, scene), QStringLiteral("N  \u00b7  6.0 ft  \u00b7  Custom"));
    walk.x = 4.0;
    walk.yawDegrees = 270.0;
    walk.heightFeet = 5.25;
    // Yaw 270 reads E; 5.25 ft is exact in binary, so it rounds up to 5.3.
    EXPECT_EQ(modeStatusText(walk, scene), QStringLiteral("E  \u00b7  5.3 ft  \u00b7  Custom"));
    walk.yawDegrees = 180.4;
    walk.heightFeet = 6.0;
    // At the saved view's x, a yaw of 180.4 still matches Start box.
    EXPECT_EQ(modeStatusText(walk, scene), QStringLiteral("N  \u00b7  6.0 ft  \u00b7  Start box"));

    CameraState orbit = CameraState::defaultForBay(40, 25);
    // An orbit camera shows its distance in yards; no saved view matches it.
    EXPECT_EQ(modeStatusText(orbit, scene), QStringLiteral("45 yd  \u00b7  Custom"));

    // The second argument picks touch wording: pad and pinch instead of keys, scroll and
    // right-drag.
    EXPECT_EQ(modeStatusHelp(CameraMode::walk, false),
              QStringLiteral("Walk mode\nDrag: look  \u2022  WASD / Arrows: move\nQ/E/Scroll: height"));
    EXPECT_EQ(modeStatusHelp(CameraMode::orbit, false),
              QStringLiteral("Orbit mode\nDrag: rotate  \u2022  Scroll: zoom\nRight-drag: pan"));
    EXPECT_EQ(modeStatusHelp(CameraMode::walk, true),
              QStringLiteral("Walk mode\nDrag: look  \u2022  Pad: move\nPinch: height"));
    EXPECT_EQ(modeStatusHelp(CameraMode::orbit, true),
              QStringLiteral("Orbit mode\nDrag: rotate  \u2022  Pinch: zoom\nTwo-finger drag: pan"));
}

TEST_F(StageEditorScreenTest, StatusBarFollowsTheDocumentAndTheCamera)
{
    StageScene scene = defaultScene();
    PropInstance target = makeProp("t1");
    target.requiredHits = 1;
    scene.objects = {target};
    // Stored settings that nothing in the editor uses: the bar shows the
    // view's grid unit and snapping instead, and the file keeps them.
    scene.settings.gridSize = 1.0;
    scene.settings.snapEnabled = false;
    const QString id = h.storeStage(scene);
    StageEditorScreen* screen = h.open(id);
    ASSERT_TRUE(screen && screen->isLoaded());
    EXPECT_EQ(screen->statusBar()->texts(),
              QStringList({QStringLiteral("Bay 25\u00d740 yds"), QStringLiteral("Grid 1 ft"), QStringLiteral("Snap on"),
                           QStringLiteral("1 prop"), QStringLiteral("1 round"), QStringLiteral("45 yd  \u00b7  Custom")}));
    // The bar follows the view's snap and grid providers, while the document's stored settings
    // stay as loaded.
    h.container.get(snapEnabledProvider).setState(false);
    EXPECT_EQ(screen->statusBar()->texts()[2], QStringLiteral("Snap off"));
    h.container.get(gridUnitProvider).setState(GridUnit::meters);
    EXPECT_EQ(screen->statusBar()->texts()[1], QStringLiteral("Grid 1 m"));
    h.container.get(snapEnabledProvider).setState(true);
    h.container.get(gridUnitProvider).setState(GridUnit::yards);
    EXPECT_EQ(screen->statusBar()->texts().mid(1, 2), QStringList({QStringLiteral("Grid 1 yd"), QStringLiteral("Snap on")}));
    EXPECT_FALSE(state().document().settings.snapEnabled);
    EXPECT_EQ(state().document().settings.gridSize, 1.0);

    addProp("t2");
    EXPECT_EQ(screen->statusBar()->texts()[3], QStringLiteral("2 props"));
    // The added prop has makeProp's default hits, and the round count rises from 1 to 3, so it
    // adds 2.
    EXPECT_EQ(screen->statusBar()->texts()[4], QStringLiteral("3 rounds"));

    CameraState camera = h.camera().state();
    camera.mode = CameraMode::walk;
    camera.x = 0.0;
    camera.y = 0.5;
    camera.yawDegrees = 180.0;
    camera.pitchDegrees = -10.0;
    camera.heightFeet = 6.0;
    h.camera().setState(camera);
    // Walk mode at x 0, y 0.5 facing yaw 180 matches Bay Opening.
    EXPECT_EQ(screen->statusBar()->texts().last(), QStringLiteral("N  \u00b7  6.0 ft  \u00b7  Bay Opening"));
    EXPECT_EQ(screen->statusBar()->modeStatus()->toolTip(), modeStatusHelp(CameraMode::walk, isTouchPlatform()));
    EXPECT_EQ(screen->statusBar()->modeStatus()->cursor().shape(), Qt::WhatsThisCursor);
    EXPECT_EQ(screen->statusBar()->height(), 28);
}

// --- Saving the present view --------------------------------------------------------------

TEST_F(StageEditorScreenTest, SaveViewProposesTheNextNumberAndAddsTheCameraAsOneUndoStep)
{
    StageScene scene = defaultScene();
    SavedViewpoint a = defaultViewpoint();
    a.id = qs("a");
    a.name = qs("View 3");
    SavedViewpoint b = a;
    b.id = qs("b");
    // Both views are named View 3, yet View 3 is proposed, and View 4 once there are three: here
    // the proposal follows the view count plus one, not the names.
    scene.savedViewpoints = {a, b};
    StageEditorScreen* screen = h.open(h.storeStage(scene));
    ASSERT_TRUE(screen && screen->isLoaded());
    CameraState camera = CameraState::overheadForBay(40, 25);
    camera.x = 1.5;
    h.camera().setState(camera);

    auto openDialog = [&] {
        screen->saveCurrentView();
        auto* dialog = screen->findChild<SaveViewDialog*>();
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    };

    // Cancel and closing change nothing.
    SaveViewDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save View"));
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("View 3"));
    // Focus may show on the field itself, on the application or on the dialog, depending on
    // whether the window is active.
    EXPECT_TRUE(dialog->nameField()->hasFocus() || QApplication::focusWidget() == dialog->nameField() ||
                dialog->focusWidget() == dialog->nameField());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    waitUntil([&] { return !screen->findChild<SaveViewDialog*>(); });
    EXPECT_EQ(state().document().savedViewpoints.size(), 2u);
    EXPECT_FALSE(state().isDirty);

    // Spaces only fall back to the proposed name; Enter answers yes.
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // A name of only spaces falls back to the proposed name; Return in the field saves.
    dialog->nameField()->setText(QStringLiteral("   "));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    waitUntil([&] { return !screen->findChild<SaveViewDialog*>(); });
    ASSERT_EQ(state().document().savedViewpoints.size(), 3u);
    const SavedViewpoint added = state().document().savedViewpoints.back();
    EXPECT_EQ(added.name, QStringLiteral("View 3"));
    // The new view gets a random UUID as its id.
    EXPECT_EQ(QUuid::fromString(added.id).version(), QUuid::Random);
    SavedViewpoint expected = viewpointFromCamera(added.id, added.name, camera);
    // The added view is exactly what viewpointFromCamera builds from the camera set above,
    // overhead with x 1.5.
    EXPECT_EQ(added, expected);
    EXPECT_TRUE(state().isDirty);

    dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("View 4"));
    // Spaces around the name are trimmed before it is stored.
    dialog->nameField()->setText(QStringLiteral("  Left port  "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    waitUntil([&] { return !screen->findChild<SaveViewDialog*>(); });
    EXPECT_EQ(state().document().savedViewpoints.back().name, QStringLiteral("Left port"));

    // One undo removes only the last added view, four back to three, so each save is a single undo
    // step.
    controller().undo();
    EXPECT_EQ(state().document().savedViewpoints.size(), 3u);
}

} // namespace
} // namespace vellomar
