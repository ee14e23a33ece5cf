#pragma once

// The 3D view's scene graph, kept in step with the document: the bay and
// grid nodes, one node per prop cloned from its model, the faces and
// hard-cover overlays of targets, and the placement ghost. No widgets and no
// GL: Stage3DViewport draws it, tests drive it directly.
//
// Scene root children, in order: the bay node, the grid node, the props root
// (one node per prop) and "ghost_container" (the ghost models).
//
// Prop passes (syncPropNodes) run one at a time; a pass asked for while one
// runs is remembered, and exactly one more pass follows with the newest
// document. A pass touches only the props that changed since the pass that
// last placed them, and never waits: a prop whose model is not loaded yet
// gets its node from the pass that follows the load. Loads of all models
// run side by side, one per model key however many props share it; a load
// that does not answer within the time-out counts as failed. A failed model
// is not tried again before the next pass, and is tried again by every
// later pass (a failing model costs one load per pass, not one per prop).
// Nodes of props that leave the document are hidden, not removed, so undo
// shows them again without a load.
//
// Lives on the UI thread. Loads that finish after the scene is gone change
// nothing.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/editor_state.h"
#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/presentation/viewport/target_face_nodes.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"
#include "render/scene_graph.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vellomar {

class PropLibraryRepository;
class ViewportAssets;

struct ViewportSceneSources {
    std::shared_ptr<ViewportAssets> assets;
    // The catalogue by id, read at every pass.
    std::shared_ptr<PropLibraryRepository> library;
    // Written with the face mount of each target model built.
    std::shared_ptr<FaceMountRegistry> faceMounts;
    // The document as it is now, for the pass that follows a pass asked for
    // meanwhile and for the pass after a load.
    std::function<SharedScene()> currentScene;
};

// Where the placement ghost goes: the model of `libraryPropId` under the
// pointer, cast to the floor and snapped when `snapStep` is given.
struct GhostPlacement {
    std::optional<QString> libraryPropId;
    double rotationDegrees = 0.0;
    std::optional<QPointF> screenPos;
    QSizeF viewSize;
    CameraState camera;
    // The grid step when snapping is on.
    std::optional<double> snapStep;
    // The bay's left edge, where snapping counts x from.
    double snapOriginX = 0.0;
    // Used when the catalogue does not know `libraryPropId` (a prop dragged
    // in from a catalogue not merged yet).
    std::optional<LibraryProp> fallbackProp;
};

// Counts since the scene was made, for tests and benchmarks.
struct ViewportSceneStats {
    int passes = 0;
    // Props whose node, transform or faces a pass brought in step.
    int propsSynced = 0;
    int prototypeLoads = 0;
    int ghostLoads = 0;
};

class ViewportScene : public QObject {
    Q_OBJECT
public:
    // Lights the scene (the renderer's white light along (-0.3, -0.8, 0.5),
    // ambient 0.35) and adds the bay node, the grid node, the props root and
    // the ghost container.
    explicit ViewportScene(ViewportSceneSources sources, QObject* parent = nullptr);
    ~ViewportScene() override;

    const render::Scene& scene() const { return m_scene; }
    const std::shared_ptr<render::SceneNode>& bayNode() const { return m_bayNode; }
    const std::shared_ptr<render::SceneNode>& gridNode() const { return m_gridNode; }
    const std::shared_ptr<render::SceneNode>& propsRoot() const { return m_propsRoot; }
    const std::shared_ptr<render::SceneNode>& ghostContainer() const { return m_ghostContainer; }

    // The node of a prop, or null before its model was loaded.
    std::shared_ptr<render::SceneNode> propNode(const QString& propId) const;
    // The node "face_<faceId>" of a prop's face, or null.
    std::shared_ptr<render::SceneNode> faceNode(const QString& propId, const QString& faceId) const;
    // The hard-cover node under a target's own card, or null.
    std::shared_ptr<render::SceneNode> propOverlayNode(const QString& propId) const;
    // The loaded ghost model of a library prop, or null.
    std::shared_ptr<render::SceneNode> ghostNode(const QString& libraryPropId) const;
    bool hasGhostModel(const QString& libraryPropId) const { return m_ghostNodes.contains(libraryPropId); }
    const ViewportSceneStats& stats() const { return m_stats; }

    // How long a model load may take before it counts as failed (60 s).
    void setModelLoadTimeout(int milliseconds) { m_loadTimeoutMs = milliseconds; }

