// Rendering and import benchmarks. Run under an X server with GL (Mesa
// llvmpipe under Xvfb): xvfb-run -a ./bench/render_bench
//
// Draw500Clones draws 500 props cloned from 20 built-in models at 1280x800;
// DrawMerged draws the same triangles pre-merged into one mesh, the
// reference the clones are measured against (goal: within 2x).
#include "bench_report.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QRandomGenerator>

#include <glm/gtc/matrix_transform.hpp>

#include "glb_writer.h"
#include "render/glb_import.h"
#include "render/glb_loader.h"
#include "render/offscreen_renderer.h"

using namespace vellomar;
using namespace vellomar::render;

namespace {

// The renderer is created on first use and never deleted, so every benchmark in the run draws
// through the same instance and the same GL context.
OffscreenRenderer& offscreen()
{
    static OffscreenRenderer* r = new OffscreenRenderer();
    return *r;
}

// Lists the files under the :/assets/props resource folder. Sorting keeps the order the same on
// every run, so each index in clonedScene always picks the same model.
QStringList propAssets()
{
    QStringList out;
    QDirIterator it(QStringLiteral(":/assets/props"));
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

std::shared_ptr<SceneNode> loadAsset(const QString& resource)
{
    QFile f(resource);
    f.open(QIODevice::ReadOnly);
    return importGlb(f.readAll());
}

// 500 clones of 20 models laid out over a 25 x 40 yd bay.
Scene clonedScene()
{
    const QStringList assets = propAssets();
    std::vector<std::shared_ptr<SceneNode>> prototypes;
    for (int i = 0; i < 20; ++i)
        prototypes.push_back(loadAsset(assets[(i * 51 / 20) % assets.size()]));
    Scene scene;
    // Clone i copies prototype i%20 and is placed on a grid 25 wide. Its column i%25 runs from
    // x=-10.5 to 10.5 in steps of 0.875. Its row i/25 runs from z=-1 to -34.25 in steps of 1.75,
    // so 500 clones fill 20 rows. Each clone is also turned 0.7 rad further about the vertical
    // axis than the one before it.
    for (int i = 0; i < 500; ++i) {
        auto clone = prototypes[std::size_t(i % 20)]->deepClone();
        const float x = -10.5f + float(i % 25) * 0.875f;
        const float z = -1.0f - float(i / 25) * 1.75f;
        clone->setLocalTransform(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, z)),
                                             float(i) * 0.7f, glm::vec3(0, 1, 0)));
        scene.root->addChild(clone);
    }
    return scene;
}

// Flattens the tree into one vertex stream. Positions are moved into world space. Normals go
// through the inverse-transpose, so a non-uniform scale keeps them perpendicular. Colors are
// multiplied by the material's base color, so a single material can stand in for all of them. A
// primitive without normals gets +Y, and one without colors gets white.
void bake(const SceneNode& node, const glm::mat4& parent, std::vector<glm::vec3>& p, std::vector<glm::vec3>& n,
          std::vector<glm::vec4>& c, std::vector<std::uint32_t>& idx)
{
    const glm::mat4 world = parent * node.localTransform();
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(world)));
    if (node.mesh()) {
        for (const MeshPrimitive& prim : node.mesh()->primitives) {
            const Geometry& g = *prim.geometry;
            // Each primitive's indices are offset by the count of vertices already merged, so they
            // still point at that primitive's own vertices in the shared arrays.
            const std::uint32_t base = std::uint32_t(p.size());
            for (std::size_t i = 0; i < g.positions().size(); ++i) {
                p.push_back(glm::vec3(world * glm::vec4(g.positions()[i], 1.0f)));
                n.push_back(glm::normalize(normalMatrix * (g.normals().empty() ? glm::vec3(0, 1, 0) : g.normals()[i])));
                c.push_back(prim.material->baseColor * (g.colors().empty() ? glm::vec4(1.0f) : g.colors()[i]));
            }
            for (std::uint32_t i : g.indices())
                idx.push_back(base + i);
        }
    }
    // Children receive this node's world matrix as their parent, so nested transforms compose from
    // the root down.
    for (const auto& child : node.children())
        bake(*child, world, p, n, c, idx);
}

// Builds the reference: every triangle of the cloned scene in one geometry with one lit, two-sided
// material. A vertex color weight of 1 lets the baked colors carry each clone's material color.
// Texture coordinates are left empty.
Scene mergedScene(const Scene& cloned)
{
    std::vector<glm::vec3> p, n;
    std::vector<glm::vec4> c;
    std::vector<std::uint32_t> idx;
    bake(*cloned.root, glm::mat4(1.0f), p, n, c, idx);
    auto material = std::make_shared<Material>();
    material->unlit = false;
    material->vertexColorWeight = 1.0f;
    material->twoSided = true;
    auto mesh = std::make_shared<Mesh>();
    mesh->primitives.push_back({std::make_shared<const Geometry>(p, n, std::vector<glm::vec2>{}, c, idx), material});
    Scene scene;
    auto node = SceneNode::create();
    node->setMesh(mesh);
    scene.root->addChild(node);
    return scene;
}

// The editor's opening camera for a 25 x 40 yd bay: orbit 45 yd, polar 50.
Camera bayCamera()
{
    // The target is the middle of the 40 yd length, 20 yd at 0.9144 m each. The eye is 45.03 yd
    // (about 41.2 m) away at 50 degrees, which puts it about 31.5 m up and 26.5 m back along +Z.
    // The projection uses a 60 degree field of view and an aspect of 1280/800 = 1.6.
    const glm::vec3 target(0.0f, 0.0f, -20.0f * 0.9144f);
    const float d = 45.03f * 0.9144f, polar = glm::radians(50.0f);
    const glm::vec3 eye = target + glm::vec3(0.0f, std::sin(polar) * d, std::cos(polar) * d);
    return {Camera::lookAt(eye, target, {0, 1, 0}), Camera::perspective(glm::radians(60.0f), 1280.0f / 800.0f, 0.1f, 500.0f)};
}

