// Hostile or broken files and answers, run through the entry points the
// program takes them in by: each must end in a clear error for that input
// alone (a log line, a skipped file, a failed request or sync step), lose no
// stage and leave the rest working. The large inputs are made here.
#include "api_fixture.h"
#include "data_test_support.h"
#include "stage_sync_fixture.h"

#include "core/api/api_json.h"
#include "core/cache/download_cache.h"
#include "core/files/file_access.h"
#include "core/json/document_format_error.h"
#include "core/log/dev_log.h"
#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/domain/local_prop_library.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_ownership.h"
#include "features/stages/data/stage_sync_service.h"
#include "core/files/storage_error.h"
#include "features/stages/domain/stage_summary.h"
#include "plugins/host_plugins.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace vellomar {
namespace {

using test::readRaw;
using test::runTask;
using test::sampleScene;
using test::writeRaw;

constexpr int kDeep = 100'000;

// `depth` arrays, or objects {"a":{"a":...}}, one inside the other.
QByteArray nested(int depth, bool objects = false)
{
    QByteArray text;
    text.reserve(depth * (objects ? 6 : 2));
    for (int i = 0; i < depth; ++i)
        text += objects ? "{\"a\":" : "[";
    text += "0";
    for (int i = 0; i < depth; ++i)
        text += objects ? '}' : ']';
    return text;
}

// `document` (a JSON object) with `value` under one more key at its end.
QByteArray withExtraKey(const QByteArray& document, const char* key, const QByteArray& value)
{
    QByteArray text = document;
    text.chop(1);
    return text + ",\"" + key + "\":" + value + '}';
}

// Far more values than any file or answer holds.
QByteArray manyZeros(int count)
{
    QByteArray text(count * 2 + 1, ',');
    text[0] = '[';
    for (int i = 0; i < count; ++i)
        text[1 + 2 * i] = '0';
    text[text.size() - 1] = ']';
    return text;
}

// An object of `count` distinct keys, which nlohmann's ordered map alone
// would insert in quadratic time.
QByteArray manyKeys(int count)
{
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
    return text + '}';
}

QByteArray stageText(const QString& name) { return encodeStageScene(sampleScene(name, 2)); }

QByteArray stageAnswer(const QByteArray& sceneGraph)
{
    return "{\"stageId\":\"s-1\",\"name\":\"Hostile\",\"sceneGraph\":" + sceneGraph + '}';
}

struct TextCase {
    const char* name;
    std::function<QByteArray()> make;
};

const std::vector<TextCase>& hostileTexts()
{
    static const std::vector<TextCase> cases{
        {"100,000 nested arrays under an unknown key",
            [] { return withExtraKey(stageText(QStringLiteral("deep")), "extra", nested(kDeep)); }},
        {"100,000 nested objects under an unknown key",
            [] { return withExtraKey(stageText(QStringLiteral("deep")), "extra", nested(kDeep, true)); }},
        {"100,000 nested arrays as the document", [] { return nested(kDeep); }},
        {"20 MB of [", [] { return QByteArray(20 * 1024 * 1024, '['); }},
    };
    return cases;
}

// Every reader of text refuses each hostile text with its usual error.
TEST(HostileText, EveryReaderRefusesEachTextWithItsOwnError)
{
    for (const TextCase& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        const QByteArray text = c.make();
        EXPECT_THROW(decodeStageScene(text), DocumentFormatError);
        EXPECT_FALSE(StageSummary::fromJsonBytes(QStringLiteral("id"), text));
        EXPECT_THROW(decodeStageResponse(stageAnswer(text), std::nullopt), std::runtime_error);
        EXPECT_THROW(decodeStageListPage("{\"items\":[" + text + "]}"), ResponseFormatException);
        EXPECT_THROW(decodeServerCatalog(text, false), ResponseFormatException);
        EXPECT_THROW(decodeCatalogCache(withExtraKey("{\"version\":1,\"props\":[]}", "x", text)), DocumentFormatError);
        EXPECT_THROW(parseJsonObject("{\"a\":" + text + '}'), ResponseFormatException);
    }
}

// The value budget is checked once here: every reader goes through the same
// parse, and building a million values takes a while.
TEST(HostileText, TheErrorsSayWhatWasWrong)
{
    try {
        decodeStageScene(withExtraKey(stageText(QStringLiteral("deep")), "extra", nested(kDeep)));
        ADD_FAILURE() << "read";
    } catch (const DocumentFormatError& e) {
        EXPECT_STREQ(e.what(), "document: nested deeper than 512 levels");
    }
    try {
        parseJsonObject("{\"a\":" + manyZeros(1'500'000) + '}');
        ADD_FAILURE() << "read";
    } catch (const ResponseFormatException& e) {
        EXPECT_STREQ(e.what(), "invalid answer: the body holds more than 1000000 values");
    }
}

// A document that is merely large or odd still reads: nothing here refuses
// what the program itself could have written.
TEST(HostileText, WideAndModeratelyDeepValuesUnderUnknownKeysStillRead)
{
    const QByteArray plain = stageText(QStringLiteral("wide"));
    const StageScene expected = decodeStageScene(plain);
    for (const QByteArray& extra : {manyKeys(900'000), nested(500), nested(500, true)}) {
        StageScene scene = decodeStageScene(withExtraKey(plain, "extra", extra));
        EXPECT_EQ(scene, expected);
        scene = decodeStageResponse(stageAnswer(withExtraKey(plain, "extra", extra)), std::nullopt);
        scene.remoteId.reset();
        EXPECT_EQ(scene, expected);
    }
}

// Older documents are migrated with unknown deep values in them, which are
// neither copied nor walked.
TEST(HostileText, MigrationLeavesDeepUnknownValuesAlone)
{
    QByteArray old = stageText(QStringLiteral("old"));
    old.replace("\"schemaVersion\":\"3.7\"", "\"schemaVersion\":\"1.0\"");
    ASSERT_TRUE(old.contains("\"1.0\""));
    const QByteArray deepProp = "{\"id\":\"p9\",\"libraryPropId\":\"wall-8ft\",\"x\":0,\"y\":0,\"propNumber\":\"\","
                                "\"hardCoverOverlayAsset\":null,\"extra\":" + nested(500) + '}';
    old.replace("\"objects\":[", "\"objects\":[" + deepProp + ',');
    const StageScene scene = decodeStageScene(withExtraKey(old, "extra", nested(500, true)));
    EXPECT_EQ(scene.schemaVersion, QStringLiteral("3.7"));
    EXPECT_EQ(scene.objects.size(), 3u);
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_outside.isValid());
        repo = std::make_unique<StageLocalRepository>(m_dir.path());
        good = runTask(repo->saveStage(sampleScene(QStringLiteral("Good stage"))));
        capture = std::make_unique<DevLogCapture>([this](const QString& line) { log.push_back(line); });
    }

    QString stagePath(const QString& id) const { return repo->stageFile(id); }
    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    QString outside(const QString& name) const { return m_outside.filePath(name); }

    // Whether `what` appears in a log line that also names `id`.
    bool logged(const QString& id, const QString& what) const
    {
        for (const QString& line : log)
            if (line.contains(id) && line.contains(what))
                return true;
        return false;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_outside;
    std::unique_ptr<StageLocalRepository> repo;
    QString good;
    QStringList log;
    std::unique_ptr<DevLogCapture> capture;
};

// A bad stage file is skipped by the list with a log line and refused by
// loadStage, and the other stage is still listed and loads.
TEST_F(HostileFiles, EachBadStageFileIsSkippedAloneWithALogLine)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> plant;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"100,000 nested arrays",
            [](const QString& p) { writeRaw(p, withExtraKey(stageText(QStringLiteral("x")), "x", nested(kDeep))); },
            "not a readable stage"},
        {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); },
            "symbolic link"},
        {"a link to a stage elsewhere",
            [this](const QString& p) {
                writeRaw(outside(QStringLiteral("elsewhere.json")), stageText(QStringLiteral("elsewhere")));
                ASSERT_TRUE(QFile::link(outside(QStringLiteral("elsewhere.json")), p));
            },
            "symbolic link"},
        {"a pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
            "a pipe"},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, ""},
        {"a sparse file over 64 MiB",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.resize(fileCaps::stageFile + 1));
            },
            "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = newId();
        c.plant(stagePath(id));
        log.clear();
        const std::vector<StageSummary> rows = runTask(repo->listStages());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].stageId, good);
        // A folder is no file at all, and is passed over silently.
        if (*c.reason) {
            EXPECT_TRUE(logged(id, QString::fromLatin1(c.reason))) << log.join(u'\n').toStdString();
        }
        log.clear();
        EXPECT_FALSE(runTask(repo->loadStage(id)));
        if (*c.reason) {
            EXPECT_TRUE(logged(id, QStringLiteral("failed to load stage"))) << log.join(u'\n').toStdString();
        }
        EXPECT_TRUE(runTask(repo->loadStage(good)));
        EXPECT_NO_THROW(runTask(repo->remoteIdIndex()));
        EXPECT_NO_THROW(repo->readSyncStates());
        QDir(stagePath(id)).removeRecursively();
        QFile::remove(stagePath(id));
    }
    // What the link pointed at is untouched.
    EXPECT_EQ(readRaw(outside(QStringLiteral("elsewhere.json"))), stageText(QStringLiteral("elsewhere")));
}

