/*
 * Drives ViewportScene, which turns a document's props into scene nodes, against an assets object
 * whose model loads the tests can hold, fail and count, and against BuiltInViewportAssets, which
 * reads the application's own models. Each fixture test builds a scene over shared assets,
 * library, face-mount registry and a currentScene callback. publish swaps in a new document and
 * runs syncPropNodes, and stats() and the assets' call counts then show what a pass loaded and
 * touched. Loads may end after the pass that asked for them, so tests wait with waitUntil before
 * checking nodes. The last tests check that the built-in models fill their footprints and keep
 * their target cards and face mounts in place.
 */
#include <gtest/gtest.h>

#include "support/task_helpers.h"
#include "application/editor_test_support.h"
#include "viewport_test_support.h"

#include "features/editor/domain/footprint.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/local_prop_library.h"

#include "core/log/dev_log.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <set>

namespace vellomar {
namespace {

using test::FakeViewportAssets;
using test::placed;
using test::originOf;
using test::transformTo;
using test::waitUntil;

// Built-in catalogue ids and their model paths. The call counts below are keyed by path, so
// placing kBarrel is checked as a load of kBarrelPath.
const QString kBarrel = QStringLiteral("barrel-55gal");
const QString kTarget = QStringLiteral("uspsa-target-brown");
const QString kBarrelPath = QStringLiteral("assets/props/barrel-55gal.glb");
const QString kTargetPath = QStringLiteral("assets/props/uspsa-target-brown.glb");


// A prop of the server catalogue whose model comes from the web.
LibraryProp serverProp(const char* id, PropCategory category = PropCategory::stageProp)
{
    LibraryProp p;
    p.id = QString::fromLatin1(id);
    p.name = p.id;
    p.category = category;
    // The model path is the id under a web prefix with a .glb ending, so a test can hold, fail or
    // count this prop's load by its glbAssetPath.
    p.glbAssetPath = QStringLiteral("https://models.example/") + p.id + QStringLiteral(".glb");
    p.assetVersion = QStringLiteral("3");
    return p;
}

class ViewportSceneTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so makeScene finds the assets, library,
    // mounts and document below already made.
    ViewportSceneTest()
    {
        makeScene();
    }

    void makeScene()
    {
        // Builds a scene over the fixture's shared sources; BuiltInTargetTest does the same by
        // hand with other assets.
        ViewportSceneSources sources;
        sources.assets = assets;
        sources.library = library;
        sources.faceMounts = mounts;
        // Reads the member at call time. Whenever the scene asks for the current document, it gets
        // what setDocument last stored, not the snapshot passed to the last sync.
        sources.currentScene = [this] { return current; };
        scene = std::make_unique<ViewportScene>(std::move(sources));
    }

    // Makes `props` the document and runs a pass, as a document change does.
    void publish(std::vector<PropInstance> props)
    {
        setDocument(std::move(props));
        scene->syncPropNodes(current);
    }

    void setDocument(std::vector<PropInstance> props)
    {
        // Copies the whole current scene and swaps only its objects, so every other field stays as
        // it was and only the props differ between the two documents.
        StageScene s = *current;
        s.objects = std::move(props);
        // No pass runs here. The caller decides when syncPropNodes sees the change, which lets a
        // test run the pass itself or change the document from inside a load.
        current = makeSharedScene(std::move(s));
    }

    glm::vec3 positionOf(const QString& propId) const
    {
        // Dereferences the node, so the prop must already have one. Document (x, y) comes out as
        // scene (x, z), as the move of p7 to y = -9 showing at z = -9 confirms.
        return originOf(scene->propNode(propId)->localTransform());
    }

    // Shared with the scene, so tests can keep holding, failing and counting loads after the scene
    // is made.
    std::shared_ptr<FakeViewportAssets> assets = std::make_shared<FakeViewportAssets>();
    std::shared_ptr<PropLibraryRepository> library = std::make_shared<PropLibraryRepository>();
    std::shared_ptr<FaceMountRegistry> mounts = std::make_shared<FaceMountRegistry>();
    SharedScene current = makeSharedScene(defaultScene());
    // Declared last, so it is destroyed first, before the assets, library, mounts and document it
    // was built on.
    std::unique_ptr<ViewportScene> scene;
};

TEST_F(ViewportSceneTest, SceneRootHoldsBayGridPropsAndGhostInOrder)
{
    const auto& children = scene->scene().root->children();
    // Exactly four children in this order: bay, grid, props root, and the ghost container, which
    // is found here by its name.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0], scene->bayNode());
    EXPECT_EQ(children[1], scene->gridNode());
    EXPECT_EQ(children[2], scene->propsRoot());
    EXPECT_EQ(children[3]->name(), QStringLiteral("ghost_container"));
    EXPECT_FLOAT_EQ(scene->scene().lighting.ambientIntensity, 0.35f);
}

TEST_F(ViewportSceneTest, FiftyCopiesOfOnePropLoadTheModelOnce)
{
    // The crate exists only as a web prop, and holding its model keeps that load open through the
    // next pass.
    library->mergeApiProps({serverProp("crate")});
    assets->heldModels.insert(QStringLiteral("https://models.example/crate.glb"));
    std::vector<PropInstance> props;
    for (int i = 0; i < 50; ++i) {
        // Fifty barrels and fifty crates, 100 props over two models, with the crates at document y
        // = -10.
        props.push_back(placed(QStringLiteral("b%1").arg(i), kBarrel, i * 0.5));
        props.push_back(placed(QStringLiteral("c%1").arg(i), QStringLiteral("crate"), i * 0.5, -10.0));
    }
    publish(props);
    // One load per model path and one prototype per library prop, however many props use it.
    EXPECT_EQ(assets->modelCalls.value(kBarrelPath), 1);
    EXPECT_EQ(assets->modelCalls.value(QStringLiteral("https://models.example/crate.glb")), 1);
    EXPECT_EQ(scene->stats().prototypeLoads, 2);

    // A second pass while the web model loads starts no second load.
    props[1].x = 7.0;
    publish(props);
    // Still two calls: the second pass joins the open crate load instead of starting another.
    EXPECT_EQ(assets->totalModelCalls(), 2);

    assets->heldModels.clear();
    // c49, pushed last, is the prop waited on; the loop below then requires every prop to have a
    // node.
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("c49")) != nullptr; }));
    EXPECT_EQ(assets->totalModelCalls(), 2);
    QSet<const render::SceneNode*> distinct;
    for (const PropInstance& p : props) {
        const auto node = scene->propNode(p.id);
        ASSERT_TRUE(node) << p.id.toStdString();
        EXPECT_EQ(node->parent(), scene->propsRoot().get());
        EXPECT_EQ(node->name(), QStringLiteral("glb_wrapper"));
        distinct.insert(node.get());
    }
    // 100 distinct node pointers come from only two loads.
    EXPECT_EQ(distinct.size(), 100) << "every prop has a clone of its own";
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("c0")).x, 7.0f) << "the pass after the load places at the newest position";
}

