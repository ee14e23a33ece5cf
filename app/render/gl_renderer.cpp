/*
 * Draws a Scene or a SceneSnapshot with OpenGL into the renderer's own framebuffers, then lays
 * that frame over a caller's framebuffer or reads it back tile by tile into a QImage.
 * GlRenderer::Impl owns the GL objects: the scene and composite programs built at construction, a
 * set of targets rebuilt when the size or sample count changes (multisampled with a resolve
 * texture, or one texture when not multisampled), and caches of uploaded geometry and textures
 * keyed by id. Each frame gathers primitives into opaque and blended lists, sorts them, and draws
 * them with reversed depth whenever glClipControl was found. The cached copies whose source has
 * expired are swept every 60 frames. The context current at construction is the one all GL calls
 * go to, and the destructor frees objects only while it is current.
 */
#include "render/gl_renderer.h"

#include "render/scene_snapshot.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#ifndef GL_DEPTH_COMPONENT32F
// Defined only when the GL headers in use lack these names, so that the depth format and
// clip-control calls below compile.
#define GL_DEPTH_COMPONENT32F 0x8CAC
#endif
#ifndef GL_LOWER_LEFT
#define GL_LOWER_LEFT 0x8CA1
#endif
#ifndef GL_NEGATIVE_ONE_TO_ONE
#define GL_NEGATIVE_ONE_TO_ONE 0x935E
#endif
#ifndef GL_ZERO_TO_ONE
#define GL_ZERO_TO_ONE 0x935F
#endif

namespace vellomar::render {

namespace {

// Positions go through the node's model matrix and then the view-projection; normals use the
// separate normal matrix, so that a node with non-uniform scale keeps them perpendicular to its
// surfaces.
const char* const sceneVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    gl_Position = uViewProjection * (uModel * vec4(aPosition, 1.0));
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv;
    vColor = aColor;
}
)";

// The colour is the base colour times a mix of white and the vertex colour by uVertexColorWeight
// (0 ignores the vertex colour, 1 uses it fully), times the texture when there is one. A negative
// cutoff turns the discard off. Back faces flip the normal so that two-sided surfaces light alike
// on both sides. The wrapped term maps a dot of -1..1 to 0..1: a face turned to the light gets 1,
// an edge-on one gets 0.5.
const char* const sceneFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uBaseColor;
uniform float uVertexColorWeight;
uniform bool uHasTexture;
uniform sampler2D uTexture;
uniform bool uLit;
uniform vec3 uLightDirection;
uniform vec3 uLightColor;
uniform float uAmbient;
uniform float uAlphaCutoff;
uniform bool uOpaque;
out vec4 fragColor;
void main() {
    vec4 c = uBaseColor * mix(vec4(1.0), vColor, uVertexColorWeight);
    if (uHasTexture)
        c *= texture(uTexture, vUv);
    if (uAlphaCutoff >= 0.0 && c.a < uAlphaCutoff)
        discard;
    if (uLit) {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing)
            n = -n;
        // Wrapped diffuse: the side away from the light keeps some shape
        // instead of going flat at the ambient level.
        float diffuse = dot(n, -uLightDirection) * 0.5 + 0.5;
        c.rgb *= min(vec3(uAmbient) + uLightColor * diffuse, vec3(1.0));
    }
    if (uOpaque)
        c.a = 1.0;
    fragColor = c;
}
)";

// One triangle that covers the whole target, made without vertex data: vertices 0, 1 and 2 give p
// = (0,0), (2,0) and (0,2), hence clip positions (-1,-1), (3,-1) and (-1,3). The visible square
// gets vUv running from 0 to 1.
const char* const compositeVertexShader = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The frame laid over the target, or over a backdrop of two gradient bands
// (rows from the top, at each pixel's centre); a layer painted top row first
// is read upside down. One program for every picture laid over another,
// so that a software driver compiles it once.
const char* const compositeFragmentShader = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uPicture;
uniform bool uTopRowFirst;
uniform bool uBackdrop;
uniform float uHeight;
uniform float uSplit;
uniform vec2 uBandRows[2];
uniform vec4 uBandColors[4];
out vec4 fragColor;
void main() {
    vec4 c = texture(uPicture, uTopRowFirst ? vec2(vUv.x, 1.0 - vUv.y) : vUv);
    if (uBackdrop) {
        float row = uHeight - gl_FragCoord.y;
        int band = row < uSplit ? 0 : 1;
        vec2 rows = uBandRows[band];
        float t = rows.y > rows.x ? clamp((row - rows.x) / (rows.y - rows.x), 0.0, 1.0) : 0.0;
        c += (1.0 - c.a) * mix(uBandColors[band * 2], uBandColors[band * 2 + 1], t);
    }
    fragColor = c;
}
)";

// The same straight from the multisampled frame: each pixel the average of
// its samples, as a resolve gives it, without the resolve's own pass.
const char* const compositeSamplesFragmentShader = R"(#version 330 core
uniform sampler2DMS uPicture;
uniform int uSamples;
out vec4 fragColor;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < uSamples; ++i)
        sum += texelFetch(uPicture, p, i);
    fragColor = sum / float(uSamples);
}
)";

using ClipControlFn = void(QOPENGLF_APIENTRYP)(GLenum origin, GLenum depth);
using TexImage2DMultisampleFn = void(QOPENGLF_APIENTRYP)(GLenum target, GLsizei samples, GLenum internalformat,
                                                        GLsizei width, GLsizei height, GLboolean fixedsamplelocations);

// The GPU copy of one Geometry: a vertex array over an interleaved vertex buffer and a 32-bit
// index buffer. `source` is weak, so the cache does not keep the geometry alive and sweep can tell
// when it has gone.
struct GpuGeometry {
    std::weak_ptr<const Geometry> source;
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    GLsizei indexCount = 0;
};

