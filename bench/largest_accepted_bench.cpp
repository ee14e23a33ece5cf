// Time and peak memory of the largest inputs the program still takes in:
// models at each of the importer's drawn and stored caps, and the largest
// run, laid out and made into props in a stage of many props. Prints its
// own figures (not a Google Benchmark).
//
//   largest_accepted_bench [SHAPE...]
//
// SHAPE is one of: none (the set-up alone), listed-root (a scene listing
// its root up to the node cap), shared-mesh (one mesh drawn by nodes up to
// the triangle cap), flat-cap (one mesh of three points without normals, its
// triangles built with vertices of their own up to the vertex cap),
// file-cap (a mesh with normals as large as the file cap allows), run (1,000
// points, about 2,000 pieces of fault line with segments of 300 m, in a
// stage of 70,000 props), long-run (the 100,000 points a stage file may
// hold: refused, and laid out whole to show what that costs). Each shape
// runs in a fresh process and prints its peak resident memory (VmHWM) and
// how long it took. Without arguments every shape runs.
#include "features/library/domain/local_prop_library.h"
#include "features/runs/domain/local_run_kits.h"
#include "features/runs/domain/run_layout.h"
#include "glb_writer.h"
#include "render/glb_import.h"

#include <QFile>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "process_memory.h"

namespace {

using namespace vellomar;
using bench::peakKiB;

assetgen::GlbNode namedNode(std::string name, int mesh = -1)
{
    assetgen::GlbNode node;
    node.name = std::move(name);
    node.mesh = mesh;
    return node;
}

assetgen::GlbPrimitive triangleOfThree()
{
    assetgen::GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    return p;
}

QByteArray modelOf(const std::string& shape)
{
    const render::GlbImportLimits limits;
    assetgen::GlbDocument doc;
    if (shape == "listed-root") {
        // A root with two children, listed until the nodes reach the cap.
        assetgen::GlbPrimitive p = triangleOfThree();
        p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        p.indices = {0, 1, 2};
        const int mesh = doc.addMesh("m", {p});
        const int root = doc.addNode(namedNode("Root"));
        doc.addChild(root, doc.addNode(namedNode("A", mesh)));
        doc.addChild(root, doc.addNode(namedNode("B", mesh)));
        for (int i = 0; i < limits.maxNodes / 3; ++i)
            doc.addSceneRoot(root);
    } else if (shape == "shared-mesh") {
        assetgen::GlbPrimitive p = triangleOfThree();
        p.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        for (int i = 0; i < 1000; ++i)
            p.indices.insert(p.indices.end(), {0, 1, 2});
        const int mesh = doc.addMesh("m", {p});
        const int root = doc.addNode(namedNode("Root"));
        for (std::int64_t i = 0; i < limits.maxDrawnTriangles / 1000; ++i)
            doc.addChild(root, doc.addNode(namedNode("Use", mesh)));
        doc.addSceneRoot(root);
    } else if (shape == "flat-cap") {
        // Without normals: built with three vertices a triangle, up to the
        // vertex cap.
        assetgen::GlbPrimitive p = triangleOfThree();
        p.uvs = {{0, 0}, {1, 0}, {0, 1}};
        p.colors = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        p.indices.reserve(std::size_t(limits.maxVertices));
        for (std::int64_t i = 0; i < limits.maxVertices / 3; ++i)
            p.indices.insert(p.indices.end(), {0, 1, 2});
        doc.addSceneRoot(doc.addNode(namedNode("Flat", doc.addMesh("m", {p}))));
    } else if (shape == "file-cap") {
        // With normals, the vertex cap's worth of points and as many indices
        // as the file cap leaves room for.
        assetgen::GlbPrimitive p;
        const int side = 1200; // 1.44 million points
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                p.positions.push_back({float(x), 0.0f, float(y)});
                p.normals.push_back({0, 1, 0});
            }
        }
        const std::size_t indexRoom = std::size_t(limits.maxFileBytes - 24 * side * side - 64 * 1024) / 4 / 3 * 3;
        p.indices.reserve(indexRoom);
        for (std::uint32_t i = 0; p.indices.size() + 3 <= indexRoom; i = (i + 1) % std::uint32_t(side * side - side - 1))
            p.indices.insert(p.indices.end(), {i, i + 1, i + std::uint32_t(side)});
        doc.addSceneRoot(doc.addNode(namedNode("Dense", doc.addMesh("m", {p}))));
    }
    return doc.toGlb();
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The model's file, made by a process of its own so that making it does not
// count in the peak of its import.
QByteArray modelFile(const std::string& shape, const char* self)
{
    const QString path = QStringLiteral("/tmp/largest_accepted_%1_%2.glb").arg(::getpid()).arg(QString::fromStdString(shape));
    const pid_t maker = ::fork();
    if (maker == 0)
        ::execl("/proc/self/exe", self, "--make", shape.c_str(), path.toLocal8Bit().constData(), nullptr);
    int status = 0;
    ::waitpid(maker, &status, 0);
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile::remove(path);
    return bytes;
}

