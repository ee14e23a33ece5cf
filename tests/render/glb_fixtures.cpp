/*
 * Builds one small glTF binary model in memory with the assetgen writer and hands it out whole, as
 * its JSON text alone, or as its binary chunk alone. Each accessor rebuilds the document, so the
 * JSON and the binary always come from the same build, and a test can edit the JSON and reassemble
 * it with the untouched binary chunk.
 */
#include <QBuffer>
#include <QImage>

#include <glm/gtc/quaternion.hpp>

#include "glb_writer.h"
#include "render_test_support.h"

namespace vellomar::test {

namespace {
// Root has two children that draw one mesh: Box, which is moved, turned and scaled, and Twin,
// which stays in place.
assetgen::GlbDocument sampleDocument()
{
    using namespace assetgen;
    GlbDocument doc;
    QImage picture(4, 2, QImage::Format_ARGB32);
    // Green everywhere except a red top-left pixel, so a reader can tell whether rows came back
    // flipped.
    picture.fill(QColor(0, 255, 0));
    picture.setPixelColor(0, 0, QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const int tex = doc.addTexture(png);
    GlbMaterial textured{"textured", glm::vec4(1.0f, 0.5f, 0.25f, 1.0f), tex, true, false, false};
    GlbMaterial seeThrough{"see_through", glm::vec4(0.0f, 0.0f, 1.0f, 0.5f), -1, false, true, true};
    const int m0 = doc.addMaterial(textured), m1 = doc.addMaterial(seeThrough);
    GlbPrimitive quad;
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    quad.colors = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.material = m0;
    GlbPrimitive second;
    second.positions = {{0, 0, -1}, {2, 0, -1}, {0, 3, -1}};
    second.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    second.indices = {0, 1, 2};
    second.material = m1;
    const int mesh = doc.addMesh("BoxMesh", {quad, second});
    GlbNode child;
    child.name = "Box";
    child.translation = {1, 2, 3};
    child.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    child.scale = {2, 2, 2};
    child.mesh = mesh;
    GlbNode twin;
    twin.name = "Twin";
    twin.mesh = mesh;
    GlbNode root;
    root.name = "Root";
    // Root is added first and its children after it; the import test's edits of nodes 0, 1 and 2
    // rely on this order.
    const int r = doc.addNode(root);
    doc.addChild(r, doc.addNode(child));
    doc.addChild(r, doc.addNode(twin));
    doc.addSceneRoot(r);
    return doc;
}
} // namespace

QByteArray sampleGlb()
{
    return sampleDocument().toGlb();
}

std::string sampleGlbJson()
{
    return sampleDocument().jsonText();
}

QByteArray sampleGlbBinary()
{
    return sampleDocument().binary();
}

} // namespace vellomar::test