// The GPU copy of one Texture, with its source held weakly for the same reason as in GpuGeometry.
struct GpuTexture {
    std::weak_ptr<const Texture> source;
    GLuint name = 0;
};

// One primitive to draw in this frame. `geometry` and `material` point into the Scene or
// SceneSnapshot being drawn, so an item stays valid only during the drawScene call that gathered
// it.
struct DrawItem {
    const std::shared_ptr<const Geometry>* geometry;
    const Material* material;
    // Draws of one material go together, in the order of these.
    std::uintptr_t materialOrder;
    glm::mat4 world;
    float distance; // clip w of the primitive's centre: how far ahead of the eye
    bool mirrored;  // the node transform turns the winding round
};

// Any wrap mode other than the two named ones maps to GL_REPEAT.
GLint wrapOf(Texture::Wrap w)
{
    switch (w) {
    case Texture::Wrap::clampToEdge:
        return GL_CLAMP_TO_EDGE;
    case Texture::Wrap::mirroredRepeat:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

} // namespace

// Holds every GL object of the renderer and the work of a frame; the public methods of GlRenderer
// are thin calls into it.
struct GlRenderer::Impl {
    QOpenGLContext* context = nullptr;
    QOpenGLExtraFunctions* gl = nullptr;
    // Null unless GL 4.5 or the clip-control extension supplied it; when it is set, depth is
    // reversed throughout: float depth buffer, depth matrix, clear value and compare function.
    ClipControlFn clipControl = nullptr;
    QOpenGLShaderProgram program;
    QOpenGLShaderProgram composite;
    // Desktop GL 3.2 and later: the multisampled frame is a texture that the
    // composite reads directly (null without it: a renderbuffer, resolved).
    TexImage2DMultisampleFn texImage2DMultisample = nullptr;
    QOpenGLShaderProgram compositeSamples;
    // Bound for the composite's triangle, which reads no attributes; a core profile draws only
    // with some vertex array bound.
    GLuint emptyVao = 0;
    // What drawLayer lays over the frame.
    GLuint layerTexture = 0;
    // The size the layer texture's storage was allocated with; drawLayer reallocates it only when
    // a layer of another size comes.
    QSize layerSize;
    // GL_MAX_SAMPLES, read at construction; ensureTargets clamps every request to it.
    int maxSamples = 1;
    // Side of the largest square that picture draws in one pass: at most 4096 and the renderbuffer
    // limit from construction, and at least 16 once setMaxTileSize has been called.
    int maxTile = 4096;

    // Scene-program uniform locations, looked up once in the constructor in exactly this field
    // order.
    struct Locations {
        int model, viewProjection, normalMatrix, baseColor, vertexColorWeight, hasTexture, texture, lit, lightDirection,
            lightColor, ambient, alphaCutoff, opaque;
    } loc{};
    struct CompositeLocations {
        int picture, topRowFirst, backdrop, height, split, bandRows, bandColors;
    } compositeLoc{};

    // The frame's own framebuffers.
    QSize targetSize;
    // 0 for a single-sampled target; ensureTargets never stores 1.
    int targetSamples = 0;
    // Without multisampling, msFbo names the same framebuffer as resolveFbo and msColor stays 0.
    GLuint msFbo = 0, msColor = 0, msDepth = 0;
    // msColor is a multisample texture rather than a renderbuffer.
    bool msColorTexture = false;
    GLuint resolveFbo = 0, resolveTexture = 0;

    // Keyed by Geometry::id, so the same geometry shared by several primitives is uploaded once.
    std::unordered_map<std::uint64_t, GpuGeometry> geometries;
    std::unordered_map<std::uint64_t, GpuTexture> textures;
    RenderStats stats;
    // Counts drawScene calls, so each tile of a picture counts as one frame.
    int framesSinceSweep = 0;

    // Both lists are cleared and refilled at the start of each drawScene, keeping their capacity
    // between frames.
    std::vector<DrawItem> opaque;
    std::vector<DrawItem> blended;

    // Throws with the driver's log if either shader fails to compile or the link fails. The
    // program keeps any shaders added before the failure, which is why the fallback for
    // compositeSamples removes them.
    void buildProgram(QOpenGLShaderProgram& p, const char* vs, const char* fs, const char* what)
    {
        if (!p.addShaderFromSourceCode(QOpenGLShader::Vertex, vs) ||
            !p.addShaderFromSourceCode(QOpenGLShader::Fragment, fs) || !p.link())
            throw std::runtime_error(std::string("the ") + what + " shaders do not build: " + p.log().toStdString());
    }

    // msFbo is deleted only when it is not the same object as resolveFbo, so the shared
    // framebuffer is deleted once. msColorTexture must still describe how msColor was made when
    // this runs. Clearing targetSize makes the next ensureTargets build again.
    void releaseTargets()
    {
        if (msFbo && msFbo != resolveFbo)
            gl->glDeleteFramebuffers(1, &msFbo);
        if (resolveFbo)
            gl->glDeleteFramebuffers(1, &resolveFbo);
        if (msColor && msColorTexture)
            gl->glDeleteTextures(1, &msColor);
        else if (msColor)
            gl->glDeleteRenderbuffers(1, &msColor);
        if (msDepth)
            gl->glDeleteRenderbuffers(1, &msDepth);
        if (resolveTexture)
            gl->glDeleteTextures(1, &resolveTexture);
        msFbo = resolveFbo = msColor = msDepth = resolveTexture = 0;
        targetSize = QSize();
    }

    // Keeps the current targets when the size and the effective sample count both match. Otherwise
    // it frees them and builds new ones. Samples are clamped to [0, maxSamples] and 1 counts as 0:
    // asking for 8 with a limit of 4 gives 4, and asking for 1 gives a single-sampled target.
    void ensureTargets(QSize size, int samples)
    {
        samples = std::clamp(samples, 0, maxSamples);
        if (samples == 1)
            samples = 0;
        if (size == targetSize && samples == targetSamples && msFbo)
            return;
        releaseTargets();
        // With reversed depth a 32-bit float buffer, whose precision then spreads evenly over
        // distance; otherwise 24-bit fixed point.
        const GLenum depthFormat = clipControl ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT24;
        if (samples == 0) {
            singleSampledTargets(size, depthFormat);
            return;
        }
        // A multisample texture whenever the driver gave glTexImage2DMultisample, so render can
        // average the samples in its composite instead of blitting.
        msColorTexture = samples > 0 && texImage2DMultisample;
        // Its program is built only here, the first time a multisampled frame needs it. A failure
        // strips the shaders, so the program stays unlinked and a later rebuild of the targets
        // tries again.
        if (msColorTexture && !compositeSamples.isLinked()) {
            try {
                buildProgram(compositeSamples, compositeVertexShader, compositeSamplesFragmentShader, "composite");
            } catch (const std::runtime_error&) {
                // Resolved through a renderbuffer instead, as without the
                // multisample texture.
                compositeSamples.removeAllShaders();
                msColorTexture = false;
            }
        }
        if (msColorTexture) {
            gl->glGenTextures(1, &msColor);
            gl->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, msColor);
            texImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, size.width(), size.height(), GL_TRUE);
            gl->glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        } else {
            gl->glGenRenderbuffers(1, &msColor);
            gl->glBindRenderbuffer(GL_RENDERBUFFER, msColor);
            gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.width(), size.height());
        }
        gl->glGenRenderbuffers(1, &msDepth);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
        gl->glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, depthFormat, size.width(), size.height());
        gl->glGenFramebuffers(1, &msFbo);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        if (msColorTexture)
            gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, msColor, 0);
        else
            gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
        // Read while msFbo is bound, before makeResolveTarget binds resolveFbo; the second check
        // then reads the resolve framebuffer.
        const GLenum msStatus = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);

        makeResolveTarget(size);
        const GLenum resolveStatus = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Both framebuffers must be complete; otherwise checkTargets frees everything and throws,
        // and no target size is recorded.
        checkTargets(size, msStatus == GL_FRAMEBUFFER_COMPLETE && resolveStatus == GL_FRAMEBUFFER_COMPLETE);
        targetSamples = samples;
    }

    // Without multisampling the frame is drawn straight into the texture
    // that is composited or read back: a second colour buffer and the copy
    // into it would give the same pixels, and a large picture's memory
    // twice over.
    void singleSampledTargets(QSize size, GLenum depthFormat)
    {
        // Cleared so that releaseTargets does not take msColor for a texture; msColor stays 0 on
        // this path.
        msColorTexture = false;
        makeResolveTarget(size);
        gl->glGenRenderbuffers(1, &msDepth);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, size.width(), size.height());
        // The depth goes onto resolveFbo, which makeResolveTarget left bound, so the scene draws
        // into the final texture directly.
        gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
        // Here msFbo aliases resolveFbo; frame sees this and skips the blit, and releaseTargets
        // skips the second delete.
        msFbo = resolveFbo;
        checkTargets(size, gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
        targetSamples = 0;
    }

    // The texture the frame ends in, with its framebuffer bound.
    void makeResolveTarget(QSize size)
    {
        // Leaves resolveFbo bound, which the callers rely on when they attach depth or check
        // completeness next.
        gl->glGenTextures(1, &resolveTexture);
        gl->glBindTexture(GL_TEXTURE_2D, resolveTexture);
        allocateFrameTexture(size);
        gl->glGenFramebuffers(1, &resolveFbo);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolveTexture, 0);
    }

    // The bound texture as a frame's pixels: laid over a target one to one.
    // The frame and a layer are sampled alike, so that one variant of the
    // composite serves both.
    void allocateFrameTexture(QSize size)
    {
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 is allocated, so the minifying filter must not use mipmaps or the texture
        // would be incomplete. Nearest filtering also fits, because the composite reads the
        // texture at the target's own pixel size.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // Needs `composite` bound. Without a backdrop only the sampler unit, the row order and the
    // backdrop flag are set. Band rows go as two (top, bottom) pairs, and colours as four vec4 in
    // the order upper top, upper bottom, lower top, lower bottom, which matches the shader's band
    // * 2 indexing.
    void setCompositeUniforms(bool topRowFirst, QSize size, const Backdrop* backdrop)
    {
        composite.setUniformValue(compositeLoc.picture, 0);
        composite.setUniformValue(compositeLoc.topRowFirst, topRowFirst);
        composite.setUniformValue(compositeLoc.backdrop, backdrop != nullptr);
        if (!backdrop)
            return;
        // Lets the shader count rows from the top: with a height of 600, a fragment at y 599.5 is
        // row 0.5, the centre of the top row.
        composite.setUniformValue(compositeLoc.height, float(size.height()));
        composite.setUniformValue(compositeLoc.split, backdrop->split);
        const GLfloat rows[4] = {backdrop->upper.top, backdrop->upper.bottom, backdrop->lower.top,
                                 backdrop->lower.bottom};
        gl->glUniform2fv(compositeLoc.bandRows, 2, rows);
        GLfloat colors[16];
        const glm::vec4* bands[4] = {&backdrop->upper.topColor, &backdrop->upper.bottomColor,
                                     &backdrop->lower.topColor, &backdrop->lower.bottomColor};
        for (int i = 0; i < 4; ++i)
            std::memcpy(colors + 4 * i, glm::value_ptr(*bands[i]), sizeof(GLfloat) * 4);
        gl->glUniform4fv(compositeLoc.bandColors, 4, colors);
    }

    // Lays the bound composite's picture over the bound framebuffer with
    // premultiplied alpha.
    void lay(GLenum pictureTarget, GLuint picture)
    {
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_CULL_FACE);
        gl->glEnable(GL_BLEND);
        // The pictures are premultiplied, so a pixel of alpha 0.25 adds its colour and keeps three
        // quarters of what lay under it.
        gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(pictureTarget, picture);
        gl->glBindVertexArray(emptyVao);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        gl->glBindVertexArray(0);
        gl->glBindTexture(pictureTarget, 0);
        gl->glDisable(GL_BLEND);
    }

    // Records the size only on success, so after a failure the next ensureTargets tries again even
    // for the same size.
    void checkTargets(QSize size, bool complete)
    {
        if (!complete) {
            releaseTargets();
            throw std::runtime_error("the render framebuffer of " + std::to_string(size.width()) + "x" +
                                     std::to_string(size.height()) + " pixels could not be made");
        }
        targetSize = size;
    }

    // Uploads a geometry the first time its id is seen and returns the cached copy after that.
    // Missing normals default to (0,1,0), missing UVs to 0 and missing colours to opaque white, so
    // every vertex has the same 12 floats: position, normal, UV and colour.
    GpuGeometry& gpuGeometry(const std::shared_ptr<const Geometry>& g)
    {
        auto it = geometries.find(g->id());
        if (it != geometries.end())
            return it->second;
        GpuGeometry gpu;
        gpu.source = g;
        const std::size_t n = g->positions().size();
        std::vector<float> data;
        data.reserve(n * 12);
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec3 p = g->positions()[i];
            const glm::vec3 nr = g->normals().empty() ? glm::vec3(0, 1, 0) : g->normals()[i];
            const glm::vec2 uv = g->uvs().empty() ? glm::vec2(0) : g->uvs()[i];
            const glm::vec4 c = g->colors().empty() ? glm::vec4(1) : g->colors()[i];
            data.insert(data.end(), {p.x, p.y, p.z, nr.x, nr.y, nr.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
        }
        gl->glGenVertexArrays(1, &gpu.vao);
        gl->glBindVertexArray(gpu.vao);
        gl->glGenBuffers(1, &gpu.vbo);
        gl->glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
        gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        const GLsizei stride = 12 * sizeof(float);
        const int sizes[4] = {3, 3, 2, 4};
        std::size_t offset = 0;
        // Attributes 0 to 3 match the vertex shader's locations; the offsets come out as 0, 3, 6
        // and 8 floats, that is 0, 12, 24 and 32 bytes into each 48-byte vertex.
        for (GLuint a = 0; a < 4; ++a) {
            gl->glEnableVertexAttribArray(a);
            gl->glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<const void*>(offset * sizeof(float)));
            offset += std::size_t(sizes[a]);
        }
        // The element buffer binding is stored in the vertex array, so it is bound while that
        // array still is, and the array is unbound only afterwards.
        gl->glGenBuffers(1, &gpu.ibo);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ibo);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(g->indices().size() * sizeof(std::uint32_t)),
                         g->indices().data(), GL_STATIC_DRAW);
        gpu.indexCount = GLsizei(g->indices().size());
        gl->glBindVertexArray(0);
        ++stats.geometryUploads;
        return geometries.emplace(g->id(), gpu).first->second;
    }

    GLuint gpuTexture(const std::shared_ptr<const Texture>& t)
    {
        auto it = textures.find(t->id());
        if (it != textures.end())
            return it->second.name;
        GpuTexture gpu;
        gpu.source = t;
        gl->glGenTextures(1, &gpu.name);
        gl->glBindTexture(GL_TEXTURE_2D, gpu.name);
        // Rows of four-byte pixels always start on a 4-byte boundary.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const QImage& img = t->image();
        // The levels, known before the first is given, so that the driver
        // makes the texture's memory once for all of them.
        int levels = 1;
        // Counts the full mip chain down to 1x1, halving each side and never going below 1. For
        // 300x100 that is 300x100, 150x50, 75x25, 37x12, 18x6, 9x3, 4x1, 2x1 and 1x1: 9 levels, so
        // the maximum level is 8.
        for (int w = img.width(), h = img.height(); w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
            ++levels;
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width(), img.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         img.constBits());
        // The smaller levels are made here rather than by glGenerateMipmap,
        // which a software driver runs slowly and first has to compile.
        int level = 0;
        // Each smaller level is built from the one before it, and the loop ends when
        // mipmapLevelBelow gives a null image.
        for (QImage smaller = mipmapLevelBelow(img); !smaller.isNull(); smaller = mipmapLevelBelow(smaller)) {
            gl->glTexImage2D(GL_TEXTURE_2D, ++level, GL_RGBA8, smaller.width(), smaller.height(), 0, GL_RGBA,
                             GL_UNSIGNED_BYTE, smaller.constBits());
        }
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapOf(t->wrapS()));
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapOf(t->wrapT()));
        ++stats.textureUploads;
        textures.emplace(t->id(), gpu);
        return gpu.name;
    }

    // Drops GPU copies whose geometry or texture no longer exists.
    void sweep()
    {
        // erase returns the next iterator, so entries can be removed while the map is walked.
        for (auto it = geometries.begin(); it != geometries.end();) {
            if (it->second.source.expired()) {
                gl->glDeleteVertexArrays(1, &it->second.vao);
                gl->glDeleteBuffers(1, &it->second.vbo);
                gl->glDeleteBuffers(1, &it->second.ibo);
                it = geometries.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.source.expired()) {
                gl->glDeleteTextures(1, &it->second.name);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Opaque items need no distance. A blended item gets the clip w of its bounds' centre;
    // drawScene passes the camera's own view-projection, without tile or depth matrix, so every
    // tile of a picture sorts the blended items alike.
    void add(const std::shared_ptr<const Geometry>& geometry, const Material& material, std::uintptr_t order,
             const glm::mat4& world, bool mirrored, const glm::mat4& viewProjection)
    {
        if (material.opaque) {
            opaque.push_back({&geometry, &material, order, world, 0.0f, mirrored});
        } else {
            const glm::vec4 c = viewProjection * world * glm::vec4(geometry->bounds().centre(), 1.0f);
            blended.push_back({&geometry, &material, order, world, c.w, mirrored});
        }
    }

    void gather(const Scene& scene, const glm::mat4& viewProjection)
    {
        if (!scene.root)
            return;
        forEachDrawnPrimitive(*scene.root, glm::mat4(1.0f),
                              [&](const MeshPrimitive& p, const glm::mat4& world, bool mirrored) {
                                  // The material's address is its order, which keeps the draws of
                                  // one material together in an order that is arbitrary but fixed
                                  // within the frame.
                                  add(p.geometry, *p.material, reinterpret_cast<std::uintptr_t>(p.material.get()),
                                      world, mirrored, viewProjection);
                              });
    }

    // The same primitives as the scene the snapshot was taken of, met in
    // the same order.
    void gather(const SceneSnapshot& snapshot, const glm::mat4& viewProjection)
    {
        for (const SceneSnapshot::Item& item : snapshot.items())
            add(item.geometry, *item.material, item.materialOrder, item.world, item.mirrored, viewProjection);
    }

    static const SceneLighting& lightingOf(const Scene& scene) { return scene.lighting; }
    static const SceneLighting& lightingOf(const SceneSnapshot& snapshot) { return snapshot.lighting(); }

    // Whether the view shows the world mirrored: a triangle that winds
    // counter-clockwise on screen then winds clockwise seen from the eye.
    static bool viewMirrors(const Camera& camera)
    {
        const glm::mat4 m = camera.projection * camera.view;
        const glm::mat4 inv = glm::inverse(m);
        auto unproject = [&inv](float x, float y) {
            const glm::vec4 p = inv * glm::vec4(x, y, 0.5f, 1.0f);
            return glm::vec3(p) / p.w;
        };
        const glm::vec3 eye = glm::vec3(glm::inverse(camera.view) * glm::vec4(0, 0, 0, 1));
        const glm::vec3 a = unproject(0.0f, 0.0f) - eye;
        const glm::vec3 b = unproject(0.5f, 0.0f) - eye;
        const glm::vec3 c = unproject(0.0f, 0.5f) - eye;
        return glm::determinant(glm::mat3(a, b, c)) > 0.0f;
    }

    // An absent cutoff is sent as -1, which the shader's test of >= 0 treats as no discard. The
    // texture is uploaded on first use and bound to unit 0.
    void setMaterial(const Material& m)
    {
        program.setUniformValue(loc.baseColor, m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a);
        program.setUniformValue(loc.vertexColorWeight, m.vertexColorWeight);
        program.setUniformValue(loc.lit, !m.unlit);
        program.setUniformValue(loc.alphaCutoff, m.alphaCutoff ? *m.alphaCutoff : -1.0f);
        program.setUniformValue(loc.opaque, m.opaque);
        if (m.baseColorTexture) {
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, gpuTexture(m.baseColorTexture));
            program.setUniformValue(loc.hasTexture, true);
        } else {
            program.setUniformValue(loc.hasTexture, false);
        }
    }

    void draw(const std::vector<DrawItem>& items, bool viewMirrored)
    {
        // Starting state that no item has (null, -1, 0), so the first item sets the material, the
        // culling and the front face.
        const Material* current = nullptr;
        const Texture* currentTexture = nullptr;
        int cull = -1;
        GLenum frontFace = 0;
        for (const DrawItem& item : items) {
            GpuGeometry& g = gpuGeometry(*item.geometry);
            const Material& m = *item.material;
            // Uniforms are re-sent and the texture re-bound only when the material or its texture
            // changes from the item before; the opaque sort makes such runs long.
            if (&m != current || m.baseColorTexture.get() != currentTexture) {
                setMaterial(m);
                current = &m;
                currentTexture = m.baseColorTexture.get();
            }
            const int wantCull = m.twoSided ? 0 : 1;
            if (wantCull != cull) {
                if (wantCull)
                    gl->glEnable(GL_CULL_FACE);
                else
                    gl->glDisable(GL_CULL_FACE);
                cull = wantCull;
            }
            // Winding flips when exactly one of view and node mirrors; when both mirror they
            // cancel: a mirrored view with a mirrored node keeps GL_CCW.
            const GLenum wantFront = (viewMirrored != item.mirrored) ? GL_CW : GL_CCW;
            if (wantFront != frontFace) {
                gl->glFrontFace(wantFront);
                frontFace = wantFront;
            }
            gl->glUniformMatrix4fv(loc.model, 1, GL_FALSE, glm::value_ptr(item.world));
            // The inverse transpose keeps normals perpendicular to surfaces under non-uniform
            // scale.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(item.world)));
            gl->glUniformMatrix3fv(loc.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
            gl->glBindVertexArray(g.vao);
            gl->glDrawElements(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_INT, nullptr);
            ++stats.drawCalls;
        }
        gl->glBindVertexArray(0);
    }

    // Draws into the bound multisampled framebuffer; `tile` maps the part of
    // the picture being drawn onto the whole framebuffer. `scene` is a Scene
    // or a SceneSnapshot.
    template <class Source>
    void drawScene(const Source& scene, const Camera& camera, QSize size, const glm::mat4& tile,
                   const RenderOptions& options)
    {
        // The upload counters are not reset here: render and picture reset them once per call, so
        // the tiles of a picture add up.
        stats.drawCalls = stats.opaqueDraws = stats.blendedDraws = 0;
        const bool reversed = clipControl != nullptr;
        // The camera maps depth to [0, 1]; reversed depth wants near at 1, GL's
        // default range wants [-1, 1].
        glm::mat4 depth(1.0f);
        // Reversed: z' = w - z, so a depth of 0 (near) becomes 1 and a depth of 1 (far) becomes 0.
        // Otherwise z' = 2z - w maps 0..1 to GL's -1..1.
        if (reversed) {
            depth[2][2] = -1.0f;
            depth[3][2] = 1.0f;
        } else {
            depth[2][2] = 2.0f;
            depth[3][2] = -1.0f;
        }
        const glm::mat4 cameraViewProjection = camera.projection * camera.view;
        // The tile acts on the camera's clip x and y, and the depth remap applies last.
        const glm::mat4 viewProjection = depth * tile * cameraViewProjection;
        const bool mirrored = viewMirrors(camera);

        opaque.clear();
        blended.clear();
        gather(scene, cameraViewProjection);
        // Sorting by texture first, then material, then geometry groups the draws that share
        // state, so draw skips most rebinding.
        std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
            const Texture* ta = a.material->baseColorTexture.get();
            const Texture* tb = b.material->baseColorTexture.get();
            if (ta != tb)
                return ta < tb;
            if (a.materialOrder != b.materialOrder)
                return a.materialOrder < b.materialOrder;
            return (*a.geometry)->id() < (*b.geometry)->id();
        });
        // Farthest first, so nearer transparent surfaces blend over farther ones; the stable sort
        // keeps gather order for equal distances.
        std::stable_sort(blended.begin(), blended.end(),
                         [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });

        gl->glViewport(0, 0, size.width(), size.height());
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glDisable(GL_STENCIL_TEST);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glDepthMask(GL_TRUE);
        const glm::vec4 cc = options.clearColor;
        // The clear colour is premultiplied to match the frame: (1, 0, 0, 0.5) clears to (0.5, 0,
        // 0, 0.5).
        gl->glClearColor(cc.r * cc.a, cc.g * cc.a, cc.b * cc.a, cc.a);
        if (reversed) {
            // With reversed depth, near is 1, so the buffer clears to 0 (the far value) and a
            // fragment passes when its depth is greater or equal.
            clipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
            gl->glClearDepthf(0.0f);
            gl->glDepthFunc(GL_GEQUAL);
        } else {
            gl->glClearDepthf(1.0f);
            gl->glDepthFunc(GL_LEQUAL);
        }
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDisable(GL_BLEND);
        gl->glCullFace(GL_BACK);

        program.bind();
        gl->glUniformMatrix4fv(loc.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
        const SceneLighting& lighting = lightingOf(scene);
        const glm::vec3 light = glm::normalize(lighting.direction);
        program.setUniformValue(loc.lightDirection, light.x, light.y, light.z);
        const glm::vec3 lc = lighting.color * lighting.intensity;
        program.setUniformValue(loc.lightColor, lc.x, lc.y, lc.z);
        program.setUniformValue(loc.ambient, lighting.ambientIntensity);
        program.setUniformValue(loc.texture, 0);

        draw(opaque, mirrored);
        // Opaque draws are the calls made so far; blended draws are counted as the rest once the
        // second pass ends.
        stats.opaqueDraws = stats.drawCalls;

        if (!blended.empty()) {
            gl->glEnable(GL_BLEND);
            // The shader gives straight colour. Weighting it by alpha here, and adding alpha with
            // weight one, keeps the frame premultiplied as lay expects.
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // Blended surfaces are still tested against the opaque depth but write none, so they
            // do not hide one another.
            gl->glDepthMask(GL_FALSE);
            if (!reversed) {
                // Without reversed depth, overlays a millimetre in front of a
                // card would fight it at a distance: pull them forward.
                gl->glEnable(GL_POLYGON_OFFSET_FILL);
                gl->glPolygonOffset(-1.0f, -4.0f);
            }
            draw(blended, mirrored);
            gl->glDisable(GL_POLYGON_OFFSET_FILL);
            gl->glDepthMask(GL_TRUE);
            gl->glDisable(GL_BLEND);
        }
        stats.blendedDraws = stats.drawCalls - stats.opaqueDraws;
        program.release();
        // Puts culling, winding, depth test, depth function and clip convention back to GL's
        // defaults for any other work on the shared context.
        gl->glDisable(GL_CULL_FACE);
        gl->glFrontFace(GL_CCW);
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LESS);
        if (reversed)
            clipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);

        stats.cachedGeometries = geometries.size();
        stats.cachedTextures = textures.size();
        // The caches are swept once every 60 drawn frames rather than every frame, since the sweep
        // walks both maps.
        if (++framesSinceSweep >= 60) {
            framesSinceSweep = 0;
            sweep();
        }
    }

    // The scene (a Scene or a SceneSnapshot) as a picture; see
    // GlRenderer::renderToImage.
    template <class Source>
    QImage picture(const Source& scene, const Camera& camera, QSize size, const RenderOptions& options);

    // Draws one frame into the own framebuffers and, unless `resolve` is
    // false and the composite can read the samples itself, resolves it into
    // `resolveTexture`. Gives whether it resolved.
    template <class Source>
    bool frame(const Source& scene, const Camera& camera, QSize size, const glm::mat4& tile,
               const RenderOptions& options, bool resolve = true)
    {
        // The caller's draw framebuffer is saved and bound again on every return path.
        GLint previous = 0;
        gl->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        ensureTargets(size, options.samples);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        drawScene(scene, camera, size, tile, options);
        // Single-sampled: the scene was drawn straight into resolveTexture, so nothing is left to
        // resolve.
        if (msFbo == resolveFbo) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
            return true;
        }
        // Gives false only with a multisample texture and no resolve asked for; render then
        // averages the samples itself.
        if (!resolve && msColorTexture) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
            return false;
        }
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo);
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        // The blit averages the samples into resolveTexture.
        gl->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(),
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        return true;
    }
};

