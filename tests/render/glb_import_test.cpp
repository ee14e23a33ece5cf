/*
 * Tests importGlb on the sample model, on strips and fans, on the drawn-size caps, on which
 * pictures get decoded and how they are shared, and on a table of hostile files. Each hostile file
 * must end in a GlbImportError whose text names the problem. Most inputs are the sample with its
 * JSON edited and reassembled with the sample's unchanged binary chunk, so the offsets into the
 * binary stay valid. Others are built with the assetgen writer. hostileCases also feeds
 * hostileGlbFiles, which the fuzz corpus test uses.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>

#include "glb_writer.h"
#include "render/glb_import.h"
#include "render_test_support.h"

namespace vellomar::render {
namespace {

using nlohmann::json;

TEST(GlbImport, ReadsNodesMeshesMaterialsAndTextures)
{
    // The returned node sits above the file's scene roots; its one child here is the file's Root.
    auto root = importGlb(test::sampleGlb());
    ASSERT_EQ(root->children().size(), 1u);
    auto top = root->children()[0];
    EXPECT_EQ(top->name(), QStringLiteral("Root"));
    auto box = root->findFirstByName(QStringLiteral("Box"));
    auto twin = root->findFirstByName(QStringLiteral("Twin"));
    ASSERT_TRUE(box && twin);
    EXPECT_EQ(box->parent(), top.get());

    // Translation, then rotation, then scale.
    const glm::vec4 p = box->localTransform() * glm::vec4(1, 0, 0, 1);
    // Worked through the sample's scale 2, quarter turn about y and translation (1, 2, 3): (1, 0,
    // 0) becomes (2, 0, 0), then (0, 0, -2), then (1, 2, 1).
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f - 2.0f, 1e-5f);

    ASSERT_TRUE(box->mesh());
    // This is pointer equality: both nodes must hold the same imported mesh object, not equal
    // copies.
    EXPECT_EQ(box->mesh(), twin->mesh()) << "a mesh used by two nodes is imported once";
    ASSERT_EQ(box->mesh()->primitives.size(), 2u);
    const MeshPrimitive& quad = box->mesh()->primitives[0];
    EXPECT_EQ(quad.geometry->positions().size(), 4u);
    EXPECT_EQ(quad.geometry->indices(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(quad.geometry->normals()[1], glm::vec3(0, 0, 1));
    EXPECT_EQ(quad.geometry->uvs()[2], glm::vec2(1, 0));
    EXPECT_EQ(quad.geometry->colors()[3], glm::vec4(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(quad.material->baseColor, glm::vec4(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_TRUE(quad.material->twoSided);
    EXPECT_FALSE(quad.material->unlit);
    EXPECT_TRUE(quad.material->opaque);
    ASSERT_TRUE(quad.material->baseColorTexture);
    const QImage& img = quad.material->baseColorTexture->image();
    EXPECT_EQ(img.size(), QSize(4, 2));
    // Pixel (0, 0) staying red shows that the top row of the PNG is still row 0 after decoding.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(3, 1), QColor(0, 255, 0));
    EXPECT_EQ(quad.material->baseColorTexture->wrapS(), Texture::Wrap::clampToEdge);

    const MeshPrimitive& tri = box->mesh()->primitives[1];
    EXPECT_TRUE(tri.material->unlit);
    EXPECT_FALSE(tri.material->opaque);
    EXPECT_FALSE(tri.material->baseColorTexture);
    // The triangle was written without colours, so its colour list stays empty instead of being
    // filled with a default.
    EXPECT_TRUE(tri.geometry->colors().empty());
}

// Builds a GLB from the sample with its JSON changed by `edit`.
QByteArray editedSample(const std::function<void(json&)>& edit, QByteArray bin = test::sampleGlbBinary())
{
    // `bin` defaults to the sample's own binary chunk, so an edit that only changes numbers or
    // names keeps every buffer offset pointing at the same bytes.
    json j = json::parse(test::sampleGlbJson());
    edit(j);
    return assetgen::GlbDocument::assemble(j.dump(), bin);
}

TEST(GlbImport, TurnsStripsAndFansIntoTrianglesAndMakesFlatNormals)
{
    // glTF's strip and fan modes, as the test name says.
    for (int mode : {5, 6}) {
        const QByteArray glb = editedSample([mode](json& j) {
            auto& prim = j["meshes"][0]["primitives"][0];
            prim["mode"] = mode;
            // With NORMAL removed, the importer has to make flat normals, which gives every
            // triangle vertices of its own.
            prim["attributes"].erase("NORMAL");
        });
        auto root = importGlb(glb);
        const auto& g = *root->findFirstByName(QStringLiteral("Box"))->mesh()->primitives[0].geometry;
        // Six indices as a strip or fan give four triangles, flattened.
        EXPECT_EQ(g.triangleCount(), 4u) << "mode " << mode;
        ASSERT_EQ(g.normals().size(), g.positions().size());
        // Six indices as a strip or a fan give 6 - 2 = 4 triangles, and 4 triangles times 3 gives
        // 12 vertices.
        ASSERT_EQ(g.positions().size(), 12u) << "each triangle has vertices of its own";
        // The first triangle (0, 1, 2) lies in the z = 0 plane and faces +z.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(g.normals()[i].z, 1.0f, 1e-5f);
    }
}

// memcpy avoids an unaligned read. The value is in host byte order, which matches GLB's
// little-endian fields on a little-endian host. The caller keeps offset + 4 within the array.
std::uint32_t u32At(const QByteArray& b, int offset)
{
    std::uint32_t v;
    std::memcpy(&v, b.constData() + offset, 4);
    return v;
}

void putU32(QByteArray& b, int offset, std::uint32_t v)
{
    std::memcpy(b.data() + offset, &v, 4);
}

// A red w x h PNG, big enough that cutting it short leaves a broken picture.
QByteArray pngOfSize(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return png;
}

// One mesh of `triangles` triangles over three vertices, drawn by
// `instances` nodes under one root.
QByteArray meshDrawnByManyNodes(int triangles, int instances)
{
    assetgen::GlbDocument doc;
    assetgen::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Every triangle repeats indices 0, 1 and 2, so the triangle count grows while the mesh keeps
    // three vertices.
    for (int i = 0; i < triangles; ++i)
        p.indices.insert(p.indices.end(), {0, 1, 2});
    const int mesh = doc.addMesh("Shared", {p});
    const int root = doc.addNode(assetgen::GlbNode{.name = "Root", .children = {}});
    // Every "Use" node names the same mesh index. The drawn-triangle count is triangles times
    // instances: 1000 x 4001 = 4,001,000.
    for (int i = 0; i < instances; ++i)
        doc.addChild(root, doc.addNode(assetgen::GlbNode{.name = "Use", .mesh = mesh, .children = {}}));
    doc.addSceneRoot(root);
    return doc.toGlb();
}

// The sample (a root and two children) with its root listed `times` times
// in the scene.
QByteArray rootListedTimes(int times)
{
    // Every entry is node 0, the sample's Root. Each listing therefore draws Root, Box and Twin,
    // which is three nodes.
    return editedSample([times](json& j) { j["scenes"][0]["nodes"] = json(std::vector<int>(std::size_t(times), 0)); });
}

// Counted as drawn, models up to the caps are built: the nodes of every
// listing, a shared mesh once.
TEST(GlbImport, ModelsDrawnUpToTheCapsAreBuilt)
{
    const GlbImportLimits limits;
    // With the 20000-node cap: 20000 / 3 = 6666 listings draw 19998 nodes, which is within the
    // cap. One more listing gives 20001, which the hostile table expects to be refused.
    auto listed = importGlb(rootListedTimes(limits.maxNodes / 3));
    EXPECT_EQ(listed->children().size(), std::size_t(limits.maxNodes / 3));
    int nodes = 0;
    // The lambda bumps the count and returns true through the comma operator.
    listed->forEachDescendant([&nodes](SceneNode&) { return ++nodes, true; });
    EXPECT_EQ(nodes, limits.maxNodes / 3 * 3);

    // 1000 triangles drawn by 4000 nodes gives exactly 4,000,000, which the cap allows. The mesh
    // is still built only once.
    auto shared = importGlb(meshDrawnByManyNodes(1000, int(limits.maxDrawnTriangles / 1000)));
    const auto& uses = shared->children()[0]->children();
    ASSERT_EQ(uses.size(), std::size_t(limits.maxDrawnTriangles / 1000));
    EXPECT_EQ(uses.front()->mesh(), uses.back()->mesh());
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return png;
}

// Only the base colour maps of the materials in use are decoded and count
// against the picture cap: normal and occlusion maps, and the maps of a
// material nothing uses, are passed over unread, even when they are no
// pictures at all.
TEST(GlbImport, OnlyThePicturesTheModelDrawsAreDecodedAndCounted)
{
    assetgen::GlbDocument doc;
    QImage base(4, 2, QImage::Format_ARGB32);
    base.fill(Qt::blue);
    QImage large(64, 64, QImage::Format_ARGB32);
    large.fill(Qt::gray);
    const int baseMap = doc.addTexture(pngBytes(base));
    const int normalMap = doc.addTexture(pngBytes(large));
    // Sixty-four 'x' bytes are not a picture at all, so decoding this map would fail the import.
    const int occlusionMap = doc.addTexture(QByteArray(64, 'x'));
    const int unusedBase = doc.addTexture(pngBytes(large));
    const int used = doc.addMaterial(assetgen::GlbMaterial{.name = "used", .texture = baseMap});
    doc.addMaterial(assetgen::GlbMaterial{.name = "unused", .texture = unusedBase});
    assetgen::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.uvs = {{0, 0}, {1, 0}, {0, 1}};
    p.indices = {0, 1, 2};
    p.material = used;
    doc.addSceneRoot(doc.addNode(assetgen::GlbNode{.name = "Card", .mesh = doc.addMesh("Card", {p}), .children = {}}));
    json j = json::parse(doc.jsonText());
    // The normal and occlusion maps are attached by editing the JSON, and only to the used
    // material.
    j["materials"][used]["normalTexture"] = {{"index", normalMap}};
    j["materials"][used]["occlusionTexture"] = {{"index", occlusionMap}};

    GlbImportLimits limits;
    // Each 64 x 64 map (4096 pixels) would pass this cap of 100 pixels. Only the 4 x 2 base map (8
    // pixels) fits, so the import succeeds only if the other maps are skipped.
    limits.maxTexturePixels = 100;
    const auto root = importGlb(assetgen::GlbDocument::assemble(j.dump(), doc.binary()), limits);
    const auto card = root->findFirstByName(QStringLiteral("Card"));
    ASSERT_TRUE(card && card->mesh());
    const auto& texture = card->mesh()->primitives[0].material->baseColorTexture;
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->image().size(), QSize(4, 2));
    EXPECT_EQ(texture->image().pixelColor(0, 0), QColor(Qt::blue));
}

// A triangle whose material draws `picture` as its base colour map, wrapped
// across as `wrapS` says (glTF's code; clamped to the edge by default).
QByteArray modelDrawingPicture(const QByteArray& picture, int wrapS = 33071)
{
    assetgen::GlbDocument doc;
    const int material = doc.addMaterial(assetgen::GlbMaterial{.name = "pictured", .texture = doc.addTexture(picture)});
    assetgen::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    p.uvs = {{0, 0}, {1, 0}, {0, 1}};
    p.material = material;
    doc.addSceneRoot(doc.addNode(assetgen::GlbNode{.name = "Card", .mesh = doc.addMesh("Card", {p}), .children = {}}));
    json j = json::parse(doc.jsonText());
    // This assumes the writer emits one sampler at index 0 for the texture. 10497 gives
    // Texture::Wrap::repeat, as the sharing test checks.
    j["samplers"][0]["wrapS"] = wrapS;
    return assetgen::GlbDocument::assemble(j.dump(), doc.binary());
}

// The one picture of a model's one material.
std::shared_ptr<const Texture> pictureOf(const SceneNode& root)
{
    const auto card = root.findFirstByName(QStringLiteral("Card"));
    // Returns null instead of failing when Card or its mesh is absent, so callers can ASSERT on
    // the result.
    return card && card->mesh() ? card->mesh()->primitives[0].material->baseColorTexture : nullptr;
}

// Models carrying the same picture (the built-in targets and their face
// cards do) share one decoded picture and one texture while any holds it,
// each import held to its own caps.
TEST(GlbImport, ModelsCarryingOnePictureShareItWhileAnyHoldsIt)
{
    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    const QByteArray model = modelDrawingPicture(pngBytes(image));
    auto first = importGlb(model);
    auto second = importGlb(model);
    ASSERT_TRUE(pictureOf(*first) && pictureOf(*second));
    // Importing the same bytes twice yields the same Texture object.
    EXPECT_EQ(pictureOf(*first), pictureOf(*second)) << "one texture, uploaded once";

    // Wrapped otherwise: a texture of its own over the same pixels.
    const auto repeated = importGlb(modelDrawingPicture(pngBytes(image), 10497));
    ASSERT_TRUE(pictureOf(*repeated));
    EXPECT_NE(pictureOf(*repeated), pictureOf(*first));
    EXPECT_EQ(pictureOf(*repeated)->wrapS(), Texture::Wrap::repeat);
    // Equal constBits means the two textures share one decoded pixel buffer instead of holding a
    // second copy.
    EXPECT_EQ(pictureOf(*repeated)->image().constBits(), pictureOf(*first)->image().constBits());

    // A known picture is still held to the caps of the import that meets it.
    GlbImportLimits small;
    // A side of 4 is smaller than the picture's side of 6. The import must throw even though the
    // picture was already decoded.
    small.maxTextureSide = 4;
    EXPECT_THROW(importGlb(model, small), GlbImportError);

    // Kept while any model holds it, and not longer.
    const std::uint64_t shared = pictureOf(*second)->id();
    first.reset();
    // The temporary model from this import is destroyed at the end of the statement, so afterwards
    // only `second` holds the picture.
    EXPECT_EQ(pictureOf(*importGlb(model))->id(), shared) << "the second model still holds it";
    second.reset();
    // No model holds the picture any more, so a new import decodes it again under a new id.
    EXPECT_NE(pictureOf(*importGlb(model))->id(), shared);
}

// `make` builds the bytes only when a case runs. `limits` defaults to the standard caps.
struct HostileCase {
    const char* name;
    std::function<QByteArray()> make;
    const char* expected; // part of the error text
    GlbImportLimits limits = {};
};

std::vector<HostileCase> hostileCases()
{
    GlbImportLimits tinyLimits;
    tinyLimits.maxVertices = 5;
    GlbImportLimits smallPictures;
    smallPictures.maxTextureSide = 2;
    GlbImportLimits smallFiles;
    smallFiles.maxFileBytes = 100;
    GlbImportLimits thirtyVertices;
    thirtyVertices.maxVertices = 30;
    return {
        {"empty", [] { return QByteArray(); }, "too short"},
        {"wrong magic", [] { QByteArray b = test::sampleGlb(); b[0] = 'x'; return b; }, "magic"},
        {"version 1", [] { QByteArray b = test::sampleGlb(); putU32(b, 4, 1); return b; }, "version"},
        {"length past the end", [] { QByteArray b = test::sampleGlb(); putU32(b, 8, u32At(b, 8) + 4); return b; }, "length"},
        {"JSON chunk past the end", [] { QByteArray b = test::sampleGlb(); putU32(b, 12, 0x7fffffff); return b; }, "JSON chunk"},
        {"binary chunk past the end",
         [] {
             // The binary chunk header starts after the 12-byte file header and the 8-byte JSON
             // chunk header, that is at 20 plus the JSON length. Its first word is the chunk
             // length, and adding 8 pushes it past the file's end.
             QByteArray b = test::sampleGlb();
             const int binHeader = 20 + int(u32At(b, 12));
             putU32(b, binHeader, u32At(b, binHeader) + 8);
             return b;
         },
         "binary chunk"},
        {"truncated", [] { return test::sampleGlb().left(60); }, "GLB"},
        {"JSON garbage", [] { return assetgen::GlbDocument::assemble("{\"asset\": [", test::sampleGlbBinary()); }, "JSON is invalid"},
        {"JSON nested deeply",
         [] { return editedSample([](json& j) {
             // 200 nested arrays placed in "extras" test the JSON depth limit, even though nothing
             // reads that field.
             json deep = json::array();
             for (int i = 0; i < 200; ++i)
                 deep = json::array({deep});
             j["extras"] = deep;
         }); },
         "nested too deeply"},
        {"external buffer", [] { return editedSample([](json& j) { j["buffers"][0]["uri"] = "model.bin"; }); }, "outside the file"},
        {"second buffer", [] { return editedSample([](json& j) { j["buffers"].push_back({{"byteLength", 4}}); }); }, "only the GLB"},
        {"external image",
         [] { return editedSample([](json& j) { j["images"][0].erase("bufferView"); j["images"][0]["uri"] = "/etc/passwd"; }); },
         "outside the model"},
        {"image view past its buffer",
         [] { return editedSample([](json& j) { j["bufferViews"][j["images"][0]["bufferView"].get<int>()]["byteOffset"] = 1u << 30; }); },
         "runs past its buffer"},
        {"buffer longer than the chunk", [] { return editedSample([](json& j) { j["buffers"][0]["byteLength"] = 1u << 30; }); }, "longer than"},
        {"accessor past its view", [] { return editedSample([](json& j) { j["accessors"][0]["count"] = 1000000; }); }, "runs past its buffer view"},
        {"accessor count overflowing",
         [] { return editedSample([](json& j) { j["accessors"][0]["count"] = 4611686018427387904ull; }); }, "runs past"},
        {"view past its buffer", [] { return editedSample([](json& j) { j["bufferViews"][0]["byteLength"] = 1u << 30; }); }, "runs past its buffer"},
        {"index out of range",
         [] {
             // Overwrite the first index of the quad with a large number.
             json j = json::parse(test::sampleGlbJson());
             // Follows the quad's index accessor to its buffer view and offset, then writes 9999
             // over the first four bytes there. The expected message shows these are read as one
             // index.
             const int acc = j["meshes"][0]["primitives"][0]["indices"];
             const int view = j["accessors"][acc]["bufferView"];
             const int off = j["bufferViews"][view]["byteOffset"];
             QByteArray bin = test::sampleGlbBinary();
             putU32(bin, off, 9999);
             return assetgen::GlbDocument::assemble(j.dump(), bin);
         },
         "names vertex 9999"},
        {"missing accessor", [] { return editedSample([](json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 99; }); }, "missing accessor"},
        {"node cycle",
         [] { return editedSample([](json& j) {
             // Box and Twin are already Root's children. Making each the child of the other gives
             // both a second parent.
             j["nodes"][1]["children"] = json::array({2});
             j["nodes"][2]["children"] = json::array({1});
         }); },
         "more than one parent"},
        {"scene root in a cycle", [] { return editedSample([](json& j) { j["nodes"][1]["children"] = json::array({0}); }); }, "has a parent"},
        {"node is its own child", [] { return editedSample([](json& j) { j["nodes"][1]["children"] = json::array({1}); }); }, "more than one parent"},
        {"missing child", [] { return editedSample([](json& j) { j["nodes"][0]["children"].push_back(42); }); }, "missing child"},
        {"nodes nested deeply",
         [] { return editedSample([](json& j) {
             // New nodes get indices from `base` upward. Twin points to the first, and each new
             // node except the last points to the next, which makes a chain 100 deep below Twin.
             const int base = int(j["nodes"].size());
             j["nodes"][2]["children"] = json::array({base});
             for (int i = 0; i < 100; ++i) {
                 json n = json::object();
                 if (i < 99)
                     n["children"] = json::array({base + i + 1});
                 j["nodes"].push_back(n);
             }
         }); },
         "nested too deeply"},
        {"scene root with a parent", [] { return editedSample([](json& j) { j["scenes"][0]["nodes"] = json::array({1}); }); }, "has a parent"},
        {"too many vertices", [] { return test::sampleGlb(); }, "more than 5 vertices", tinyLimits},
        {"picture too large", [] { return test::sampleGlb(); }, "larger than 2 pixels", smallPictures},
        {"file too large", [] { return test::sampleGlb(); }, "larger than 100 bytes", smallFiles},
        {"picture not PNG", [] { return modelDrawingPicture(QByteArray(64, 'x')); }, "neither PNG nor JPEG"},
        {"picture cut short", [] { return modelDrawingPicture(pngOfSize(64, 64).left(60)); }, "image 0"},
        {"sparse accessor",
         [] { return editedSample([](json& j) {
             // Any sparse block is refused, whatever its contents.
             j["accessors"][0]["sparse"] = {{"count", 1},
                                            {"indices", {{"bufferView", 0}, {"componentType", 5125}}},
                                            {"values", {{"bufferView", 0}}}};
         }); },
         "sparse"},
        {"required compression", [] { return editedSample([](json& j) { j["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }); }, "unsupported extension"},
        {"positions as 2D", [] { return editedSample([](json& j) { j["accessors"][0]["type"] = "VEC2"; }); }, "wrong number of components"},
        {"stride too small", [] { return editedSample([](json& j) { j["bufferViews"][1]["byteStride"] = 4; }); }, "byte stride"},
        {"non-finite position",
         [] {
             json j = json::parse(test::sampleGlbJson());
             // Accessor 0 is the quad's positions, which the "positions as 2D" case also relies
             // on. The NaN replaces the first vertex's x.
             const int view = j["accessors"][0]["bufferView"];
             const int off = j["bufferViews"][view]["byteOffset"];
             QByteArray bin = test::sampleGlbBinary();
             putU32(bin, off, 0x7fc00000); // NaN
             return assetgen::GlbDocument::assemble(j.dump(), bin);
         },
         "not finite"},
        {"missing mesh", [] { return editedSample([](json& j) { j["nodes"][1]["mesh"] = 7; }); }, "missing mesh"},
        {"missing material", [] { return editedSample([](json& j) { j["meshes"][0]["primitives"][0]["material"] = 9; }); }, "missing material"},
        {"missing texture",
         [] { return editedSample([](json& j) { j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 5; }); },
         "missing texture"},
        {"bad node matrix", [] { return editedSample([](json& j) { j["nodes"][2]["matrix"] = {1, 0, 0}; }); }, "16 numbers"},
        {"node matrix beyond a float",
         [] { return editedSample([](json& j) { j["nodes"][2]["matrix"] = {1e308, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }); },
         "not finite"},
        {"node translation beyond a float",
         [] { return editedSample([](json& j) { j["nodes"][1]["translation"] = {0, 4e38, 0}; }); }, "not finite"},
        {"scene root listed many times", [] { return rootListedTimes(GlbImportLimits{}.maxNodes / 3 + 1); },
         "the model draws 20001 nodes (a node listed again counts again), more than 20000"},
        {"triangles without normals past the vertex cap",
         [] {
             // Three points and 11 triangles: built flat, 33 vertices.
             assetgen::GlbDocument doc;
             assetgen::GlbPrimitive p;
             // With no normals, 11 triangles are built flat as 33 vertices, even though only 3 are
             // stored. 33 is past the cap of 30.
             p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
             for (int i = 0; i < 11; ++i)
                 p.indices.insert(p.indices.end(), {0, 1, 2});
             doc.addSceneRoot(doc.addNode(assetgen::GlbNode{.name = "Flat", .mesh = doc.addMesh("Flat", {p}), .children = {}}));
             return doc.toGlb();
         },
         "more than 30 vertices (a primitive without normals has three for every triangle)", thirtyVertices},
        {"mesh drawn by many nodes", [] { return meshDrawnByManyNodes(1000, 4001); },
         "the model draws 4001000 triangles (a mesh counts for every node that draws it), more than 4000000"},
    };
}

TEST(GlbImport, HostileFilesGiveAClearErrorAndNoCrash)
{
    // A case passes only when importGlb throws GlbImportError with the expected text. A successful
    // import is reported as a failure. Any other exception escapes the loop and fails the test.
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        try {
            importGlb(c.make(), c.limits);
            ADD_FAILURE() << c.name << ": imported without an error";
        } catch (const GlbImportError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << c.name << ": \"" << e.what() << "\" does not mention \"" << c.expected << "\"";
        }
    }
}

} // namespace

// The hostile files for the fuzz corpus test.
std::vector<std::pair<std::string, QByteArray>> hostileGlbFiles()
{
    // Each case's bytes go out with its name; its special limits are dropped.
    std::vector<std::pair<std::string, QByteArray>> out;
    for (const HostileCase& c : hostileCases())
        out.emplace_back(c.name, c.make());
    return out;
}

} // namespace vellomar::render
