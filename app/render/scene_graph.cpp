/*
 * Implements boxes, textures with a software mipmap step, checked geometry, a triangle builder,
 * the node tree and the camera matrices. Textures and geometries take a process-wide id from one
 * atomic counter, which renderers can use as a cache key. Geometry checks its arrays once, in its
 * constructor, and makes up indices when none are given; TriangleBuilder and makeMesh both end in
 * that constructor. SceneNode owns its children by shared pointer and keeps a raw pointer back to
 * its parent, which addChild, removeChild, deepClone and the destructor keep in step.
 */
#include "render/scene_graph.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <stdexcept>

namespace vellomar::render {

namespace {
// Starts at 1 and only counts up. Relaxed order is enough because an id only has to be unique, not
// ordered with other memory.
std::uint64_t nextId()
{
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

Bounds Bounds::transformed(const glm::mat4& t) const
{
    // The box starts inverted so that the first corner sets both ends. The bits of i pick each
    // corner: bit 0 picks x, bit 1 picks y and bit 2 picks z. For example, i = 5 gives (max.x,
    // min.y, max.z).
    Bounds out{glm::vec3(std::numeric_limits<float>::max()), glm::vec3(std::numeric_limits<float>::lowest())};
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        const glm::vec3 p = glm::vec3(t * glm::vec4(corner, 1.0f));
        out.min = glm::min(out.min, p);
        out.max = glm::max(out.max, p);
    }
    return out;
}

Bounds Bounds::united(const Bounds& other) const
{
    return Bounds{glm::min(min, other.min), glm::max(max, other.max)};
}

Texture::Texture(const QImage& image, Wrap wrapS, Wrap wrapT) : m_wrapS(wrapS), m_wrapT(wrapT), m_id(nextId())
{
    if (image.isNull())
        throw std::invalid_argument("texture picture is empty");
    // Whatever the source format, the pixels are converted to RGBA8888, which mipmapLevelBelow
    // reads as 32-bit words.
    m_image = image.convertToFormat(QImage::Format_RGBA8888);
}

QImage mipmapLevelBelow(const QImage& image)
{
    const int w = image.width(), h = image.height();
    if (w <= 1 && h <= 1)
        return {};
    // A 5 x 1 picture gives 2 x 1: its pairs are columns 0 and 1, then 2 and 3, and column 4 is
    // not used.
    const int hw = std::max(1, w / 2), hh = std::max(1, h / 2);
    QImage out(hw, hh, QImage::Format_RGBA8888);
    // The four channels of a pixel side by side: the even and the odd bytes
    // each summed in 16 bits, so that four pixels' channels add up and
    // round without spilling into one another.
    const auto average = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        constexpr std::uint32_t kEven = 0x00FF00FF;
        // Each 16-bit half holds four 8-bit channels summed, at most 4 x 255 = 1020, plus 2 for
        // rounding. The shift right by 2 divides by four, and the mask drops bits shifted down
        // from the half above. For example, 10, 11, 11, 11 sum to 43; adding 2 gives 45, and 45 >>
        // 2 = 11.
        const std::uint32_t even = (a & kEven) + (b & kEven) + (c & kEven) + (d & kEven) + 0x00020002;
        const std::uint32_t odd = ((a >> 8) & kEven) + ((b >> 8) & kEven) + ((c >> 8) & kEven) + ((d >> 8) & kEven)
            + 0x00020002;
        return ((even >> 2) & kEven) | (((odd >> 2) & kEven) << 8);
    };
    // A side of 1 takes its one pixel twice; otherwise every pair is whole.
    const int step = w > 1 ? 1 : 0;
    for (int y = 0; y < hh; ++y) {
        // Row 2y + 1 is clamped to the last row, so a picture one row high reads that row twice.
        const auto* row0 = reinterpret_cast<const std::uint32_t*>(image.constScanLine(std::min(2 * y, h - 1)));
        const auto* row1 = reinterpret_cast<const std::uint32_t*>(image.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < hw; ++x) {
            // With step 1, x0 = 2x and x1 = 2x + 1. With step 0, the width is 1 and both are 0.
            const int x0 = 2 * x * step, x1 = x0 + step;
            dst[x] = average(row0[x0], row0[x1], row1[x0], row1[x1]);
        }
    }
    return out;
}


Geometry::Geometry(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals, std::vector<glm::vec2> uvs,
                   std::vector<glm::vec4> colors, std::vector<std::uint32_t> indices)
    : m_positions(std::move(positions)), m_normals(std::move(normals)), m_uvs(std::move(uvs)),
      m_colors(std::move(colors)), m_indices(std::move(indices)), m_id(nextId())
{
    // The positions must not outnumber what a 32-bit index can name.
    const std::size_t n = m_positions.size();
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("too many vertices");
    if (!m_normals.empty() && m_normals.size() != n)
        throw std::invalid_argument("normal count differs from position count");
    if (!m_uvs.empty() && m_uvs.size() != n)
        throw std::invalid_argument("texture coordinate count differs from position count");
    if (!m_colors.empty() && m_colors.size() != n)
        throw std::invalid_argument("colour count differs from position count");
    // Without indices the positions are taken three by three, so their count must be a multiple of
    // three, and the indices 0 .. n - 1 are made up. No positions and no indices give an empty
    // geometry.
    if (m_indices.empty()) {
        if (n % 3 != 0)
            throw std::invalid_argument("vertex count is not a multiple of three");
        m_indices.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_indices[i] = static_cast<std::uint32_t>(i);
    }
    if (m_indices.size() % 3 != 0)
        throw std::invalid_argument("index count is not a multiple of three");
    // With no positions, any index is refused.
    for (std::uint32_t i : m_indices) {
        if (i >= n)
            throw std::invalid_argument("index names no vertex");
    }
    // Without vertices the box keeps its default at the origin. Otherwise it starts at the first
    // position, so the origin is not pulled into the box.
    if (n > 0) {
        m_bounds = Bounds{m_positions[0], m_positions[0]};
        for (const glm::vec3& p : m_positions) {
            m_bounds.min = glm::min(m_bounds.min, p);
            m_bounds.max = glm::max(m_bounds.max, p);
        }
    }
}

std::shared_ptr<Mesh> makeMesh(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals,
                               std::vector<glm::vec2> uvs, std::vector<std::uint32_t> indices,
                               std::shared_ptr<Material> material)
{
    // The geometry gets no vertex colours, and a null material is replaced by a default Material.
    auto geometry = std::make_shared<const Geometry>(std::move(positions), std::move(normals), std::move(uvs),
                                                     std::vector<glm::vec4>{}, std::move(indices));
    auto mesh = std::make_shared<Mesh>();
    mesh->primitives.push_back({std::move(geometry), material ? std::move(material) : std::make_shared<Material>()});
    return mesh;
}

std::uint32_t TriangleBuilder::vertex(const glm::vec3& position)
{
    // Each call appends to all four arrays together, so they stay the same length, as Geometry
    // requires.
    m_positions.push_back(position);
    m_normals.push_back(m_normal);
    m_uvs.push_back(m_uv);
    m_colors.push_back(m_color);
    return static_cast<std::uint32_t>(m_positions.size() - 1);
}

void TriangleBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Indices are not checked here; one that names no vertex is refused only when build makes the
    // Geometry.
    m_indices.insert(m_indices.end(), {a, b, c});
}