TEST_F(ViewportSceneTest, DeletedPropIsHiddenAndUndoShowsTheSameNodeWithoutALoad)
{
    // a uses the barrel and b uses the target, so the test expects exactly one load of each model
    // throughout.
    const PropInstance a = placed(QStringLiteral("a"), kBarrel);
    const PropInstance b = placed(QStringLiteral("b"), kTarget, 2.0);
    publish({a, b});
    const auto nodeA = scene->propNode(QStringLiteral("a"));
    ASSERT_TRUE(nodeA);
    // Dropping a from the document hides its node but keeps it under the props root.
    publish({b});
    EXPECT_FALSE(nodeA->isVisible());
    EXPECT_EQ(nodeA->parent(), scene->propsRoot().get()) << "hidden, not removed";
    EXPECT_TRUE(scene->propNode(QStringLiteral("b"))->isVisible());
    // Bringing a back, as an undo does, shows the very node kept earlier: same pointer, and the
    // call count stays at two.
    publish({a, b});
    EXPECT_EQ(scene->propNode(QStringLiteral("a")), nodeA);
    EXPECT_TRUE(nodeA->isVisible());
    EXPECT_EQ(assets->totalModelCalls(), 2);
}

TEST_F(ViewportSceneTest, TurnedPropIsPlacedByItsFloorRotation)
{
    publish({placed(QStringLiteral("a"), kBarrel, 1.5, -4.0, 90.0)});
    const glm::mat4 m = scene->propNode(QStringLiteral("a"))->localTransform();
    // This point is one metre along the prop's own x axis. Unturned it would sit at x 2.5, z -4;
    // the quarter turn sends it to x 1.5, z -5.
    const glm::vec3 widthEnd = glm::vec3(m * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(widthEnd.x, 1.5f, 1e-5f);
    EXPECT_NEAR(widthEnd.z, -5.0f, 1e-5f) << "a quarter turn points the width downrange";
}

// Only what changed is touched: a move of one prop of many syncs that prop.
TEST_F(ViewportSceneTest, APassTouchesOnlyThePropsThatChanged)
{
    std::vector<PropInstance> props;
    for (int i = 0; i < 20; ++i)
        props.push_back(placed(QStringLiteral("p%1").arg(i), i % 2 ? kBarrel : kTarget, i));
    publish(props);
    // propsSynced counts props touched over the scene's life, so the later checks are relative to
    // this first value of 20.
    const int afterFirst = scene->stats().propsSynced;
    EXPECT_EQ(afterFirst, 20);
    props[7].y = -9.0;
    publish(props);
    // Only p7 changed, so the count rises by one.
    EXPECT_EQ(scene->stats().propsSynced, afterFirst + 1);
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("p7")).z, -9.0f);
    publish(props);
    // The same document again touches nothing, so the count stays put.
    EXPECT_EQ(scene->stats().propsSynced, afterFirst + 1);
}

// A prop that only moved or turned (a dragged group's member) keeps its
// nodes and gets its new place; one that moved and changed more in the
// same pass gets both.
TEST_F(ViewportSceneTest, AMovedPropKeepsItsNodesAndAMoveWithOtherChangesSyncsThemToo)
{
    PropInstance t = placed(QStringLiteral("t"), kTarget, 1.0, -5.0);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762}};
    publish({t, placed(QStringLiteral("b"), kBarrel)});
    const auto node = scene->propNode(QStringLiteral("t"));
    const auto face = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"));
    ASSERT_TRUE(node && face);
    // The face transform is relative to the prop node, which carries the placement, so a plain
    // move must leave it unchanged.
    const glm::mat4 faceAt = face->localTransform();
    const int synced = scene->stats().propsSynced;

    t.x = 3.0;
    t.rotationDegrees = 90.0;
    publish({t, placed(QStringLiteral("b"), kBarrel)});
    // A move and a turn together still count as one prop synced, and the node and face pointers
    // are kept.
    EXPECT_EQ(scene->stats().propsSynced, synced + 1);
    EXPECT_EQ(scene->propNode(QStringLiteral("t")), node);
    EXPECT_EQ(scene->faceNode(QStringLiteral("t"), QStringLiteral("f1")), face);
    // The prop node's transform is rebuilt from the new x and rotation, with document y still -5.
    EXPECT_EQ(node->localTransform(), propPlacementTransform(3.0, -5.0, 90.0));
    EXPECT_EQ(face->localTransform(), faceAt);

    t.x = 4.0;
    t.faces[0].heightMeters = 0.5;
    // A move and a face height change in the same pass: the node gets its new place and the face
    // its new height.
    publish({t, placed(QStringLiteral("b"), kBarrel)});
    EXPECT_EQ(node->localTransform(), propPlacementTransform(4.0, -5.0, 90.0));
    EXPECT_NE(face->localTransform(), faceAt) << "the face's new height";
    // The face drops by 0.5 - 0.762 = -0.262 m, the change in heightMeters.
    EXPECT_NEAR(originOf(face->localTransform()).y - originOf(faceAt).y, 0.5f - 0.762f, 1e-5f);
}

// A pass asks for a frame only when what it draws changed: a document whose
// props are as they were (a save gave it its id) costs none.
TEST_F(ViewportSceneTest, APassAsksForAFrameOnlyWhenAPropChanged)
{
    int frames = 0;
    // Counts repaint requests. A pass may ask more than once, so the rows only check whether any
    // request came.
    QObject::connect(scene.get(), &ViewportScene::repaintRequested, [&] { ++frames; });
    std::vector<PropInstance> props{placed(QStringLiteral("a"), kBarrel), placed(QStringLiteral("b"), kTarget, 2.0)};
    publish(props);
    // The first publish builds nodes, which asks for at least one frame.
    EXPECT_GE(frames, 1);

    const struct {
        const char* what;
        std::function<void()> change;
        bool drawn;
    } rows[] = {
        {"the document's id and name", [&] {
             // The new scene has props equal to the old ones; only the id and name differ.
             StageScene s = *current;
             s.id = QStringLiteral("saved-id");
             s.name = QStringLiteral("Renamed");
             current = makeSharedScene(std::move(s));
         }, false},
        {"a prop moved", [&] { props[0].x = 1.0; setDocument(props); }, true},
        {"a prop's number", [&] { props[1].propNumber = QStringLiteral("T9"); setDocument(props); }, true},
        {"a prop removed", [&] { setDocument({props[0]}); }, true},
        {"nothing", [] {}, false},
    };
    // Rows run in order over the same props and document, each starting from what the row before
    // left; frames is reset before each change.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        frames = 0;
        row.change();
        // The pass is run by hand after each change, as publish would.
        scene->syncPropNodes(current);
        EXPECT_EQ(frames > 0, row.drawn);
    }
}

TEST_F(ViewportSceneTest, ChangingTheLibraryPropReplacesTheNodeAndDropsItsFacesAndOverlay)
{
    PropInstance t = placed(QStringLiteral("t"), kTarget);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762}};
    publish({t});
    const auto oldNode = scene->propNode(QStringLiteral("t"));
    const auto oldFace = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"));
    ASSERT_TRUE(oldNode && oldFace && scene->propOverlayNode(QStringLiteral("t")));

    // Switches the library prop and clears the faces in the same document.
    t.libraryPropId = kBarrel;
    t.faces.clear();
    publish({t});
    const auto newNode = scene->propNode(QStringLiteral("t"));
    ASSERT_TRUE(newNode);
    // A new node comes from the barrel's model, while the old node, its face and its overlay are
    // hidden or dropped, not reused.
    EXPECT_NE(newNode, oldNode);
    EXPECT_FALSE(oldNode->isVisible());
    EXPECT_FALSE(oldFace->isVisible());
    // Lookups by id no longer find the face or the overlay, though the old face node itself
    // remains, hidden.
    EXPECT_FALSE(scene->faceNode(QStringLiteral("t"), QStringLiteral("f1")));
    EXPECT_FALSE(scene->propOverlayNode(QStringLiteral("t")));
}

