#include "features/editor/presentation/viewport/stage_3d_viewport.h"

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/view_settings.h"
#include "features/editor/domain/face_mount_registry.h"
#include "features/editor/presentation/viewport/horizon_background.h"
#include "features/editor/presentation/viewport/view_overlay_painters.h"
#include "features/editor/presentation/viewport/viewport_assets.h"
#include "features/editor/presentation/viewport/viewport_input.h"
#include "features/editor/presentation/viewport/viewport_scene.h"
#include "features/editor/presentation/viewport/walk_pad.h"
#include "features/library/data/prop_library_repository.h"

#include "core/log/dev_log.h"
#include "core/log/error_text.h"
#include "render/gl_renderer.h"
#include "render/offscreen_renderer.h"
#include "render/scene_snapshot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QOpenGLContext>
#include <QPainter>

#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>

namespace vellomar {

namespace {

QString sceneRenderErrorLine(const std::exception_ptr& error)
{
    return QStringLiteral("[Vellomar] scene.render error: ") + errorText(error);
}

void logSceneRenderError(const std::exception_ptr& error)
{
    devLog(sceneRenderErrorLine(error));
}

// How the view draws the scene, and every picture of it, in whichever
// context, so that they come out the same: single-sampled, as the view has
// always shown it, which spares filling and resolving four samples a pixel.
render::RenderOptions viewDrawing()
{
    render::RenderOptions options;
    options.samples = 1;
    return options;
}

// A picture of `size` logical pixels at `ratio` (its pixels `pixels`): the
// sky and ground, `scene` drawn at the picture's pixels, then what
// `overlays` paints. Any thread.
QImage composePicture(const QSizeF& size, qreal ratio, QSize pixels, const SceneCamera& camera, const QImage& scene,
    const std::function<void(QPainter&)>& overlays)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::invalid_argument("the picture does not fit in memory");
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    HorizonBackground::paint(painter, camera, size);
    if (!scene.isNull())
        painter.drawImage(QRectF(QPointF(0.0, 0.0), size), scene);
    overlays(painter);
    painter.end();
    return image;
}

// The ghost is a node of the scene: hidden while a picture of the stage
// alone is taken.
class GhostHidden {
public:
    GhostHidden(const std::shared_ptr<render::SceneNode>& ghosts, EditorAids aids)
    {
        if (aids == EditorAids::leftOut && ghosts && ghosts->isVisible()) {
            ghosts->setVisible(false);
            m_node = ghosts;
        }
    }
    ~GhostHidden()
    {
        if (m_node)
            m_node->setVisible(true);
    }
    GhostHidden(const GhostHidden&) = delete;
    GhostHidden& operator=(const GhostHidden&) = delete;

private:
    std::shared_ptr<render::SceneNode> m_node;
};

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::ShortcutOverride:
    case QEvent::FocusOut:
        return true;
    default:
        return false;
    }
}

} // namespace

render::Camera renderCamera(const SceneCamera& camera, const QSizeF& size)
{
    const float aspect = size.height() > 0.0 ? float(size.width() / size.height()) : 1.0f;
    return {render::Camera::lookAt(glm::vec3(camera.eye), glm::vec3(camera.target), glm::vec3(camera.up)),
        render::Camera::perspective(float(SceneCamera::kFieldOfViewRadians), aspect, float(SceneCamera::kNearPlane),
            float(SceneCamera::kFarPlane))};
}

