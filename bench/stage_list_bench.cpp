// Listing 1,000 stage files of about 50 KB each, against a reference that
// reads the same files and parses each once with nlohmann, measured in one
// run and reported as the ratio of the medians at the end.
#include "features/stages/data/stage_local_repository.h"

#include "bench_report.h"
#include "bench_stage.h"
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace vellomar;

constexpr int kStageCount = 1000;
// Passed to listedStage as the size each encoded stage should come near.
constexpr qsizetype kStageBytes = 50 * 1024;

// Built once, on first use by either benchmark, so writing about 50 MB of files stays out of the
// timings.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<StageLocalRepository> repo;
    qint64 totalBytes = 0;

    Fixture()
    {
        repo = std::make_unique<StageLocalRepository>(dir.path());
        const QString stages = repo->stagesFolder();
        for (int n = 0; n < kStageCount; ++n) {
            // A fresh UUID is both the file name and the scene's id, so the two always match.
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            StageScene scene = bench::listedStage(n, kStageBytes);
            scene.id = id;
            const QByteArray bytes = encodeStageScene(scene);
            QFile file(stages + u'/' + id + QStringLiteral(".json"));
            // A failed or short write aborts the run, since both benchmarks count on all 1,000
            // files.
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
            // The encoded sizes are summed for the byte throughput of both benchmarks.
            totalBytes += bytes.size();
        }
        // A thumbnail for every other stage, as after a few edits.
        QDir().mkpath(repo->thumbnailsFolder());
        const QStringList names = QDir(stages).entryList(QDir::Files);
        for (qsizetype i = 0; i < names.size(); i += 2) {
            // chopped(5) strips ".json" to recover the id. Every second name in the directory
            // listing gets a three-byte file.
            QFile png(repo->thumbnailsFolder() + u'/' + names[i].chopped(5) + QStringLiteral(".png"));
            if (!png.open(QIODevice::WriteOnly))
                std::abort();
            png.write("png");
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The repository never suspends, so its task is done when this returns.
template <class T>
QCoro::Task<void> store(QCoro::Task<T> task, std::optional<T>& out)
{
    // store is called without being awaited. If the repository's task did suspend, out would still
    // be empty when checked, and BM_ListStages treats that as a failure.
    out.emplace(co_await task);
}

void BM_ListStages(benchmark::State& state)
{
    StageLocalRepository& repo = *fixture().repo;
    for (auto _ : state) {
        std::optional<std::vector<StageSummary>> rows;
        store(repo.listStages(), rows);
        // Stops with an error unless the listing finished at once with every stage.
        if (!rows || rows->size() != kStageCount) {
            state.SkipWithError("listStages did not list every stage");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
    // Both benchmarks report the same bytes per iteration, so their throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * fixture().totalBytes);
}

void BM_ReadAndParseReference(benchmark::State& state)
{
    const QString stages = fixture().repo->stagesFolder();
    for (auto _ : state) {
        const QStringList names = QDir(stages).entryList(QDir::Files);
        std::size_t objects = 0;
        for (const QString& name : names) {
            QFile file(stages + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            const QByteArray bytes = file.readAll();
            const nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
            // Counting top-level members makes the parsed value used, so the parse cannot be
            // dropped.
            objects += value.size();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(state.iterations() * fixture().totalBytes);
}

BENCHMARK(BM_ReadAndParseReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListStages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::ratio("BM_ListStages", "BM_ReadAndParseReference", 1.3)}, [] {
            std::printf("%d stage files, %lld bytes in all\n", kStageCount,
                static_cast<long long>(fixture().totalBytes));
        });
}
