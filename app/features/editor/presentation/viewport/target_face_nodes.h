#pragma once

// The faces of the targets in the 3D view's scene graph. On the clone of a
// target model: a node "face_<faceId>" per face of the prop, holding the card
// model of its face type (or, when that model is missing, a flat card
// coloured by type) and its hard-cover picture; while the prop has no faces,
// the model's own face parts and the hard-cover picture over its own card.
// Card models and pictures are loaded once per path; one that fails is
// logged and left out. No widgets and no GL: ViewportScene holds one and
// drives it from its prop passes.

#include "features/editor/domain/face_mount_registry.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"
#include "render/scene_graph.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace vellomar {

class ViewportAssets;

class TargetFaceNodes {
public:
    // `faceMounts` is written with the face mount of each target model
    // prepared.
    TargetFaceNodes(std::shared_ptr<ViewportAssets> assets, std::shared_ptr<FaceMountRegistry> faceMounts);
    ~TargetFaceNodes();

    // Readies a fresh clone of a target model for `prop`: sets the back plate
    // behind the card and hangs the (hidden) hard-cover node "hc_overlay_<id>"
    // under the card.
    void prepareClone(render::SceneNode& clone, const PropInstance& prop, const LibraryProp& library);
    // Brings the faces on `node`, the prop's clone, in step with `prop`.
    void sync(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node);
    // Forgets the prop's clone (its model changed): its face nodes are hidden.
    void drop(const QString& propId);

    // The node "face_<faceId>" of a prop's face, or null.
    std::shared_ptr<render::SceneNode> faceNode(const QString& propId, const QString& faceId) const;
    // The hard-cover node under a target's own card, or null.
    std::shared_ptr<render::SceneNode> overlayNode(const QString& propId) const;

private:
    struct FaceEntry;
    struct FaceCardLoad {
        std::shared_ptr<render::SceneNode> model;
        QString error;
    };

    void syncFaces(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node);
    void syncFaceCard(FaceEntry& entry, const LibraryProp& library, TargetFaceType type);
    void syncFaceOverlay(const TargetFace& face, FaceEntry& entry, const LibraryProp& library);
    void syncOverlayNode(const PropInstance& prop, const LibraryProp& library, render::SceneNode& node);
    void removeStaleFaces(const QString& propId, const QSet<QString>& keepFaceIds);
    // Throws when the picture cannot be loaded.
    std::shared_ptr<const render::Texture> texture(const QString& path);

    std::shared_ptr<ViewportAssets> m_assets;
    std::shared_ptr<FaceMountRegistry> m_faceMounts;
    // Per prop id: its faces by face id, and its own card's hard-cover node
    // and the picture last set up on it ("" for none).
    QHash<QString, QHash<QString, FaceEntry>> m_faces;
    QHash<QString, std::shared_ptr<render::SceneNode>> m_propOverlays;
    QHash<QString, QString> m_propOverlayPaths;
    QHash<QString, std::shared_ptr<const render::Texture>> m_textures;
    QHash<QString, FaceCardLoad> m_faceCardLoads;
};

} // namespace vellomar
