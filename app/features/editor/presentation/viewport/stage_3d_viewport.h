#pragma once

// The editor's 3D view of the stage: the sky-and-ground backdrop, the scene
// kept in step with the document of EditorController (ViewportScene), and
// the 2D overlays (orbit-centre marker, placement footprints, prop labels
// with selection rings and the rotate handle, the selection box), drawn
// through the camera of cameraStateProvider. renderToImage gives the same
// picture at any pixel ratio; stagePicture takes it to be drawn later on
// another thread, for thumbnails and exports.
//
// The editor screen gives the view its fields (the bay, whether labels show,
// the library prop dragged over it and where, the pending duplicate). The
// view watches the editor state, the camera and the grid settings itself.
// Pointer, wheel, key and touch input goes to one ViewportInputHandler: the
// view's own ViewportInput (selection, prop drags, keys, camera) unless
// another is set. On a touch screen a walk pad sits in the bottom-right
// corner in walk mode.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/editor_state.h"
#include "features/editor/presentation/viewport/prop_label_overlay.h"
#include "features/editor/presentation/viewport/view_overlay_layer.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"
#include "render/scene_graph.h"

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

#include <QHash>
#include <QImage>
#include <QOpenGLWidget>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QOffscreenSurface;

namespace vellomar {

class EditorController;
class PropLibraryRepository;
class Stage3DViewport;
class ViewportInput;
class ViewportScene;

namespace render {
class GlRenderer;
class OffscreenRenderer;
class SceneSnapshot;
} // namespace render

// What the editor screen gives the view at every build.
struct Stage3DViewportFields {
    // The stage's bay: the grid is laid out from it and snapping counts x
    // from its left edge.
    Bay bay;
    // Whether prop labels, selection rings and the rotate handle show.
    bool showLabels = true;
    // The library prop dragged over the view from the library, and where.
    std::optional<LibraryProp> draggedProp;
    std::optional<QPointF> dragPoint;
    // The copy being placed (the editor state's pending duplicate).
    std::optional<PropInstance> pendingDuplicate;
    // A run tool (drawing or editing a run) lies over the view and has its
    // pointer and keys: the view's own keys do nothing meanwhile.
    bool coveredByRunTool = false;

    bool operator==(const Stage3DViewportFields&) const = default;
};

// Receives every pointer, wheel, key and touch event of the view.
class ViewportInputHandler {
public:
    virtual ~ViewportInputHandler() = default;
    // Gives whether `event` was used; an unused key event goes on to the
    // editor screen's shortcuts.
    virtual bool handleViewportEvent(Stage3DViewport& view, QEvent& event) = 0;
};

// Whether a picture of the view carries the editor's aids: the selection
// rings and the rotate handle, the orbit-centre marker, the placement ghost
// (or the footprint standing in for it) and the selection box. Prop labels
// are part of the stage and always show.
enum class EditorAids { shown, leftOut };

// The renderer's camera for a scene camera and a view of `size`.
render::Camera renderCamera(const SceneCamera& camera, const QSizeF& size);

// The stage as the view shows it at one moment, without the editor's aids,
// to be drawn later and on a thread of its own: the scene copied, the
// document, the catalogue and the camera of that moment kept. Drawing it
// gives the picture renderToImage(ratio, EditorAids::leftOut) gave when it
// was taken; what the view does meanwhile does not change it.
class StagePicture {
public:
    // Draws the picture (with the ratio as its device pixel ratio), with an
    // OpenGL context of its own when the platform allows one on this thread.
    // A scene that cannot be drawn is logged and left out.
    QImage draw() const;

private:
    friend class Stage3DViewport;
    QSizeF m_size;
    qreal m_ratio = 1.0;
    QSize m_pixels;
    SceneCamera m_camera;
    std::shared_ptr<const render::SceneSnapshot> m_scene;
    // Made on the GUI thread for the context that draws the scene; null when
    // the scene was drawn when the picture was taken (m_drawnScene).
    std::shared_ptr<QOffscreenSurface> m_surface;
    QImage m_drawnScene;
    SharedScene m_document;
    QHash<QString, LibraryProp> m_library;
    bool m_labels = true;
};

class Stage3DViewport : public QOpenGLWidget {
    Q_OBJECT
public:
    // Sets the scene up at once from the editor state, the view settings and
    // `fields`, and runs the first prop pass.
    explicit Stage3DViewport(ProviderContainer& container, Stage3DViewportFields fields = {}, QWidget* parent = nullptr);
    ~Stage3DViewport() override;