TEST_F(ViewportSceneTest, AFailingModelCostsOneLoadPerPassAndShowsOnceItsSourceIsBack)
{
    const LibraryProp crate = serverProp("crate");
    library->mergeApiProps({crate});
    // Both the web path and the bundled copy fail, so the crate has no model at all.
    assets->failingModels = {crate.glbAssetPath, crate.bundledGlbAssetPath()};
    std::vector<PropInstance> props;
    for (int i = 0; i < 10; ++i)
        props.push_back(placed(QStringLiteral("c%1").arg(i), crate.id, i));
    props.push_back(placed(QStringLiteral("barrel"), kBarrel));
    publish(props);
    // The bundled copy is tried after the web path fails, so its one call marks the end of this
    // pass's attempt.
    ASSERT_TRUE(waitUntil([&] { return assets->modelCalls.value(crate.bundledGlbAssetPath()) == 1; }));
    test::spin(20);
    EXPECT_EQ(assets->modelCalls.value(crate.glbAssetPath), 1) << "not one download per prop";
    EXPECT_EQ(assets->modelCalls.value(crate.bundledGlbAssetPath()), 1);
    EXPECT_FALSE(scene->propNode(QStringLiteral("c0")));
    EXPECT_TRUE(scene->propNode(QStringLiteral("barrel"))) << "a failing model does not hold the others back";

    // Every later pass tries again, once.
    props[0].x = 3.0;
    publish(props);
    test::spin(20);
    EXPECT_EQ(assets->modelCalls.value(crate.glbAssetPath), 2);
    EXPECT_FALSE(scene->propNode(QStringLiteral("c0")));

    // With the sources back, the next pass loads the model and places c0 at its latest x of 4.
    assets->failingModels.clear();
    props[0].x = 4.0;
    publish(props);
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("c9")) != nullptr; }));
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("c0")).x, 4.0f);
}

TEST_F(ViewportSceneTest, AModelFallsBackToTheApplicationsOwnCopy)
{
    LibraryProp barrel = *library->getPropById(kBarrel);
    // The barrel's catalogue entry now points at a web model that fails.
    barrel.glbAssetPath = QStringLiteral("https://models.example/barrel.glb");
    library->mergeApiProps({barrel});
    assets->failingModels.insert(barrel.glbAssetPath);
    publish({placed(QStringLiteral("b"), kBarrel)});
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("b")) != nullptr; }));
    // The fallback is kBarrelPath, the barrel's bundled model, loaded once.
    EXPECT_EQ(assets->modelCalls.value(kBarrelPath), 1);
}

TEST_F(ViewportSceneTest, LoadsRunSideBySideAndLoadedPropsDoNotWait)
{
    const LibraryProp a = serverProp("a"), b = serverProp("b");
    library->mergeApiProps({a, b});
    // Both web loads stay open until they are released, one at a time below.
    assets->heldModels = {a.glbAssetPath, b.glbAssetPath};
    std::vector<PropInstance> props{placed(QStringLiteral("pa"), a.id), placed(QStringLiteral("pb"), b.id),
        placed(QStringLiteral("barrel"), kBarrel)};
    publish(props);
    EXPECT_EQ(assets->modelCalls.value(a.glbAssetPath), 1);
    EXPECT_EQ(assets->modelCalls.value(b.glbAssetPath), 1) << "the second load starts before the first ends";
    // The built-in barrel is not held, so its node exists right after the pass while both web
    // loads are still open.
    ASSERT_TRUE(scene->propNode(QStringLiteral("barrel")));

    // While both load, a move of the loaded prop shows at once.
    props[2].x = 6.0;
    publish(props);
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("barrel")).x, 6.0f);

    // Releasing b alone gives pb its node while pa still waits, so each load ends on its own.
    assets->heldModels.remove(b.glbAssetPath);
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("pb")) != nullptr; }));
    EXPECT_FALSE(scene->propNode(QStringLiteral("pa")));
    assets->heldModels.clear();
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("pa")) != nullptr; }));
}

TEST_F(ViewportSceneTest, ALoadThatNeverAnswersTimesOutAndFallsBack)
{
    LibraryProp barrel = *library->getPropById(kBarrel);
    barrel.glbAssetPath = QStringLiteral("https://models.example/barrel.glb");
    library->mergeApiProps({barrel});
    assets->heldModels.insert(barrel.glbAssetPath); // never answers
    // A short timeout; the wait below, with a limit of 2000, is far longer.
    scene->setModelLoadTimeout(30);
    publish({placed(QStringLiteral("b"), kBarrel)});
    // Right after the pass the web load is still open, so there is no node yet.
    EXPECT_FALSE(scene->propNode(QStringLiteral("b")));
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("b")) != nullptr; }, 2000));
    // After the timeout the scene falls back to the bundled barrel.
    EXPECT_EQ(assets->modelCalls.value(kBarrelPath), 1);
    assets->heldModels.clear(); // the late answer changes nothing
    test::spin(20);
    // The answer that arrives after the timeout adds no second barrel node.
    EXPECT_EQ(scene->propsRoot()->children().size(), 1u);
}

TEST_F(ViewportSceneTest, RequestsDuringAPassGiveExactlyOneMorePassWithTheNewestProps)
{
    // The model load runs inside the pass; the document changes three times
    // while it does, each change asking for a pass.
    int changes = 0;
    // Runs inside the first pass while it loads the barrel, and each turn of the loop changes the
    // document and asks for a pass.
    assets->onModelLoad = [&](const QString&) {
        for (int i = 1; i <= 3; ++i) {
            ++changes;
            setDocument({placed(QStringLiteral("b"), kBarrel, double(i))});
            scene->syncPropNodes(current);
        }
    };
    publish({placed(QStringLiteral("b"), kBarrel, 0.0)});
    // The callback ran only once, so the extra pass found the barrel loaded and loaded nothing.
    EXPECT_EQ(changes, 3);
    // Three requests during the first pass fold into one more pass, which reads x = 3 from the
    // newest document.
    EXPECT_EQ(scene->stats().passes, 2);
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("b")).x, 3.0f);
}

TEST_F(ViewportSceneTest, DocumentChangesWhileAModelLoadsEndAtTheNewestPosition)
{
    const LibraryProp crate = serverProp("crate");
    library->mergeApiProps({crate});
    assets->heldModels.insert(crate.glbAssetPath);
    // Five documents arrive while the crate's load is held, each with the crate one metre further
    // along x.
    for (int i = 1; i <= 5; ++i)
        publish({placed(QStringLiteral("c"), crate.id, double(i))});
    const int passes = scene->stats().passes;
    assets->heldModels.clear();
    ASSERT_TRUE(waitUntil([&] { return scene->propNode(QStringLiteral("c")) != nullptr; }));
    // Finishing the load costs exactly one more pass, which uses the fifth document's x of 5.
    EXPECT_EQ(scene->stats().passes, passes + 1);
    EXPECT_FLOAT_EQ(positionOf(QStringLiteral("c")).x, 5.0f);
    EXPECT_EQ(assets->totalModelCalls(), 1);
}