// The bookkeeping files: a bad one reads as empty and is moved aside or
// replaced by the next write; what a link points at is never read or written.
TEST_F(HostileFiles, BadQueueAndAccountFilesReadAsEmpty)
{
    const QString victim = outside(QStringLiteral("victim"));
    writeRaw(victim, "[\"victim\"]");
    const QString queue = repo->stagesFolder() + QStringLiteral("/pending_deletes.json");
    const QString accounts = QFileInfo(repo->stagesFolder()).path() + QStringLiteral("/stage_accounts.json");
    for (const QString& target : {queue, accounts}) {
        for (const std::function<void()>& plant : std::vector<std::function<void()>>{
                 [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), target)); },
                 [&] { ASSERT_TRUE(QFile::link(victim, target)); },
                 [&] { writeRaw(target, nested(kDeep)); },
             }) {
            plant();
            if (target == queue) {
                EXPECT_TRUE(runTask(repo->pendingDeletes()).isEmpty());
                runTask(repo->addPendingDelete(QStringLiteral("srv-1")));
                EXPECT_EQ(runTask(repo->pendingDeletes()), QStringList{QStringLiteral("srv-1")});
            } else {
                StageOwnership ownership(target);
                ownership.load();
                EXPECT_FALSE(ownership.ownerOfServerId(QStringLiteral("victim")));
                ownership.setOwnerOfServerId(QStringLiteral("srv-1"), QStringLiteral("user"));
                ownership.saveIfChanged();
                ownership.load();
                EXPECT_EQ(ownership.ownerOfServerId(QStringLiteral("srv-1")), QStringLiteral("user"));
            }
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            QFile::remove(target);
        }
    }
    EXPECT_EQ(readRaw(victim), QByteArray("[\"victim\"]"));
}

