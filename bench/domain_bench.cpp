// Reading and writing a large stage document, each against nlohmann's own
// parse or dump of the same bytes, measured in one run and reported as
// ratios of the medians at the end.
#include "bench_report.h"

#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_scene_json.h"
#include "features/stages/domain/stage_summary.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdio>
#include <string>

namespace {

using namespace vellomar;

// Builds a deterministic id from n, so the encoded document is the same bytes on every run. The
// last group is n times 7919 in 12 zero-padded hex digits: for n = 1 it ends in 000000001eef.
QString fakeUuid(int n)
{
    return QStringLiteral("%1-8f57-4d0c-9d7e-%2")
        .arg(0x5f0b8a52u + static_cast<unsigned>(n), 8, 16, QLatin1Char('0'))
        .arg(static_cast<qulonglong>(n) * 7919u, 12, 16, QLatin1Char('0'));
}

// 2,000 props: targets with two or three faces, steel, and the pieces of 50
// wall runs with overrides; viewpoints, strings and tags as a real stage has.
StageScene largeScene()
{
    // The name holds non-ASCII characters (a dash, a multiplication sign and an emoji), so reading
    // and writing handle multi-byte UTF-8 as well.
    StageScene scene = defaultScene(QString::fromUtf8("Benchmark stage — 2,000 props × faces 🎯"));
    scene.id = fakeUuid(0);
    scene.authorName = QStringLiteral("Bench Designer");
    int next = 1;
    // 1,200 targets in rows of 60: i = 61 lands in the second row at x = -29.087, y = -3.237.
    // Every fifth target gets a tuxedo cover.
    for (int i = 0; i < 1200; ++i) {
        PropInstance prop;
        prop.id = fakeUuid(next++);
        prop.libraryPropId = QStringLiteral("uspsa-target-brown");
        prop.x = -30.0 + (i % 60) * 0.913;
        prop.y = -1.5 - (i / 60) * 1.737;
        prop.rotationDegrees = (i * 37) % 360 + 0.25;
        prop.propNumber = QStringLiteral("T%1").arg(i + 1);
        prop.hardCoverPattern = i % 5 == 0 ? std::optional<QString>(QStringLiteral("tuxedo")) : std::nullopt;
        // Even i gets two faces and odd i three, 3,000 faces in all. Face 1 is the no-shoot, and
        // the third face sits at height 0 with a head_only cover.
        for (int f = 0; f < 2 + i % 2; ++f) {
            prop.faces.push_back(TargetFace{.id = fakeUuid(next++),
                .type = f == 1 ? TargetFaceType::noShoot : TargetFaceType::paper,
                .heightMeters = 0.762 - f * 0.381,
                .faceRotationDegrees = f * 12.5,
                .requiredHits = 2,
                .hardCoverPattern = f == 2 ? std::optional<QString>(QStringLiteral("head_only")) : std::nullopt});
        }
        scene.objects.push_back(prop);
    }
    // 400 steel poppers on a diagonal; i % 7 == 0 locks 58 of them, i = 0 included.
    for (int i = 0; i < 400; ++i) {
        PropInstance prop;
        prop.id = fakeUuid(next++);
        prop.libraryPropId = QStringLiteral("steel-popper-standard");
        prop.x = -20.0 + i * 0.1;
        prop.y = -40.0 + i * 0.05;
        prop.propNumber = QStringLiteral("S%1").arg(i + 1);
        prop.requiredHits = 1;
        prop.locked = i % 7 == 0;
        scene.objects.push_back(prop);
    }
    // 50 runs of four vertices, every third (17) closed, each with two overrides and eight wall
    // pieces. That brings the props to 1,200 + 400 + 400 = 2,000.
    for (int r = 0; r < 50; ++r) {
        PropRun run;
        run.id = fakeUuid(next++);
        run.kitId = QStringLiteral("wall-kit");
        run.closed = r % 3 == 0;
        for (int v = 0; v < 4; ++v)
            run.vertices.push_back(RunVertex{-10.0 + r * 0.4 + v * 2.438, -5.0 - v * 1.219});
        run.overrides.insertOrAssign(3, QStringLiteral("wall-4ft-center-24x24"));
        run.overrides.insertOrAssign(1, QStringLiteral("wall-2ft"));
        for (int piece = 0; piece < 8; ++piece) {
            PropInstance prop;
            // A piece's id is the run's id, a colon and the piece index; runId and runIndex tie it
            // back to its run.
            prop.id = run.id + QLatin1Char(':') + QString::number(piece);
            prop.libraryPropId = QStringLiteral("wall-8ft");
            prop.x = run.vertices[0].x + piece * 2.438;
            prop.y = run.vertices[0].y;
            prop.rotationDegrees = 90.0;
            prop.requiredHits = 0;
            prop.runId = run.id;
            prop.runIndex = piece;
            scene.objects.push_back(prop);
        }
        scene.runs.push_back(run);
    }
    for (int v = 0; v < 8; ++v) {
        scene.savedViewpoints.push_back(SavedViewpoint{.id = fakeUuid(next++), .name = QStringLiteral("View %1").arg(v),
            .x = v * 1.5, .y = -v * 2.25});
    }
    scene.brief.procedure = QStringLiteral("On signal, engage all targets from within the shooting area.");
    scene.brief.strings = {ProcedureString{QStringLiteral("String 1"), QStringLiteral("Freestyle")}};
    scene.tags = {QStringLiteral("benchmark"), QStringLiteral("large")};
    scene.updatedAt = QStringLiteral("2024-03-02T11:30:15.250125Z");
    return scene;
}

// Built on first call and kept, so every benchmark and the round-trip check in main use the same
// scene.
const StageScene& scene()
{
    static const StageScene value = largeScene();
    return value;
}

// The encoded scene: the text the reading benchmarks parse and the size every byte count uses.
const QByteArray& bytes()
{
    static const QByteArray value = encodeStageScene(scene());
    return value;
}

void BM_BareParse(benchmark::State& state)
{
    const QByteArray& text = bytes();
    for (auto _ : state) {
        // The reference for BM_Decode: nlohmann's parse of the same bytes into an order-keeping
        // tree, with no conversion to a stage.
        auto tree = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Decode(benchmark::State& state)
{
    const QByteArray& text = bytes();
    for (auto _ : state) {
        StageScene decoded = decodeStageScene(text);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_BareDump(benchmark::State& state)
{
    const QByteArray& text = bytes();
    // Parsed once outside the timed loop, so only the dump is measured.
    const auto tree = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
    for (auto _ : state) {
        std::string out = tree.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_Encode(benchmark::State& state)
{
    const StageScene& value = scene();
    for (auto _ : state) {
        QByteArray out = encodeStageScene(value);
        benchmark::DoNotOptimize(out);
    }
    // Counted in the encoded document's size, the same figure the reading benchmarks use.
    state.SetBytesProcessed(state.iterations() * bytes().size());
}

void BM_EncodeViaTree(benchmark::State& state)
{
    const StageScene& value = scene();
    for (auto _ : state) {
        // Builds the nlohmann tree from the scene and dumps it; no byte count is set here.
        std::string out = toJson(value).dump();
        benchmark::DoNotOptimize(out);
    }
}

// Builds only a summary row, but from the full document bytes; its goal allows 1.2 times the bare
// parse.
void BM_Summary(benchmark::State& state)
{
    const QByteArray& text = bytes();
    const QString id = QStringLiteral("stage");
    for (auto _ : state) {
        auto row = StageSummary::fromJsonBytes(id, text);
        benchmark::DoNotOptimize(row);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Registered without arguments, so each is reported under its bare function name, the name the
// goals in main refer to.
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeViaTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

} // namespace

// Returns 1 before any benchmark runs unless decoding the bytes gives back the scene and the tree
// dump matches encodeStageScene byte for byte.
int main(int argc, char** argv)
{
    // Measure only what reads back correctly.
    if (decodeStageScene(bytes()) != scene() || toJson(scene()).dump() != bytes().toStdString()) {
        std::fprintf(stderr, "domain_bench: the document does not round-trip\n");
        return 1;
    }
    std::printf("Document: %lld bytes, %zu props\n", static_cast<long long>(bytes().size()), scene().objects.size());
    // Ratios are taken between medians of the repetitions, five unless the command line says
    // otherwise. BM_EncodeViaTree has no goal, so its ratio is printed only.
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::ratio("BM_Decode", "BM_BareParse", 2.0),
            vellomar::bench::Goal::ratio("BM_Encode", "BM_BareDump", 2.0),
            vellomar::bench::Goal::ratio("BM_Summary", "BM_BareParse", 1.2),
            vellomar::bench::Goal::ratio("BM_EncodeViaTree", "BM_BareDump")});
}
