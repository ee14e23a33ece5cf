/*
 * Keeps a render scene of the bay, its floor grid, the props and a placement ghost in step with
 * the document. syncPropNodes runs passes. Each pass walks the document's props against those
 * recorded in m_seen, only moves the node of a prop whose place alone changed, clones a loaded
 * model for a prop that has no node yet, and hides props that left. Models load asynchronously,
 * once per cache key, through PrototypeLoad; a time-out or a failure falls back to the bundled
 * copy, and a model that arrives starts a new pass. The ghost is cast onto the floor, snapped, and
 * gets its own model per library prop id. repaintRequested is emitted when something drawn may
 * have changed.
 */
#include "features/editor/presentation/viewport/viewport_scene.h"

#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/grid_node.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/library/data/prop_library_repository.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <QTimer>

#include <exception>

namespace vellomar {

// One model load per cache key, shared by m_prototypes, the load's coroutine and its time-out
// timer. Its state goes from loading to ready or failed, and a ready load is never changed again.
struct ViewportScene::PrototypeLoad {
    enum class State { loading, ready, failed };
    QString key;
    State state = State::loading;
    std::shared_ptr<render::SceneNode> model;
    // The application's own copy, tried when the address fails; empty once
    // it is being tried.
    QString fallback;
    // Number of the attempt running; earlier attempts' failures are stale.
    std::uint64_t attempt = 0;
};

ViewportScene::ViewportScene(ViewportSceneSources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_targetFaces(m_sources.assets, m_sources.faceMounts)
{
    m_scene.lighting.direction = {-0.3f, -0.8f, 0.5f};
    m_scene.lighting.ambientIntensity = 0.35f;
    // Four nodes made once and never replaced; later syncs only change their meshes, visibility
    // and children.
    m_bayNode = render::SceneNode::create();
    m_gridNode = render::SceneNode::create();
    m_propsRoot = render::SceneNode::create();
    m_ghostContainer = render::SceneNode::create(QStringLiteral("ghost_container"));
    m_scene.root->addChild(m_bayNode);
    m_scene.root->addChild(m_gridNode);
    m_scene.root->addChild(m_propsRoot);
    m_scene.root->addChild(m_ghostContainer);
}

ViewportScene::~ViewportScene() = default;

std::shared_ptr<render::SceneNode> ViewportScene::propNode(const QString& propId) const
{
    // Null while the prop's model is still loading or has failed, and when its library prop is
    // unknown.
    return m_propNodes.value(propId);
}

std::shared_ptr<render::SceneNode> ViewportScene::faceNode(const QString& propId, const QString& faceId) const
{
    return m_targetFaces.faceNode(propId, faceId);
}

std::shared_ptr<render::SceneNode> ViewportScene::propOverlayNode(const QString& propId) const
{
    return m_targetFaces.overlayNode(propId);
}

std::shared_ptr<render::SceneNode> ViewportScene::ghostNode(const QString& libraryPropId) const
{
    return m_ghostNodes.value(libraryPropId);
}

void ViewportScene::syncBayNode(const Bay& bay)
{
    // Rebuilds the whole bay mesh on each call.
    m_bayNode->setMesh(buildCustomBayMesh(bay));
    m_bayNode->setLocalTransform(glm::mat4(1.0f));
    m_bayNode->setVisible(true);
    Q_EMIT repaintRequested();
}

void ViewportScene::refreshGrid(const Bay& bay, bool visible, GridUnit unit)
{
    // The mesh is rebuilt even when the grid is hidden, so a later call can show it without a
    // stale mesh.
    m_gridNode->setMesh(buildGridMesh(bay, unit));
    m_gridNode->setVisible(visible);
    Q_EMIT repaintRequested();
}

// ---------------------------------------------------------------- prop pass

void ViewportScene::syncPropNodes(SharedScene scene)
{
    // A pass can re-enter here when a model load finishes during it. The inner call only asks for
    // one more pass, which the outer loop runs on the scene current at that time.
    if (m_syncRunning) {
        m_syncAgain = true;
        return;
    }
    m_syncRunning = true;
    try {
        runPass(scene);
        while (m_syncAgain) {
            m_syncAgain = false;
            scene = m_sources.currentScene();
            runPass(scene);
        }
    } catch (...) {
        // Reset before rethrowing, so the next call is not taken for a nested one and swallowed.
        m_syncRunning = false;
        m_syncAgain = false;
        throw;
    }
    m_syncRunning = false;
}

void ViewportScene::runPass(const SharedScene& scene)
{
    if (!scene)
        return;
    // Each SeenProp touched in this pass is stamped with this number; entries left unstamped
    // belong to props that left the document.
    const std::uint64_t pass = ++m_passNumber;
    ++m_stats.passes;
    // A model that failed is tried again by the next pass, once.
    for (auto it = m_prototypes.begin(); it != m_prototypes.end();) {
        // Erasing a failed load makes syncProp start a fresh one for that key.
        if (it.value()->state == PrototypeLoad::State::failed)
            it = m_prototypes.erase(it);
        else
            ++it;
    }

    const QHash<QString, LibraryProp>& library = m_sources.library->byId();
    // Counts distinct seen props met in this pass; a duplicate id in the document is already
    // stamped and is not counted twice.
    qsizetype matched = 0;
    // Needed because dropProp can shrink m_seen during the pass. Example: seen {A, B}, the
    // document holds only A with a changed model. A is counted (matched 1) and then dropped (size
    // 1), so the counts agree although B left.
    m_seenDropped = false;
    // Whether anything drawn changed: a pass over a document whose props are
    // as they were (a save's new id, a changed brief) needs no new frame.
    bool changed = false;
    bool prepared = false;
    for (auto it = scene->objects.cbegin(); it != scene->objects.cend(); ++it) {
        const PropInstance& prop = *it;
        const auto seen = m_seen.find(prop.id);
        if (seen != m_seen.end()) {
            if (seen->pass != pass) {
                seen->pass = pass;
                ++matched;
            }
            const auto lib = library.constFind(prop.libraryPropId);
            // A library change of category or silhouette falls through to a full syncProp.
            if (lib != library.constEnd() && seen->category == lib->category && seen->silhouette == lib->silhouette) {
                if (seen->prop == prop)
                    continue;
                changed = true;
                if (movedOnly(*seen, prop))
                    continue;
            }
        }
        changed = true;
        // Only the first prop without a node starts a prefetch; it covers that prop and every prop
        // after it.
        if (!prepared && !m_propNodes.contains(prop.id)) {
            // The first prop of this pass that needs a model: the models of
            // it and of the props after it are read together.
            prepared = true;
            prepareAssets(it, scene->objects.cend(), library);
        }
        syncProp(prop, pass);
    }
    // Props that left the document: hidden, kept for their return.
    if (matched != m_seen.size() || m_seenDropped) {
        for (auto it = m_seen.begin(); it != m_seen.end();) {
            if (it->pass == pass) {
                ++it;
                continue;
            }
            if (const auto node = m_propNodes.value(it.key()))
                node->setVisible(false);
            it = m_seen.erase(it);
            changed = true;
        }
    }
    if (changed)
        Q_EMIT repaintRequested();
}

void ViewportScene::prepareAssets(std::vector<PropInstance>::const_iterator first,
    std::vector<PropInstance>::const_iterator last, const QHash<QString, LibraryProp>& library)
{
    AssetsToPrepare assets;
    QSet<QString> keys, paths;
    // Adds a path only once across models, face cards and pictures.
    const auto add = [&paths](QStringList& list, const std::optional<QString>& path) {
        if (path && !paths.contains(*path)) {
            paths.insert(*path);
            list.append(*path);
        }
    };
    for (; first != last; ++first) {
        const auto lib = library.constFind(first->libraryPropId);
        if (lib == library.constEnd())
            continue;
        const QString key = lib->glbCacheKey();
        // Keys with a load already started, or queued in this call, are skipped.
        if (!m_prototypes.contains(key) && !keys.contains(key)) {
            keys.insert(key);
            assets.models.append(ModelSource{lib->glbAssetPath, key});
        }
        if (lib->category != PropCategory::target)
            continue;
        // What the target's faces and hard covers will ask for: a target
        // without faces shows its own hard cover.
        if (first->faces.empty())
            add(assets.pictures, knownHardCoverAssetPath(lib->silhouette, first->hardCoverPattern));
        for (const TargetFace& face : first->faces) {
            add(assets.faceCards, faceCardGlbAssetPath(*lib, face.type));
            add(assets.pictures, knownHardCoverAssetPath(lib->silhouette, face.hardCoverPattern));
        }
    }
    // Asked only when AssetsToPrepare reports a size above one.
    if (assets.size() > 1)
        m_sources.assets->prepare(assets);
}

bool ViewportScene::movedOnly(SeenProp& seen, const PropInstance& prop)
{
    // Same place means either nothing changed or something else did; both go to the caller's other
    // paths.
    if (seen.prop.x == prop.x && seen.prop.y == prop.y && seen.prop.rotationDegrees == prop.rotationDegrees)
        return false;
    const std::shared_ptr<render::SceneNode> node = m_propNodes.value(prop.id);
    if (!node)
        return false;
    // Everything else the same (a prop of a dragged group): only its place
    // changes. Faces and overlays hang below the node and go along. When
    // more changed, syncProp writes the whole prop here again.
    seen.prop.x = prop.x;
    seen.prop.y = prop.y;
    seen.prop.rotationDegrees = prop.rotationDegrees;
    if (!(seen.prop == prop))
        return false;
    node->setLocalTransform(propPlacementTransform(prop.x, prop.y, prop.rotationDegrees));
    ++m_stats.propsSynced;
    return true;
}

void ViewportScene::syncProp(const PropInstance& prop, std::uint64_t pass)
{
    const QHash<QString, LibraryProp>& libraryMap = m_sources.library->byId();
    const auto found = libraryMap.constFind(prop.libraryPropId);
    if (found == libraryMap.constEnd())
        return;
    const LibraryProp& library = *found;

    std::shared_ptr<render::SceneNode> node = m_propNodes.value(prop.id);
    // A different library prop needs a different model: the old clone is hidden and forgotten, and
    // a new one is made below.
    if (node && m_modelIds.value(prop.id) != prop.libraryPropId) {
        node->setVisible(false);
        dropProp(prop.id);
        node.reset();
    }
    if (!node) {
        const QString key = library.glbCacheKey();
        std::shared_ptr<PrototypeLoad> load = m_prototypes.value(key);
        if (!load)
            load = startPrototypeLoad(library);
        // Still loading: the load asks for a pass when it ends. Failed: not
        // again in this pass.
        if (load->state != PrototypeLoad::State::ready)
            return;
        // Each prop gets its own clone of the shared prototype, so per-prop faces and transforms
        // do not leak between props.
        node = load->model->deepClone();
        if (library.category == PropCategory::target)
            m_targetFaces.prepareClone(*node, prop, library);
        m_propsRoot->addChild(node);
        m_propNodes.insert(prop.id, node);
    }
    // Reached only with a node. A prop still waiting for its model gets no m_seen entry, so the
    // next pass treats it as new.
    m_modelIds.insert(prop.id, prop.libraryPropId);
    node->setVisible(true);
    node->setLocalTransform(propPlacementTransform(prop.x, prop.y, prop.rotationDegrees));
    if (library.category == PropCategory::target)
        m_targetFaces.sync(prop, library, *node);
    // Category and silhouette are kept so that a library change forces a full sync (see runPass).
    m_seen.insert(prop.id, SeenProp{prop, library.category, library.silhouette, pass});
    ++m_stats.propsSynced;
}

void ViewportScene::dropProp(const QString& propId)
{
    m_propNodes.remove(propId);
    m_modelIds.remove(propId);
    // Flags the removal sweep in runPass; see m_seenDropped.
    if (m_seen.remove(propId))
        m_seenDropped = true;
    m_targetFaces.drop(propId);
}

// ---------------------------------------------------------------- model loads

std::shared_ptr<ViewportScene::PrototypeLoad> ViewportScene::startPrototypeLoad(const LibraryProp& library)
{
    auto load = std::make_shared<PrototypeLoad>();
    load->key = library.glbCacheKey();
    load->fallback = library.bundledGlbAssetPath();
    m_prototypes.insert(load->key, load);
    ++m_stats.prototypeLoads;
    // A model answered at once reaches finishAttempt inside this call. The flag stops the nested
    // pass there, and the caller sees the load already ready.
    m_startingLoad = true;
    beginAttempt(load, library.glbAssetPath, library.glbCacheKey());
    m_startingLoad = false;
    return load;
}

void ViewportScene::beginAttempt(const std::shared_ptr<PrototypeLoad>& load, const QString& address, const QString& cacheKey)
{
    // The time-out reports a failure with the attempt's number, so it is ignored once a later
    // attempt has started.
    const std::uint64_t attempt = ++load->attempt;
    if (m_loadTimeoutMs > 0) {
        QTimer::singleShot(m_loadTimeoutMs, this, [this, load, attempt, ms = m_loadTimeoutMs] {
            finishAttempt(load, attempt, nullptr, QStringLiteral("no answer within %1 ms").arg(ms));
        });
    }
    // The QPointer lets a coroutine that resumes after this object is gone return without touching
    // it.
    awaitModel(QPointer<ViewportScene>(this), m_sources.assets, address, cacheKey, load, attempt);
}

QCoro::Task<void> ViewportScene::awaitModel(QPointer<ViewportScene> self, std::shared_ptr<ViewportAssets> assets,
    QString address, QString cacheKey, std::shared_ptr<PrototypeLoad> load, std::uint64_t attempt)
{
    std::shared_ptr<render::SceneNode> model;
    QString error;
    try {
        model = co_await assets->loadModel(address, cacheKey);
        if (!model)
            error = QStringLiteral("the loader gave no model");
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    try {
        self->finishAttempt(load, attempt, std::move(model), error);
    } catch (...) {
        devLog(QStringLiteral("[Vellomar] prop sync failed: ") + errorText(std::current_exception()));
    }
}

void ViewportScene::finishAttempt(const std::shared_ptr<PrototypeLoad>& load, std::uint64_t attempt,
    std::shared_ptr<render::SceneNode> model, const QString& error)
{
    Q_UNUSED(error); // a failed model is not logged; the prop simply has no node
    // A ready load ignores later answers and time-outs.
    if (load->state == PrototypeLoad::State::ready)
        return;
    const std::shared_ptr<PrototypeLoad> current = m_prototypes.value(load->key);
    if (model) {
        // Also a late answer after a time-out: take it unless a newer load of
        // the key already has its model.
        if (current && current != load && current->state == PrototypeLoad::State::ready)
            return;
        load->state = PrototypeLoad::State::ready;
        load->model = std::move(model);
        // Put back because the key may have been erased as failed at a pass start while this
        // answer was on its way.
        m_prototypes.insert(load->key, load);
        if (!m_startingLoad)
            syncPropNodes(m_sources.currentScene());
        return;
    }
    // Example: attempt 1 times out and the fallback starts as attempt 2; attempt 1's own failure
    // arriving later carries attempt 1 and is dropped.
    if (current != load || attempt != load->attempt || load->state != PrototypeLoad::State::loading)
        return; // a stale failure: a later attempt or a newer load runs
    // The fallback is tried once; clearing it makes its own failure final.
    if (!load->fallback.isEmpty()) {
        const QString fallback = load->fallback;
        load->fallback.clear();
        beginAttempt(load, fallback, QString());
        return;
    }
    // A failed load is erased at the next pass start, so it is retried at most once per pass.
    load->state = PrototypeLoad::State::failed;
}

// ---------------------------------------------------------------- ghost

void ViewportScene::syncGhostNode(const GhostPlacement& placement)
{
    // Kept so that finishGhostLoad can place a model that arrives after this call.
    m_lastGhost = placement;
    if (!placement.libraryPropId || !placement.screenPos) {
        if (m_currentGhostId) {
            if (const auto ghost = m_ghostNodes.value(*m_currentGhostId))
                ghost->setVisible(false);
        }
        m_currentGhostId.reset();
        return;
    }
    // An empty view, or a ray that misses the floor, leaves the ghost where it was.
    if (placement.viewSize.isEmpty())
        return;
    auto point = raycastToGroundPlane(*placement.screenPos, placement.viewSize, placement.camera);
    if (!point)
        return;
    if (placement.snapStep)
        point = snapToGrid(*point, *placement.snapStep, placement.snapOriginX);

    const QString& id = *placement.libraryPropId;
    // Switching to another library prop hides the previous ghost.
    if (m_currentGhostId != id) {
        if (m_currentGhostId) {
            if (const auto old = m_ghostNodes.value(*m_currentGhostId))
                old->setVisible(false);
        }
        m_currentGhostId = id;
    }
    if (const auto ghost = m_ghostNodes.value(id)) {
        ghost->setVisible(true);
        ghost->setLocalTransform(propPlacementTransform(point->x, point->y, placement.rotationDegrees));
        return;
    }
    // A load for this id is already running.
    if (m_ghostLoads.contains(id))
        return;
    const QHash<QString, LibraryProp>& library = m_sources.library->byId();
    const auto found = library.constFind(id);
    // An id unknown to the library falls back to the placement's own prop, if any.
    const LibraryProp* prop = found != library.constEnd() ? &*found : (placement.fallbackProp ? &*placement.fallbackProp : nullptr);
    if (!prop || prop->glbAssetPath.isEmpty())
        return;
    const std::uint64_t attempt = ++m_ghostAttempts;
    m_ghostLoads.insert(id, attempt);
    ++m_stats.ghostLoads;
    if (m_loadTimeoutMs > 0) {
        // After the time-out the entry goes, so a later call may start another load; an answer
        // from this load can still install its node.
        QTimer::singleShot(m_loadTimeoutMs, this, [this, id, attempt] {
            if (m_ghostLoads.value(id) == attempt)
                m_ghostLoads.remove(id);
        });
    }
    awaitGhost(QPointer<ViewportScene>(this), m_sources.assets, id, prop->glbAssetPath, prop->glbCacheKey(), attempt);
}

QCoro::Task<void> ViewportScene::awaitGhost(QPointer<ViewportScene> self, std::shared_ptr<ViewportAssets> assets,
    QString libraryPropId, QString address, QString cacheKey, std::uint64_t attempt)
{
    std::shared_ptr<render::SceneNode> model;
    try {
        model = co_await assets->loadModel(address, cacheKey);
    } catch (...) {
        // A ghost that cannot load stays a footprint.
    }
    if (!self)
        co_return;
    self->finishGhostLoad(libraryPropId, attempt, std::move(model));
}

void ViewportScene::finishGhostLoad(const QString& libraryPropId, std::uint64_t attempt, std::shared_ptr<render::SceneNode> model)
{
    // Clears only this attempt's entry, not one from a newer attempt.
    if (m_ghostLoads.value(libraryPropId) == attempt)
        m_ghostLoads.remove(libraryPropId);
    // The first model that arrives for an id is kept, and later ones are dropped.
    if (!model || m_ghostNodes.contains(libraryPropId))
        return;
    m_ghostNodes.insert(libraryPropId, model);
    if (m_currentGhostId == libraryPropId) {
        // Places and shows the new node through the branch at 585 before it is attached.
        syncGhostNode(m_lastGhost);
        m_ghostContainer->addChild(model);
        Q_EMIT repaintRequested();
    } else {
        model->setVisible(false);
        m_ghostContainer->addChild(model);
    }
}

} // namespace vellomar