// No write follows a link standing where its file belongs: the link is
// replaced by a regular file, or the write refused.
TEST_F(HostileFiles, NoWriteGoesThroughALink)
{
    PlatformRegistry registry;
    registry.registerChannel(channels::sqlite, std::make_shared<host::SqlitePlugin>());
    devserver::DevServer server;
    devserver::ScriptedAnswer model;
    model.body = "model bytes";
    server.script("GET", "/models/m.glb", model);
    server.start();
    DownloadCacheOptions cacheOptions;
    cacheOptions.directory = m_dir.filePath(QStringLiteral("cache"));
    cacheOptions.allowLoopbackHttp = true;
    DownloadCache cache(registry, cacheOptions);
    LibraryCatalogStore catalogue(m_dir.path());

    const StageScene goodScene = *runTask(repo->loadStage(good));
    const QString synced = newId();
    {
        StageScene scene = sampleScene(QStringLiteral("Synced"));
        scene.id = synced;
        runTask(repo->saveStage(scene));
    }
    struct Case {
        const char* name;
        QString path;
        std::function<void()> write;
    };
    const std::vector<Case> cases{
        {"a saved stage", stagePath(good), [&] { runTask(repo->saveStage(goodScene)); }},
        {"a pulled stage", stagePath(good),
            [&] { runTask(repo->savePulledStage(sampleScene(QStringLiteral("Pulled")), good, QStringLiteral("x"))); }},
        {"a stage marked as synchronised", stagePath(synced),
            [&] { runTask(repo->markSynced(synced, QStringLiteral("srv"), QStringLiteral("x"))); }},
        {"a thumbnail", repo->thumbnailFile(good), [&] { runTask(repo->writeThumbnail(good, "png bytes")); }},
        {"the deletion queue", repo->stagesFolder() + QStringLiteral("/pending_deletes.json"),
            [&] { runTask(repo->addPendingDelete(QStringLiteral("srv-2"))); }},
        {"the catalogue cache", catalogue.catalogFile(),
            [&] { runTask(catalogue.save(localLibraryProps(), CatalogTime(std::chrono::microseconds(1)))); }},
        {"a downloaded model", cacheOptions.directory + QStringLiteral("/files/") + DownloadCache::fileNameForKey("k"),
            [&] { runTask(cache.getFile(QString::fromStdString(server.baseUrl() + "/models/m.glb"), "k")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString victim = outside(QStringLiteral("victim"));
        writeRaw(victim, "victim");
        QDir().mkpath(QFileInfo(c.path).path());
        QFile::remove(c.path);
        ASSERT_TRUE(QFile::link(victim, c.path));
        bool refused = false;
        try {
            c.write();
        } catch (const std::exception&) {
            refused = true;
        }
        EXPECT_EQ(readRaw(victim), QByteArray("victim"));
        if (!refused) {
            const QFileInfo written(c.path);
            EXPECT_FALSE(written.isSymLink());
            EXPECT_TRUE(written.isFile());
        }
    }
    server.stop();
}

// Against the server: one stage whose answer nests 100,000 deep fails its
// pull alone; the other stage is pulled, the run ends and the next one runs.
// A catalogue that deep fails its download with an answer error.
class HostileServer : public test::StageSyncFixture {
protected:
    std::string create(const std::string& userId, const QString& name)
    {
        const QByteArray body = encodeStageRequest(sampleScene(name, 1));
        return server.stages().create(userId, nlohmann::json::parse(body.toStdString()))["stageId"].get<std::string>();
    }
};

TEST_F(HostileServer, ADeepStageAnswerFailsThatStageAlone)
{
    const std::string user = signUpOnServer().userId;
    const std::string deepId = create(user, QStringLiteral("Deep"));
    const std::string fineId = create(user, QStringLiteral("Fine"));
    devserver::ScriptedAnswer deep;
    deep.body = stageAnswer(nested(kDeep, true)).replace("s-1", deepId.c_str()).toStdString();
    server.script("GET", "/api/stages/" + deepId, deep, 2);

    QStringList log;
    DevLogCapture capture([&log](const QString& line) { log.push_back(line); });
    runTask(sync->syncAll());
    const std::vector<StageSummary> rows = runTask(local->listStages());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Fine"));
    EXPECT_TRUE(log.filter(QStringLiteral("pull failed for stage ") + QString::fromStdString(deepId))
                    .filter(QStringLiteral("nested deeper than 512 levels"))
                    .size() == 1)
        << log.join(u'\n').toStdString();

    // The next run is not stuck behind the first and tries the stage again.
    runTask(sync->syncAll());
    EXPECT_EQ(server.countOf("GET", "/api/stages/" + deepId), 2u);
    EXPECT_EQ(runTask(local->listStages()).size(), 1u);
}

TEST_F(HostileServer, ADeepCatalogueFailsItsDownload)
{
    signUpOnServer();
    devserver::ScriptedAnswer deep;
    deep.body = nested(kDeep).toStdString();
    server.script("GET", "/api/library/props", deep);
    ApiPropLibraryRepository catalogue(client);
    try {
        runTask(catalogue.listProps());
        ADD_FAILURE() << "downloaded";
    } catch (const ResponseFormatException& e) {
        EXPECT_STREQ(e.what(), "invalid answer: the body is nested deeper than 512 levels");
    }
    // The next download is served as usual.
    EXPECT_FALSE(runTask(catalogue.listProps()).empty());
}

} // namespace
} // namespace vellomar