TEST_F(ViewportSceneTest, WorkFinishingAfterTheSceneIsGoneChangesNothing)
{
    LibraryProp target = serverProp("server-target", PropCategory::target);
    library->mergeApiProps({target});
    assets->heldModels.insert(target.glbAssetPath);
    publish({placed(QStringLiteral("t"), target.id)});
    // A ghost of the same held target starts its own load, counted as a ghost load.
    GhostPlacement ghost;
    ghost.libraryPropId = target.id;
    ghost.screenPos = QPointF(400, 400);
    ghost.viewSize = QSizeF(800, 600);
    scene->syncGhostNode(ghost);
    EXPECT_EQ(scene->stats().ghostLoads, 1);

    // The scene is destroyed while both loads are still open, and only then are they released.
    scene.reset();
    assets->heldModels.clear();
    test::spin(30);
    EXPECT_TRUE(mounts->mounts.isEmpty()) << "the late model was not prepared for a scene that is gone";
}

// ---------------------------------------------------------------- targets

// The real built-in model of the brown USPSA target.
class BuiltInTargetTest : public ViewportSceneTest {
protected:
    // The base constructor has already made a scene on the counting assets; this one replaces it
    // with the application's own models read through default GlbSources.
    BuiltInTargetTest()
    {
        builtIn = std::make_shared<BuiltInViewportAssets>(render::GlbSources{});
        ViewportSceneSources sources;
        sources.assets = builtIn;
        sources.library = library;
        sources.faceMounts = mounts;
        sources.currentScene = [this] { return current; };
        scene = std::make_unique<ViewportScene>(std::move(sources));
    }
    std::shared_ptr<BuiltInViewportAssets> builtIn;
};

TEST_F(BuiltInTargetTest, TargetClonesArePreparedFromTheModel)
{
    publish({placed(QStringLiteral("t1"), kTarget)});
    const auto node = scene->propNode(QStringLiteral("t1"));
    ASSERT_TRUE(node);
    // A fresh load of the model gives the untouched prototype to compare the clone's back plate
    // with.
    const auto prototype = render::loadGlbAsset(render::GlbSources{}, kTargetPath);
    const auto cardboard = node->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
    const auto back = node->findFirstByName(QStringLiteral("TargetFace_Back"));
    const auto protoBack = prototype->findFirstByName(QStringLiteral("TargetFace_Back"));
    ASSERT_TRUE(cardboard && back && protoBack);
    // The clone's back plate is the prototype's, moved 0.01 along its own -z.
    const glm::mat4 expectedBack = glm::translate(protoBack->localTransform(), glm::vec3(0, 0, -0.01f));
    EXPECT_EQ(back->localTransform(), expectedBack) << "the back plate sits 1 cm further back";

    const auto overlay = scene->propOverlayNode(QStringLiteral("t1"));
    ASSERT_TRUE(overlay);
    // The overlay is named from the prop id and hangs under the cardboard, hidden while no hard
    // cover is set.
    EXPECT_EQ(overlay->name(), QStringLiteral("hc_overlay_t1"));
    EXPECT_EQ(overlay->parent(), cardboard.get());
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_TRUE(mounts->mountFor(kTarget));
    // The mount for this library prop is the cardboard's transform, widened to double.
    EXPECT_EQ(mounts->mountFor(kTarget)->transform, glm::dmat4(cardboard->localTransform()));
}

TEST_F(BuiltInTargetTest, HardCoverOnTheOwnCardSitsJustInFrontOfIt)
{
    PropInstance t = placed(QStringLiteral("t1"), kTarget);
    t.hardCoverPattern = QStringLiteral("left_shoulder");
    publish({t});
    const auto overlay = scene->propOverlayNode(QStringLiteral("t1"));
    ASSERT_TRUE(overlay && overlay->mesh());
    EXPECT_TRUE(overlay->isVisible());
    const auto cardboard = scene->propNode(QStringLiteral("t1"))->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
    // The card's bounds in its own frame, the same frame the overlay's geometry uses as its child.
    const render::Bounds card = *render::localBoundsOfFirstPrimitive(*cardboard);
    const render::Bounds picture = overlay->mesh()->primitives[0].geometry->bounds();
    // The picture starts 1 mm in front of the card's front and matches its left edge and top; its
    // material is see-through, two-sided and textured.
    EXPECT_FLOAT_EQ(picture.min.z, card.max.z + 0.001f);
    EXPECT_FLOAT_EQ(picture.min.x, card.min.x);
    EXPECT_FLOAT_EQ(picture.max.y, card.max.y);
    const auto& material = *overlay->mesh()->primitives[0].material;
    EXPECT_FALSE(material.opaque);
    EXPECT_TRUE(material.twoSided);
    EXPECT_TRUE(material.baseColorTexture);
}

TEST_F(ViewportSceneTest, FacesReplaceTheModelsOwnCardWithoutAMount)
{
    // This model has no TargetFace_ card, so faces hang under its world node and no mount is
    // registered.
    assets->cardlessModels.insert(kTargetPath);
    PropInstance t = placed(QStringLiteral("t"), kTarget);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762},
        TargetFace{.id = QStringLiteral("f2"), .heightMeters = 0.381, .faceRotationDegrees = 30.0}};
    publish({t});
    const auto node = scene->propNode(QStringLiteral("t"));
    const auto world = node->findFirstByName(QStringLiteral("world"));
    const auto f1 = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"));
    const auto f2 = scene->faceNode(QStringLiteral("t"), QStringLiteral("f2"));
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ(f1->name(), QStringLiteral("face_f1"));
    EXPECT_EQ(f1->parent(), world.get());
    // A face's centre is its height plus 0.381, half the 0.762 card: f1 at 0.762 + 0.381 = 1.143,
    // and f2 at 0.762.
    EXPECT_NEAR(originOf(f1->localTransform()).y, 0.762f + 0.381f, 1e-5f);
    EXPECT_NEAR(originOf(f1->localTransform()).z, 0.012f, 1e-6f);
    EXPECT_NEAR(originOf(f2->localTransform()).y, 0.381f + 0.381f, 1e-5f);
    // f2 stands 3.2 mm further forward than f1.
    EXPECT_NEAR(originOf(f2->localTransform()).z, 0.0152f, 1e-6f);
    // A -30 degree roll tilts the face's x axis downwards, so its y is sin(-30°) = -0.5.
    const glm::vec3 right = glm::vec3(f2->localTransform()[0]);
    EXPECT_NEAR(right.y, -0.5f, 1e-5f) << "rolled by -30 degrees";
    EXPECT_FALSE(mounts->mountFor(kTarget)) << "a model without a card has no mount";
}

TEST_F(ViewportSceneTest, FacesHideTheOwnCardAndStandInTheMountsFrame)
{
    // Starts with a hard cover and no faces, so the model's own card and its overlay both show.
    PropInstance t = placed(QStringLiteral("t"), kTarget);
    t.hardCoverPattern = QStringLiteral("tuxedo");
    publish({t});
    const auto node = scene->propNode(QStringLiteral("t"));
    const auto cardboard = node->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
    const auto noShoot = node->findFirstByName(QStringLiteral("NoShoot_Cardboard"));
    const auto overlay = scene->propOverlayNode(QStringLiteral("t"));
    EXPECT_TRUE(cardboard->isVisible());
    EXPECT_TRUE(overlay->isVisible());

    // Adding a face hides every TargetFace_ part as well as the card overlay.
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.9}};
    publish({t});
    EXPECT_FALSE(cardboard->isVisible());
    EXPECT_FALSE(node->findFirstByName(QStringLiteral("TargetFace_Back"))->isVisible());
    EXPECT_TRUE(noShoot->isVisible()) << "only parts named TargetFace_ are the model's own face";
    EXPECT_FALSE(overlay->isVisible());
    const auto face = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"));
    ASSERT_TRUE(face);
    // Mount at 0.762 height, 12.5 mm forward: the card's centre at
    // 0.9 + 0.381, 1.5 mm in front of the mount.
    const glm::vec3 at = originOf(face->localTransform());
    EXPECT_NEAR(at.y, 0.9f + 0.381f, 1e-5f);
    EXPECT_NEAR(at.z, 0.0125f + 0.0015f, 1e-6f);
    // The faces' own nodes are left alone by the walk over TargetFace_ parts.
    EXPECT_TRUE(face->isVisible());

    // Removing all faces brings the card and its hard cover back.
    t.faces.clear();
    publish({t});
    EXPECT_TRUE(cardboard->isVisible());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(face->isVisible());
    EXPECT_FALSE(scene->faceNode(QStringLiteral("t"), QStringLiteral("f1")));
    // The tuxedo picture was loaded once, though its overlay was hidden and shown again.
    EXPECT_EQ(assets->textureCalls.value(QStringLiteral("assets/overlays/uspsa/tuxedo.png")), 1);
}