    const Stage3DViewportFields& fields() const { return m_fields; }
    // Takes new fields: a new bay relays the grid; a new drag or pending
    // duplicate moves the ghost.
    void setFields(Stage3DViewportFields fields);

    bool isReady() const { return m_ready; }
    ViewportScene& viewportScene() { return *m_scene; }
    ProviderContainer& container() { return m_container; }

    // The size of the view in logical pixels.
    QSizeF viewSize() const { return QSizeF(size()); }
    // The camera built from the present camera state.
    SceneCamera currentCamera() const;

    // The view as shown (backdrop, scene and overlays) as a picture of the
    // view's size times `pixelRatio` device pixels, with that device pixel
    // ratio; with EditorAids::leftOut the stage alone, as thumbnails and
    // exports show it. Works whether or not the view has been shown. A scene
    // that cannot be drawn is logged and left out. Throws
    // std::invalid_argument for an empty view or a ratio that is not a
    // positive finite number.
    QImage renderToImage(qreal pixelRatio, EditorAids aids = EditorAids::shown);
    // What renderToImage(pixelRatio, EditorAids::leftOut) would draw now,
    // taken to be drawn later (see StagePicture); only the copy of the
    // scene is made here. Throws as renderToImage.
    StagePicture stagePicture(qreal pixelRatio);

    // --- Hooks of the input handling ---------------------------------

    // The handler of input events (not owned); null gives the view's own
    // back.
    void setInputHandler(ViewportInputHandler* handler);
    // The view's own input handling.
    ViewportInput& input() { return *m_ownInput; }
    // A key press or release that reached another part of the editor, or a
    // focus-out when the key-ups will no longer come (see ViewKeyRouting):
    // handled as if the view had the focus. Gives whether it was used.
    bool handleForwardedEvent(QEvent& event);
    // The pointer's latest position over the view (the input handling sets
    // it on hover, press and move and clears it on release).
    std::optional<QPointF> lastPointerPosition() const { return m_lastPointer; }
    void setLastPointerPosition(std::optional<QPointF> position) { m_lastPointer = position; }
    // The selection box being drawn, or none.
    std::optional<QRectF> selectionBox() const { return m_selectionBox; }
    void setSelectionBox(std::optional<QRectF> rect);
    // Places the ghost for the present fields, pointer and camera. Throws
    // what the scene throws.
    void syncGhostNode();

protected:
    void initializeGL() override;
    void paintGL() override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onEditorState(const EditorState& state);
    void onGridSettings();
    void runPass(const std::shared_ptr<const StageScene>& scene);
    void releaseGl();
    void updateCursor();
    // Paints what goes over the backdrop and the scene: the labels, and
    // with EditorAids::shown the editor's aids. Gives the logical rectangle
    // painted within.
    QRectF paintOverlays(QPainter& painter, const QSizeF& size, const SceneCamera& camera, EditorAids aids);
    QImage renderSceneImage(const render::Camera& camera, QSize pixels);
    // The picture's size in device pixels; throws as renderToImage.
    QSize picturePixels(qreal pixelRatio) const;

    ProviderContainer& m_container;
    std::shared_ptr<EditorController> m_controller;
    std::shared_ptr<PropLibraryRepository> m_library;
    std::shared_ptr<StateCell<CameraState>> m_camera;
    std::shared_ptr<StateCell<bool>> m_showGrid;
    std::shared_ptr<StateCell<GridUnit>> m_gridUnit;
    std::shared_ptr<StateCell<bool>> m_snapEnabled;

    Stage3DViewportFields m_fields;
    ViewportScene* m_scene = nullptr;
    std::unique_ptr<render::GlRenderer> m_renderer;
    std::unique_ptr<render::OffscreenRenderer> m_offscreen;
    PropLabelOverlay m_labels;
    ViewOverlayLayer m_overlay;
    std::unique_ptr<ViewportInput> m_ownInput;
    ViewportInputHandler* m_input = nullptr;

    std::shared_ptr<const StageScene> m_lastScene;
    SelectionSet m_shownSelection;
    bool m_gridVisibleSeen = true;
    GridUnit m_gridUnitSeen = GridUnit::yards;
    bool m_ready = false;
    bool m_focusTaken = false;
    std::optional<QPointF> m_lastPointer;
    std::optional<QRectF> m_selectionBox;
};

} // namespace vellomar
