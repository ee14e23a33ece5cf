/*
 * Builds a binary glTF 2.0 file in memory. Each add method appends to a plain vector and returns
 * the new element's index, which callers pass back in later calls: a texture index into
 * GlbMaterial::texture, a material index into GlbPrimitive::material, and mesh and node indices
 * into GlbNode. Vertex and image bytes go into one growing buffer as they are added, each as its
 * own buffer view. jsonText walks the vectors only at the end to describe them, and toGlb wraps
 * that JSON and the buffer into the container that assemble lays out.
 */
#include "glb_writer.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace vellomar::assetgen {

using nlohmann::ordered_json;

int GlbDocument::addView(const void* data, std::size_t bytes, int target)
{
    // Pads the buffer to a multiple of 4 before each view so every view starts 4-byte aligned;
    // e.g. after a 10-byte PNG the next view starts at offset 12, with bytes 10 and 11 set to
    // zero.
    while (m_bin.size() % 4)
        m_bin.append('\0');
    // The view records the padded start and the unpadded length, so padding bytes belong to no
    // view.
    View v{std::size_t(m_bin.size()), bytes, target};
    m_bin.append(static_cast<const char*>(data), qsizetype(bytes));
    m_views.push_back(v);
    return int(m_views.size() - 1);
}

int GlbDocument::addAccessor(int view, int componentType, std::size_t count, const char* type,
                             const std::vector<float>* min, const std::vector<float>* max)
{
    // Bounds are copied, or left empty when null; jsonText writes min and max only for a non-empty
    // min, which in this file means position accessors only.
    Accessor a{view, componentType, count, type, min ? *min : std::vector<float>{}, max ? *max : std::vector<float>{}};
    m_accessors.push_back(a);
    return int(m_accessors.size() - 1);
}

int GlbDocument::addTexture(const QByteArray& png)
{
    // Images get target 0, which jsonText leaves out of the view; the texture's index is its
    // position in m_imageViews, and jsonText gives image i and texture i the same index.
    m_imageViews.push_back(addView(png.constData(), std::size_t(png.size()), 0));
    return int(m_imageViews.size() - 1);
}

int GlbDocument::addMaterial(const GlbMaterial& material)
{
    m_materials.push_back(material);
    return int(m_materials.size() - 1);
}

int GlbDocument::addMesh(const std::string& name, const std::vector<GlbPrimitive>& primitives)
{
    Mesh mesh;
    mesh.name = name;
    for (const GlbPrimitive& p : primitives) {
        Mesh::Prim out;
        out.material = p.material;
        // Starts the bounds at ±1e30 so the first position replaces them; e.g. positions (1,0,2)
        // and (-1,3,0) give min (-1,0,0) and max (1,3,2).
        std::vector<float> mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
        for (const glm::vec3& v : p.positions) {
            for (int i = 0; i < 3; ++i) {
                mn[i] = std::min(mn[i], v[i]);
                mx[i] = std::max(mx[i], v[i]);
            }
        }
        // Byte sizes are per element: 12 for three floats, 8 for two, 16 for four, 4 for a 32-bit
        // index. The position accessor is made even for an empty array; the other attributes only
        // when non-empty, so otherwise their index stays -1 and jsonText omits them.
        out.position = addAccessor(addView(p.positions.data(), p.positions.size() * 12, 34962), 5126,
                                   p.positions.size(), "VEC3", &mn, &mx);
        if (!p.normals.empty())
            out.normal =
                addAccessor(addView(p.normals.data(), p.normals.size() * 12, 34962), 5126, p.normals.size(), "VEC3",
                            nullptr, nullptr);
        if (!p.uvs.empty())
            out.uv = addAccessor(addView(p.uvs.data(), p.uvs.size() * 8, 34962), 5126, p.uvs.size(), "VEC2", nullptr,
                                 nullptr);
        if (!p.colors.empty())
            out.color = addAccessor(addView(p.colors.data(), p.colors.size() * 16, 34962), 5126, p.colors.size(),
                                    "VEC4", nullptr, nullptr);
        // Indices get a different view target and component type from the float attributes,
        // matching their uint32 elements.
        if (!p.indices.empty())
            out.indices = addAccessor(addView(p.indices.data(), p.indices.size() * 4, 34963), 5125, p.indices.size(),
                                      "SCALAR", nullptr, nullptr);
        mesh.primitives.push_back(out);
    }
    m_meshes.push_back(mesh);
    return int(m_meshes.size() - 1);
}