TEST_F(ViewportSceneTest, SwitchingAFacesTypeSwapsItsCardAndReusesTheCachedLoad)
{
    PropInstance t = placed(QStringLiteral("t"), kTarget);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762}};
    publish({t});
    const auto face = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"));
    // The face keeps a flat quad whose colour follows the face type, even while a card model hides
    // it.
    const auto quad = face->findFirstByName(QStringLiteral("quad"));
    ASSERT_TRUE(quad);
    EXPECT_FALSE(quad->isVisible()) << "the card model stands in for the flat card";
    EXPECT_EQ(quad->mesh()->primitives[0].material->baseColor, glm::vec4(0.66f, 0.52f, 0.34f, 1.0f));

    // Switching to no-shoot and back to paper reloads neither card model.
    t.faces[0].type = TargetFaceType::noShoot;
    publish({t});
    EXPECT_EQ(quad->mesh()->primitives[0].material->baseColor, glm::vec4(0.92f, 0.92f, 0.90f, 1.0f));
    t.faces[0].type = TargetFaceType::paper;
    publish({t});
    EXPECT_EQ(assets->faceCardCalls.value(QStringLiteral("assets/faces/uspsa-target-face.glb")), 1);
    EXPECT_EQ(assets->faceCardCalls.value(QStringLiteral("assets/faces/uspsa-noshoot-face.glb")), 1);
    int shownCards = 0;
    for (const auto& child : face->children())
        shownCards += child->name() == QStringLiteral("FaceCard") && child->isVisible();
    EXPECT_EQ(shownCards, 1);
}

TEST_F(ViewportSceneTest, IpscTargetsUseTheNarrowerShorterCard)
{
    const QString ipsc = QStringLiteral("ipsc-target-brown");
    // The IPSC card model fails, so the face uses its flat quad, sized as the IPSC card.
    assets->failingFaceCards.insert(QStringLiteral("assets/faces/ipsc-target-face.glb"));
    PropInstance t = placed(QStringLiteral("t"), ipsc);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.954}};
    // Swallows the log line that the failing card writes.
    DevLogCapture capture([](const QString&) {});
    publish({t});
    const auto quad = scene->faceNode(QStringLiteral("t"), QStringLiteral("f1"))->findFirstByName(QStringLiteral("quad"));
    const render::Bounds b = quad->mesh()->primitives[0].geometry->bounds();
    // 0.4521 by 0.57, against the 0.4612 by 0.762 of the USPSA card used elsewhere.
    EXPECT_NEAR(b.size().x, 0.4521f, 1e-6f);
    EXPECT_NEAR(b.size().y, 0.57f, 1e-6f);
}

TEST_F(ViewportSceneTest, AMissingFaceCardFallsBackToTheFlatCardWithOneLogLinePerFace)
{
    QStringList lines;
    // Collects each log line the scene writes.
    DevLogCapture capture([&](const QString& line) { lines << line; });
    assets->failingFaceCards.insert(QStringLiteral("assets/faces/uspsa-target-face.glb"));
    PropInstance t = placed(QStringLiteral("t"), kTarget);
    t.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762},
        TargetFace{.id = QStringLiteral("f2"), .heightMeters = 0.381}};
    // Two faces over two passes, where the second pass only moves the prop.
    publish({t});
    t.x = 1.0;
    publish({t});
    // Two lines in all, one per face, though the card model is asked for only once and the second
    // pass adds no line.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Face card GLB unavailable (assets/faces/uspsa-target-face.glb) \u2014 flat fallback: "
                                       "cannot read assets/faces/uspsa-target-face.glb"));
    EXPECT_EQ(assets->faceCardCalls.value(QStringLiteral("assets/faces/uspsa-target-face.glb")), 1);
    // The face falls back to its flat quad, which is shown.
    EXPECT_TRUE(scene->faceNode(QStringLiteral("t"), QStringLiteral("f2"))->findFirstByName(QStringLiteral("quad"))->isVisible());
}

// A first pass asks for its models, face cards and hard-cover pictures
// together, each once, so that they are read side by side: what the props
// then load is what was asked for.
TEST_F(ViewportSceneTest, AFirstPassPreparesEveryModelCardAndPictureItsPropsLoad)
{
    PropInstance faced = placed(QStringLiteral("a"), kTarget);
    faced.hardCoverPattern = QStringLiteral("tuxedo"); // not shown: the faces are
    faced.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762, .hardCoverPattern = QStringLiteral("head_only")},
        TargetFace{.id = QStringLiteral("f2"), .type = TargetFaceType::noShoot, .heightMeters = 0.5}};
    PropInstance covered = placed(QStringLiteral("b"), kTarget, 2.0);
    covered.hardCoverPattern = QStringLiteral("head_only");
    PropInstance other = placed(QStringLiteral("c"), kTarget, 4.0);
    other.hardCoverPattern = QStringLiteral("bottom_half");
    publish({faced, covered, other, placed(QStringLiteral("d"), kBarrel, 6.0)});

    // The first pass asks for everything once, in one batch.
    ASSERT_EQ(assets->prepared.size(), 1u);
    const AssetsToPrepare& asked = assets->prepared[0];
    // Models are the target's and the barrel's; face cards are the paper and no-shoot cards.
    // Pictures are head_only, used by a's f1 and by b, and bottom_half for c. tuxedo is not asked
    // for, since faces hide a's own card.
    EXPECT_EQ(asked.models.size(), 2) << "the target's model and the barrel's, each once";
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // What was asked for equals what the props then loaded, card by card and picture by picture.
    EXPECT_EQ(sorted(asked.faceCards), sorted(assets->faceCardCalls.keys()));
    EXPECT_EQ(asked.faceCards.size(), 2);
    EXPECT_EQ(sorted(asked.pictures), sorted(assets->textureCalls.keys()));
    EXPECT_EQ(asked.pictures.size(), 2) << "head_only and bottom_half";

    // A later pass whose props have their nodes asks for nothing.
    covered.x = 3.0;
    publish({faced, covered, other, placed(QStringLiteral("d"), kBarrel, 6.0)});
    // A pass whose props all have nodes prepares nothing.
    EXPECT_EQ(assets->prepared.size(), 1u);
}