GlRenderer::GlRenderer() : d(std::make_unique<Impl>())
{
    // Throws unless a context is current; every GL object made here belongs to that context.
    d->context = QOpenGLContext::currentContext();
    if (!d->context)
        throw std::runtime_error("no OpenGL context is current");
    d->gl = d->context->extraFunctions();
    const QSurfaceFormat format = d->context->format();
    // Clip control comes from GL 4.5 or the extension. If the lookup gives no pointer, clipControl
    // stays null and depth is not reversed.
    if (format.version() >= qMakePair(4, 5) || d->context->hasExtension("GL_ARB_clip_control"))
        d->clipControl = reinterpret_cast<ClipControlFn>(d->context->getProcAddress("glClipControl"));
    d->buildProgram(d->program, sceneVertexShader, sceneFragmentShader, "scene");
    d->buildProgram(d->composite, compositeVertexShader, compositeFragmentShader, "composite");
    // Only desktop GL 3.2 or later gets multisample textures; OpenGL ES and older versions resolve
    // through a renderbuffer.
    if (!d->context->isOpenGLES() && format.version() >= qMakePair(3, 2)) {
        d->texImage2DMultisample =
            reinterpret_cast<TexImage2DMultisampleFn>(d->context->getProcAddress("glTexImage2DMultisample"));
        // Its composite is built when a frame is first multisampled: the 3D
        // view's are not, and building it held up the view's first frame.
    }
    auto& p = d->program;
    // The initializer must follow Locations' field order exactly, since it fills the fields by
    // position.
    d->loc = {p.uniformLocation("uModel"),        p.uniformLocation("uViewProjection"),
              p.uniformLocation("uNormalMatrix"), p.uniformLocation("uBaseColor"),
              p.uniformLocation("uVertexColorWeight"), p.uniformLocation("uHasTexture"),
              p.uniformLocation("uTexture"),      p.uniformLocation("uLit"),
              p.uniformLocation("uLightDirection"), p.uniformLocation("uLightColor"),
              p.uniformLocation("uAmbient"),      p.uniformLocation("uAlphaCutoff"),
              p.uniformLocation("uOpaque")};
    d->gl->glGetIntegerv(GL_MAX_SAMPLES, &d->maxSamples);
    GLint maxRenderbuffer = 4096;
    d->gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // The tile side also bounds the renderbuffers made for it, so it never exceeds what the driver
    // allows.
    d->maxTile = std::min(4096, int(maxRenderbuffer));
    d->gl->glGenVertexArrays(1, &d->emptyVao);
    auto& c = d->composite;
    d->compositeLoc = {c.uniformLocation("uPicture"), c.uniformLocation("uTopRowFirst"),
                       c.uniformLocation("uBackdrop"), c.uniformLocation("uHeight"), c.uniformLocation("uSplit"),
                       c.uniformLocation("uBandRows"), c.uniformLocation("uBandColors")};
}

