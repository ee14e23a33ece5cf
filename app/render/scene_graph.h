#pragma once

#include <QImage>
#include <QString>

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellomar::render {

// An axis-aligned box.
struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    glm::vec3 size() const { return max - min; }
    glm::vec3 centre() const { return (min + max) * 0.5f; }
    // The box around this one after `transform`.
    Bounds transformed(const glm::mat4& transform) const;
    // The smallest box holding both.
    Bounds united(const Bounds& other) const;
    bool operator==(const Bounds&) const = default;
};

// A picture for sampling on the GPU. Immutable: the pixels are kept as
// straight-alpha RGBA8888 rows, top row first (texture coordinate v = 0 is the
// top of the picture, as in glTF).
class Texture {
public:
    enum class Wrap { repeat, clampToEdge, mirroredRepeat };

    // Throws std::invalid_argument for a null picture.
    explicit Texture(const QImage& image, Wrap wrapS = Wrap::repeat, Wrap wrapT = Wrap::repeat);

    const QImage& image() const { return m_image; }
    Wrap wrapS() const { return m_wrapS; }
    Wrap wrapT() const { return m_wrapT; }
    // Process-unique identity, used by renderers to cache the GPU copy.
    std::uint64_t id() const { return m_id; }

private:
    QImage m_image;
    Wrap m_wrapS;
    Wrap m_wrapT;
    std::uint64_t m_id;
};

// The next smaller mipmap level of an RGBA8888 picture: each pixel the
// average of the 2 x 2 pixels it covers, rounded, a side of n becoming n / 2
// rounded down (at least 1). Null once the picture is 1 x 1.
QImage mipmapLevelBelow(const QImage& image);

// How a primitive is coloured. Unlit materials show their colour as it is;
// lit ones are shaded by the scene's directional and ambient light.
// The colour is baseColor x (vertex colour mixed in by vertexColorWeight) x
// texture. Mutable: the renderer reads it every frame, so a new texture or
// colour shows at the next frame on every primitive that shares it.
struct Material {
    glm::vec4 baseColor{1.0f};
    // 0 ignores vertex colours, 1 multiplies them in fully.
    float vertexColorWeight = 0.0f;
    std::shared_ptr<const Texture> baseColorTexture;
    // Drawn from both sides (no back-face culling).
    bool twoSided = false;
    // Unlit materials ignore lights.
    bool unlit = true;
    // Non-opaque materials are blended, drawn after all opaque geometry from
    // back to front.
    bool opaque = true;
    // When set, opaque fragments whose alpha is below it are cut away.
    std::optional<float> alphaCutoff;
};

// Vertex arrays of one primitive: triangles, three indices each. Immutable
// once made, so clones and renderers can share it freely.
class Geometry {
public:
    // Normals, texture coordinates and colours are optional (empty) or one
    // per position; indices come in threes and name existing vertices.
    // Without indices the vertices are taken three by three.
    // Throws std::invalid_argument when any of that does not hold.
    Geometry(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals, std::vector<glm::vec2> uvs,
             std::vector<glm::vec4> colors, std::vector<std::uint32_t> indices);

    const std::vector<glm::vec3>& positions() const { return m_positions; }
    const std::vector<glm::vec3>& normals() const { return m_normals; }
    const std::vector<glm::vec2>& uvs() const { return m_uvs; }
    const std::vector<glm::vec4>& colors() const { return m_colors; }
    // Always filled: the given indices, or 0 .. n - 1.
    const std::vector<std::uint32_t>& indices() const { return m_indices; }
    std::size_t triangleCount() const { return m_indices.size() / 3; }
    // Box around the positions (empty box at the origin without vertices).
    const Bounds& bounds() const { return m_bounds; }
    std::uint64_t id() const { return m_id; }

private:
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_normals;
    std::vector<glm::vec2> m_uvs;
    std::vector<glm::vec4> m_colors;
    std::vector<std::uint32_t> m_indices;
    Bounds m_bounds;
    std::uint64_t m_id;
};

struct MeshPrimitive {
    std::shared_ptr<const Geometry> geometry;
    std::shared_ptr<Material> material;
};

// One or more primitives drawn together at a node.
struct Mesh {
    std::vector<MeshPrimitive> primitives;
};

// Builds a mesh from plain arrays (one primitive).
std::shared_ptr<Mesh> makeMesh(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals,
                               std::vector<glm::vec2> uvs, std::vector<std::uint32_t> indices,
                               std::shared_ptr<Material> material);