TEST_F(ViewportSceneTest, HardCoverPicturesAreSharedAndAFailureIsLoggedOncePerPatternChange)
{
    QStringList lines;
    DevLogCapture capture([&](const QString& line) { lines << line; });
    const QString tuxedo = QStringLiteral("assets/overlays/uspsa/tuxedo.png");
    const QString head = QStringLiteral("assets/overlays/uspsa/head_only.png");
    // Every load of head_only fails.
    assets->failingTextures.insert(head);

    PropInstance a = placed(QStringLiteral("a"), kTarget);
    a.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762, .hardCoverPattern = QStringLiteral("tuxedo")}};
    PropInstance b = placed(QStringLiteral("b"), kTarget, 2.0);
    b.hardCoverPattern = QStringLiteral("tuxedo");
    PropInstance c = placed(QStringLiteral("c"), kTarget, 4.0);
    c.hardCoverPattern = QStringLiteral("head_only");
    PropInstance d = placed(QStringLiteral("d"), kTarget, 6.0);
    d.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762, .hardCoverPattern = QStringLiteral("head_only")}};
    // a's face and b's card use tuxedo, while c's card and d's face use head_only.
    publish({a, b, c, d});
    const auto faceOverlay = scene->faceNode(QStringLiteral("a"), QStringLiteral("f1"))->findFirstByName(QStringLiteral("hc_f1"));
    ASSERT_TRUE(faceOverlay);
    EXPECT_TRUE(faceOverlay->isVisible());
    // The face's hard cover sits 1 mm in front of the face, in the face's own frame.
    EXPECT_NEAR(faceOverlay->mesh()->primitives[0].geometry->bounds().min.z, 0.001f, 1e-7f);
    EXPECT_TRUE(scene->propOverlayNode(QStringLiteral("b"))->isVisible());
    EXPECT_EQ(assets->textureCalls.value(tuxedo), 1) << "one picture for the face and the card";
    // Two failures are logged once each, one for the card overlay of c and one for the face of d.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("HardCover overlay load failed (") + head + QStringLiteral("): the picture ") + head
            + QStringLiteral(" cannot be decoded"));
    EXPECT_EQ(lines[1], QStringLiteral("Face hard cover load failed (") + head + QStringLiteral("): the picture ") + head
            + QStringLiteral(" cannot be decoded"));

    // Further passes do not try the failed picture again.
    c.x = 5.0;
    d.x = 7.0;
    publish({a, b, c, d});
    EXPECT_EQ(lines.size(), 2);

    // A pattern removed and set again reuses the picture.
    a.faces[0].hardCoverPattern.reset();
    publish({a, b, c, d});
    EXPECT_FALSE(faceOverlay->isVisible());
    a.faces[0].hardCoverPattern = QStringLiteral("tuxedo");
    publish({a, b, c, d});
    EXPECT_TRUE(faceOverlay->isVisible());
    EXPECT_EQ(assets->textureCalls.value(tuxedo), 1);
}

TEST_F(ViewportSceneTest, AnUnknownHardCoverPatternShowsNothing)
{
    PropInstance a = placed(QStringLiteral("a"), kTarget);
    // Neither a path-like value nor a differently cased known name reaches the texture loader, and
    // both overlays stay hidden.
    a.hardCoverPattern = QStringLiteral("../../../../etc/passwd");
    PropInstance b = placed(QStringLiteral("b"), kTarget, 2.0);
    b.faces = {TargetFace{.id = QStringLiteral("f1"), .heightMeters = 0.762, .hardCoverPattern = QStringLiteral("Tuxedo")}};
    publish({a, b});
    EXPECT_TRUE(assets->textureCalls.isEmpty());
    EXPECT_FALSE(scene->propOverlayNode(QStringLiteral("a"))->isVisible());
    EXPECT_FALSE(scene->faceNode(QStringLiteral("b"), QStringLiteral("f1"))->findFirstByName(QStringLiteral("hc_f1"))->isVisible());
}

// ---------------------------------------------------------------- ghost

TEST_F(ViewportSceneTest, GhostShowsOnceLoadedSnappedAndTurnedAndHidesWithoutAPosition)
{
    const LibraryProp crate = serverProp("crate");
    library->mergeApiProps({crate});
    assets->heldModels.insert(crate.glbAssetPath);
    GhostPlacement g;
    g.libraryPropId = crate.id;
    g.rotationDegrees = 90.0;
    g.viewSize = QSizeF(800, 600);
    g.camera = CameraState::overheadForBay(40, 25);
    g.screenPos = QPointF(430, 280);
    // Snaps to one-yard steps from x = -11.43, the left edge of a 25-yard bay centred on zero.
    g.snapStep = 0.9144;
    g.snapOriginX = -11.43;
    scene->syncGhostNode(g);
    // The crate's model is held, so there is no ghost model yet, and a second sync while it loads
    // starts no second load.
    EXPECT_FALSE(scene->hasGhostModel(crate.id));
    scene->syncGhostNode(g);
    EXPECT_EQ(scene->stats().ghostLoads, 1) << "one load while it runs";

    assets->heldModels.clear();
    ASSERT_TRUE(waitUntil([&] { return scene->hasGhostModel(crate.id); }));
    const auto ghost = scene->ghostNode(crate.id);
    EXPECT_EQ(ghost->parent(), scene->ghostContainer().get());
    EXPECT_TRUE(ghost->isVisible());
    // The expected place is the screen point cast to the floor and then snapped; the last check
    // shows that snapping moved it.
    const ScenePoint floor = *raycastToGroundPlane(*g.screenPos, g.viewSize, g.camera);
    const ScenePoint snapped = snapToGrid(floor, 0.9144, -11.43);
    EXPECT_EQ(ghost->localTransform(), propPlacementTransform(snapped.x, snapped.y, 90.0));
    EXPECT_NE(snapped.x, floor.x);

    // Without a screen position the ghost hides.
    g.screenPos.reset();
    scene->syncGhostNode(g);
    EXPECT_FALSE(ghost->isVisible());

    // Another prop's ghost (a built-in, loaded at once) replaces it.
    g.libraryPropId = kBarrel;
    g.screenPos = QPointF(400, 300);
    scene->syncGhostNode(g);
    EXPECT_TRUE(scene->ghostNode(kBarrel)->isVisible());
    EXPECT_FALSE(ghost->isVisible());
}

TEST_F(ViewportSceneTest, GhostOfADraggedPropUnknownToTheCatalogueUsesTheDraggedRecord)
{
    GhostPlacement g;
    g.libraryPropId = QStringLiteral("fresh-from-server");
    // The library does not know this id, so the ghost's model comes from the dragged record's
    // glbAssetPath.
    g.fallbackProp = serverProp("fresh-from-server");
    g.viewSize = QSizeF(800, 600);
    g.camera = CameraState::overheadForBay(40, 25);
    g.screenPos = QPointF(400, 300);
    scene->syncGhostNode(g);
    ASSERT_TRUE(waitUntil([&] { return scene->hasGhostModel(g.fallbackProp->id); }));
    EXPECT_EQ(assets->modelCalls.value(g.fallbackProp->glbAssetPath), 1);
}