GlRenderer::~GlRenderer()
{
    if (QOpenGLContext::currentContext() != d->context)
        return; // the context is gone or elsewhere: its objects go with it
    d->releaseTargets();
    for (auto& [id, g] : d->geometries) {
        d->gl->glDeleteVertexArrays(1, &g.vao);
        d->gl->glDeleteBuffers(1, &g.vbo);
        d->gl->glDeleteBuffers(1, &g.ibo);
    }
    for (auto& [id, t] : d->textures)
        d->gl->glDeleteTextures(1, &t.name);
    if (d->layerTexture)
        d->gl->glDeleteTextures(1, &d->layerTexture);
    d->gl->glDeleteVertexArrays(1, &d->emptyVao);
}

bool GlRenderer::usesReversedDepth() const
{
    return d->clipControl != nullptr;
}

const RenderStats& GlRenderer::lastFrameStats() const
{
    return d->stats;
}

void GlRenderer::setMaxTileSize(int pixels)
{
    // The size is not checked against the renderbuffer limit here; values under 16 become 16.
    d->maxTile = std::max(16, pixels);
}

void GlRenderer::render(const Scene& scene, const Camera& camera, QSize pixelSize, GLuint target,
                        const RenderOptions& options)
{
    // An empty size draws nothing and leaves the target as it was.
    if (pixelSize.isEmpty())
        return;
    d->stats.geometryUploads = d->stats.textureUploads = 0;
    // Over a backdrop the frame is resolved, so that the one composite
    // program draws it.
    const bool resolved =
        d->frame(scene, camera, pixelSize, glm::mat4(1.0f), options, options.backdrop.has_value());
    auto* gl = d->gl;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl->glViewport(0, 0, pixelSize.width(), pixelSize.height());
    // The samples are averaged straight into the target, with premultiplied blending over what it
    // holds.
    if (!resolved) {
        d->compositeSamples.bind();
        d->compositeSamples.setUniformValue("uPicture", 0);
        d->compositeSamples.setUniformValue("uSamples", d->targetSamples);
        d->lay(GL_TEXTURE_2D_MULTISAMPLE, d->msColor);
        d->compositeSamples.release();
        return;
    }
    d->composite.bind();
    // The frame is stored bottom row first as GL drew it, so no flip is needed.
    d->setCompositeUniforms(false, pixelSize, options.backdrop ? &*options.backdrop : nullptr);
    d->lay(GL_TEXTURE_2D, d->resolveTexture);
    d->composite.release();
}

