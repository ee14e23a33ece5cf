#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "render/scene_graph.h"

namespace vellomar::render {

// Caps that keep a hostile or broken model from exhausting memory.
struct GlbImportLimits {
    std::int64_t maxFileBytes = 64ll * 1024 * 1024;
    int maxTextureSide = 4096;
    std::int64_t maxTexturePixels = 32ll * 1024 * 1024; // all pictures of one file together
    // All primitives together, as built: a primitive without normals has
    // three vertices of its own for every triangle.
    std::int64_t maxVertices = 4'000'000;
    std::int64_t maxIndices = 12'000'000;
    // Counted as drawn: a node listed twice in the scene is built twice, and
    // a mesh is drawn once for every node that uses it. A model whose meshes
    // fit the index cap and are each drawn once fits the triangle cap.
    int maxNodes = 20'000;
    std::int64_t maxDrawnTriangles = 4'000'000;
    int maxNodeDepth = 64;
    int maxJsonDepth = 64;
};

// Raised for a file that is not a usable GLB model; what() says why.
class GlbImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Imports a binary glTF 2.0 model from memory: node names, transforms and
// visibility, meshes of triangle primitives (positions, normals, texture
// coordinates, colours, indices), base colour factors and embedded textures.
// Only the pictures it draws (the base colour maps of its materials) are
// decoded and counted against the picture caps; what it draws is counted
// against the node and triangle caps before anything is built.
// Gives a node (named after the glTF scene) holding the scene's root nodes.
// Models that refer to files outside themselves are refused, and every
// index and accessor is checked against its buffer; anything wrong throws
// GlbImportError and never reads out of bounds.
std::shared_ptr<SceneNode> importGlb(const QByteArray& bytes, const GlbImportLimits& limits = {});

} // namespace vellomar::render
