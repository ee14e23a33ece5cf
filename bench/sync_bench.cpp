// One synchronisation run over 1,000 local stages that are all up to date,
// against the in-process dev server, and a reference that sends the same
// list requests and reads and parses each stage file once with nlohmann.
// Reported as the ratio of the medians at the end; the goal is at most 2.
#include "core/api/api_client.h"
#include "dev_server.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "support/task_helpers.h"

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

namespace {

using namespace vellomar;

// One stage file per stage; the fixture aborts and the timed run reports an error unless a
// synchronisation run reads exactly this many files.
constexpr int kStageCount = 1000;
// A lower bound, not an exact size: stageOfAbout20Kb adds props until the encoded scene reaches at
// least 20 * 1024 = 20,480 bytes, so each file ends up this size plus less than one prop.
constexpr qsizetype kStageBytes = 20 * 1024;

// A secure storage channel held in a map. "read" returns the stored string, or a null QVariant for
// an unknown key. "write" stores args["value"]. Any other method removes the key. Every method
// except "read" answers true.
class MemoryKeychain : public PlatformChannel {
public:
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override
    {
        const QString key = args.value(QStringLiteral("key")).toString();
        if (method == QLatin1String("read"))
            co_return m_values.contains(key) ? QVariant(m_values.value(key)) : QVariant();
        if (method == QLatin1String("write"))
            m_values.insert(key, args.value(QStringLiteral("value")).toString());
        else
            m_values.remove(key);
        co_return QVariant(true);
    }

private:
    QMap<QString, QString> m_values;
};

// Encodes the scene again after each added prop, so building one stage costs one encode per prop;
// n only changes the name.
StageScene stageOfAbout20Kb(int n)
{
    StageScene scene = defaultScene(QStringLiteral("Bench stage %1").arg(n));
    scene.authorName = QStringLiteral("Bench Designer");
    scene.tags = {QStringLiteral("speed"), QStringLiteral("steel")};
    scene.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    for (int i = 0; encodeStageScene(scene).size() < kStageBytes; ++i)
        scene.objects.push_back(bench::listedProp(i));
    return scene;
}

// Holds the server, the temporary stages folder and the client chain built on them; the members
// are declared in the order the constructor needs them.
struct Fixture {
    devserver::DevServer server;
    QTemporaryDir dir;
    std::shared_ptr<PlatformRegistry> registry = std::make_shared<PlatformRegistry>();
    std::shared_ptr<AuthTokenStorage> tokens;
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<StageLocalRepository> local;
    std::shared_ptr<StageApiRepository> api;
    std::shared_ptr<StageSyncService> sync;
    qint64 totalBytes = 0;

    Fixture()
    {
        devserver::AccountSettings settings;
        settings.passwordHashIterations = 1000;
        server.accounts().setSettings(settings);
        // Recording is turned on here so that requests() can be checked after the second run
        // below.
        server.recordRequests();
        server.start();
        // The keychain must be registered before SecureStore is built on the registry, so that
        // tokens->save lands in its map.
        registry->registerChannel(channels::secureStorage, std::make_shared<MemoryKeychain>());
        tokens = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registry));
        // The account is made directly in the server's store, without an HTTP request, and its
        // tokens are saved so ApiClient can authenticate.
        const auto session = server.accounts().registerAccount("bench@example.com", "bench password", std::nullopt);
        test::runTask(tokens->save(QString::fromStdString(session.accessToken),
                                   QString::fromStdString(session.refreshToken), QString::fromStdString(session.userId),
                                   QString::fromStdString(session.email)));
        HttpTransportOptions options;
        options.baseUrl = QString::fromStdString(server.baseUrl());
        options.allowLoopbackHttp = true;
        client = std::make_shared<ApiClient>(options, tokens);
        PlainHttpOptions plain;
        plain.allowLoopbackHttp = true;
        api = std::make_shared<StageApiRepository>(client, plain);
        local = std::make_shared<StageLocalRepository>(dir.path());
        sync = std::make_shared<StageSyncService>(local, api, tokens);

