/*
 * Gives an OpenGL 3.3 core context on an offscreen surface with a GlRenderer made inside it, all
 * held in Impl. The constructor creates the context, checks its version and makes it current on
 * the surface, and only then builds the renderer. Each render call makes the context current again
 * before drawing, and the destructor resets the renderer while the context is current. The surface
 * is shared, and its deleter runs on the surface's own thread.
 */
#include "render/offscreen_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <stdexcept>

namespace vellomar::render {

namespace {

// The constructor refuses any context that reports a version below the 3.3 asked for here.
QSurfaceFormat wantedFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);
    return format;
}

} // namespace

// Members are destroyed in reverse order (renderer, context, surface), so the surface outlives the
// context that draws on it.
struct OffscreenRenderer::Impl {
    std::shared_ptr<QOffscreenSurface> surface;
    QOpenGLContext context;
    std::unique_ptr<GlRenderer> renderer;
};

std::shared_ptr<QOffscreenSurface> OffscreenRenderer::makeSurface()
{
    auto* surface = new QOffscreenSurface();
    surface->setFormat(wantedFormat());
    surface->create();
    // On the surface's own thread it is deleted at once; from any other thread deleteLater hands
    // the deletion to that thread's event loop.
    return std::shared_ptr<QOffscreenSurface>(surface, [](QOffscreenSurface* s) {
        if (QThread::currentThread() == s->thread())
            delete s;
        else
            s->deleteLater();
    });
}

bool OffscreenRenderer::drawsOnOtherThreads()
{
    return QOpenGLContext::supportsThreadedOpenGL();
}

OffscreenRenderer::OffscreenRenderer() : OffscreenRenderer(makeSurface()) {}

OffscreenRenderer::OffscreenRenderer(std::shared_ptr<QOffscreenSurface> surface) : d(std::make_unique<Impl>())
{
    d->surface = std::move(surface);
    d->context.setFormat(wantedFormat());
    if (!d->context.create())
        throw std::runtime_error("no OpenGL context could be created");
    if (d->context.format().version() < qMakePair(3, 3))
        throw std::runtime_error("OpenGL 3.3 is not available");
    // The renderer is made after this check, so it is created with its context current.
    if (!d->surface || !d->surface->isValid() || !d->context.makeCurrent(d->surface.get()))
        throw std::runtime_error("the offscreen OpenGL surface could not be used");
    d->renderer = std::make_unique<GlRenderer>();
}

OffscreenRenderer::~OffscreenRenderer()
{
    // If the context cannot be made current, the renderer is left alone here and is destroyed
    // later with Impl, without its context current.
    if (d->context.makeCurrent(d->surface.get())) {
        d->renderer.reset();
        d->context.doneCurrent();
    }
}

void OffscreenRenderer::makeCurrent()
{
    if (!d->context.makeCurrent(d->surface.get()))
        throw std::runtime_error("the offscreen OpenGL context could not be made current");
}

QImage OffscreenRenderer::render(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options)
{
    makeCurrent();
    return d->renderer->renderToImage(scene, camera, size, options);
}

QImage OffscreenRenderer::render(const SceneSnapshot& scene, const Camera& camera, QSize size,
                                 const RenderOptions& options)
{
    makeCurrent();
    return d->renderer->renderToImage(scene, camera, size, options);
}

GlRenderer& OffscreenRenderer::renderer()
{
    return *d->renderer;
}

} // namespace vellomar::render