int GlbDocument::addNode(const GlbNode& node)
{
    m_nodes.push_back(node);
    return int(m_nodes.size() - 1);
}

void GlbDocument::addChild(int parent, int child)
{
    // parent is not checked; it must be an index already returned by addNode, and the child goes
    // into the stored copy, not into the GlbNode the caller passed.
    m_nodes[std::size_t(parent)].children.push_back(child);
}

void GlbDocument::addSceneRoot(int node)
{
    m_roots.push_back(node);
}

std::string GlbDocument::jsonText() const
{
    ordered_json j;
    j["asset"] = {{"version", "2.0"}, {"generator", "vellomar assetgen"}};
    // One scene, scene 0, whose nodes are the roots given to addSceneRoot, in that order.
    j["scene"] = 0;
    j["scenes"] = ordered_json::array({{{"nodes", m_roots}}});
    ordered_json nodes = ordered_json::array();
    for (const GlbNode& n : m_nodes) {
        ordered_json o;
        if (!n.name.empty())
            o["name"] = n.name;
        // Values equal to GlbNode's defaults are left out, so a node at identity with no mesh or
        // children carries at most its name.
        if (n.translation != glm::vec3(0.0f))
            o["translation"] = {n.translation.x, n.translation.y, n.translation.z};
        if (n.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
            o["rotation"] = {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w};
        if (n.scale != glm::vec3(1.0f))
            o["scale"] = {n.scale.x, n.scale.y, n.scale.z};
        if (n.mesh >= 0)
            o["mesh"] = n.mesh;
        if (!n.children.empty())
            o["children"] = n.children;
        nodes.push_back(o);
    }
    j["nodes"] = nodes;
    ordered_json meshes = ordered_json::array();
    for (const Mesh& m : m_meshes) {
        ordered_json prims = ordered_json::array();
        for (const Mesh::Prim& p : m.primitives) {
            ordered_json attrs;
            // POSITION is written for every primitive because addMesh always makes its accessor.
            attrs["POSITION"] = p.position;
            if (p.normal >= 0)
                attrs["NORMAL"] = p.normal;
            if (p.uv >= 0)
                attrs["TEXCOORD_0"] = p.uv;
            if (p.color >= 0)
                attrs["COLOR_0"] = p.color;
            ordered_json o{{"attributes", attrs}, {"mode", 4}};
            if (p.indices >= 0)
                o["indices"] = p.indices;
            if (p.material >= 0)
                o["material"] = p.material;
            prims.push_back(o);
        }
        ordered_json o{{"primitives", prims}};
        if (!m.name.empty())
            o["name"] = m.name;
        meshes.push_back(o);
    }
    if (!meshes.empty())
        j["meshes"] = meshes;
    bool anyUnlit = false;
    if (!m_materials.empty()) {
        ordered_json mats = ordered_json::array();
        for (const GlbMaterial& m : m_materials) {
            // Every material gets metallic 0 and roughness 0.9; only the base colour, texture,
            // sidedness, blending and the unlit flag vary.
            ordered_json pbr{{"baseColorFactor", {m.baseColor.r, m.baseColor.g, m.baseColor.b, m.baseColor.a}},
                             {"metallicFactor", 0.0},
                             {"roughnessFactor", 0.9}};
            if (m.texture >= 0)
                pbr["baseColorTexture"] = {{"index", m.texture}};
            ordered_json o{{"name", m.name}, {"pbrMetallicRoughness", pbr}};
            if (m.doubleSided)
                o["doubleSided"] = true;
            if (m.blend)
                o["alphaMode"] = "BLEND";
            if (m.unlit) {
                // The unlit extension object is empty; anyUnlit adds the extension's name to
                // extensionsUsed once, however many materials use it.
                o["extensions"] = {{"KHR_materials_unlit", ordered_json::object()}};
                anyUnlit = true;
            }
            mats.push_back(o);
        }
        j["materials"] = mats;
    }
    if (anyUnlit)
        j["extensionsUsed"] = {"KHR_materials_unlit"};
    if (!m_imageViews.empty()) {
        ordered_json images = ordered_json::array(), textures = ordered_json::array();
        for (std::size_t i = 0; i < m_imageViews.size(); ++i) {
            images.push_back({{"bufferView", m_imageViews[i]}, {"mimeType", "image/png"}});
            // All textures share sampler 0, written once below.
            textures.push_back({{"source", i}, {"sampler", 0}});
        }
        j["images"] = images;
        j["textures"] = textures;
        j["samplers"] = ordered_json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 33071}, {"wrapT", 33071}}});
    }
    ordered_json accessors = ordered_json::array();
    for (const Accessor& a : m_accessors) {
        ordered_json o{{"bufferView", a.view}, {"componentType", a.componentType}, {"count", a.count}, {"type", a.type}};
        if (!a.min.empty()) {
            o["min"] = a.min;
            o["max"] = a.max;
        }
        accessors.push_back(o);
    }
    if (!accessors.empty())
        j["accessors"] = accessors;
    ordered_json views = ordered_json::array();
    for (const View& v : m_views) {
        ordered_json o{{"buffer", 0}, {"byteOffset", v.offset}, {"byteLength", v.length}};
        // target is left out when it is 0, as for image views.
        if (v.target)
            o["target"] = v.target;
        views.push_back(o);
    }
    if (!views.empty())
        j["bufferViews"] = views;
    if (!m_bin.isEmpty())
        j["buffers"] = ordered_json::array({{{"byteLength", m_bin.size()}}});
    return j.dump();
}