void drawFrames(benchmark::State& state, const Scene& scene)
{
    // The context must be current before the framebuffer object is created.
    offscreen().makeCurrent();
    QOpenGLFramebufferObject target(1280, 800);
    auto* gl = QOpenGLContext::currentContext()->extraFunctions();
    const Camera camera = bayCamera();
    RenderOptions options;
    // The benchmark argument, 1 or 4, is the sample count.
    options.samples = int(state.range(0));
    // This untimed first frame takes the uploads out of the measured iterations.
    offscreen().renderer().render(scene, camera, QSize(1280, 800), target.handle(), options); // uploads
    for (auto _ : state) {
        offscreen().renderer().render(scene, camera, QSize(1280, 800), target.handle(), options);
        // Waits until the GPU has finished the frame, so each iteration times the whole draw
        // rather than only the queuing of commands.
        gl->glFinish();
    }
    std::size_t triangles = 0;
    scene.root->forEachDescendant([&triangles](SceneNode& n) {
        if (n.mesh())
            for (const auto& p : n.mesh()->primitives)
                triangles += p.geometry->triangleCount();
        return true;
    });
    state.counters["triangles"] = double(triangles);
    // The draw and geometry counts come from the last timed frame.
    state.counters["draws"] = offscreen().renderer().lastFrameStats().drawCalls;
    state.counters["geometries"] = double(offscreen().renderer().lastFrameStats().cachedGeometries);
}

void Draw500Clones(benchmark::State& state)
{
    // The scene is static, so it is built once, outside the timing, and reused for both sample
    // counts.
    static const Scene scene = clonedScene();
    drawFrames(state, scene);
}

void DrawMerged(benchmark::State& state)
{
    // Baked from a newly built cloned scene, so it holds the same triangles in the same places as
    // Draw500Clones.
    static const Scene scene = mergedScene(clonedScene());
    drawFrames(state, scene);
}

void ImportLargestBuiltIn(benchmark::State& state)
{
    QString largest;
    qint64 size = 0;
    for (const QString& a : propAssets()) {
        // Only a strictly larger file replaces the current choice, so on a tie the first file in
        // sorted order is kept.
        if (QFile(a).size() > size) {
            size = QFile(a).size();
            largest = a;
        }
    }
    QFile f(largest);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    // Only the import from bytes already in memory is timed; the file is read once, before the
    // loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(importGlb(bytes));
    state.SetLabel(largest.toStdString());
    state.counters["bytes"] = double(bytes.size());
}

// About 5 MB: a 300 x 300 vertex grid and a 512 x 512 picture.
QByteArray fiveMegabyteModel()
{
    using namespace vellomar::assetgen;
    GlbDocument doc;
    // Random pixels from a fixed seed keep the PNG from compressing much, and make it the same on
    // every run.
    QImage picture(512, 512, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            picture.setPixel(x, y, rng.generate());
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    picture.save(&buf, "PNG");
    GlbMaterial material{"m", glm::vec4(1.0f), doc.addTexture(png), false, false, false};
    GlbPrimitive grid;
    grid.material = doc.addMaterial(material);
    // 90,000 vertices of 32 bytes of floats (position, normal, uv) come to about 2.9 MB. 299 x 299
    // x 2 triangles of three 4-byte indices come to about 2.1 MB.
    const int n = 300;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            grid.positions.push_back({float(x), std::sin(float(x * y) * 0.01f), float(y)});
            grid.normals.push_back({0, 1, 0});
            grid.uvs.push_back({float(x) / n, float(y) / n});
        }
    }
    for (int y = 0; y + 1 < n; ++y) {
        for (int x = 0; x + 1 < n; ++x) {
            const std::uint32_t i = std::uint32_t(y * n + x);
            // Each cell gives two triangles, where i+n is the vertex one row down. For x=0, y=0
            // they are 0,300,1 and 1,300,301. The loops stop one short of n, so i+n+1 stays below
            // 90,000.
            grid.indices.insert(grid.indices.end(), {i, i + n, i + 1, i + 1, i + n, i + n + 1});
        }
    }
    GlbNode node;
    node.name = "Grid";
    node.mesh = doc.addMesh("Grid", {grid});
    doc.addSceneRoot(doc.addNode(node));
    return doc.toGlb();
}

void ImportFiveMegabytes(benchmark::State& state)
{
    // The model is generated once per benchmark, outside the timed loop.
    const QByteArray bytes = fiveMegabyteModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(importGlb(bytes));
    state.counters["bytes"] = double(bytes.size());
}

} // namespace

// Arg gives the sample count, and the result names Draw500Clones/1 and /4 are what the goals in
// main refer to.
BENCHMARK(Draw500Clones)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DrawMerged)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ImportLargestBuiltIn)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportFiveMegabytes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Uses xcb unless the caller set a platform, so the GL context comes from the X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    // Each clone benchmark must stay within 2x of DrawMerged at the same sample count.
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::ratio("Draw500Clones/1", "DrawMerged/1", 2.0),
            vellomar::bench::Goal::ratio("Draw500Clones/4", "DrawMerged/4", 2.0),
            vellomar::bench::Goal::limit("ImportLargestBuiltIn", 0.0),
            vellomar::bench::Goal::limit("ImportFiveMegabytes", 0.0)});
}
