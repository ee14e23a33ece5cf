#include "render/offscreen_renderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <stdexcept>

namespace vellomar::render {

struct OffscreenRenderer::Impl {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<GlRenderer> renderer;
};

OffscreenRenderer::OffscreenRenderer() : d(std::make_unique<Impl>())
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);
    d->context.setFormat(format);
    if (!d->context.create())
        throw std::runtime_error("no OpenGL context could be created");
    const QSurfaceFormat got = d->context.format();
    if (got.version() < qMakePair(3, 3))
        throw std::runtime_error("OpenGL 3.3 is not available");
    d->surface.setFormat(got);
    d->surface.create();
    if (!d->surface.isValid() || !d->context.makeCurrent(&d->surface))
        throw std::runtime_error("the offscreen OpenGL surface could not be used");
    d->renderer = std::make_unique<GlRenderer>();
}

OffscreenRenderer::~OffscreenRenderer()
{
    if (d->context.makeCurrent(&d->surface)) {
        d->renderer.reset();
        d->context.doneCurrent();
    }
}

void OffscreenRenderer::makeCurrent()
{
    if (!d->context.makeCurrent(&d->surface))
        throw std::runtime_error("the offscreen OpenGL context could not be made current");
}

QImage OffscreenRenderer::render(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options)
{
    makeCurrent();
    return d->renderer->renderToImage(scene, camera, size, options);
}

GlRenderer& OffscreenRenderer::renderer()
{
    return *d->renderer;
}

} // namespace vellomar::render