Stage3DViewport::Stage3DViewport(ProviderContainer& container, Stage3DViewportFields fields, QWidget* parent)
    : QOpenGLWidget(parent),
      m_container(container),
      m_controller(container.read(editorControllerProvider)),
      m_library(container.read(propLibraryRepositoryProvider)),
      m_camera(container.read(cameraStateProvider)),
      m_showGrid(container.read(showGridProvider)),
      m_gridUnit(container.read(gridUnitProvider)),
      m_snapEnabled(container.read(snapEnabledProvider)),
      m_fields(std::move(fields))
{
    setFocusPolicy(Qt::StrongFocus);
    // The view fills its area: its focus ring goes just inside its edges.
    setProperty("focusRingInside", true);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Nothing the view draws takes the theme's colours. A widget whose
    // palette changes is drawn again, and for this one that is the whole
    // scene at every step of a change of theme; with a palette of its own,
    // every role set, a new theme leaves it as it is (the walk pad over it
    // follows the theme by itself).
    QPalette own = palette();
    own.setResolveMask(~QPalette::ResolveMask(0));
    setPalette(own);

    ViewportSceneSources sources;
    sources.assets = container.read(viewportAssetsProvider);
    sources.library = m_library;
    sources.faceMounts = container.read(faceMountRegistryProvider);
    sources.currentScene = [controller = m_controller] { return controller->state().scene; };
    m_scene = new ViewportScene(std::move(sources), this);
    connect(m_scene, &ViewportScene::repaintRequested, this, qOverload<>(&QWidget::update));

    // Set-up: the bay, the grid as the settings say, the first pass, then the
    // bay and grid again for the document as it is after the pass.
    m_scene->syncBayNode(m_controller->state().document().bay);
    m_gridVisibleSeen = m_showGrid->state();
    m_gridUnitSeen = m_gridUnit->state();
    m_scene->refreshGrid(m_fields.bay, m_gridVisibleSeen, m_gridUnitSeen);
    m_lastScene = m_controller->state().scene;
    runPass(m_lastScene);
    const Bay& documentBay = m_controller->state().document().bay;
    m_scene->syncBayNode(documentBay);
    m_scene->refreshGrid(documentBay, m_gridVisibleSeen, m_gridUnitSeen);
    m_ready = true;

    m_controller->listen(this, [this](const EditorState& state) { onEditorState(state); });
    m_camera->listen(this, [this](const CameraState&) { update(); });
    m_showGrid->listen(this, [this](bool) { onGridSettings(); });
    m_gridUnit->listen(this, [this](GridUnit) { onGridSettings(); });

    m_ownInput = std::make_unique<ViewportInput>(container);
    m_input = m_ownInput.get();
    WalkPad::install(this, container, m_ownInput->cameraInput());
    updateCursor();
}

Stage3DViewport::~Stage3DViewport()
{
    // QOpenGLWidget destroys the context after this part of the object is
    // gone; its aboutToBeDestroyed must not call back into it.
    if (QOpenGLContext* gl = context())
        disconnect(gl, nullptr, this, nullptr);
    releaseGl();
}

void Stage3DViewport::setInputHandler(ViewportInputHandler* handler)
{
    m_input = handler ? handler : m_ownInput.get();
}

bool Stage3DViewport::handleForwardedEvent(QEvent& event)
{
    return m_input && m_input->handleViewportEvent(*this, event);
}

SceneCamera Stage3DViewport::currentCamera() const
{
    return buildCamera(m_camera->state());
}

void Stage3DViewport::setFields(Stage3DViewportFields fields)
{
    const Stage3DViewportFields old = std::exchange(m_fields, std::move(fields));
    if (m_fields.bay != old.bay && m_ready)
        m_scene->refreshGrid(m_fields.bay, m_gridVisibleSeen, m_gridUnitSeen);
    if (m_fields.draggedProp != old.draggedProp || m_fields.dragPoint != old.dragPoint
        || m_fields.pendingDuplicate != old.pendingDuplicate) {
        try {
            syncGhostNode();
        } catch (...) {
            devLog(QStringLiteral("[Vellomar] _syncGhostNode error: ") + errorText(std::current_exception()));
        }
    }
    if (m_fields.coveredByRunTool && !old.coveredByRunTool) {
        // Their key-ups may go to the tool.
        m_ownInput->cameraInput().releaseHeldKeys();
    }
    updateCursor();
    update();
}

void Stage3DViewport::setSelectionBox(std::optional<QRectF> rect)
{
    if (rect == m_selectionBox)
        return;
    m_selectionBox = rect;
    update();
}

void Stage3DViewport::syncGhostNode()
{
    GhostPlacement placement;
    if (const auto& duplicate = m_fields.pendingDuplicate) {
        placement.libraryPropId = duplicate->libraryPropId;
        placement.rotationDegrees = duplicate->rotationDegrees;
        placement.screenPos = m_lastPointer;
    } else if (const auto& dragged = m_fields.draggedProp) {
        placement.libraryPropId = dragged->id;
        placement.screenPos = m_fields.dragPoint;
        placement.fallbackProp = dragged;
    }
    placement.viewSize = viewSize();
    placement.camera = m_camera->state();
    if (m_snapEnabled->state())
        placement.snapStep = gridStepMeters(m_gridUnit->state());
    placement.snapOriginX = -(m_fields.bay.widthYards * kMetersPerYard) / 2.0;
    m_scene->syncGhostNode(placement);
}

void Stage3DViewport::onEditorState(const EditorState& state)
{
    // The pass asks for a frame when a prop changed; labels, rings and the
    // handle follow the props and the selection. A state that changes
    // nothing drawn (a save's new id, the dirty flag) costs no frame.
    if (state.scene != m_lastScene) {
        const bool bayChanged = !m_lastScene || m_lastScene->bay != state.scene->bay;
        m_lastScene = state.scene;
        runPass(state.scene);
        if (bayChanged && m_ready)
            m_scene->syncBayNode(state.scene->bay);
    }
    if (!(state.selectedObjectIds == m_shownSelection)) {
        m_shownSelection = state.selectedObjectIds;
        update();
    }
}