void GlRenderer::drawLayer(const QImage& layer, const QRect& rect, GLuint target)
{
    // Only the part of `rect` inside the layer is uploaded and drawn: a rect of (-10, -10, 50, 50)
    // on a 100x100 layer gives (0, 0, 40, 40).
    const QRect area = rect & layer.rect();
    if (area.isEmpty())
        return;
    if (layer.format() != QImage::Format_ARGB32_Premultiplied)
        throw std::invalid_argument("a layer is premultiplied ARGB32");
    auto* gl = d->gl;
    gl->glActiveTexture(GL_TEXTURE0);
    // Storage is reallocated only when the layer size changes; otherwise only `area` is rewritten,
    // and the scissor below keeps drawing to that area.
    if (!d->layerTexture || d->layerSize != layer.size()) {
        if (!d->layerTexture)
            gl->glGenTextures(1, &d->layerTexture);
        gl->glBindTexture(GL_TEXTURE_2D, d->layerTexture);
        d->allocateFrameTexture(layer.size());
        d->layerSize = layer.size();
    }
    gl->glBindTexture(GL_TEXTURE_2D, d->layerTexture);
    // Premultiplied ARGB32 is BGRA in memory on little-endian machines; this
    // reads it as one 32-bit word a pixel on any.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length is in pixels, so the upload steps over whole QImage rows, padding included, and
    // starts at the area's corner through the two skips.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(layer.bytesPerLine() / 4));
    gl->glPixelStorei(GL_UNPACK_SKIP_PIXELS, area.x());
    gl->glPixelStorei(GL_UNPACK_SKIP_ROWS, area.y());
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, area.x(), area.y(), area.width(), area.height(), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, layer.constBits());
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);

    gl->glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl->glViewport(0, 0, layer.width(), layer.height());
    // GL counts rows from the bottom.
    gl->glEnable(GL_SCISSOR_TEST);
    // Converts the area's top row to GL's bottom-up rows: in a 100-row layer, an area at y 10 and
    // 20 rows high starts at GL row 70.
    gl->glScissor(area.x(), layer.height() - area.y() - area.height(), area.width(), area.height());
    d->composite.bind();
    // A QImage is stored top row first, so the composite reads the layer upside down to stand it
    // upright.
    d->setCompositeUniforms(true, layer.size(), nullptr);
    d->lay(GL_TEXTURE_2D, d->layerTexture);
    d->composite.release();
    gl->glDisable(GL_SCISSOR_TEST);
}