void runModel(const std::string& shape, const char* self)
{
    const QByteArray bytes = modelFile(shape, self);
    const long setUp = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "accepted";
    try {
        auto root = render::importGlb(bytes);
        std::size_t nodes = 0;
        root->forEachDescendant([&nodes](render::SceneNode&) { return ++nodes, true; });
        outcome += ", " + std::to_string(nodes) + " nodes";
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    std::printf("%s: %lld bytes, imported in %.0f ms (%s)\n", shape.c_str(), static_cast<long long>(bytes.size()),
        msSince(start), outcome.c_str());
    std::printf("  peak resident memory: %ld KiB with the file read, %ld KiB after the import\n", setUp, peakKiB());
}

void runRun()
{
    const RunKit& kit = localFaultLineKit();
    // Segments of 300 m (the longest the tiler takes) up to nearly the
    // piece cap, the rest of the points 0.3 m apart.
    const std::size_t perLong = layoutSegment(kit, {0, 0}, {300, 0}).size();
    PropRun run;
    run.id = QStringLiteral("run-1");
    run.kitId = kit.id;
    const std::size_t longOnes = (kMaxRunPieces - kMaxRunVertices) / perLong;
    double y = 0;
    for (std::size_t i = 0; i < kMaxRunVertices; ++i) {
        const double x = i <= longOnes ? (i % 2 ? 300.0 : 0.0) : (longOnes % 2 ? 300.0 : 0.0);
        run.vertices.push_back({x, y});
        y -= i < longOnes ? 1.0 : 0.3;
    }
    std::vector<PropInstance> props(70'000);
    for (std::size_t i = 0; i < props.size(); ++i) {
        props[i].id = QStringLiteral("p%1").arg(i);
        props[i].libraryPropId = QStringLiteral("uspsa-target-brown");
        props[i].propNumber = QStringLiteral("T%1").arg(i + 1);
    }
    QHash<QString, LibraryProp> library;
    for (const LibraryProp& p : localLibraryProps())
        library.insert(p.id, p);
    const long setUp = peakKiB();
    auto start = std::chrono::steady_clock::now();
    const QString breach = runLimitBreach(run, kit);
    const double checked = msSince(start);
    start = std::chrono::steady_clock::now();
    const std::size_t pieces = layoutRun(run, kit).size();
    const double laidOut = msSince(start);
    start = std::chrono::steady_clock::now();
    const std::size_t made = materialiseRun(run, kit, props, library).size();
    const double materialised = msSince(start);
    std::printf("run: %zu points, %zu pieces (%s); limits checked in %.1f ms, laid out in %.1f ms, %zu props made "
                "in %.1f ms in a stage of %zu props\n",
        run.vertices.size(), pieces, breach.isEmpty() ? "accepted" : breach.toStdString().c_str(), checked, laidOut,
        made, materialised, props.size());
    std::printf("  peak resident memory: %ld KiB after set-up, %ld KiB at the end\n", setUp, peakKiB());
}

// The run of 100,000 points 10 m apart that a stage file may hold: refused
// by the limits, and what laying it out whole would cost.
void runLongRun()
{
    const RunKit& kit = localWallKit();
    PropRun run;
    run.id = QStringLiteral("run-1");
    run.kitId = kit.id;
    for (int i = 0; i < 100'000; ++i)
        run.vertices.push_back({0.0, -10.0 * i});
    auto start = std::chrono::steady_clock::now();
    const QString breach = runLimitBreach(run, kit);
    const double checked = msSince(start);
    start = std::chrono::steady_clock::now();
    const std::size_t pieces = layoutRun(run, kit).size();
    std::printf("long-run: %zu points; limits checked in %.2f ms (%s); laid out whole in %.0f ms, %zu pieces\n",
        run.vertices.size(), checked, breach.toStdString().c_str(), msSince(start), pieces);
}

int runShape(const std::string& shape, int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (shape == "run")
        runRun();
    else if (shape == "long-run")
        runLongRun();
    else if (shape == "none")
        std::printf("none: peak resident memory %ld KiB\n", peakKiB());
    else
        runModel(shape, argv[0]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::string(argv[1]) == "--one")
        return runShape(argv[2], 1, argv);
    if (argc == 4 && std::string(argv[1]) == "--make") {
        QFile file(QString::fromLocal8Bit(argv[3]));
        return file.open(QIODevice::WriteOnly) && file.write(modelOf(argv[2])) > 0 ? 0 : 1;
    }
    std::vector<std::string> shapes;
    for (int i = 1; i < argc; ++i)
        shapes.emplace_back(argv[i]);
    if (shapes.empty())
        shapes = {"none", "listed-root", "shared-mesh", "flat-cap", "file-cap", "run", "long-run"};
    // One fresh process per shape, so each peak is its own.
    for (const std::string& shape : shapes) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0)
            ::execl("/proc/self/exe", argv[0], "--one", shape.c_str(), nullptr);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return 0;
}