void TriangleBuilder::addTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const std::uint32_t ia = vertex(a);
    const std::uint32_t ib = vertex(b);
    const std::uint32_t ic = vertex(c);
    triangle(ia, ib, ic);
}

void TriangleBuilder::addQuad(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d)
{
    const std::uint32_t ia = vertex(a);
    const std::uint32_t ib = vertex(b);
    const std::uint32_t ic = vertex(c);
    const std::uint32_t id = vertex(d);
    triangle(ia, ib, ic);
    // Both triangles share the diagonal a-c and keep the winding of a, b, c, d: four vertices and
    // six indices per quad.
    triangle(ia, ic, id);
}

std::shared_ptr<const Geometry> TriangleBuilder::build() const
{
    // The arrays are copied, so the builder can keep adding after a build.
    return std::make_shared<const Geometry>(m_positions, m_normals, m_uvs, m_colors, m_indices);
}

SceneNode::SceneNode(QString name) : m_name(std::move(name)) {}

SceneNode::~SceneNode()
{
    // Children still held elsewhere are left without a parent rather than with a pointer to this
    // destroyed node.
    for (auto& child : m_children)
        child->m_parent = nullptr;
}

void SceneNode::addChild(std::shared_ptr<SceneNode> child)
{
    if (!child)
        throw std::invalid_argument("null child node");
    // Walks up through this node's ancestors. Finding the child there would make a cycle, so it
    // throws before anything changes.
    for (const SceneNode* n = this; n; n = n->m_parent) {
        if (n == child.get())
            throw std::invalid_argument("a node cannot become a child of itself or of its descendants");
    }
    // `child` holds a reference of its own, so the node survives removal from its earlier parent.
    // A child already here is moved to the end.
    if (child->m_parent)
        child->m_parent->removeChild(child.get());
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

bool SceneNode::removeChild(const SceneNode* child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(), [child](const auto& c) { return c.get() == child; });
    if (it == m_children.end())
        return false;
    (*it)->m_parent = nullptr;
    // The erase may destroy the node when this list held its last reference.
    m_children.erase(it);
    return true;
}

