// Listing 1,000 stage files of about 50 KB each, against a reference that
// reads the same files and parses each once with nlohmann, measured in one
// run and reported as the ratio of the medians at the end.
#include "features/stages/data/stage_local_repository.h"

#include "bench_report.h"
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
constexpr qsizetype kStageBytes = 50 * 1024;

// A stage of targets with faces, grown until its file is about 50 KB.
StageScene stageOfAbout50Kb(int n)
{
    StageScene scene = defaultScene(QStringLiteral("Bench stage %1").arg(n));
    scene.authorName = QStringLiteral("Bench Designer");
    scene.matchName = QStringLiteral("Bench Match");
    scene.tags = {QStringLiteral("speed"), QStringLiteral("steel"), QStringLiteral("classifier")};
    scene.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    // Times spread over a year, some from the server with an offset.
    scene.updatedAt = n % 7 == 0 ? QStringLiteral("2024-03-%1T10:00:00+02:00").arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                 : QStringLiteral("2024-%1-%2T%3:00:00.%4Z")
                                       .arg(1 + n % 12, 2, 10, QLatin1Char('0'))
                                       .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                       .arg(n % 24, 2, 10, QLatin1Char('0'))
                                       .arg(n % 1000, 3, 10, QLatin1Char('0'));
    for (int i = 0; encodeStageScene(scene).size() < kStageBytes; ++i) {
        for (int batch = 0; batch < 10; ++batch, ++i) {
            PropInstance prop;
            prop.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            prop.libraryPropId = i % 4 == 0 ? QStringLiteral("wall-4ft") : QStringLiteral("uspsa-target-brown");
            prop.x = -10.0 + (i % 40) * 0.513;
            prop.y = -1.5 - (i / 40) * 1.737;
            prop.rotationDegrees = (i * 37) % 360 + 0.25;
            prop.propNumber = i % 4 == 0 ? QString() : QStringLiteral("T%1").arg(i);
            if (i % 4 != 0) {
                TargetFace face;
                face.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                face.heightMeters = 0.762;
                prop.faces.push_back(face);
            }
            scene.objects.push_back(prop);
        }
    }
    return scene;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<StageLocalRepository> repo;
    qint64 totalBytes = 0;

    Fixture()
    {
        repo = std::make_unique<StageLocalRepository>(dir.path());
        const QString stages = repo->stagesFolder();
        for (int n = 0; n < kStageCount; ++n) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            StageScene scene = stageOfAbout50Kb(n);
            scene.id = id;
            const QByteArray bytes = encodeStageScene(scene);
            QFile file(stages + u'/' + id + QStringLiteral(".json"));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
            totalBytes += bytes.size();
        }
        // A thumbnail for every other stage, as after a few edits.
        QDir().mkpath(repo->thumbnailsFolder());
        const QStringList names = QDir(stages).entryList(QDir::Files);
        for (qsizetype i = 0; i < names.size(); i += 2) {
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
    out.emplace(co_await task);
}

void BM_ListStages(benchmark::State& state)
{
    StageLocalRepository& repo = *fixture().repo;
    for (auto _ : state) {
        std::optional<std::vector<StageSummary>> rows;
        store(repo.listStages(), rows);
        if (!rows || rows->size() != kStageCount) {
            state.SkipWithError("listStages did not list every stage");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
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