QByteArray GlbDocument::toGlb() const
{
    return assemble(jsonText(), m_bin);
}

QByteArray GlbDocument::assemble(const std::string& jsonText, const QByteArray& binary)
{
    QByteArray json = QByteArray::fromStdString(jsonText);
    // The JSON chunk is padded with spaces and the binary chunk with zeros, both to multiples of
    // 4.
    while (json.size() % 4)
        json.append(' ');
    QByteArray bin = binary;
    while (bin.size() % 4)
        bin.append('\0');
    auto u32 = [](QByteArray& out, std::uint32_t v) {
        char b[4];
        std::memcpy(b, &v, 4);
        out.append(b, 4);
    };
    // A 12-byte header, an 8-byte header per chunk and the padded chunk data; the binary chunk is
    // omitted when empty. E.g. 37 bytes of JSON padded to 40 and a 100-byte binary give 12 + 8 +
    // 40 + 8 + 100 = 168.
    const std::uint32_t total = 12 + 8 + std::uint32_t(json.size()) + (bin.isEmpty() ? 0 : 8 + std::uint32_t(bin.size()));
    QByteArray out;
    // File header: magic, version 2, total length; then each chunk as length, type code and data.
    out.append("glTF", 4);
    u32(out, 2);
    u32(out, total);
    u32(out, std::uint32_t(json.size()));
    // The chunk type code the GLB format defines for the JSON chunk.
    u32(out, 0x4E4F534A);
    out.append(json);
    if (!bin.isEmpty()) {
        u32(out, std::uint32_t(bin.size()));
        // The chunk type code the GLB format defines for the binary chunk.
        u32(out, 0x004E4942);
        out.append(bin);
    }
    return out;
}

} // namespace vellomar::assetgen