void Stage3DViewport::onGridSettings()
{
    const bool visible = m_showGrid->state();
    const GridUnit unit = m_gridUnit->state();
    if (!m_ready || (visible == m_gridVisibleSeen && unit == m_gridUnitSeen))
        return;
    m_gridVisibleSeen = visible;
    m_gridUnitSeen = unit;
    m_scene->refreshGrid(m_fields.bay, visible, unit);
    update();
}

void Stage3DViewport::runPass(const std::shared_ptr<const StageScene>& scene)
{
    try {
        m_scene->syncPropNodes(scene);
    } catch (...) {
        devLog(QStringLiteral("[Vellomar] prop sync failed: ") + errorText(std::current_exception()));
    }
}

void Stage3DViewport::updateCursor()
{
    if (m_fields.pendingDuplicate)
        setCursor(Qt::DragCopyCursor);
    else
        unsetCursor();
}

// ---------------------------------------------------------------- drawing

void Stage3DViewport::initializeGL()
{
    try {
        m_renderer = std::make_unique<render::GlRenderer>();
    } catch (...) {
        logSceneRenderError(std::current_exception());
    }
    // The context is made anew when the view moves to another window.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &Stage3DViewport::releaseGl, Qt::UniqueConnection);
}

void Stage3DViewport::releaseGl()
{
    if (!m_renderer)
        return;
    makeCurrent();
    m_renderer.reset();
    doneCurrent();
}

QRectF Stage3DViewport::paintOverlays(QPainter& painter, const QSizeF& size, const SceneCamera& camera, EditorAids aids)
{
    const CameraState& state = m_camera->state();
    QRectF painted;
    if (aids == EditorAids::leftOut) {
        if (m_fields.showLabels) {
            const EditorState& editor = m_controller->state();
            painted |= m_labels.paint(painter, editor.document().objects, camera, size, SelectionSet{}, m_library->byId());
        }
        return painted;
    }
    if (state.mode == CameraMode::orbit)
        painted |= paintOrbitTarget(painter, camera, state, size);
    if (m_fields.draggedProp && m_fields.dragPoint && !m_scene->hasGhostModel(m_fields.draggedProp->id))
        painted |= paintPlacementFootprint(painter, *m_fields.draggedProp, *m_fields.dragPoint, state, camera, size);
    if (m_fields.pendingDuplicate && m_lastPointer) {
        const QHash<QString, LibraryProp>& library = m_library->byId();
        const auto lib = library.constFind(m_fields.pendingDuplicate->libraryPropId);
        if (lib != library.constEnd() && !m_scene->hasGhostModel(lib->id))
            painted |= paintPlacementFootprint(painter, *lib, *m_lastPointer, state, camera, size);
    }
    if (m_fields.showLabels) {
        const EditorState& editor = m_controller->state();
        painted |=
            m_labels.paint(painter, editor.document().objects, camera, size, editor.selectedObjectIds, m_library->byId());
    }
    if (m_selectionBox)
        painted |= paintSelectionBox(painter, *m_selectionBox);
    return painted;
}

void Stage3DViewport::paintGL()
{
    const QSizeF size = viewSize();
    const SceneCamera camera = currentCamera();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)));
    if (m_renderer && !pixels.isEmpty()) {
        try {
            // The renderer draws the backdrop and the scene, and lays the
            // overlays over them, painted as pictures paint them: Qt's GL
            // paint engine would first have to compile shaders of its own,
            // which a software driver takes a long time over.
            render::RenderOptions options = viewDrawing();
            options.backdrop = HorizonBackground::backdrop(camera, size, ratio);
            m_renderer->render(m_scene->scene(), renderCamera(camera, size), pixels, defaultFramebufferObject(), options);
            const QRect painted = m_overlay.paint(pixels, ratio,
                [&](QPainter& painter) { return paintOverlays(painter, size, camera, EditorAids::shown); });
            m_renderer->drawLayer(m_overlay.image(), painted, defaultFramebufferObject());
            return;
        } catch (...) {
            logSceneRenderError(std::current_exception());
        }
    }
    // Without a renderer: the backdrop and the overlays alone.
    QPainter painter(this);
    HorizonBackground::paint(painter, camera, size);
    paintOverlays(painter, size, camera, EditorAids::shown);
}