std::shared_ptr<SceneNode> SceneNode::deepClone() const
{
    auto copy = std::make_shared<SceneNode>(m_name);
    copy->m_transform = m_transform;
    copy->m_visible = m_visible;
    copy->m_mesh = m_mesh;
    copy->m_children.reserve(m_children.size());
    for (const auto& child : m_children) {
        auto c = child->deepClone();
        // Each cloned child's parent is set directly, without addChild, since a fresh copy cannot
        // form a cycle.
        c->m_parent = copy.get();
        copy->m_children.push_back(std::move(c));
    }
    return copy;
}

std::shared_ptr<SceneNode> SceneNode::findFirstByName(const QString& name) const
{
    for (const auto& child : m_children) {
        // A child is checked before its own descendants, and each child's subtree is searched
        // fully before the next sibling.
        if (child->m_name == name)
            return child;
        if (auto found = child->findFirstByName(name))
            return found;
    }
    return nullptr;
}

void SceneNode::forEachDescendant(const std::function<bool(SceneNode&)>& visit) const
{
    for (const auto& child : m_children) {
        // Every child is visited; `visit` returning false only skips that child's descendants.
        if (visit(*child))
            child->forEachDescendant(visit);
    }
}

std::optional<Bounds> localBoundsOfFirstPrimitive(const SceneNode& node)
{
    // Also none when the first primitive has no geometry; later primitives are never looked at.
    if (!node.mesh() || node.mesh()->primitives.empty() || !node.mesh()->primitives.front().geometry)
        return std::nullopt;
    return node.mesh()->primitives.front().geometry->bounds();
}

glm::mat4 Camera::lookAt(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up)
{
    // The rows r, u and f fill the upper 3 x 3, and minus their dot products with eye fill the
    // last column. For example, eye (0, 0, -5) looking at the origin with up +y gives f = (0, 0,
    // 1), r = (1, 0, 0), u = (0, 1, 0) and a z translation of 5.
    const glm::vec3 f = glm::normalize(target - eye);
    const glm::vec3 r = glm::normalize(glm::cross(up, f));
    const glm::vec3 u = glm::cross(f, r);
    glm::mat4 m(1.0f);
    // glm is column-major: m[column][row].
    for (int c = 0; c < 3; ++c) {
        m[c][0] = r[c];
        m[c][1] = u[c];
        m[c][2] = f[c];
    }
    m[3][0] = -glm::dot(r, eye);
    m[3][1] = -glm::dot(u, eye);
    m[3][2] = -glm::dot(f, eye);
    return m;
}

glm::mat4 Camera::perspective(float fovYRadians, float aspect, float nearPlane, float farPlane)
{
    // Clip z = far (z - near) / (far - near) and clip w = z, so z / w is 0 at near and 1 at far.
    // For example, with near 1 and far 3, a point at z = 1.5 gives 0.75 / 1.5 = 0.5.
    const float t = std::tan(fovYRadians / 2.0f);
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (aspect * t);
    m[1][1] = 1.0f / t;
    m[2][2] = farPlane / (farPlane - nearPlane);
    m[3][2] = -farPlane * nearPlane / (farPlane - nearPlane);
    m[2][3] = 1.0f;
    return m;
}

} // namespace vellomar::render
