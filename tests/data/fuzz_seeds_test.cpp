// The fuzz entries of the readers of outside input, run over their committed
// seed corpora, so CI exercises them between fuzzing runs. Set
// VELLOMAR_WRITE_FUZZ_CORPUS=1 to write the seeds afresh from the tests'
// documents and the development server's answers.
#include "api_fixture.h"
#include "domain/domain_test_support.h"
#include "fuzz/fuzz_entries.h"

#include "features/library/data/library_catalog_store.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/data/stage_api_repository.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace vellomar {
namespace {

using Entry = bool (*)(const std::uint8_t*, std::size_t);

// The seeds live in the source tree rather than the build folder, so the files written in write
// mode are the ones that get committed.
QString seedsDir(const QString& target) { return QStringLiteral(VELLOMAR_SOURCE_DIR "/tests/fuzz/seeds/") + target; }

bool runEntry(Entry entry, const QByteArray& bytes)
{
    // The entry takes unsigned bytes. The size is converted from QByteArray's signed size.
    return entry(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

QByteArray withVersion(QByteArray document, const char* version)
{
    // Only the exact compact text with version 3.7 is rewritten. A document without it comes back
    // as an unchanged copy, and the caller's array is never touched because it is passed by value.
    return document.replace("\"schemaVersion\":\"3.7\"", QByteArray("\"schemaVersion\":\"") + version + '"');
}

// Stage files: the tests' full document, the default one, and older schemas
// for the migration.
std::map<QString, QByteArray> stageSeeds()
{
    const QByteArray full = encodeStageScene(fullScene());
    // A 3.3 document that carries hardCoverOverlayAsset where the current one has
    // hardCoverPattern, so the migration of that field gets a seed.
    QByteArray overlay = withVersion(full, "3.3");
    overlay.replace("\"hardCoverPattern\":\"tuxedo\"", "\"hardCoverOverlayAsset\":\"assets/overlays/hardcover_zebra.png\"");
    return {
        {QStringLiteral("full.json"), full},
        {QStringLiteral("default.json"), encodeStageScene(defaultScene(QStringLiteral("Untitled Stage")))},
        {QStringLiteral("schema_1_0.json"), withVersion(full, "1.0")},
        {QStringLiteral("schema_3_3_overlay.json"), overlay},
        {QStringLiteral("schema_3_4_runs.json"), withVersion(full, "3.4")},
        {QStringLiteral("empty_object.json"), "{}"},
    };
}

class FuzzSeeds : public test::ApiFixture {
protected:
    // The answers of the development server for a signed-in user with one
    // stage, and its catalogue.
    std::map<QString, QByteArray> answerSeeds()
    {
        // Signs up first so every request below is answered for a signed-in user.
        signUpOnServer();
        auto answer = [this](QByteArray method, QString path, std::optional<QByteArray> body = std::nullopt) {
            ApiRequest request;
            request.method = std::move(method);
            request.path = std::move(path);
            request.jsonBody = std::move(body);
            // The list request asks for up to 100 stages in one page.
            if (request.path == QLatin1String("/api/stages") && request.method == "GET")
                request.query.append({QStringLiteral("limit"), QStringLiteral("100")});
            return test::runTask(client->send(std::move(request))).body;
        };
        // The stage is created from fullScene, and its id is read from the answer's stageId. The
        // parse throws if that answer is not JSON.
        const QByteArray created = answer("POST", QStringLiteral("/api/stages"), encodeStageRequest(fullScene()));
        const QString id =
            QString::fromStdString(nlohmann::json::parse(created.toStdString())["stageId"].get<std::string>());
        return {
            {QStringLiteral("stage.json"), answer("GET", QStringLiteral("/api/stages/") + id)},
            {QStringLiteral("list_page.json"), answer("GET", QStringLiteral("/api/stages"))},
            {QStringLiteral("upload_address.json"),
                answer("POST", QStringLiteral("/api/stages/") + id + QStringLiteral("/thumbnail-upload-url"))},
            {QStringLiteral("tags.json"), answer("GET", QStringLiteral("/api/users/me/tags"))},
        };
    }

    std::map<QString, QByteArray> catalogueSeeds()
    {
        signUpOnServer("cat@example.com");
        ApiRequest request;
        request.method = "GET";
        request.path = QStringLiteral("/api/library/props");
        const QByteArray server = test::runTask(client->send(std::move(request))).body;
        // EXPECT rather than ASSERT, so the catalogue cache seed is still written when the server
        // answer comes back empty.
        EXPECT_FALSE(server.isEmpty());
        QTemporaryDir dir;
        LibraryCatalogStore store(dir.path());
        std::vector<LibraryProp> props = localLibraryProps();
        // Keeps at most 12 props. A shorter list stays whole because of the min.
        props.resize(std::min<std::size_t>(props.size(), 12));
        // A fixed catalogue time instead of the clock, so the cache file is built from the same
        // input each time.
        test::runTask(store.save(props, CatalogTime(std::chrono::microseconds(1'700'000'000'123'456))));
        QFile cache(store.catalogFile());
        EXPECT_TRUE(cache.open(QIODevice::ReadOnly));
        return {{QStringLiteral("server_catalogue.json"), server}, {QStringLiteral("catalogue_cache.json"), cache.readAll()}};
    }
};

TEST_F(FuzzSeeds, EveryEntryHoldsOverItsSeeds)
{
    const std::vector<std::pair<QString, Entry>> entries{
        {QStringLiteral("stage_reader"), fuzz::stageReaderHolds},
        {QStringLiteral("summary_reader"), fuzz::summaryReaderHolds},
        {QStringLiteral("catalogue"), fuzz::catalogueReadersHold},
        {QStringLiteral("api_answer"), fuzz::apiAnswerReadersHold},
    };
    // Write mode regenerates every folder before the check below reads it, in the same run.
    // summary_reader is given the same stage seeds as stage_reader.
    if (qEnvironmentVariableIsSet("VELLOMAR_WRITE_FUZZ_CORPUS")) {
        const std::map<QString, std::map<QString, QByteArray>> seeds{
            {QStringLiteral("stage_reader"), stageSeeds()},
            {QStringLiteral("summary_reader"), stageSeeds()},
            {QStringLiteral("catalogue"), catalogueSeeds()},
            {QStringLiteral("api_answer"), answerSeeds()},
        };
        for (const auto& [target, files] : seeds) {
            ASSERT_TRUE(QDir().mkpath(seedsDir(target)));
            for (const auto& [name, bytes] : files) {
                QFile file(seedsDir(target) + u'/' + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(bytes);
            }
        }
    }
    for (const auto& [target, entry] : entries) {
        const QDir dir(seedsDir(target));
        const QStringList files = dir.entryList(QDir::Files);
        // Fewer than two files is reported, but the files that are present are still run.
        EXPECT_GE(files.size(), 2) << "the seeds of " << target.toStdString() << " are missing";
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // An entry returns false when its reader breaks what it promises for that input; the
            // message names the target and the seed file.
            EXPECT_TRUE(runEntry(entry, file.readAll())) << target.toStdString() << ": " << name.toStdString();
        }
    }
}

} // namespace
} // namespace vellomar