QImage GlRenderer::renderToImage(const Scene& scene, const Camera& camera, QSize size, const RenderOptions& options)
{
    return d->picture(scene, camera, size, options);
}

QImage GlRenderer::renderToImage(const SceneSnapshot& scene, const Camera& camera, QSize size,
                                 const RenderOptions& options)
{
    return d->picture(scene, camera, size, options);
}

template <class Source>
QImage GlRenderer::Impl::picture(const Source& scene, const Camera& camera, QSize size, const RenderOptions& options)
{
    if (size.isEmpty())
        throw std::invalid_argument("the picture size is empty");
    // Its byte order matches the GL_RGBA and GL_UNSIGNED_BYTE read below, so the rows are copied
    // in without conversion.
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        throw std::runtime_error("a picture of " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                 " pixels does not fit in memory");
    stats.geometryUploads = stats.textureUploads = 0;
    // A 10000x3000 picture with a 4096 tile is drawn as three 4096x3000 tiles at x 0, 4096 and
    // 8192, and the last keeps 1808 columns.
    const int tileSide = maxTile;
    const int tileW = std::min(size.width(), tileSide);
    const int tileH = std::min(size.height(), tileSide);
    GLint previous = 0;
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    for (int y0 = 0; y0 < size.height(); y0 += tileH) {
        for (int x0 = 0; x0 < size.width(); x0 += tileW) {
            // Every tile is drawn at full tile size; edge tiles keep only what
            // lies inside the picture, so the pixel grid stays the same.
            const float W = float(size.width()), H = float(size.height());
            // These bounds are the tile's span in the picture's NDC, and the tile matrix stretches
            // that span to -1..1. For a width of 10000, x0 = 4096 and tileW = 4096 give -0.1808 to
            // 0.6384. The y bounds are flipped because y0 counts rows from the top.
            const float ax = 2.0f * x0 / W - 1.0f, bx = 2.0f * (x0 + tileW) / W - 1.0f;
            const float by = 1.0f - 2.0f * y0 / H, ay = 1.0f - 2.0f * (y0 + tileH) / H;
            glm::mat4 tile(1.0f);
            tile[0][0] = 2.0f / (bx - ax);
            tile[3][0] = -(ax + bx) / (bx - ax);
            tile[1][1] = 2.0f / (by - ay);
            tile[3][1] = -(ay + by) / (by - ay);
            // Resolves into resolveTexture, since `resolve` defaults to true.
            frame(scene, camera, QSize(tileW, tileH), tile, options);
            // The part inside the picture is read straight into its place
            // (a large picture is not held twice), bottom row first as GL
            // gives it, and turned upright below.
            const int w = std::min(tileW, size.width() - x0);
            const int h = std::min(tileH, size.height() - y0);
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
            gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            // The row length is the image's stride in pixels, so GL writes each tile row straight
            // into the image at that stride.
            gl->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
            // A partial tile keeps the picture's part at its top, which GL counts as the highest
            // rows: with tileH = 4096 and h = 904, reading starts at GL row 3192.
            gl->glReadPixels(0, tileH - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.scanLine(y0) + std::size_t(x0) * 4);
            gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            // Turns the h rows upright in place with h / 2 swaps; the middle row of an odd count
            // stays where it is.
            for (int r = 0; r < h / 2; ++r)
                std::swap_ranges(image.scanLine(y0 + r) + std::size_t(x0) * 4,
                                 image.scanLine(y0 + r) + std::size_t(x0 + w) * 4,
                                 image.scanLine(y0 + h - 1 - r) + std::size_t(x0) * 4);
        }
    }
    // The framebuffer that was bound when picture began is bound again.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return image;
}

} // namespace vellomar::render