// Collects triangles whose vertices take the current normal, colour and
// texture coordinate, like an immediate-mode builder.
class TriangleBuilder {
public:
    void setNormal(const glm::vec3& n) { m_normal = n; }
    void setColor(const glm::vec4& c) { m_color = c; }
    void setUv(const glm::vec2& uv) { m_uv = uv; }

    // Adds one vertex with the current attributes; gives its index.
    std::uint32_t vertex(const glm::vec3& position);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // A triangle of three new vertices, counter-clockwise seen from its front.
    void addTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
    // Two triangles (a, b, c) and (a, c, d).
    void addQuad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d);

    std::size_t vertexCount() const { return m_positions.size(); }
    std::shared_ptr<const Geometry> build() const;

private:
    glm::vec3 m_normal{0.0f, 1.0f, 0.0f};
    glm::vec4 m_color{1.0f};
    glm::vec2 m_uv{0.0f};
    std::vector<glm::vec3> m_positions;
    std::vector<glm::vec3> m_normals;
    std::vector<glm::vec2> m_uvs;
    std::vector<glm::vec4> m_colors;
    std::vector<std::uint32_t> m_indices;
};

// A node of the scene graph: a name, ordered children, a local transform
// (relative to the parent), visibility (a hidden node hides everything below
// it) and an optional mesh. Nodes are shared by pointer; a node has at most
// one parent.
class SceneNode {
public:
    explicit SceneNode(QString name = {});
    ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    static std::shared_ptr<SceneNode> create(QString name = {}) { return std::make_shared<SceneNode>(std::move(name)); }

    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }

    const glm::mat4& localTransform() const { return m_transform; }
    void setLocalTransform(const glm::mat4& t) { m_transform = t; }

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    const std::shared_ptr<Mesh>& mesh() const { return m_mesh; }
    void setMesh(std::shared_ptr<Mesh> mesh) { m_mesh = std::move(mesh); }

    const std::vector<std::shared_ptr<SceneNode>>& children() const { return m_children; }
    SceneNode* parent() const { return m_parent; }

    // Appends `child`, taking it from its earlier parent. Throws
    // std::invalid_argument for a null child, this node or one of its
    // ancestors (the graph stays a tree).
    void addChild(std::shared_ptr<SceneNode> child);
    // Removes `child` when it is a direct child; gives whether it was.
    bool removeChild(const SceneNode* child);

    // A copy of this node and everything below it: new nodes with the same
    // names, transforms and visibility that share the meshes (and so the
    // geometry, materials and textures) of the originals. The copy has no
    // parent.
    std::shared_ptr<SceneNode> deepClone() const;

    // The first node below this one (not this node) named `name`, depth-first
    // with children in order, or null.
    std::shared_ptr<SceneNode> findFirstByName(const QString& name) const;

    // Calls `visit` for each node below this one, depth-first, children in
    // order. Returning false from `visit` skips that node's children.
    void forEachDescendant(const std::function<bool(SceneNode&)>& visit) const;

private:
    QString m_name;
    glm::mat4 m_transform{1.0f};
    bool m_visible = true;
    std::shared_ptr<Mesh> m_mesh;
    std::vector<std::shared_ptr<SceneNode>> m_children;
    SceneNode* m_parent = nullptr;
};

// The box of the first primitive of the node's mesh in the node's own frame,
// or none when the node has no mesh or the mesh no primitive.
std::optional<Bounds> localBoundsOfFirstPrimitive(const SceneNode& node);

// The light that lit materials are shaded with: a white light shining along
// `direction` plus ambient light of `ambientIntensity` from everywhere.
struct SceneLighting {
    glm::vec3 direction{-0.3f, -0.8f, 0.5f};
    glm::vec3 color{1.0f};
    float intensity = 0.7f;
    float ambientIntensity = 0.35f;
};

// What a renderer draws: a root node and its lighting.
struct Scene {
    std::shared_ptr<SceneNode> root = SceneNode::create();
    SceneLighting lighting;
};

// The view and projection the picture is taken with. The projection maps
// depth to 0 at the near plane and 1 at the far plane (clip z / clip w); the
// renderer adapts that to its depth buffer.
struct Camera {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};

    // The editor's look-at: forward f = normalise(target - eye), right
    // r = normalise(up x f), true up u = f x r; a point P has view
    // coordinates (r . (P - eye), u . (P - eye), f . (P - eye)).
    static glm::mat4 lookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);
    // The editor's perspective: clip x = view x / (aspect tan(fov/2)),
    // clip y = view y / tan(fov/2), clip w = view z, depth 0 at `nearPlane`
    // and 1 at `farPlane`.
    static glm::mat4 perspective(float fovYRadians, float aspect, float nearPlane, float farPlane);
};

} // namespace vellomar::render
