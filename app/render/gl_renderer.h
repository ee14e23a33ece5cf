#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGui/qopengl.h>

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <optional>

#include "render/scene_graph.h"

namespace vellomar::render {

class SceneSnapshot;

// What render() lays the scene over, filling the target: two bands, one
// above the other, each a gradient from its top colour at its top edge to
// its bottom colour at its bottom edge. Rows are device pixels from the top.
struct Backdrop {
    struct Band {
        float top = 0.0f;
        float bottom = 0.0f;
        // Opaque, straight alpha.
        glm::vec4 topColor{0.0f, 0.0f, 0.0f, 1.0f};
        glm::vec4 bottomColor{0.0f, 0.0f, 0.0f, 1.0f};
    };
    // Pixels whose centre lies above this row show `upper`, the others
    // `lower`.
    float split = 0.0f;
    Band upper;
    Band lower;
};

struct RenderOptions {
    // Straight-alpha colour the picture starts from; transparent by default so
    // the scene can be laid over a backdrop.
    glm::vec4 clearColor{0.0f, 0.0f, 0.0f, 0.0f};
    // Multisampling (clamped to what the driver offers; 1 or less turns it off).
    int samples = 4;
    // render() only: the scene is laid over this instead of over what the
    // target holds.
    std::optional<Backdrop> backdrop;
};

// Counts of the last frame, for tests and benchmarks.
struct RenderStats {
    int drawCalls = 0;
    int opaqueDraws = 0;
    int blendedDraws = 0;
    // GPU copies made during the frame; a copy is made once per geometry or
    // texture object, however many nodes share it.
    int geometryUploads = 0;
    int textureUploads = 0;
    std::size_t cachedGeometries = 0;
    std::size_t cachedTextures = 0;
};

// Draws a scene with OpenGL 3.3 core: opaque primitives first, then the
// non-opaque ones blended from back to front. Front faces follow the camera's
// handedness (a mirroring view or a mirroring node transform turns the winding
// round), and where the driver can (clip control) depth is reversed into a
// float depth buffer, so surfaces a millimetre apart stay apart at a hundred
// metres. Each frame is drawn into a multisampled framebuffer of its own and
// then laid over the target with premultiplied alpha.
//
// Every call needs the context that was current at construction to be
// current; the renderer keeps GPU copies of geometry and textures in it,
// made on first use and dropped once the scene no longer holds them.
class GlRenderer {
public:
    // Throws std::runtime_error when no context is current or the shaders do
    // not build.
    GlRenderer();
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Draws the scene over the `pixelSize` area at the origin of the
    // framebuffer `target` (0 for the default one). Throws std::runtime_error
    // when the framebuffer cannot be made.
    void render(const Scene& scene, const Camera& camera, QSize pixelSize, GLuint target,
                const RenderOptions& options = {});

    // Lays `rect` of `layer` (premultiplied ARGB32, top row first, as large
    // as the area render() draws) over the same pixels of the framebuffer
    // `target`; only that rectangle is sent to the driver.
    void drawLayer(const QImage& layer, const QRect& rect, GLuint target);

    // Draws the scene into a picture of `size` pixels (premultiplied RGBA, top
    // row first). Any size works: pictures larger than the driver's limit are
    // drawn in tiles. Throws std::invalid_argument for an empty size and
    // std::runtime_error when the framebuffer cannot be made.
    QImage renderToImage(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options = {});
    // The same for a copy of a scene taken earlier, drawn as that scene was
    // then (the same primitives in the same order).
    QImage renderToImage(const SceneSnapshot& scene, const Camera& camera, QSize size,
                         const RenderOptions& options = {});

    // Whether depth is reversed into a float buffer (needs clip control).
    bool usesReversedDepth() const;
    const RenderStats& lastFrameStats() const;

    // The largest tile drawn at once; tests lower it to exercise tiling.
    void setMaxTileSize(int pixels);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vellomar::render
