/*
 * Keeps the scene nodes of target faces in step with each prop's list of faces. prepareClone
 * readies a freshly cloned target model by pushing its back plate back, hanging a hidden per-prop
 * hard-cover node under its card and recording the card's mount per library prop. At each pass,
 * sync does one of two things. It either shows the model's own face parts with that per-prop
 * picture, or it hides them and hangs one node per face beside the card, each with a cloned card
 * model or a flat fallback quad and its own hard-cover picture. Loaded card models and pictures
 * are cached by asset path and shared by all props.
 */
#include "features/editor/presentation/viewport/target_face_nodes.h"

#include "features/editor/domain/geometry.h"
#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/viewport_assets.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"

#include <glm/gtc/matrix_transform.hpp>

#include <exception>
#include <stdexcept>

namespace vellomar {

namespace {

// Any node whose name contains kTargetFacePart counts as a built-in face part. kCardboard is the
// card that faces and overlays hang by, and nodes added for faces start with kFacePrefix so the
// walks below can tell them apart.
const QString kTargetFacePart = QStringLiteral("TargetFace_");
const QString kCardboard = QStringLiteral("TargetFace_Cardboard");
const QString kBackPlate = QStringLiteral("TargetFace_Back");
const QString kFacePrefix = QStringLiteral("face_");

// Lighting and vertex colours play no part, and both sides draw, so the card shows from whichever
// side the camera sees it.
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
    std::vector<glm::vec3> positions{{left, top, z}, {right, top, z}, {right, bottom, z}, {left, bottom, z}};
    std::vector<glm::vec3> normals(4, glm::vec3(0.0f, 0.0f, 1.0f));
    std::vector<glm::vec2> uvs{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    return render::makeMesh(std::move(positions), std::move(normals), std::move(uvs), std::move(indices),
        std::move(material));
}

// Corners in cardMesh's order (top left, top right, bottom right, bottom left): 0-3-1 and 1-3-2
// both wind counter-clockwise seen from +z.
const std::vector<std::uint32_t> kCardTriangles{0, 3, 1, 1, 3, 2};

std::shared_ptr<render::Mesh> faceCardRectangle(const LibraryProp& library, float z, std::shared_ptr<render::Material> m)
{
    // Centred on the node's origin: for a card 0.5 m wide and 0.8 m high, the corners run from
    // (-0.25, 0.4) to (0.25, -0.4).
    const float w = float(faceCardWidthMeters(library.silhouette)) / 2.0f;
    const float h = float(faceHeightMeters(library.silhouette)) / 2.0f;
    return cardMesh(-w, h, w, -h, z, kCardTriangles, std::move(m));
}

// The flat card shown when a face's card model is missing, coloured by type.
std::shared_ptr<render::Mesh> buildFaceMesh(const LibraryProp& library, TargetFaceType type)
{
    // noShoot faces get an off-white card, and every other type gets a brown one.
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
    // Spans the modelled card's own box in x and y, so the picture matches the card rather than
    // the library's sizes.
    return cardMesh(b.min.x, b.max.y, b.max.x, b.min.y, b.max.z + 0.001f, kCardTriangles, transparentUnlit(std::move(t)));
}

// The same from the library sizes, for a card node without a mesh.
std::shared_ptr<render::Mesh> buildOverlayMesh(const LibraryProp& library, std::shared_ptr<const render::Texture> t)
{
    // Stands on the node's origin instead of being centred: y runs from 0 up to the full height, 2
    // mm out. Its own triangles, 0-2-1 and 0-3-2, also wind counter-clockwise from +z.
    const float w = float(library.widthMeters) / 2.0f;
    const float h = float(library.heightMeters);
    return cardMesh(-w, h, w, 0.0f, 0.002f, {0, 2, 1, 0, 3, 2}, transparentUnlit(std::move(t)));
}

void setTexture(render::SceneNode& node, std::shared_ptr<const render::Texture> texture)
{
    // Only the first primitive's material takes the picture; a node without a mesh, primitive or
    // material is left unchanged.
    if (node.mesh() && !node.mesh()->primitives.empty() && node.mesh()->primitives.front().material)
        node.mesh()->primitives.front().material->baseColorTexture = std::move(texture);
}

// Shows or hides the model's own face parts: every node whose name holds
// "TargetFace_", leaving the added face nodes and what is below them alone.
void setBuiltInFaceVisibility(render::SceneNode& node, bool visible)
{
    node.forEachDescendant([visible](render::SceneNode& n) {
        // Returning false at a face node keeps the walk out of it, so the cards cloned under faces
        // keep the visibility syncFaces gave them.
        if (n.name().startsWith(kFacePrefix))
            return false;
        if (n.name().contains(kTargetFacePart))
            n.setVisible(visible);
        return true;
    });
}

// Where a target's faces hang, and the model's card in that frame.
struct FaceFrame {
    render::SceneNode* parent = nullptr;
    std::optional<FaceMount> mount;
};

// The faces follow the model's own orientation whatever its node tree: they
// hang beside the model's card, under the nearest node above it that is not
// one of the model's face parts (those are hidden while faces show), and the
// card's transform in that node is the mount. Without a card: the model's
// "world", else the model's own root inside the loader's orientation, else
// the prop node itself.
FaceFrame faceFrameOf(render::SceneNode& node)
{
    if (const auto cardboard = node.findFirstByName(kCardboard)) {
        glm::mat4 transform = cardboard->localTransform();
        render::SceneNode* parent = cardboard->parent();
        // Example: Cardboard under TargetFace_Frame under Body gives the parent Body and the mount
        // Frame's transform times Cardboard's. The climb never passes the prop node itself, and a
        // null parent falls through to the frames below.
        while (parent && parent != &node && parent->name().contains(kTargetFacePart)) {
            transform = parent->localTransform() * transform;
            parent = parent->parent();
        }
        if (parent)
            return {parent, FaceMount{glm::dmat4(transform)}};
    }
    // These frames carry no mount, so faceNodeTransform is given nullopt for them.
    if (const auto world = node.findFirstByName(QStringLiteral("world")))
        return {world.get(), std::nullopt};
    if (const auto orientation = node.findFirstByName(QStringLiteral("gltf_orientation"));
        orientation && !orientation->children().empty())
        return {orientation->children().front().get(), std::nullopt};
    return {&node, std::nullopt};
}

void hideTree(render::SceneNode& node)
{
    // removeStaleFaces leaves a removed face's node in the scene, so the node and every descendant
    // are hidden.
    node.setVisible(false);
    node.forEachDescendant([](render::SceneNode& n) {
        n.setVisible(false);
        return true;
    });
}

} // namespace

// One added face. node is the face node under the frame parent. quad is the flat fallback and card
// the cloned model; at most one of them is visible. cardType is the type they were built for, so
// only a changed type rebuilds them. overlayPath is the asset path last applied to overlay, and it
// is empty for none.
struct TargetFaceNodes::FaceEntry {
    std::shared_ptr<render::SceneNode> node;
    std::shared_ptr<render::SceneNode> quad;
    std::shared_ptr<render::SceneNode> card;
    std::optional<TargetFaceType> cardType;
    std::shared_ptr<render::SceneNode> overlay;
    QString overlayPath;
};

TargetFaceNodes::TargetFaceNodes(std::shared_ptr<ViewportAssets> assets, std::shared_ptr<FaceMountRegistry> faceMounts)
    : m_assets(std::move(assets)), m_faceMounts(std::move(faceMounts))
{
}

TargetFaceNodes::~TargetFaceNodes() = default;

std::shared_ptr<render::SceneNode> TargetFaceNodes::faceNode(const QString& propId, const QString& faceId) const
{
    const auto faces = m_faces.constFind(propId);
    if (faces == m_faces.constEnd())
        return nullptr;
    const auto face = faces->constFind(faceId);
    return face == faces->constEnd() ? nullptr : face->node;
}

std::shared_ptr<render::SceneNode> TargetFaceNodes::overlayNode(const QString& propId) const
{
    return m_propOverlays.value(propId);
}

void TargetFaceNodes::prepareClone(render::SceneNode& clone, const PropInstance& prop, const LibraryProp& library)
{
    // glm::translate applies the move after the existing transform, so the plate shifts 1 cm along
    // its own -z axis.
    if (const auto back = clone.findFirstByName(kBackPlate))
        back->setLocalTransform(glm::translate(back->localTransform(), glm::vec3(0.0f, 0.0f, -0.01f)));
    const auto cardboard = clone.findFirstByName(kCardboard);
    if (!cardboard)
        return;
    // Without a card this node is never made, and syncOverlayNode then does nothing for the prop.
    // It gets its mesh when a pattern is first set.
    auto overlay = render::SceneNode::create(QStringLiteral("hc_overlay_") + prop.id);
    overlay->setVisible(false);
    cardboard->addChild(overlay);
    m_propOverlays.insert(prop.id, overlay);
    // The mount is stored per library prop, so each clone of the same model writes it again.
    if (const std::optional<FaceMount> mount = faceFrameOf(clone).mount)
        m_faceMounts->mounts.insert(library.id, *mount);
}

void TargetFaceNodes::drop(const QString& propId)
{
    m_propOverlays.remove(propId);
    m_propOverlayPaths.remove(propId);
    removeStaleFaces(propId, {});
}

void TargetFaceNodes::sync(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    // No faces: the model's own face parts come back, every added face is hidden and forgotten,
    // and the per-prop picture follows prop.hardCoverPattern.
    if (prop.faces.empty()) {
        setBuiltInFaceVisibility(node, true);
        removeStaleFaces(prop.id, {});
        syncOverlayNode(prop, library, node);
        return;
    }
    setBuiltInFaceVisibility(node, false);
    if (const auto overlay = m_propOverlays.value(prop.id))
        overlay->setVisible(false);
    // Forgetting the path makes the per-prop picture be applied afresh once the faces are gone.
    m_propOverlayPaths.remove(prop.id);
    syncFaces(prop, library, node);
}

void TargetFaceNodes::syncFaces(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    const FaceFrame frame = faceFrameOf(node);
    render::SceneNode& parent = *frame.parent;
    const std::optional<FaceMount>& mount = frame.mount;

    QHash<QString, FaceEntry>& faces = m_faces[prop.id];
    QSet<QString> keep;
    for (std::size_t i = 0; i < prop.faces.size(); ++i) {
        const TargetFace& face = prop.faces[i];
        keep.insert(face.id);
        // A face id seen for the first time gets a new node, and later passes reuse it. A repeated
        // id within prop.faces shares one node and keeps the later face's transform.
        FaceEntry& entry = faces[face.id];
        if (!entry.node) {
            entry.node = render::SceneNode::create(kFacePrefix + face.id);
            parent.addChild(entry.node);
        }
        // cardType is empty for a new entry, so the first pass always builds a card.
        if (entry.cardType != face.type) {
            syncFaceCard(entry, library, face.type);
            entry.cardType = face.type;
        }
        // The face's index in the list goes to faceNodeTransform along with the mount, so
        // reordering faces moves them.
        entry.node->setLocalTransform(faceNodeTransform(mount, face, i, library));
        entry.node->setVisible(true);
        syncFaceOverlay(face, entry, library);
    }
    removeStaleFaces(prop.id, keep);
}

void TargetFaceNodes::syncFaceCard(FaceEntry& entry, const LibraryProp& library, TargetFaceType type)
{
    if (entry.quad) {
        entry.quad->setMesh(buildFaceMesh(library, type));
    } else {
        entry.quad = render::SceneNode::create(QStringLiteral("quad"));
        entry.quad->setMesh(buildFaceMesh(library, type));
        entry.node->addChild(entry.quad);
    }
    // The previous card clone is hidden, not removed, and stays under the face node.
    if (entry.card)
        entry.card->setVisible(false);

    const QString path = faceCardGlbAssetPath(library, type);
    // Results are cached by path, failures included. A path that failed once is never loaded
    // again, but it is logged again each time a face takes that type.
    auto load = m_faceCardLoads.find(path);
    if (load == m_faceCardLoads.end()) {
        FaceCardLoad result;
        try {
            result.model = m_assets->loadFaceCard(path);
            if (!result.model)
                result.error = QStringLiteral("the loader gave no model");
        } catch (...) {
            result.error = errorText(std::current_exception());
        }
        load = m_faceCardLoads.insert(path, result);
    }
    if (load->model) {
        // Each face gets its own clone at its node's origin; faces of one type share the loaded
        // model but not nodes.
        auto card = load->model->deepClone();
        card->setLocalTransform(glm::mat4(1.0f));
        entry.node->addChild(card);
        entry.card = card;
        entry.quad->setVisible(false);
        return;
    }
    devLog(QStringLiteral("Face card GLB unavailable (") + path + QStringLiteral(") \u2014 flat fallback: ") + load->error);
    entry.card.reset();
    entry.quad->setVisible(true);
}

std::shared_ptr<const render::Texture> TargetFaceNodes::texture(const QString& path)
{
    if (const auto cached = m_textures.value(path))
        return cached;
    auto loaded = m_assets->loadTexture(path);
    // A null result is thrown rather than cached, so the next request for this path tries the
    // loader again.
    if (!loaded)
        throw std::runtime_error("the loader gave no picture");
    m_textures.insert(path, loaded);
    return loaded;
}

void TargetFaceNodes::syncFaceOverlay(const TargetFace& face, FaceEntry& entry, const LibraryProp& library)
{
    if (!entry.overlay) {
        entry.overlay = render::SceneNode::create(QStringLiteral("hc_") + face.id);
        entry.overlay->setVisible(false);
        entry.node->addChild(entry.overlay);
    }
    // An unknown silhouette and pattern pair gives an empty path, which means no picture.
    const QString path = knownHardCoverAssetPath(library.silhouette, face.hardCoverPattern).value_or(QString());
    if (path == entry.overlayPath) {
        entry.overlay->setVisible(!path.isEmpty());
        return;
    }
    // The path is recorded before loading, so after a failed load the same pattern returns early
    // above and is not loaded again for this face.
    entry.overlayPath = path;
    if (path.isEmpty()) {
        entry.overlay->setVisible(false);
        return;
    }
    try {
        auto picture = texture(path);
        // The mesh is built once, from the library sizes; a later pattern only swaps its texture.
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

void TargetFaceNodes::syncOverlayNode(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node)
{
    const auto overlay = m_propOverlays.value(prop.id);
    if (!overlay)
        return;
    const QString path = knownHardCoverAssetPath(library.silhouette, prop.hardCoverPattern).value_or(QString());
    // value() gives an empty string for a prop not yet recorded, so a first sync without a pattern
    // ends here and just hides the node.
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
            // The card's own bounds are preferred. The library sizes stand in when there is no
            // card or it yields no bounds.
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

void TargetFaceNodes::removeStaleFaces(const QString& propId, const QSet<QString>& keepFaceIds)
{
    const auto faces = m_faces.find(propId);
    if (faces == m_faces.end())
        return;
    // An empty keep set clears every face of the prop, as drop and sync's no-face branch rely on.
    for (auto it = faces->begin(); it != faces->end();) {
        if (keepFaceIds.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->node)
            hideTree(*it->node);
        it = faces->erase(it);
    }
    // An emptied map is erased, so m_faces holds only props that still have added faces.
    if (faces->isEmpty())
        m_faces.erase(faces);
}

} // namespace vellomar