        // Every stage on both sides, exchanged last at the server's time.
        const QString stages = local->stagesFolder();
        // Every server copy is this same small scene; only its stageId and updatedAt are carried
        // into the large local file.
        const nlohmann::ordered_json small = nlohmann::ordered_json::parse(
            encodeStageRequest(defaultScene(QStringLiteral("on the server"))).toStdString());
        for (int n = 0; n < kStageCount; ++n) {
            const auto created = server.stages().create(session.userId, small);
            StageScene scene = stageOfAbout20Kb(n);
            scene.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            scene.remoteId = QString::fromStdString(created["stageId"].get<std::string>());
            scene.updatedAt = QString::fromStdString(created["updatedAt"].get<std::string>());
            scene.syncedAt = scene.updatedAt;
            const QByteArray bytes = encodeStageScene(scene);
            // The file is named after the local id; a failed open or a short write aborts, since a
            // partial file would change what the runs read and parse.
            QFile file(stages + u'/' + *scene.id + QStringLiteral(".json"));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
            // Used only in the printed summary line.
            totalBytes += bytes.size();
        }
        // The first run records the account of every stage; later ones only
        // compare.
        test::runTask(sync->syncAll());
        // Clearing the log between the two runs makes the check below see only the second,
        // comparing run.
        server.clearRequests();
        test::runTask(sync->syncAll());
        // Any request in that run other than GET /api/stages, such as an upload or a download,
        // aborts the benchmark.
        for (const auto& r : server.requests())
            if (r.method != "GET" || r.path != "/api/stages") {
                std::fprintf(stderr, "unexpected request %s %s\n", r.method.c_str(), r.path.c_str());
                std::abort();
            }
        if (sync->lastRunFileReads() != kStageCount) {
            std::fprintf(stderr, "the run read %d files\n", sync->lastRunFileReads());
            std::abort();
        }
        std::printf("%d up-to-date stages, %lld bytes; one run sends %zu list requests and reads %d files\n",
                    kStageCount, static_cast<long long>(totalBytes), server.requests().size(),
                    sync->lastRunFileReads());
        // Starts the benchmarks with an empty log; recording stays on, so each run keeps adding
        // list requests to it.
        server.clearRequests();
    }
};

// A function-local static, built on the first call and shared by both benchmarks, so the server,
// the files and the two checking runs are set up only once.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_SyncAllUpToDate(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        test::runTask(f.sync->syncAll());
        // Any count other than kStageCount, higher or lower, ends the loop with this error.
        if (f.sync->lastRunFileReads() != kStageCount) {
            state.SkipWithError("a file was read more than once");
            break;
        }
    }
    // Recording is still on, so the log is cleared after the loop to drop the list requests of
    // every iteration.
    f.server.clearRequests();
}

void BM_ListAndParseReference(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString stages = f.local->stagesFolder();
    for (auto _ : state) {
        // The reference does the same list requests, then reads and parses every file in the
        // folder with nlohmann. The key count and DoNotOptimize keep the parse and the list from
        // being optimised away.
        const std::vector<StageSummary> listed = test::runTask(f.api->listAllStages());
        const QStringList names = QDir(stages).entryList(QDir::Files);
        std::size_t keys = 0;
        for (const QString& name : names) {
            QFile file(stages + u'/' + name);
            if (!file.open(QIODevice::ReadOnly))
                std::abort();
            const QByteArray bytes = file.readAll();
            const nlohmann::json value = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
            keys += value.size();
        }
        benchmark::DoNotOptimize(keys);
        benchmark::DoNotOptimize(listed);
    }
    f.server.clearRequests();
}

// Each benchmark runs for at least 2 seconds, with times reported in milliseconds.
BENCHMARK(BM_ListAndParseReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SyncAllUpToDate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The goal holds when the median of the sync benchmark is at most 2.0 times the median of the
    // reference. The lambda only calls fixture().
    return vellomar::bench::runBenchmarks(argc, argv,
        {vellomar::bench::Goal::ratio("BM_SyncAllUpToDate", "BM_ListAndParseReference", 2.0)}, [] { fixture(); });
}