    // Gives the bay node the mesh of `bay` (the document's bay).
    void syncBayNode(const Bay& bay);
    // Gives the grid node the mesh of `bay` (the view's bay) in `unit` and
    // shows it when `visible`.
    void refreshGrid(const Bay& bay, bool visible, GridUnit unit);

    // Brings the prop nodes in step with `scene`'s props (see above). A pass
    // asked for while one runs only marks that one more is wanted.
    void syncPropNodes(SharedScene scene);

    // Shows the ghost for `placement`, loading its model when needed; hides
    // it when there is no id or no position.
    void syncGhostNode(const GhostPlacement& placement);

Q_SIGNALS:
    // The scene changed: the view should draw it again.
    void repaintRequested();

private:
    struct PrototypeLoad;
    struct SeenProp {
        PropInstance prop;
        PropCategory category = PropCategory::target;
        TargetSilhouette silhouette = TargetSilhouette::uspsa;
        std::uint64_t pass = 0;
    };

    void runPass(const SharedScene& scene);
    void syncProp(const PropInstance& prop, std::uint64_t pass);
    // Asks the assets to get ready what the props in [first, last) will ask
    // for (the models not loaded yet, face cards and hard-cover pictures),
    // when there are several.
    void prepareAssets(std::vector<PropInstance>::const_iterator first,
        std::vector<PropInstance>::const_iterator last, const QHash<QString, LibraryProp>& library);
    // Moves and turns the node of a prop that changed only there; gives
    // whether that was all there was to do.
    bool movedOnly(SeenProp& seen, const PropInstance& prop);
    void dropProp(const QString& propId);
    std::shared_ptr<PrototypeLoad> startPrototypeLoad(const LibraryProp& library);
    void beginAttempt(const std::shared_ptr<PrototypeLoad>& load, const QString& address, const QString& cacheKey);
    void finishAttempt(const std::shared_ptr<PrototypeLoad>& load, std::uint64_t attempt,
        std::shared_ptr<render::SceneNode> model, const QString& error);

    void finishGhostLoad(const QString& libraryPropId, std::uint64_t attempt, std::shared_ptr<render::SceneNode> model);

    static QCoro::Task<void> awaitModel(QPointer<ViewportScene> self, std::shared_ptr<ViewportAssets> assets,
        QString address, QString cacheKey, std::shared_ptr<PrototypeLoad> load, std::uint64_t attempt);
    static QCoro::Task<void> awaitGhost(QPointer<ViewportScene> self, std::shared_ptr<ViewportAssets> assets,
        QString libraryPropId, QString address, QString cacheKey, std::uint64_t attempt);

    ViewportSceneSources m_sources;
    render::Scene m_scene;
    std::shared_ptr<render::SceneNode> m_bayNode;
    std::shared_ptr<render::SceneNode> m_gridNode;
    std::shared_ptr<render::SceneNode> m_propsRoot;
    std::shared_ptr<render::SceneNode> m_ghostContainer;

    // Prop id to its node and to the library prop id it was cloned for.
    QHash<QString, std::shared_ptr<render::SceneNode>> m_propNodes;
    QHash<QString, QString> m_modelIds;
    // Props whose node is in step, as the pass that last synced them saw
    // them.
    QHash<QString, SeenProp> m_seen;
    // Model key to its load.
    QHash<QString, std::shared_ptr<PrototypeLoad>> m_prototypes;
    // Set when a pass drops a prop it had seen (its library prop changed).
    bool m_seenDropped = false;
    bool m_syncRunning = false;
    bool m_syncAgain = false;
    // Set while a load is being started, so that a load that finishes at
    // once does not ask for a pass of its own.
    bool m_startingLoad = false;
    std::uint64_t m_passNumber = 0;
    int m_loadTimeoutMs = 60'000;

    // The faces and hard-cover pictures on the targets' nodes.
    TargetFaceNodes m_targetFaces;

    QHash<QString, std::shared_ptr<render::SceneNode>> m_ghostNodes;
    // Library prop id to the attempt number of its running ghost load.
    QHash<QString, std::uint64_t> m_ghostLoads;
    std::uint64_t m_ghostAttempts = 0;
    std::optional<QString> m_currentGhostId;
    GhostPlacement m_lastGhost;

    ViewportSceneStats m_stats;
};

} // namespace vellomar