QImage Stage3DViewport::renderSceneImage(const render::Camera& camera, QSize pixels)
{
    try {
        if (m_renderer && context() && context()->isValid()) {
            makeCurrent();
            struct Done {
                Stage3DViewport* view;
                ~Done() { view->doneCurrent(); }
            } done{this};
            return m_renderer->renderToImage(m_scene->scene(), camera, pixels, viewDrawing());
        }
        if (!m_offscreen)
            m_offscreen = std::make_unique<render::OffscreenRenderer>();
        return m_offscreen->render(m_scene->scene(), camera, pixels, viewDrawing());
    } catch (...) {
        logSceneRenderError(std::current_exception());
        return {};
    }
}

QSize Stage3DViewport::picturePixels(qreal pixelRatio) const
{
    if (!(pixelRatio > 0.0) || !std::isfinite(pixelRatio))
        throw std::invalid_argument("the pixel ratio must be a positive number");
    const QSizeF size = viewSize();
    if (size.isEmpty())
        throw std::invalid_argument("the view has no size yet");
    return QSize(std::max(1, int(std::lround(size.width() * pixelRatio))),
        std::max(1, int(std::lround(size.height() * pixelRatio))));
}

QImage Stage3DViewport::renderToImage(qreal pixelRatio, EditorAids aids)
{
    const QSize pixels = picturePixels(pixelRatio);
    const QSizeF size = viewSize();
    const SceneCamera camera = currentCamera();
    QImage scene;
    {
        const GhostHidden hidden(m_scene->ghostContainer(), aids);
        scene = renderSceneImage(renderCamera(camera, size), pixels);
    }
    // The backdrop and the scene, then what paintGL draws over them.
    return composePicture(size, pixelRatio, pixels, camera, scene,
        [&](QPainter& painter) { paintOverlays(painter, size, camera, aids); });
}

StagePicture Stage3DViewport::stagePicture(qreal pixelRatio)
{
    const QSize pixels = picturePixels(pixelRatio);
    StagePicture picture;
    picture.m_size = viewSize();
    picture.m_ratio = pixelRatio;
    picture.m_pixels = pixels;
    picture.m_camera = currentCamera();
    picture.m_document = m_controller->state().scene;
    picture.m_library = m_library->byId();
    picture.m_labels = m_fields.showLabels;
    const GhostHidden hidden(m_scene->ghostContainer(), EditorAids::leftOut);
    if (render::OffscreenRenderer::drawsOnOtherThreads()) {
        picture.m_scene = std::make_shared<const render::SceneSnapshot>(m_scene->scene());
        picture.m_surface = render::OffscreenRenderer::makeSurface();
    } else {
        picture.m_drawnScene = renderSceneImage(renderCamera(picture.m_camera, picture.m_size), pixels);
    }
    return picture;
}

QImage StagePicture::draw() const
{
    // The label pictures are drawn on a thread of their own while the scene
    // is drawn here (or here afterwards, when no thread can be had).
    const bool labelled = m_labels && m_document;
    PropLabelOverlay labels(PropLabelOverlay::Pictures::own);
    std::future<void> labelPictures;
    if (labelled) {
        labelPictures = std::async(std::launch::async | std::launch::deferred, [&] {
            labels.preparePictures(m_document->objects, m_library, m_ratio);
        });
    }
    QImage scene = m_drawnScene;
    if (m_surface && m_scene) {
        try {
            render::OffscreenRenderer renderer(m_surface);
            scene = renderer.render(*m_scene, renderCamera(m_camera, m_size), m_pixels, viewDrawing());
        } catch (...) {
            // Logged where the view logs it, on the GUI thread.
            const QString line = sceneRenderErrorLine(std::current_exception());
            QMetaObject::invokeMethod(QCoreApplication::instance(), [line] { devLog(line); }, Qt::QueuedConnection);
        }
    }
    if (labelPictures.valid())
        labelPictures.get();
    return composePicture(m_size, m_ratio, m_pixels, m_camera, scene, [&](QPainter& painter) {
        if (labelled)
            labels.paint(painter, m_document->objects, m_camera, m_size, SelectionSet{}, m_library);
    });
}

// ---------------------------------------------------------------- input

void Stage3DViewport::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    if (!m_focusTaken) {
        m_focusTaken = true;
        setFocus(Qt::OtherFocusReason);
    }
}

bool Stage3DViewport::event(QEvent* event)
{
    if (m_input && isInputEvent(event->type()) && m_input->handleViewportEvent(*this, *event)) {
        event->accept();
        return true;
    }
    return QOpenGLWidget::event(event);
}

} // namespace vellomar
