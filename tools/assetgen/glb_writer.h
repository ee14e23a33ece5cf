#pragma once

#include <QByteArray>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vellomar::assetgen {

// One triangle primitive of a mesh. Empty arrays are left out of the file.
struct GlbPrimitive {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
    int material = -1;
};

struct GlbMaterial {
    std::string name;
    glm::vec4 baseColor{1.0f};
    int texture = -1; // from addTexture
    bool doubleSided = false;
    bool unlit = false;
    bool blend = false;
};

struct GlbNode {
    std::string name;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    int mesh = -1;
    std::vector<int> children;
};

// Writes binary glTF 2.0 files: nodes, meshes, materials and embedded PNG
// textures, all data in the one binary chunk.
class GlbDocument {
public:
    int addTexture(const QByteArray& png);
    int addMaterial(const GlbMaterial& material);
    int addMesh(const std::string& name, const std::vector<GlbPrimitive>& primitives);
    int addNode(const GlbNode& node);
    void addChild(int parent, int child);
    void addSceneRoot(int node);

    // The JSON chunk and the binary chunk, as they will be written.
    std::string jsonText() const;
    const QByteArray& binary() const { return m_bin; }
    QByteArray toGlb() const;

    // A GLB container of the given chunks (padded as the format asks).
    static QByteArray assemble(const std::string& jsonText, const QByteArray& binary);

private:
    int addView(const void* data, std::size_t bytes, int target);
    int addAccessor(int view, int componentType, std::size_t count, const char* type, const std::vector<float>* min,
                    const std::vector<float>* max);

    struct Accessor {
        int view;
        int componentType;
        std::size_t count;
        std::string type;
        std::vector<float> min, max;
    };
    struct View {
        std::size_t offset, length;
        int target;
    };
    struct Mesh {
        std::string name;
        struct Prim {
            int position = -1, normal = -1, uv = -1, color = -1, indices = -1, material = -1;
        };
        std::vector<Prim> primitives;
    };
    QByteArray m_bin;
    std::vector<View> m_views;
    std::vector<Accessor> m_accessors;
    std::vector<int> m_imageViews;
    std::vector<GlbMaterial> m_materials;
    std::vector<Mesh> m_meshes;
    std::vector<GlbNode> m_nodes;
    std::vector<int> m_roots;
};

} // namespace vellomar::assetgen