// The built-in sources keep what they loaded: a second view gets copies of
// the same models without reading them again, the face pictures that many
// models carry are one texture, and a failure is tried again.
TEST(BuiltInViewportAssets, KeepModelsAndPicturesAndShareTheSamePixels)
{
    BuiltInViewportAssets assets{render::GlbSources{}};
    // Two loads of the same path give two trees that share one mesh per part.
    const auto first = test::runTask(assets.loadModel(kTargetPath, kTarget));
    const auto second = test::runTask(assets.loadModel(kTargetPath, kTarget));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "each caller gets its own tree";
    const auto card = first->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
    const auto card2 = second->findFirstByName(QStringLiteral("TargetFace_Cardboard"));
    ASSERT_TRUE(card && card2 && card->mesh());
    EXPECT_EQ(card->mesh(), card2->mesh()) << "read once, the meshes are shared";
    // What one caller does to its tree (a ghost is shown and moved) stays
    // with it.
    first->setVisible(false);
    first->setLocalTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.0f, 0.0f)));
    // A third load is unaffected: it is visible and sits at identity.
    const auto third = test::runTask(assets.loadModel(kTargetPath, kTarget));
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(third->localTransform(), glm::mat4(1.0f));

    // The same paper picture: in the single target, in the double stack and
    // on the face card.
    const auto pictureOf = [](const render::SceneNode& root) {
        std::vector<std::shared_ptr<const render::Texture>> out;
        root.forEachDescendant([&out](render::SceneNode& n) {
            if (n.mesh())
                for (const auto& p : n.mesh()->primitives)
                    if (p.material && p.material->baseColorTexture)
                        out.push_back(p.material->baseColorTexture);
            return true;
        });
        return out;
    };
    const auto stack = test::runTask(
        assets.loadModel(QStringLiteral("assets/props/uspsa_target_double_stack_noshoot.glb"), QString()));
    const auto face = assets.loadFaceCard(QStringLiteral("assets/faces/uspsa-target-face.glb"));
    ASSERT_TRUE(stack && face);
    const auto single = pictureOf(*first);
    const auto stacked = pictureOf(*stack);
    ASSERT_EQ(single.size(), 1u);
    // The stack carries two pictures, one of them the single target's paper picture.
    const std::set<std::shared_ptr<const render::Texture>> distinct(stacked.begin(), stacked.end());
    EXPECT_EQ(distinct.size(), 2u) << "the paper picture and the no-shoot picture";
    EXPECT_TRUE(distinct.count(single[0]));
    // The face card's first picture is that same texture, yet each face card load returns a new
    // tree.
    EXPECT_EQ(pictureOf(*face).front(), single[0]);
    EXPECT_NE(assets.loadFaceCard(QStringLiteral("assets/faces/uspsa-target-face.glb")), face);
    const QString overlay = QStringLiteral("assets/overlays/uspsa/head_only.png");
    // A texture loaded twice is the same object.
    EXPECT_EQ(assets.loadTexture(overlay), assets.loadTexture(overlay));

    // A model that is not there yet is not remembered as missing.
    QTemporaryDir dir;
    render::GlbSources sources;
    sources.assetRoot = dir.path() + QLatin1Char('/');
    BuiltInViewportAssets files{sources};
    // The model file is missing, so the load throws; once the file is copied in, the same loader
    // reads it.
    EXPECT_ANY_THROW(test::runTask(files.loadModel(QStringLiteral("chair.glb"), QString())));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/assets/props/chair-brown.glb"), dir.path() + QStringLiteral("/chair.glb")));
    EXPECT_TRUE(test::runTask(files.loadModel(QStringLiteral("chair.glb"), QString())));
}

// Pictures of the same pixels are one texture, whatever their files; pictures
// that differ in a single pixel are two.
TEST(BuiltInViewportAssets, PicturesAreOneTextureExactlyWhenTheirPixelsAre)
{
    QTemporaryDir dir;
    render::GlbSources sources;
    sources.assetRoot = dir.path() + QLatin1Char('/');
    // A 64 by 64 gradient whose channels reach at most 63 × 4 = 252.
    QImage picture(64, 64, QImage::Format_RGBA8888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixelColor(x, y, QColor(x * 4, y * 4, 90, 255));
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("a.png"))));
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("same.png"))));
    // Two copies that each differ in one pixel, one of them the last pixel (63, 63), so the
    // comparison must cover the whole image.
    for (const QPoint at : {QPoint(17, 1), QPoint(63, 63)}) {
        QImage other = picture;
        other.setPixelColor(at, QColor(0, 0, 0, 255));
        ASSERT_TRUE(other.save(dir.filePath(QStringLiteral("other-%1.png").arg(at.y()))));
    }
    BuiltInViewportAssets assets{sources};
    const auto a = assets.loadTexture(QStringLiteral("a.png"));
    // same.png holds the same pixels under another name, so it loads as the same texture.
    EXPECT_EQ(assets.loadTexture(QStringLiteral("same.png")), a);
    EXPECT_NE(assets.loadTexture(QStringLiteral("other-1.png")), a);
    EXPECT_NE(assets.loadTexture(QStringLiteral("other-63.png")), a);
}

// Models got ready together (a pass over many new models) are kept as one
// loaded alone would be; one that cannot be read stops none of the others
// and is not remembered as missing.
TEST(BuiltInViewportAssets, WhatIsPreparedTogetherIsKeptAndFailuresAreNot)
{
    QTemporaryDir dir;
    render::GlbSources sources;
    sources.assetRoot = dir.path() + QLatin1Char('/');
    const QStringList files{QStringLiteral("chair.glb"), QStringLiteral("wall.glb"), QStringLiteral("card.glb"),
        QStringLiteral("cover.png")};
    const QStringList from{QStringLiteral(":/assets/props/chair-brown.glb"), QStringLiteral(":/assets/props/chair-brown.glb"),
        QStringLiteral(":/assets/faces/uspsa-target-face.glb"), QStringLiteral(":/assets/overlays/uspsa/head_only.png")};
    for (qsizetype i = 0; i < files.size(); ++i)
        ASSERT_TRUE(QFile::copy(from[i], dir.filePath(files[i])));
    BuiltInViewportAssets assets{sources};
    // One batch mixing present, missing and web models with a present and a missing card and
    // picture; prepare itself does not throw.
    assets.prepare({.models = {{QStringLiteral("chair.glb"), QStringLiteral("chair")},
                        {QStringLiteral("missing.glb"), QStringLiteral("missing")}, {QStringLiteral("wall.glb"), QString()},
                        {QStringLiteral("https://example.invalid/a.glb"), QStringLiteral("a")}},
        .faceCards = {QStringLiteral("card.glb"), QStringLiteral("missing-card.glb")},
        .pictures = {QStringLiteral("cover.png"), QStringLiteral("missing.png")}});
    // With every file deleted, later loads can only come from what prepare kept.
    for (const QString& file : files)
        ASSERT_TRUE(QFile::remove(dir.filePath(file)));
    // Kept: they load with their files gone.
    const auto kept = test::runTask(assets.loadModel(QStringLiteral("chair.glb"), QStringLiteral("chair")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), QStringLiteral("glb_wrapper")) << "as loadGlb gives it";
    EXPECT_TRUE(test::runTask(assets.loadModel(QStringLiteral("wall.glb"), QString())));
    EXPECT_TRUE(assets.loadFaceCard(QStringLiteral("card.glb")));
    const auto cover = assets.loadTexture(QStringLiteral("cover.png"));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->image().size(), QSize(512, 846));
    // Not kept: they are tried again, and load once their files are there.
    EXPECT_ANY_THROW(test::runTask(assets.loadModel(QStringLiteral("missing.glb"), QStringLiteral("missing"))));
    EXPECT_ANY_THROW(assets.loadFaceCard(QStringLiteral("missing-card.glb")));
    EXPECT_ANY_THROW(assets.loadTexture(QStringLiteral("missing.png")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/assets/props/chair-brown.glb"), dir.filePath(QStringLiteral("missing.glb"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/assets/overlays/uspsa/head_only.png"), dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(test::runTask(assets.loadModel(QStringLiteral("missing.glb"), QStringLiteral("missing"))));
    EXPECT_TRUE(assets.loadTexture(QStringLiteral("missing.png")));
}

