#pragma once

#include <QImage>
#include <QSize>

#include <memory>

#include "render/gl_renderer.h"

namespace vellomar::render {

// Renders scenes into pictures without a window: an OpenGL context of its own
// on an offscreen surface, with a GlRenderer in it. Lives on the GUI thread.
class OffscreenRenderer {
public:
    // Throws std::runtime_error when no OpenGL 3.3 context can be had.
    OffscreenRenderer();
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // The scene as a picture of `size` pixels (premultiplied RGBA). Throws as
    // GlRenderer::renderToImage.
    QImage render(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options = {});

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
