#pragma once

#include <QImage>
#include <QSize>

#include <memory>

#include "render/gl_renderer.h"

class QOffscreenSurface;

namespace vellomar::render {

// Renders scenes into pictures without a window: an OpenGL context of its own
// on an offscreen surface, with a GlRenderer in it. Made, used and destroyed
// on one thread: the GUI thread, or another thread given a surface made on
// the GUI thread beforehand.
class OffscreenRenderer {
public:
    // On the GUI thread, with a surface of its own. Throws std::runtime_error
    // when no OpenGL 3.3 context can be had.
    OffscreenRenderer();
    // On any thread, drawing on `surface` (see makeSurface). Throws as the
    // other constructor.
    explicit OffscreenRenderer(std::shared_ptr<QOffscreenSurface> surface);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // A surface for a renderer on another thread. Made here, on the GUI
    // thread, as the platform wants; it is deleted on the GUI thread again,
    // whichever thread lets it go last.
    static std::shared_ptr<QOffscreenSurface> makeSurface();
    // Whether the platform lets a context draw on a thread other than the
    // GUI thread.
    static bool drawsOnOtherThreads();

    // The scene as a picture of `size` pixels (premultiplied RGBA). Throws as
    // GlRenderer::renderToImage.
    QImage render(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options = {});
    QImage render(const SceneSnapshot& scene, const Camera& camera, QSize size, const RenderOptions& options = {});

    // The renderer, for settings and statistics; its context is made current
    // by every render call.
    GlRenderer& renderer();
    // Makes the own context current (for callers that issue GL calls).
    void makeCurrent();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vellomar::render