// The built-in models as the view places them. Stored stages were laid out
// against these, so drawing the models the right way round must move none
// of them: each model fills its footprint (the box that hit tests and
// alignment use), and each target's cards stand where they stood in the
// prop's own frame (x across, y up, z towards the shooter), with a face
// on the first card.
TEST(ViewportSceneBuiltIns, ModelsFillTheirFootprintsAndTargetCardsAndFaceMountsStay)
{
    struct Card {
        const char* node;
        glm::vec3 local;
    };
    // Card heights: 0.762 for USPSA and 0.57 for IPSC.
    const float us = 0.762f, ip = 0.57f;
    // Half the gap between 0.54 and each card's width, the x shift of the stacked cards: (0.54 -
    // 0.4612) / 2 = 0.0394, and (0.54 - 0.4521) / 2 = 0.04395.
    const float usOffset = (0.54f - 0.4612f) / 2, ipOffset = (0.54f - 0.4521f) / 2;
    // The first card of each is its face mount.
    const QHash<QString, std::vector<Card>> targets{
        {QStringLiteral("uspsa-target-brown"), {{"TargetFace_Cardboard", {0, 1.524f - us, 0.0125f}}}},
        {QStringLiteral("uspsa-target-white"), {{"TargetFace_Cardboard", {0, 1.524f - us, 0.0125f}}}},
        {QStringLiteral("ipsc-target-brown"), {{"TargetFace_Cardboard", {0, 1.524f - ip, 0.0125f}}}},
        {QStringLiteral("ipsc-target-white"), {{"TargetFace_Cardboard", {0, 1.524f - ip, 0.0125f}}}},
        {QStringLiteral("uspsa-target-double-stack-noshoot"),
            {{"TargetFace_Cardboard", {-usOffset, 1.524f - us, -0.35f}},
                {"TargetFace_Cardboard_Lower", {-usOffset, 1.524f - 2 * us, -0.35f}},
                {"NoShoot_Cardboard", {usOffset, 1.524f - 1.5f * us, 0.375f}}}},
        {QStringLiteral("uspsa-target-noshoot-partial"),
            {{"TargetFace_Cardboard", {-usOffset, 1.524f - us, -0.35f}},
                {"NoShoot_Cardboard", {usOffset, 1.524f - 1.45f * us, 0.375f}}}},
        {QStringLiteral("ipsc-target-double-stack-noshoot"),
            {{"TargetFace_Cardboard", {-ipOffset, 1.524f - ip, -0.35f}},
                {"TargetFace_Cardboard_Lower", {-ipOffset, 1.524f - 2 * ip, -0.35f}},
                {"NoShoot_Cardboard", {ipOffset, 1.524f - 1.5f * ip, 0.375f}}}},
        {QStringLiteral("ipsc-target-noshoot-partial"),
            {{"TargetFace_Cardboard", {-ipOffset, 1.524f - ip, -0.35f}},
                {"NoShoot_Cardboard", {ipOffset, 1.524f - 1.45f * ip, 0.375f}}}},
    };

    // Turned a quarter, so that the prop's width runs along the scene's z.
    const double x = 1.5, y = -4.0, turn = 90.0;
    std::vector<PropInstance> props;
    // Every local library prop is placed at (1.5, -4) and turned; each target also gets a -faced
    // copy with one face 0.9 m up.
    for (const LibraryProp& library : localLibraryProps()) {
        PropInstance p = placed(library.id, library.id, x, y, turn);
        props.push_back(p);
        if (targets.contains(library.id)) {
            p.id += QStringLiteral("-faced");
            p.faces = {TargetFace{.id = QStringLiteral("f"), .heightMeters = 0.9}};
            props.push_back(p);
        }
    }
    // A scene of its own, separate from the fixture's, built on the application's own models.
    auto library = std::make_shared<PropLibraryRepository>();
    auto mounts = std::make_shared<FaceMountRegistry>();
    StageScene document = defaultScene();
    document.objects = props;
    const SharedScene current = makeSharedScene(std::move(document));
    ViewportSceneSources sources;
    sources.assets = std::make_shared<BuiltInViewportAssets>(render::GlbSources{});
    sources.library = library;
    sources.faceMounts = mounts;
    sources.currentScene = [current] { return current; };
    ViewportScene scene(std::move(sources));
    scene.syncPropNodes(current);
    // Loads may finish after the pass, so the test waits until every prop has a node.
    ASSERT_TRUE(waitUntil([&] { return test::everyPropHasANode(scene, props); }));

    for (const LibraryProp& lib : localLibraryProps()) {
        SCOPED_TRACE(lib.id.toStdString());
        const auto node = scene.propNode(lib.id);
        // The footprint of the same placement, whose y range is the scene's z range.
        const PropFootprint footprint = footprintOf(placed(lib.id, lib.id, x, y, turn), &lib);
        // The props root and the scene root do not move: the node's parent
        // frame is the scene's.
        const auto bounds = test::treeBounds(*node);
        ASSERT_TRUE(bounds);
        // The target cards are 4 mm wider than the catalogue's 0.457 m.
        EXPECT_NEAR(bounds->min.x, footprint.minX, 0.003);
        EXPECT_NEAR(bounds->max.x, footprint.maxX, 0.003);
        EXPECT_NEAR(bounds->min.z, footprint.minY, 0.003);
        EXPECT_NEAR(bounds->max.z, footprint.maxY, 0.003);
        // The model stands on the floor and is as tall as the catalogue says.
        EXPECT_NEAR(bounds->min.y, 0.0, 1e-4);
        EXPECT_NEAR(bounds->max.y, lib.heightMeters, 0.003);
    }

    const glm::mat4 placement = propPlacementTransform(x, y, turn);
    const auto expectAt = [&](const render::SceneNode& node, glm::vec3 local, const char* what) {
        // Compares the node's world origin with the local point taken through the prop's
        // placement.
        const glm::vec3 at = originOf(transformTo(*scene.scene().root, node));
        const glm::vec3 want = glm::vec3(placement * glm::vec4(local, 1.0f));
        EXPECT_NEAR(at.x, want.x, 1e-4f) << what;
        EXPECT_NEAR(at.y, want.y, 1e-4f) << what;
        EXPECT_NEAR(at.z, want.z, 1e-4f) << what;
    };
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QString& id = it.key();
        SCOPED_TRACE(id.toStdString());
        const auto node = scene.propNode(id);
        for (const Card& card : it.value()) {
            const auto cardNode = node->findFirstByName(QString::fromLatin1(card.node));
            ASSERT_TRUE(cardNode) << card.node;
            expectAt(*cardNode, card.local, card.node);
        }
        const glm::vec3 mount = it.value().front().local;
        ASSERT_TRUE(mounts->mountFor(id));
        // The mount's bottom is the first card's y.
        EXPECT_NEAR(mounts->mountFor(id)->bottomMeters(), mount.y, 1e-4);
        const auto face = scene.faceNode(id + QStringLiteral("-faced"), QStringLiteral("f"));
        ASSERT_TRUE(face);
        // The face centre is 0.9 plus half the card height, at the mount's x and 1.5 mm in front
        // of it.
        const float faceHeight = id.startsWith(QLatin1String("ipsc")) ? ip : us;
        expectAt(*face, {mount.x, 0.9f + faceHeight / 2, mount.z + 0.0015f}, "the face");
    }
}

} // namespace
} // namespace vellomar
