/*
 * Keeps the render scene in step with the document. A prop pass runs syncPropNodes, runPass and
 * syncProp, which clones a shared prototype model per prop; a missing prototype starts a load
 * through beginAttempt and awaitModel, and finishAttempt asks for a new pass once the model is
 * ready. Target clones get a cardboard overlay and face mount in prepareTargetClone, then per-face
 * nodes, cards and hard-cover pictures from syncTargetFaces. m_seen, m_prototypes and the face
 * maps carry state between passes. The ghost path, syncGhostNode, awaitGhost and finishGhostLoad,
 * loads models separately, keyed by library prop id.
 */
#include "features/editor/presentation/viewport_scene.h"

#include "features/editor/domain/geometry.h"
#include "features/editor/domain/picking.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/grid_node.h"
#include "features/editor/presentation/viewport_assets.h"
#include "features/library/data/prop_library_repository.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <QTimer>

#include <glm/gtc/matrix_transform.hpp>

#include <exception>

namespace vellomar {

namespace {

// kTargetFacePart is matched anywhere in a node name, kFacePrefix only at the start, which is how
// the added face nodes are told apart from the model's own face parts.
const QString kTargetFacePart = QStringLiteral("TargetFace_");
const QString kCardboard = QStringLiteral("TargetFace_Cardboard");
const QString kBackPlate = QStringLiteral("TargetFace_Back");
const QString kFacePrefix = QStringLiteral("face_");

// Flat colour with vertex colours given zero weight, visible from both sides and unaffected by the
// scene light.
std::shared_ptr<render::Material> unlitColour(const glm::vec4& colour)
{
    auto m = std::make_shared<render::Material>();
    m->baseColor = colour;
    m->vertexColorWeight = 0.0f;
    m->twoSided = true;
    m->unlit = true;
    return m;
}

// The see-through unlit material of the hard-cover pictures: the picture's
// colours, both sides, drawn in the blended pass so its clear parts show the
// card behind.
std::shared_ptr<render::Material> transparentUnlit(std::shared_ptr<const render::Texture> texture)
{
    auto m = unlitColour(glm::vec4(1.0f));
    m->opaque = false;
    m->baseColorTexture = std::move(texture);
    return m;
}

// A card rectangle through four corners (top left, top right, bottom right,
// bottom left) at depth `z`, facing +z.
std::shared_ptr<render::Mesh> cardMesh(float left, float top, float right, float bottom, float z,
    std::vector<std::uint32_t> indices, std::shared_ptr<render::Material> material)
{
    // UV (0, 0) lands on the top-left corner and (1, 1) on the bottom-right, so a picture appears
    // upright on the card.
    std::vector<glm::vec3> positions{{left, top, z}, {right, top, z}, {right, bottom, z}, {left, bottom, z}};
    std::vector<glm::vec3> normals(4, glm::vec3(0.0f, 0.0f, 1.0f));
    std::vector<glm::vec2> uvs{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    return render::makeMesh(std::move(positions), std::move(normals), std::move(uvs), std::move(indices),
        std::move(material));
}

// Two triangles: top left, bottom left, top right, then top right, bottom left, bottom right.
const std::vector<std::uint32_t> kCardTriangles{0, 3, 1, 1, 3, 2};

std::shared_ptr<render::Mesh> faceCardRectangle(const LibraryProp& library, float z, std::shared_ptr<render::Material> m)
{
    // Half sizes, so the card is centred on the node origin; a 0.5 by 0.6 m card spans x from
    // -0.25 to 0.25 and y from -0.3 to 0.3.
    const float w = float(faceCardWidthMeters(library.silhouette)) / 2.0f;
    const float h = float(faceHeightMeters(library.silhouette)) / 2.0f;
    return cardMesh(-w, h, w, -h, z, kCardTriangles, std::move(m));
}

// The flat card shown when a face's card model is missing, coloured by type.
std::shared_ptr<render::Mesh> buildFaceMesh(const LibraryProp& library, TargetFaceType type)
{
    // No-shoot faces get the near-white colour, every other type the brown one.
    const glm::vec4 colour = type == TargetFaceType::noShoot ? glm::vec4(0.92f, 0.92f, 0.90f, 1.0f)
                                                             : glm::vec4(0.66f, 0.52f, 0.34f, 1.0f);
    return faceCardRectangle(library, 0.0f, unlitColour(colour));
}

// A face's hard-cover picture, 1 mm in front of its card.
std::shared_ptr<render::Mesh> buildFaceOverlayMesh(const LibraryProp& library, std::shared_ptr<const render::Texture> t)
{
    return faceCardRectangle(library, 0.001f, transparentUnlit(std::move(t)));
}

// A target's own card's hard-cover picture, 1 mm in front of the card's box.
std::shared_ptr<render::Mesh> buildOverlayMeshFromBounds(const render::Bounds& b, std::shared_ptr<const render::Texture> t)
{
    // Uses the card's own box: x across its width, y from bottom to top, and just in front of its
    // largest z.
    return cardMesh(b.min.x, b.max.y, b.max.x, b.min.y, b.max.z + 0.001f, kCardTriangles, transparentUnlit(std::move(t)));
}

// The same from the library sizes, for a card node without a mesh.
std::shared_ptr<render::Mesh> buildOverlayMesh(const LibraryProp& library, std::shared_ptr<const render::Texture> t)
{
    // Centred in x but standing on y = 0 up to the full height, 2 mm in front of the node origin.
    const float w = float(library.widthMeters) / 2.0f;
    const float h = float(library.heightMeters);
    return cardMesh(-w, h, w, 0.0f, 0.002f, {0, 2, 1, 0, 3, 2}, transparentUnlit(std::move(t)));
}

void setTexture(render::SceneNode& node, std::shared_ptr<const render::Texture> texture)
{
    // Only the first primitive's material takes the picture; a mesh without primitives or material
    // is left unchanged.
    if (node.mesh() && !node.mesh()->primitives.empty() && node.mesh()->primitives.front().material)
        node.mesh()->primitives.front().material->baseColorTexture = std::move(texture);
}

// Shows or hides the model's own face parts: every node whose name holds
// "TargetFace_", leaving the added face nodes and what is below them alone.
void setBuiltInFaceVisibility(render::SceneNode& node, bool visible)
{
    node.forEachDescendant([visible](render::SceneNode& n) {
        if (n.name().startsWith(kFacePrefix))
            return false;
        if (n.name().contains(kTargetFacePart))
            n.setVisible(visible);
        return true;
    });
}

void hideTree(render::SceneNode& node)
{
    node.setVisible(false);
    // Clears every descendant's own flag too, so showing the face node again later would not bring
    // its children back.
    node.forEachDescendant([](render::SceneNode& n) {
        n.setVisible(false);
        return true;
    });
}

} // namespace

// Shared by m_prototypes, the time-out lambda and the awaiting coroutine, so it stays alive after
// a pass erases it from the map. State moves from loading to ready or failed; ready is final.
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

// The nodes of one added face: node is its parent, quad the flat fallback card, card a clone of
// the card model, cardType the type they were built for, overlay the hard-cover picture and
// overlayPath the picture it shows.
struct ViewportScene::FaceEntry {
    std::shared_ptr<render::SceneNode> node;
    std::shared_ptr<render::SceneNode> quad;
    std::shared_ptr<render::SceneNode> card;
    std::optional<TargetFaceType> cardType;
    std::shared_ptr<render::SceneNode> overlay;
    QString overlayPath;
};

ViewportScene::ViewportScene(ViewportSceneSources sources, QObject* parent) : QObject(parent), m_sources(std::move(sources))
{
    m_scene.lighting.direction = {-0.3f, -0.8f, 0.5f};
    m_scene.lighting.ambientIntensity = 0.35f;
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
    return m_propNodes.value(propId);
}

std::shared_ptr<render::SceneNode> ViewportScene::faceNode(const QString& propId, const QString& faceId) const
{
    const auto faces = m_faces.constFind(propId);
    if (faces == m_faces.constEnd())
        return nullptr;
    const auto face = faces->constFind(faceId);
    return face == faces->constEnd() ? nullptr : face->node;
}

std::shared_ptr<render::SceneNode> ViewportScene::propOverlayNode(const QString& propId) const
{
    return m_propOverlays.value(propId);
}

std::shared_ptr<render::SceneNode> ViewportScene::ghostNode(const QString& libraryPropId) const
{
    return m_ghostNodes.value(libraryPropId);
}

void ViewportScene::syncBayNode(const Bay& bay)
{
    // The bay mesh is built in world coordinates, so the node keeps an identity transform.
    m_bayNode->setMesh(buildCustomBayMesh(bay));
    m_bayNode->setLocalTransform(glm::mat4(1.0f));
    m_bayNode->setVisible(true);
    Q_EMIT repaintRequested();
}

void ViewportScene::refreshGrid(const Bay& bay, bool visible, GridUnit unit)
{
    m_gridNode->setMesh(buildGridMesh(bay, unit));
    m_gridNode->setVisible(visible);
    Q_EMIT repaintRequested();
}

// ---------------------------------------------------------------- prop pass

void ViewportScene::syncPropNodes(SharedScene scene)
{
    // A pass started from inside a pass (a load finishing during it, or a signal handler) only
    // marks that another pass is needed.
    if (m_syncRunning) {
        m_syncAgain = true;
        return;
    }
    m_syncRunning = true;
    try {
        runPass(scene);
        while (m_syncAgain) {
            m_syncAgain = false;
            // Follow-up passes read the document as it is now, not the scene that asked, so
            // several requests collapse into one pass with the newest state.
            scene = m_sources.currentScene();
            runPass(scene);
        }
    } catch (...) {
        // Flags are reset before rethrowing; otherwise every later call would be taken as running
        // inside a pass and ignored.
        m_syncRunning = false;
        m_syncAgain = false;
        throw;
    }
    m_syncRunning = false;
}

void ViewportScene::runPass(const SharedScene& scene)
{
    // A null scene changes nothing and does not count as a pass.
    if (!scene)
        return;
    const std::uint64_t pass = ++m_passNumber;
    ++m_stats.passes;
    // A model that failed is tried again by the next pass, once.
    for (auto it = m_prototypes.begin(); it != m_prototypes.end();) {
        if (it.value()->state == PrototypeLoad::State::failed)
            it = m_prototypes.erase(it);
        else
            ++it;
    }

    const QHash<QString, LibraryProp>& library = m_sources.library->byId();
    qsizetype matched = 0;
    m_seenDropped = false;
    for (const PropInstance& prop : scene->objects) {
        const auto seen = m_seen.find(prop.id);
        if (seen != m_seen.end()) {
            // A duplicate prop id in the document is counted once, so matched stays comparable
            // with the size of m_seen.
            if (seen->pass != pass) {
                seen->pass = pass;
                ++matched;
            }
            const auto lib = library.constFind(prop.libraryPropId);
            // Skipped only when the prop and its library prop's category and silhouette match what
            // the last sync saw; a prop whose library prop is missing goes to syncProp.
            if (lib != library.constEnd() && seen->prop == prop && seen->category == lib->category
                && seen->silhouette == lib->silhouette)
                continue;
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
            // Hidden, not removed, so a return through undo needs only a visibility and transform
            // change.
            if (const auto node = m_propNodes.value(it.key()))
                node->setVisible(false);
            it = m_seen.erase(it);
        }
    }
    Q_EMIT repaintRequested();
}

void ViewportScene::syncProp(const PropInstance& prop, std::uint64_t pass)
{
    const QHash<QString, LibraryProp>& libraryMap = m_sources.library->byId();
    const auto found = libraryMap.constFind(prop.libraryPropId);
    // Without a library prop nothing happens, and m_seen is not updated for it.
    if (found == libraryMap.constEnd())
        return;
    const LibraryProp& library = *found;

    std::shared_ptr<render::SceneNode> node = m_propNodes.value(prop.id);
    // The prop now uses another model: its old node is hidden and forgotten, and a new clone is
    // made below.
    if (node && m_modelIds.value(prop.id) != prop.libraryPropId) {
        node->setVisible(false);
        dropProp(prop.id);
        node.reset();
    }
    if (!node) {
        const QString key = library.glbCacheKey();
        // One load per model key, however many props share it.
        std::shared_ptr<PrototypeLoad> load = m_prototypes.value(key);
        if (!load)
            load = startPrototypeLoad(library);
        // Still loading: the load asks for a pass when it ends. Failed: not
        // again in this pass.
        if (load->state != PrototypeLoad::State::ready)
            return;
        // Each prop gets its own deep clone, so changes to one prop's node never reach the
        // prototype or other props.
        node = load->model->deepClone();
        if (library.category == PropCategory::target)
            prepareTargetClone(*node, prop, library);
        m_propsRoot->addChild(node);
        m_propNodes.insert(prop.id, node);
    }
    m_modelIds.insert(prop.id, prop.libraryPropId);
    node->setVisible(true);
    node->setLocalTransform(propPlacementTransform(prop.x, prop.y, prop.rotationDegrees));
    if (library.category == PropCategory::target)
        syncTargetFaces(prop, library, *node);
    // Records what this pass saw, which the next runPass compares against to skip unchanged props.
    m_seen.insert(prop.id, SeenProp{prop, library.category, library.silhouette, pass});
    ++m_stats.propsSynced;
}

// Forgets all per-prop state; the node stays a child of the props root, so the caller hides it
// first.
void ViewportScene::dropProp(const QString& propId)
{
    m_propNodes.remove(propId);
    m_modelIds.remove(propId);
    if (m_seen.remove(propId))
        m_seenDropped = true;
    m_propOverlays.remove(propId);
    m_propOverlayPaths.remove(propId);
    removeStaleFaces(propId, {});
}

void ViewportScene::prepareTargetClone(render::SceneNode& clone, const PropInstance& prop, const LibraryProp& library)
{
    // The back plate is moved 1 cm back along its local z.
    if (const auto back = clone.findFirstByName(kBackPlate))
        back->setLocalTransform(glm::translate(back->localTransform(), glm::vec3(0.0f, 0.0f, -0.01f)));
    const auto cardboard = clone.findFirstByName(kCardboard);
    if (!cardboard)
        return;
    // Named after the prop and hidden until syncOverlayNode gives it a picture.
    auto overlay = render::SceneNode::create(QStringLiteral("hc_overlay_") + prop.id);
    overlay->setVisible(false);
    cardboard->addChild(overlay);
    m_propOverlays.insert(prop.id, overlay);
    // Keyed by library prop id, so every clone of the same model writes the same mount again.
    m_sources.faceMounts->mounts.insert(library.id, FaceMount{glm::dmat4(cardboard->localTransform())});
}

// ---------------------------------------------------------------- model loads

std::shared_ptr<ViewportScene::PrototypeLoad> ViewportScene::startPrototypeLoad(const LibraryProp& library)
{
    auto load = std::make_shared<PrototypeLoad>();
    load->key = library.glbCacheKey();
    load->fallback = library.bundledGlbAssetPath();
    m_prototypes.insert(load->key, load);
    ++m_stats.prototypeLoads;
    // While set, a load that answers during beginAttempt marks the prototype ready without
    // starting a pass, since the caller's pass can use it right away.
    m_startingLoad = true;
    beginAttempt(load, library.glbAssetPath, library.glbCacheKey());
    m_startingLoad = false;
    return load;
}

void ViewportScene::beginAttempt(const std::shared_ptr<PrototypeLoad>& load, const QString& address, const QString& cacheKey)
{
    // Each attempt gets a new number, so a failure or time-out from an earlier attempt can be
    // recognised as stale.
    const std::uint64_t attempt = ++load->attempt;
    // A time-out of zero or less starts no timer; with `this` as context the timer does nothing
    // once the scene is gone.
    if (m_loadTimeoutMs > 0) {
        QTimer::singleShot(m_loadTimeoutMs, this, [this, load, attempt, ms = m_loadTimeoutMs] {
            finishAttempt(load, attempt, nullptr, QStringLiteral("no answer within %1 ms").arg(ms));
        });
    }
    // Started and not awaited here; it may finish at once, before this method returns.
    awaitModel(QPointer<ViewportScene>(this), m_sources.assets, address, cacheKey, load, attempt);
}

QCoro::Task<void> ViewportScene::awaitModel(QPointer<ViewportScene> self, std::shared_ptr<ViewportAssets> assets,
    QString address, QString cacheKey, std::shared_ptr<PrototypeLoad> load, std::uint64_t attempt)
{
    std::shared_ptr<render::SceneNode> model;
    QString error;
    try {
        // A null model and a thrown error are both turned into an error text, and both count as a
        // failed attempt.
        model = co_await assets->loadModel(address, cacheKey);
        if (!model)
            error = QStringLiteral("the loader gave no model");
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The coroutine holds its own copies of everything, so after the scene is destroyed it just
    // stops.
    if (!self)
        co_return;
    try {
        // finishAttempt may run a whole pass; an exception from it is logged here because nothing
        // awaits this coroutine.
        self->finishAttempt(load, attempt, std::move(model), error);
    } catch (...) {
        devLog(QStringLiteral("[Vellomar] prop sync failed: ") + errorText(std::current_exception()));
    }
}

void ViewportScene::finishAttempt(const std::shared_ptr<PrototypeLoad>& load, std::uint64_t attempt,
    std::shared_ptr<render::SceneNode> model, const QString& error)
{
    Q_UNUSED(error); // a failed model is not logged; the prop simply has no node
    // A ready load ignores later answers, late failures and time-outs alike.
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
        m_prototypes.insert(load->key, load);
        // Outside startPrototypeLoad, a pass places every prop that was waiting for this model.
        if (!m_startingLoad)
            syncPropNodes(m_sources.currentScene());
        return;
    }
    // Ignored when the load is no longer in the map, a newer attempt runs, or it already failed;
    // for example the time-out of attempt 1 firing after the fallback attempt 2 began.
    if (current != load || attempt != load->attempt || load->state != PrototypeLoad::State::loading)
        return; // a stale failure: a later attempt or a newer load runs
    // The application's copy is tried once, without a cache key; clearing fallback first means its
    // failure marks the load failed.
    if (!load->fallback.isEmpty()) {
        const QString fallback = load->fallback;
        load->fallback.clear();
        beginAttempt(load, fallback, QString());
        return;
    }
    // Stays failed until the next runPass erases it.
    load->state = PrototypeLoad::State::failed;
}

// ---------------------------------------------------------------- faces

void ViewportScene::syncTargetFaces(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    // Without added faces the model's own faces show, any added faces are removed and the target's
    // own hard-cover picture is synced.
    if (prop.faces.empty()) {
        setBuiltInFaceVisibility(node, true);
        removeStaleFaces(prop.id, {});
        syncOverlayNode(prop, library, node);
        return;
    }
    // With added faces the model's own faces and the target's own overlay are hidden; removing the
    // recorded path makes the overlay be set up again when the faces go away.
    setBuiltInFaceVisibility(node, false);
    if (const auto overlay = m_propOverlays.value(prop.id))
        overlay->setVisible(false);
    m_propOverlayPaths.remove(prop.id);
    syncFaces(prop, library, node);
}

void ViewportScene::syncFaces(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    // Faces go under the model's "world" node when it has one, otherwise straight under the prop
    // node.
    std::shared_ptr<render::SceneNode> parentNode = node.findFirstByName(QStringLiteral("world"));
    render::SceneNode& parent = parentNode ? *parentNode : node;
    std::optional<FaceMount> mount;
    if (const auto cardboard = node.findFirstByName(kCardboard))
        mount = FaceMount{glm::dmat4(cardboard->localTransform())};

    QHash<QString, FaceEntry>& faces = m_faces[prop.id];
    QSet<QString> keep;
    for (std::size_t i = 0; i < prop.faces.size(); ++i) {
        const TargetFace& face = prop.faces[i];
        keep.insert(face.id);
        FaceEntry& entry = faces[face.id];
        if (!entry.node) {
            entry.node = render::SceneNode::create(kFacePrefix + face.id);
            parent.addChild(entry.node);
        }
        // The card is rebuilt only when the face type changes, not on every pass.
        if (entry.cardType != face.type) {
            syncFaceCard(entry, library, face.type);
            entry.cardType = face.type;
        }
        // The face's index is passed on, so the transform can depend on its position in the list.
        entry.node->setLocalTransform(faceNodeTransform(mount, face, i, library));
        entry.node->setVisible(true);
        syncFaceOverlay(face, entry, library);
    }
    removeStaleFaces(prop.id, keep);
}

void ViewportScene::syncFaceCard(FaceEntry& entry, const LibraryProp& library, TargetFaceType type)
{
    // The flat card is always kept up to date, so it is ready to show when the card model is
    // missing.
    if (entry.quad) {
        entry.quad->setMesh(buildFaceMesh(library, type));
    } else {
        entry.quad = render::SceneNode::create(QStringLiteral("quad"));
        entry.quad->setMesh(buildFaceMesh(library, type));
        entry.node->addChild(entry.quad);
    }
    // A previous card clone is hidden, not removed.
    if (entry.card)
        entry.card->setVisible(false);

    const QString path = faceCardGlbAssetPath(library, type);
    // Loads are cached by path, failures included, so each card model is read once however many
    // faces use it.
    auto load = m_faceCardLoads.find(path);
    if (load == m_faceCardLoads.end()) {
        FaceCardLoad result;
        try {
            result.model = m_sources.assets->loadFaceCard(path);
            if (!result.model)
                result.error = QStringLiteral("the loader gave no model");
        } catch (...) {
            result.error = errorText(std::current_exception());
        }
        load = m_faceCardLoads.insert(path, result);
    }
    if (load->model) {
        auto card = load->model->deepClone();
        // The clone sits on the face node itself; the face node's transform places it.
        card->setLocalTransform(glm::mat4(1.0f));
        entry.node->addChild(card);
        entry.card = card;
        entry.quad->setVisible(false);
        return;
    }
    // Every face that uses a failed card logs again, but the file is not read again.
    devLog(QStringLiteral("Face card GLB unavailable (") + path + QStringLiteral(") \u2014 flat fallback: ") + load->error);
    entry.card.reset();
    entry.quad->setVisible(true);
}

std::shared_ptr<const render::Texture> ViewportScene::texture(const QString& path)
{
    // Pictures are cached by path; a failed load is not cached, so a later call tries again.
    if (const auto cached = m_textures.value(path))
        return cached;
    auto loaded = m_sources.assets->loadTexture(path);
    if (!loaded)
        throw std::runtime_error("the loader gave no picture");
    m_textures.insert(path, loaded);
    return loaded;
}

void ViewportScene::syncFaceOverlay(const TargetFace& face, FaceEntry& entry, const LibraryProp& library)
{
    if (!entry.overlay) {
        entry.overlay = render::SceneNode::create(QStringLiteral("hc_") + face.id);
        entry.overlay->setVisible(false);
        entry.node->addChild(entry.overlay);
    }
    // Empty when the silhouette and pattern give no known picture, which hides the overlay.
    const QString path = knownHardCoverAssetPath(library.silhouette, face.hardCoverPattern).value_or(QString());
    // The same picture as last time: only visibility is restored, nothing is loaded.
    if (path == entry.overlayPath) {
        entry.overlay->setVisible(!path.isEmpty());
        return;
    }
    // The path is recorded before loading, so a failed load is not tried again on the next pass
    // unless the path changes.
    entry.overlayPath = path;
    if (path.isEmpty()) {
        entry.overlay->setVisible(false);
        return;
    }
    try {
        auto picture = texture(path);
        // The mesh is built once; later picture changes only swap the texture on its material.
        if (!entry.overlay->mesh()) {
            entry.overlay->setLocalTransform(glm::mat4(1.0f));
            entry.overlay->setMesh(buildFaceOverlayMesh(library, picture));
        } else {
            setTexture(*entry.overlay, picture);
        }
        entry.overlay->setVisible(true);
    } catch (...) {
        devLog(QStringLiteral("Face hard cover load failed (") + path + QStringLiteral("): ")
            + errorText(std::current_exception()));
    }
}

void ViewportScene::syncOverlayNode(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    const auto overlay = m_propOverlays.value(prop.id);
    if (!overlay)
        return;
    const QString path = knownHardCoverAssetPath(library.silhouette, prop.hardCoverPattern).value_or(QString());
    // Same shortcut as for face overlays, using the per-prop path map.
    if (path == m_propOverlayPaths.value(prop.id)) {
        overlay->setVisible(!path.isEmpty());
        return;
    }
    m_propOverlayPaths.insert(prop.id, path);
    if (path.isEmpty()) {
        overlay->setVisible(false);
        return;
    }
    try {
        auto picture = texture(path);
        if (!overlay->mesh()) {
            const auto cardboard = node.findFirstByName(kCardboard);
            // The cardboard's own box is used when it has a first primitive, else the library
            // sizes.
            const auto bounds = cardboard ? render::localBoundsOfFirstPrimitive(*cardboard) : std::nullopt;
            overlay->setLocalTransform(glm::mat4(1.0f));
            overlay->setMesh(bounds ? buildOverlayMeshFromBounds(*bounds, picture) : buildOverlayMesh(library, picture));
        } else {
            setTexture(*overlay, picture);
        }
        overlay->setVisible(true);
    } catch (...) {
        devLog(QStringLiteral("HardCover overlay load failed (") + path + QStringLiteral("): ")
            + errorText(std::current_exception()));
    }
}

void ViewportScene::removeStaleFaces(const QString& propId, const QSet<QString>& keepFaceIds)
{
    const auto faces = m_faces.find(propId);
    if (faces == m_faces.end())
        return;
    // Face ids not in keep are hidden and forgotten; an empty keep set removes all of the prop's
    // faces.
    for (auto it = faces->begin(); it != faces->end();) {
        if (keepFaceIds.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->node)
            hideTree(*it->node);
        it = faces->erase(it);
    }
    // The prop's entry goes once it has no faces left, so faceNode returns null for it.
    if (faces->isEmpty())
        m_faces.erase(faces);
}

// ---------------------------------------------------------------- ghost

void ViewportScene::syncGhostNode(const GhostPlacement& placement)
{
    // Stored first, so a ghost model that finishes loading later can be placed where the pointer
    // is then.
    m_lastGhost = placement;
    if (!placement.libraryPropId || !placement.screenPos) {
        if (m_currentGhostId) {
            if (const auto ghost = m_ghostNodes.value(*m_currentGhostId))
                ghost->setVisible(false);
        }
        m_currentGhostId.reset();
        return;
    }
    // An empty view or a ray that misses the floor leaves the ghost as it was.
    if (placement.viewSize.isEmpty())
        return;
    auto point = raycastToGroundPlane(*placement.screenPos, placement.viewSize, placement.camera);
    if (!point)
        return;
    if (placement.snapStep)
        point = snapToGrid(*point, *placement.snapStep, placement.snapOriginX);

    const QString& id = *placement.libraryPropId;
    // Switching library props hides the previous ghost; its node is kept for a later return.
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
    // A load for this id is already running; its end shows the ghost.
    if (m_ghostLoads.contains(id))
        return;
    const QHash<QString, LibraryProp>& library = m_sources.library->byId();
    const auto found = library.constFind(id);
    // The catalogue entry wins; the placement's fallback prop is used only when the catalogue
    // lacks the id.
    const LibraryProp* prop = found != library.constEnd() ? &*found : (placement.fallbackProp ? &*placement.fallbackProp : nullptr);
    if (!prop || prop->glbAssetPath.isEmpty())
        return;
    // One counter for all ghost loads, so each attempt number is unique across ids.
    const std::uint64_t attempt = ++m_ghostAttempts;
    m_ghostLoads.insert(id, attempt);
    ++m_stats.ghostLoads;
    if (m_loadTimeoutMs > 0) {
        QTimer::singleShot(m_loadTimeoutMs, this, [this, id, attempt] {
            // The time-out only clears the running entry so a later call can start a new load; a
            // late answer from this attempt is still taken by finishGhostLoad.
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
        // A failed ghost load leaves model null, which finishGhostLoad ignores.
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
    // Only the attempt that is still recorded clears the entry; an answer from a timed-out attempt
    // leaves a newer attempt's entry alone.
    if (m_ghostLoads.value(libraryPropId) == attempt)
        m_ghostLoads.remove(libraryPropId);
    // The first model to arrive for an id is kept; later ones are dropped.
    if (!model || m_ghostNodes.contains(libraryPropId))
        return;
    m_ghostNodes.insert(libraryPropId, model);
    if (m_currentGhostId == libraryPropId) {
        // Replaying the last placement finds the new node in m_ghostNodes and gives it its
        // transform before it joins the container.
        syncGhostNode(m_lastGhost);
        m_ghostContainer->addChild(model);
        Q_EMIT repaintRequested();
    } else {
        // A model for a prop that is no longer the ghost is kept hidden for when it is picked
        // again.
        model->setVisible(false);
        m_ghostContainer->addChild(model);
    }
}

} // namespace vellomar
