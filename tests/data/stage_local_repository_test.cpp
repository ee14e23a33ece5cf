#include "data_test_support.h"

#include "core/json/document_format_error.h"
#include "core/json/json_parse.h"
#include "core/log/dev_log.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_ownership.h"
#include "core/files/storage_error.h"
#include "core/values/timestamps.h"
#include "support/task_helpers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <stop_token>
#include <limits>
#include <memory>

namespace vellomar {
namespace {

using test::readRaw;
using test::runTask;
using test::sampleScene;
using test::writeRaw;
using Json = nlohmann::ordered_json;

const QString kIdA = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
const QString kIdB = QStringLiteral("7a2b3c4d-5e6f-4a7b-9c8d-1e2f3a4b5c6d");
const QString kIdC = QStringLiteral("8b3c4d5e-6f7a-4b8c-ad9e-2f3a4b5c6d7e");
const QString kIdD = QStringLiteral("9c4d5e6f-7a8b-4c9d-be0f-3a4b5c6d7e8f");
const QString kIdE = QStringLiteral("0d5e6f7a-8b9c-4dae-8f1a-4b5c6d7e8f9a");

Json parseFile(const QString& path)
{
    const QByteArray bytes = readRaw(path);
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

QString text(const Json& value) { return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString(); }

class StageLocalRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_repo = std::make_unique<StageLocalRepository>(m_dir.path());
    }

    QString stages() const { return m_dir.path() + QStringLiteral("/vellomar/stages"); }
    QString thumbs() const { return m_dir.path() + QStringLiteral("/vellomar/thumbs"); }
    QString stagePath(const QString& id) const { return stages() + u'/' + id + QStringLiteral(".json"); }
    QString thumbPath(const QString& id) const { return thumbs() + u'/' + id + QStringLiteral(".png"); }
    QString queuePath() const { return stages() + QStringLiteral("/pending_deletes.json"); }

    // Writes the document form of `scene` under `id` with the given raw
    // bookkeeping keys, bypassing the repository.
    void writeStage(const QString& id, StageScene scene) const
    {
        scene.id = id;
        writeRaw(stagePath(id), encodeStageScene(scene));
    }

    std::vector<QString> listedIds()
    {
        std::vector<QString> ids;
        for (const StageSummary& row : runTask(m_repo->listStages()))
            ids.push_back(row.stageId);
        return ids;
    }

    QStringList log;
    DevLogCapture capture{[this](const QString& line) { log.push_back(line); }};
    QTemporaryDir m_dir;
    std::unique_ptr<StageLocalRepository> m_repo;
};

// --- saving ---------------------------------------------------------------

TEST_F(StageLocalRepositoryTest, SavingANewDocumentNamesTheFileByAFreshUuid)
{
    const QString id = runTask(m_repo->saveStage(sampleScene(QStringLiteral("Fresh"))));
    EXPECT_TRUE(StageLocalRepository::isValidStageId(id)) << id.toStdString();
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    ASSERT_TRUE(QFileInfo::exists(stagePath(id)));

    const Json stored = parseFile(stagePath(id));
    EXPECT_EQ(text(stored["id"]), id);
    EXPECT_EQ(text(stored["createdAt"]), text(stored["updatedAt"]));
    EXPECT_TRUE(parseIso8601Instant(text(stored["updatedAt"])).has_value());
    EXPECT_TRUE(stored["remoteId"].is_null());

    const std::optional<StageScene> loaded = runTask(m_repo->loadStage(id));
    ASSERT_TRUE(loaded);
    StageScene expected = sampleScene(QStringLiteral("Fresh"));
    expected.id = id;
    expected.createdAt = loaded->createdAt;
    expected.updatedAt = loaded->updatedAt;
    EXPECT_EQ(*loaded, expected);
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

TEST_F(StageLocalRepositoryTest, SavingAgainRewritesTheFileKeepsCreatedAtAndMovesUpdatedAt)
{
    const QString id = runTask(m_repo->saveStage(sampleScene(QStringLiteral("Again"))));
    const StageScene first = *runTask(m_repo->loadStage(id));
    QThread::msleep(3);

    StageScene edited = first;
    edited.name = QStringLiteral("Edited");
    EXPECT_EQ(runTask(m_repo->saveStage(edited)), id);
    const StageScene second = *runTask(m_repo->loadStage(id));
    EXPECT_EQ(second.name, QStringLiteral("Edited"));
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_GT(*parseIso8601Instant(*second.updatedAt), *parseIso8601Instant(*first.updatedAt));
    EXPECT_EQ(QDir(stages()).entryList(QDir::Files).size(), 1);
}

TEST_F(StageLocalRepositoryTest, AnAutosaveWithoutCreatedAtKeepsTheStoredOne)
{
    StageScene stored = sampleScene(QStringLiteral("Old"));
    stored.createdAt = QStringLiteral("2021-03-04T05:06:07.000Z");
    writeStage(kIdA, stored);

    StageScene autosave = sampleScene(QStringLiteral("Old"));
    autosave.id = kIdA;
    runTask(m_repo->saveStage(autosave));
    EXPECT_EQ(text(parseFile(stagePath(kIdA))["createdAt"]), QStringLiteral("2021-03-04T05:06:07.000Z"));
}

// The autosave reads the stored file's bookkeeping without building its
// document: what it writes is still exactly the encoded document with those
// keys, and a stored key of the wrong type still contributes none of them.
TEST_F(StageLocalRepositoryTest, AnAutosaveWritesTheEncodedDocumentWithTheStoredBookkeeping)
{
    StageScene stored = sampleScene(QStringLiteral("Stored"));
    stored.createdAt = QStringLiteral("2021-03-04T05:06:07.000Z");
    stored.remoteId = QStringLiteral("srv-1");
    stored.syncedAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    writeStage(kIdA, stored);
    StageScene autosave = sampleScene(QStringLiteral("Saved"));
    autosave.id = kIdA;
    runTask(m_repo->saveStage(autosave));

    const QByteArray written = readRaw(stagePath(kIdA));
    StageScene expected = autosave;
    expected.createdAt = stored.createdAt;
    expected.remoteId = stored.remoteId;
    expected.syncedAt = stored.syncedAt;
    expected.updatedAt = decodeStageScene(written).updatedAt;
    EXPECT_EQ(written, encodeStageScene(expected));

    // "remoteId" a number: the file's keys are not taken.
    Json wrongType = parseFile(stagePath(kIdA));
    wrongType["remoteId"] = 5;
    const std::string dumped = wrongType.dump();
    writeRaw(stagePath(kIdA), QByteArray::fromStdString(dumped));
    runTask(m_repo->saveStage(autosave));
    const Json again = parseFile(stagePath(kIdA));
    EXPECT_TRUE(again["remoteId"].is_null()) << again["remoteId"];
    EXPECT_TRUE(again["syncedAt"].is_null()) << again["syncedAt"];
    EXPECT_NE(text(again["createdAt"]), *stored.createdAt);
}

struct BookkeepingCase {
    const char* name;
    // What the stored file holds (nullptr: JSON null); `storedBroken`
    // replaces the whole file with text that is not a stage.
    const char* storedRemoteId;
    const char* storedSyncedAt;
    bool storedBroken;
    // What the saved document carries.
    const char* sceneRemoteId;
    const char* sceneSyncedAt;
    // What the written file must hold.
    const char* expectRemoteId;
    const char* expectSyncedAt;
};

class SaveBookkeepingTest : public StageLocalRepositoryTest, public ::testing::WithParamInterface<BookkeepingCase> {};

std::optional<QString> optionalText(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST_P(SaveBookkeepingTest, KeepsOrTakesTheServerBookkeeping)
{
    const BookkeepingCase& c = GetParam();
    if (c.storedBroken) {
        writeRaw(stagePath(kIdA), "{\"name\": \"trunc");
    } else {
        StageScene stored = sampleScene(QStringLiteral("Stored"));
        stored.remoteId = optionalText(c.storedRemoteId);
        stored.syncedAt = optionalText(c.storedSyncedAt);
        writeStage(kIdA, stored);
    }
    StageScene scene = sampleScene(QStringLiteral("Saved"));
    scene.id = kIdA;
    scene.remoteId = optionalText(c.sceneRemoteId);
    scene.syncedAt = optionalText(c.sceneSyncedAt);
    using namespace std::chrono;
    m_repo->setWallClock([] { return system_clock::time_point(sys_days(year(2024) / 5 / 1) + hours(12)); });
    runTask(m_repo->saveStage(scene));

    const Json written = parseFile(stagePath(kIdA));
    EXPECT_EQ(text(written["name"]), QStringLiteral("Saved"));
    if (c.expectRemoteId)
        EXPECT_EQ(text(written["remoteId"]), QString::fromUtf8(c.expectRemoteId));
    else
        EXPECT_TRUE(written["remoteId"].is_null()) << written["remoteId"];
    if (c.expectSyncedAt)
        EXPECT_EQ(text(written["syncedAt"]), QString::fromUtf8(c.expectSyncedAt));
    else
        EXPECT_TRUE(written["syncedAt"].is_null()) << written["syncedAt"];
    // The save is stamped with this computer's time, whatever clock wrote
    // the sync time.
    EXPECT_EQ(text(written["updatedAt"]), QStringLiteral("2024-05-01T12:00:00.000Z"));
}

INSTANTIATE_TEST_SUITE_P(StageLocalRepository, SaveBookkeepingTest,
    ::testing::Values(
        BookkeepingCase{"FileValuesKeptWhenTheDocumentHasNoRemoteId", "srv-1", "2024-01-01T00:00:00.000Z", false,
            nullptr, nullptr, "srv-1", "2024-01-01T00:00:00.000Z"},
        BookkeepingCase{"FileNullSyncedAtKeptAsNull", "srv-1", nullptr, false, nullptr,
            "2030-01-01T00:00:00.000Z", "srv-1", nullptr},
        // The document holds what the file held when it was opened: the
        // synchronisation may have changed the file since.
        BookkeepingCase{"FileValuesWinOverTheDocumentsOwn", "srv-1", "2024-01-01T00:00:00.000Z", false, "srv-2",
            "2025-01-01T00:00:00.000Z", "srv-1", "2024-01-01T00:00:00.000Z"},
        BookkeepingCase{"FileValuesWinOverTheDocumentsWithoutSyncedAt", "srv-1", "2024-01-01T00:00:00.000Z", false,
            "srv-2", nullptr, "srv-1", "2024-01-01T00:00:00.000Z"},
        // Detached by the synchronisation while it was open: it stays so.
        BookkeepingCase{"ADetachedFileStaysDetached", nullptr, nullptr, false, "srv-2", "2025-01-01T00:00:00.000Z",
            nullptr, nullptr},
        BookkeepingCase{"BrokenStoredFileContributesNothing", nullptr, nullptr, true, nullptr, nullptr, nullptr,
            nullptr},
        BookkeepingCase{"FileSyncedAtAheadOfThisClockIsPassed", "srv-1", "2999-01-01T00:00:00.000Z", false, nullptr,
            nullptr, "srv-1", "2999-01-01T00:00:00.000Z"},
        BookkeepingCase{"FileSyncedAtAheadIsKeptOverTheDocumentsOwn", "srv-1", "2999-01-01T00:00:00.000Z",
            false, "srv-1", "2024-01-01T00:00:00.000Z", "srv-1", "2999-01-01T00:00:00.000Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StageLocalRepositoryTest, ASaveThatCannotWriteThrowsAndKeepsTheOldFile)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Kept")));
    const QByteArray before = readRaw(stagePath(kIdA));
    // The documents folder is a file, so no stages folder can be made.
    const QString blocked = m_dir.path() + QStringLiteral("/blocked");
    writeRaw(blocked, "x");
    StageLocalRepository broken(blocked);
    StageScene scene = sampleScene(QStringLiteral("Lost"));
    scene.id = kIdA;
    EXPECT_THROW(runTask(broken.saveStage(scene)), StorageError);

    // A real that could not be read back fails before anything is written.
    scene.objects[0].x = std::numeric_limits<double>::infinity();
    EXPECT_THROW(runTask(m_repo->saveStage(scene)), DocumentFormatError);
    EXPECT_EQ(readRaw(stagePath(kIdA)), before);
}

// --- the limits of a stage file --------------------------------------------

// How many values and bytes the file of `scene` takes.
std::size_t fileValues(const StageScene& scene) { return json::countValues(json::parse(encodeStageScene(scene))); }
qint64 fileBytes(const StageScene& scene) { return encodeStageScene(scene).size(); }

// A pulled stage keeps the times it is given, so its file's size is known
// to the byte.
StageScene pulledForm(StageScene scene, const QString& id)
{
    scene.id = id;
    scene.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    scene.updatedAt = scene.syncedAt = scene.syncedUpdatedAt = QStringLiteral("2024-02-02T00:00:00.000Z");
    return scene;
}

// The writer refuses exactly what the readers would refuse: a stage at the
// limits is written and opens, one value or one byte more is refused before
// anything is written, and the last good file stays and opens.
TEST_F(StageLocalRepositoryTest, NothingIsWrittenThatWouldNotOpenAgain)
{
    const json::DocumentLimits limits;
    // Sample props take 20 values each (one face); tags one each.
    const std::size_t bare = fileValues(pulledForm(sampleScene(QStringLiteral("Many props"), 0), kIdA));
    StageScene atValues = sampleScene(QStringLiteral("Many props"), static_cast<int>((limits.maxValues - bare) / 20));
    for (std::size_t missing = (limits.maxValues - bare) % 20; missing > 0; --missing)
        atValues.tags.push_back(QStringLiteral("t%1").arg(missing));
    ASSERT_EQ(fileValues(pulledForm(atValues, kIdA)), limits.maxValues);
    StageScene overValues = atValues;
    overValues.tags.push_back(QStringLiteral("one more"));

    StageScene atBytes = sampleScene(QStringLiteral("Long brief"), 1);
    atBytes.brief.procedure = QString(static_cast<qsizetype>(limits.maxBytes - fileBytes(pulledForm(atBytes, kIdA))), u'x');
    ASSERT_EQ(fileBytes(pulledForm(atBytes, kIdA)), limits.maxBytes);
    StageScene overBytes = atBytes;
    overBytes.brief.procedure += u'x';

    // Synchronised once, so that a save keeps as many bookkeeping keys as a
    // pull writes.
    StageScene lastGood = sampleScene(QStringLiteral("Last good"), 2);
    lastGood.syncedUpdatedAt = QStringLiteral("2024-02-02T00:00:00.000Z");
    const struct {
        const char* name;
        const StageScene& scene;
        bool pulled;
        const char* refusal; // empty when written
    } cases[] = {
        {"saved at the value limit", atValues, false, ""},
        {"saved one value over", overValues, false, "it needs 1,000,001 JSON values and a stage file holds at most 1,000,000"},
        {"pulled one value over", overValues, true, "1,000,001 JSON values"},
        {"pulled at the byte limit", atBytes, true, ""},
        {"pulled one byte over", overBytes, true, "it needs 67,108,865 bytes and a stage file holds at most 67,108,864"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeStage(kIdA, lastGood);
        const QByteArray before = readRaw(stagePath(kIdA));
        StageScene scene = c.scene;
        scene.id = kIdA;
        try {
            if (c.pulled)
                runTask(m_repo->savePulledStage(pulledForm(scene, kIdA), kIdA, QStringLiteral("2024-02-02T00:00:00.000Z")));
            else
                runTask(m_repo->saveStage(scene));
            EXPECT_STREQ(c.refusal, "") << "written";
        } catch (const DocumentTooLargeError& e) {
            EXPECT_NE(std::string(c.refusal), "") << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        log.clear();
        const std::optional<StageScene> loaded = runTask(m_repo->loadStage(kIdA));
        ASSERT_TRUE(loaded) << log.join(u'\n').toStdString();
        EXPECT_EQ(listedIds(), std::vector<QString>{kIdA});
        if (*c.refusal) {
            EXPECT_EQ(readRaw(stagePath(kIdA)), before);
            EXPECT_EQ(loaded->name, lastGood.name);
        } else {
            EXPECT_EQ(loaded->objects.size(), c.scene.objects.size());
            EXPECT_EQ(loaded->tags, c.scene.tags);
            EXPECT_EQ(loaded->brief.procedure.size(), c.scene.brief.procedure.size());
        }
    }
}

// A file without the bookkeeping keys grows when they are set: at the value
// limit, marking it synchronised is refused rather than making it unreadable.
TEST_F(StageLocalRepositoryTest, MarkingSyncedNeverMakesAFileTooLarge)
{
    const json::DocumentLimits limits;
    writeStage(kIdA, sampleScene(QStringLiteral("Full"), 0));
    Json file = parseFile(stagePath(kIdA));
    file.erase("remoteId");
    file.erase("syncedAt");
    for (std::size_t missing = limits.maxValues - json::countValues(file); missing > 0; --missing)
        file["tags"].push_back("t");
    writeRaw(stagePath(kIdA), QByteArray::fromStdString(file.dump()));
    const QByteArray before = readRaw(stagePath(kIdA));
    ASSERT_TRUE(runTask(m_repo->loadStage(kIdA)));

    EXPECT_THROW(runTask(m_repo->markSynced(kIdA, QStringLiteral("srv-1"), QStringLiteral("2024-01-01T00:00:00Z"))),
        DocumentTooLargeError);
    EXPECT_EQ(readRaw(stagePath(kIdA)), before);
}

// --- loading --------------------------------------------------------------

TEST_F(StageLocalRepositoryTest, LoadingAnUnknownIdGivesNoneWithoutALogLine)
{
    EXPECT_FALSE(runTask(m_repo->loadStage(kIdB)).has_value());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(StageLocalRepositoryTest, LoadingABrokenFileGivesNoneWithOneLogLine)
{
    writeRaw(stagePath(kIdA), "{ not json");
    StageScene badSport = sampleScene(QStringLiteral("Bad sport"));
    writeStage(kIdB, badSport);
    QByteArray bytes = readRaw(stagePath(kIdB));
    bytes.replace("\"uspsa\"", "\"USPSA\"");
    writeRaw(stagePath(kIdB), bytes);

    EXPECT_FALSE(runTask(m_repo->loadStage(kIdA)).has_value());
    EXPECT_FALSE(runTask(m_repo->loadStage(kIdB)).has_value());
    ASSERT_EQ(log.size(), 2) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Vellomar] failed to load stage ") + kIdA + QStringLiteral(": ")))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("[Vellomar] failed to load stage ") + kIdB + QStringLiteral(": ")));
}

TEST_F(StageLocalRepositoryTest, TheFileNameDecidesTheStageId)
{
    // A file whose content names another stage, or a path, is still the
    // stage of its file name, and saving it writes that file only.
    StageScene scene = sampleScene(QStringLiteral("Renamed"));
    writeStage(kIdA, scene);
    Json stored = parseFile(stagePath(kIdA));
    stored["id"] = "../../escaped";
    writeRaw(stagePath(kIdA), QByteArray::fromStdString(stored.dump()));

    std::optional<StageScene> loaded = runTask(m_repo->loadStage(kIdA));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id, kIdA);
    EXPECT_EQ(runTask(m_repo->saveStage(*loaded)), kIdA);
    EXPECT_EQ(text(parseFile(stagePath(kIdA))["id"]), kIdA);
    EXPECT_EQ(QDir(stages()).entryList(QDir::Files), QStringList{kIdA + QStringLiteral(".json")});
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/escaped.json")));
}

// --- ids that are not stage ids -------------------------------------------

struct BadIdOperation {
    const char* name;
    std::function<void(StageLocalRepository&, const QString&)> run;
};

TEST_F(StageLocalRepositoryTest, IdsThatAreNotVersion4UuidsAreRefusedBeforeAnyPathIsBuilt)
{
    const QString sibling = m_dir.path() + QStringLiteral("/vellomar/victim.json");
    writeRaw(sibling, "{}");
    const QStringList badIds{
        QString(),
        QStringLiteral("../victim"),
        QStringLiteral("../../vellomar/victim"),
        QStringLiteral("not-a-uuid"),
        // Version 1, and the wrong variant.
        QStringLiteral("6f1c2d3e-4a5b-1c6d-8e7f-0a1b2c3d4e5f"),
        QStringLiteral("6f1c2d3e-4a5b-4c6d-7e7f-0a1b2c3d4e5f"),
        QStringLiteral("{6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f}"),
        QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0a1b2c3d4e5f/.."),
        QStringLiteral("6f1c2d3e4a5b4c6d8e7f0a1b2c3d4e5f"),
    };
    const std::vector<BadIdOperation> operations{
        {"saveStage", [](StageLocalRepository& repo, const QString& id) {
             StageScene scene = defaultScene();
             scene.id = id;
             runTask(repo.saveStage(scene));
         }},
        {"deleteStage", [](StageLocalRepository& repo, const QString& id) { runTask(repo.deleteStage(id)); }},
        {"deleteThumbnail", [](StageLocalRepository& repo, const QString& id) { runTask(repo.deleteThumbnail(id)); }},
        {"writeThumbnail",
            [](StageLocalRepository& repo, const QString& id) { runTask(repo.writeThumbnail(id, "png")); }},
        {"markSynced", [](StageLocalRepository& repo, const QString& id) {
             runTask(repo.markSynced(id, QStringLiteral("srv"), QStringLiteral("2024-01-01T00:00:00.000Z")));
         }},
        {"savePulledStage", [](StageLocalRepository& repo, const QString& id) {
             runTask(repo.savePulledStage(defaultScene(), id, QStringLiteral("2024-01-01T00:00:00.000Z")));
         }},
        {"thumbnailFile", [](StageLocalRepository& repo, const QString& id) { (void)repo.thumbnailFile(id); }},
    };
    for (const QString& id : badIds) {
        EXPECT_FALSE(StageLocalRepository::isValidStageId(id)) << id.toStdString();
        for (const BadIdOperation& op : operations)
            EXPECT_THROW(op.run(*m_repo, id), StorageError) << op.name << " with " << id.toStdString();
        log.clear();
        EXPECT_FALSE(runTask(m_repo->loadStage(id)).has_value()) << id.toStdString();
        EXPECT_EQ(log.size(), 1) << id.toStdString();
    }
    EXPECT_EQ(readRaw(sibling), QByteArray("{}"));
    EXPECT_TRUE(QDir(stages()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(StageLocalRepository::isValidStageId(kIdA.toUpper()));
}

// --- listing --------------------------------------------------------------

TEST_F(StageLocalRepositoryTest, ListingSkipsEverythingThatIsNotAStageFile)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Only stage")));
    writeRaw(queuePath(), "[\"srv-1\"]");
    QDir().mkpath(stages() + u'/' + kIdB + QStringLiteral(".json"));
    QDir().mkpath(stages() + QStringLiteral("/nested"));
    writeRaw(stages() + QStringLiteral("/nested/") + kIdC + QStringLiteral(".json"), encodeStageScene(defaultScene()));
    writeRaw(stages() + u'/' + kIdD + QStringLiteral(".json.bak"), encodeStageScene(defaultScene()));
    writeRaw(stages() + u'/' + kIdE + QStringLiteral(".JSON"), encodeStageScene(defaultScene()));
    writeRaw(stages() + QStringLiteral("/notes.json"), encodeStageScene(defaultScene()));
    // Only the final ".json" is taken off: this names no stage.
    writeRaw(stages() + u'/' + kIdC + QStringLiteral(".json.json"), encodeStageScene(defaultScene()));

    EXPECT_EQ(listedIds(), std::vector<QString>{kIdA});
}

TEST_F(StageLocalRepositoryTest, ListingSortsByInstantNewestFirstAndTimelessRowsLast)
{
    const auto stageAt = [this](const QString& id, std::optional<QString> updatedAt) {
        StageScene scene = sampleScene(id.left(4));
        scene.updatedAt = std::move(updatedAt);
        writeStage(id, scene);
    };
    // As text "2024-05-01T14..." sorts first, but it is 11:00 UTC.
    stageAt(kIdA, QStringLiteral("2024-05-01T14:00:00+03:00"));
    stageAt(kIdB, QStringLiteral("2024-05-01T12:00:00.5Z"));
    stageAt(kIdC, QStringLiteral("2024-05-01T12:00:00.123456Z"));
    stageAt(kIdD, std::nullopt);
    stageAt(kIdE, QStringLiteral("yesterday"));
    const QString late = QStringLiteral("1a5e6f7a-8b9c-4dae-8f1a-4b5c6d7e8f9a");
    stageAt(late, QStringLiteral("2024-05-01T12:00:00.123457Z"));

    // kIdE's time cannot be read, so it sorts with the timeless rows, by id.
    EXPECT_EQ(listedIds(), (std::vector<QString>{kIdB, late, kIdC, kIdA, kIdE, kIdD}));
}

TEST_F(StageLocalRepositoryTest, ListingGivesTheSummaryAndTheThumbnailWhenItExists)
{
    StageScene scene = sampleScene(QStringLiteral("Row"), 5);
    scene.matchName = QStringLiteral("Spring Match");
    writeStage(kIdA, scene);
    writeStage(kIdB, sampleScene(QStringLiteral("No picture")));
    writeRaw(thumbPath(kIdA), "png");

    const std::vector<StageSummary> rows = runTask(m_repo->listStages());
    ASSERT_EQ(rows.size(), 2u);
    const StageSummary& withPicture = rows[0].stageId == kIdA ? rows[0] : rows[1];
    const StageSummary& without = rows[0].stageId == kIdA ? rows[1] : rows[0];
    EXPECT_EQ(withPicture.name, QStringLiteral("Row"));
    EXPECT_EQ(withPicture.matchName, QStringLiteral("Spring Match"));
    EXPECT_EQ(withPicture.roundCount, scene.scoredHitCount());
    EXPECT_EQ(withPicture.thumbnailPath, thumbPath(kIdA));
    EXPECT_FALSE(without.thumbnailPath.has_value());
}

TEST_F(StageLocalRepositoryTest, ABadFileIsSkippedWithOneLogLineAndTheRestListed)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Good")));
    writeRaw(stagePath(kIdB), "{\"name\": \"cut off");
    writeRaw(stagePath(kIdC), "{\"objects\": [{\"requiredHits\": 2.5}]}");
    // A stage file that cannot be read: a link to something that fails on read.
    if (QFileInfo::exists(QStringLiteral("/proc/self/mem")))
        QFile::link(QStringLiteral("/proc/self/mem"), stagePath(kIdD));

    EXPECT_EQ(listedIds(), std::vector<QString>{kIdA});
    const qsizetype expectedLines = QFileInfo::exists(stagePath(kIdD)) ? 3 : 2;
    ASSERT_EQ(log.size(), expectedLines) << log.join(u'\n').toStdString();
    for (const QString& line : log)
        EXPECT_TRUE(line.startsWith(QStringLiteral("[Vellomar] listing stage file "))) << line.toStdString();
    // Files are read newest first, so the lines come in no fixed order.
    EXPECT_TRUE(std::any_of(log.cbegin(), log.cend(), [](const QString& line) { return line.contains(kIdB); }))
        << log.join(u'\n').toStdString();
}

// Every field of a row, for comparing listings.
std::string rowText(const StageSummary& row)
{
    QStringList parts{row.stageId, row.name, QString::number(int(row.sport)), row.authorName,
        row.matchName.value_or(QStringLiteral("-")), QStringList(row.tags.begin(), row.tags.end()).join(u'|'),
        row.updatedAt.value_or(QStringLiteral("-")), QString::number(row.roundCount),
        row.thumbnailPath.value_or(QStringLiteral("-")), row.thumbnailUrl.value_or(QStringLiteral("-"))};
    return parts.join(u';').toStdString();
}

std::vector<std::string> rowTexts(const std::vector<StageSummary>& rows)
{
    std::vector<std::string> texts;
    for (const StageSummary& row : rows)
        texts.push_back(rowText(row));
    return texts;
}

TEST_F(StageLocalRepositoryTest, ReadingInTheBackgroundGivesTheListingInBatchesOnTheCallingThread)
{
    // Times that tie, that are missing or unreadable, from other zones.
    for (int n = 0; n < 300; ++n) {
        StageScene scene = sampleScene(QStringLiteral("Stage %1").arg(n), n % 5);
        scene.tags = {QStringLiteral("t%1").arg(n % 3)};
        if (n % 11 == 0)
            scene.updatedAt.reset();
        else if (n % 13 == 0)
            scene.updatedAt = QStringLiteral("not a time");
        else
            scene.updatedAt = QStringLiteral("2024-05-%1T12:00:00+0%2:00").arg(1 + n % 9, 2, 10, QLatin1Char('0')).arg(n % 3);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeStage(id, scene);
        if (n % 4 == 0)
            writeRaw(thumbPath(id), "png");
    }
    writeRaw(stagePath(kIdA), "{\"name\": \"cut off");
    const std::vector<StageSummary> listed = runTask(m_repo->listStages());
    ASSERT_EQ(listed.size(), 300u);
    const QStringList listedLog = log;
    log.clear();

    // The thread goes on with its events meanwhile.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    std::vector<std::vector<StageSummary>> batches;
    const std::vector<StageSummary> read = runTask(m_repo->readStages([&](std::vector<StageSummary> rows) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        batches.push_back(std::move(rows));
    }));
    tick.stop();
    EXPECT_EQ(rowTexts(read), rowTexts(listed)) << "the same rows in the same order";
    EXPECT_EQ(log, listedLog) << "the bad file is logged as listing logs it";
    EXPECT_GT(batches.size(), 1u);
    EXPECT_GT(ticks, 0);
    std::vector<std::string> batched;
    for (const auto& rows : batches)
        for (const StageSummary& row : rows)
            batched.push_back(rowText(row));
    std::vector<std::string> sorted = rowTexts(listed);
    std::sort(batched.begin(), batched.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(batched, sorted) << "every row once, in some batch";
    EXPECT_TRUE(std::is_sorted(read.begin(), read.end(), [](const auto& a, const auto& b) { return listedBefore(a, b); }));

    // Asked to stop: no batch arrives, and the task ends.
    std::stop_source stop;
    stop.request_stop();
    bool called = false;
    runTask(m_repo->readStages([&](std::vector<StageSummary>) { called = true; }, stop.get_token()));
    EXPECT_FALSE(called);

    StageLocalRepository relative(QStringLiteral("docs"));
    EXPECT_THROW(runTask(relative.readStages({})), StorageError);
}

// A listing reads again only the files that changed, yet what it gives is
// always what the disk holds now: a file rewritten in place by another copy
// of the program to the same size and modification time, a file that went
// and came back, and the account record changed without any stage file.
TEST_F(StageLocalRepositoryTest, ListingAgainGivesWhatTheDiskHoldsNowAlsoForFilesChangedBehindItsBack)
{
    QString account = QStringLiteral("alice");
    m_repo->setSignedInAccount([&] { return std::optional<QString>(account); });
    writeStage(kIdA, sampleScene(QStringLiteral("One")));
    writeStage(kIdB, sampleScene(QStringLiteral("Two")));
    const auto names = [&](bool inTheBackground) {
        const std::vector<StageSummary> rows =
            inTheBackground ? runTask(m_repo->readStages({})) : runTask(m_repo->listStages());
        QStringList out;
        for (const StageSummary& row : rows)
            out << row.name;
        out.sort();
        return out;
    };
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "readStages" : "listStages");
        account = QStringLiteral("alice");
        QFile::remove(m_repo->stageAccountsFile());
        writeStage(kIdA, sampleScene(QStringLiteral("One")));
        EXPECT_EQ(names(background), (QStringList{"One", "Two"}));

        // Same size, the old modification time put back.
        const QDateTime modified = QFileInfo(stagePath(kIdA)).lastModified();
        QByteArray bytes = readRaw(stagePath(kIdA));
        bytes.replace("\"One\"", "\"Eno\"");
        writeRaw(stagePath(kIdA), bytes);
        {
            QFile file(stagePath(kIdA));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        EXPECT_EQ(names(background), (QStringList{"Eno", "Two"}));

        // Gone, then back under the same name.
        QFile::remove(stagePath(kIdA));
        EXPECT_EQ(names(background), QStringList{"Two"});
        writeStage(kIdA, sampleScene(QStringLiteral("Back")));
        EXPECT_EQ(names(background), (QStringList{"Back", "Two"}));

        // Two accounts on this computer: a stage recorded as bob's leaves
        // alice's list, though its file did not change, and shows in his.
        {
            StageOwnership record(m_repo->stageAccountsFile());
            record.load();
            record.setOwnerOfUnsyncedStage(kIdB, QStringLiteral("bob"));
            record.saveIfChanged();
        }
        EXPECT_EQ(names(background), QStringList{"Back"});
        account = QStringLiteral("bob");
        EXPECT_EQ(names(background), (QStringList{"Back", "Two"}));
    }
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
}

// Thousands of stray files write a few lines and one count, at every
// listing, and the stages among them are listed.
TEST_F(StageLocalRepositoryTest, ThousandsOfStrayFilesWriteOneLineWithTheirCount)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Good")));
    for (int i = 0; i < 3000; ++i) {
        writeRaw(stages() + QStringLiteral("/junk-%1.json").arg(i), "x");
        writeRaw(stagePath(QUuid::createUuid().toString(QUuid::WithoutBraces)), "{\"name\": 5}");
    }
    for (int listing = 0; listing < 2; ++listing) {
        log.clear();
        EXPECT_EQ(listedIds(), std::vector<QString>{kIdA});
        ASSERT_EQ(log.size(), 4) << log.join(u'\n').toStdString();
        EXPECT_EQ(log.last(), QStringLiteral("[Vellomar] listing stage files skipped 5997 more files that are not "
                                             "readable stages"));
    }
}

// --- deleting -------------------------------------------------------------

TEST_F(StageLocalRepositoryTest, DeletingQueuesTheServerIdOnceAndRemovesFileAndThumbnail)
{
    StageScene synced = sampleScene(QStringLiteral("Synced"));
    synced.remoteId = QStringLiteral("srv-1");
    writeStage(kIdA, synced);
    writeStage(kIdB, synced);
    writeRaw(thumbPath(kIdA), "png");

    runTask(m_repo->deleteStage(kIdA));
    runTask(m_repo->deleteStage(kIdB));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdA)));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdB)));
    EXPECT_FALSE(QFileInfo::exists(thumbPath(kIdA)));
    EXPECT_EQ(runTask(m_repo->pendingDeletes()), QStringList{QStringLiteral("srv-1")});
    EXPECT_EQ(readRaw(queuePath()), QByteArray("[\"srv-1\"]"));
}

// A deletion carries when it was made, on this computer's clock, and the
// server's time of the copy last exchanged, so that a later edit made
// elsewhere is not deleted with it.
TEST_F(StageLocalRepositoryTest, ADeletionRecordsWhenItWasMadeAndTheCopyItLastSaw)
{
    using namespace std::chrono;
    m_repo->setWallClock([] { return system_clock::time_point(sys_days(year(2024) / 5 / 1) + hours(12)); });
    StageScene synced = sampleScene(QStringLiteral("Synced"));
    synced.remoteId = QStringLiteral("srv-1");
    synced.syncedAt = QStringLiteral("2024-04-30T08:00:00.000Z");
    writeStage(kIdA, synced);
    runTask(m_repo->deleteStage(kIdA));
    const std::vector<PendingDeletion> queued = runTask(m_repo->pendingDeletions());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].remoteId, QStringLiteral("srv-1"));
    EXPECT_EQ(queued[0].deletedAt, QStringLiteral("2024-05-01T12:00:00.000Z"));
    EXPECT_EQ(queued[0].syncedAt, synced.syncedAt);
    // The queue itself stays a list of server ids, as older copies read it.
    EXPECT_EQ(readRaw(queuePath()), QByteArray("[\"srv-1\"]"));
    runTask(m_repo->clearPendingDelete(QStringLiteral("srv-1")));
    EXPECT_TRUE(runTask(m_repo->pendingDeletions()).empty());
}

TEST_F(StageLocalRepositoryTest, DeletingQueuesNothingWithoutRemoteIdOrWithoutTombstone)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Local only")));
    StageScene synced = sampleScene(QStringLiteral("Vanished on the server"));
    synced.remoteId = QStringLiteral("srv-2");
    writeStage(kIdB, synced);

    runTask(m_repo->deleteStage(kIdA));
    runTask(m_repo->deleteStage(kIdB, false));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdA)));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdB)));
    EXPECT_TRUE(runTask(m_repo->pendingDeletes()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(queuePath()));
}

TEST_F(StageLocalRepositoryTest, DeletingAMissingStageLeavesItsThumbnail)
{
    writeRaw(thumbPath(kIdA), "png");
    runTask(m_repo->deleteStage(kIdA));
    EXPECT_TRUE(QFileInfo::exists(thumbPath(kIdA)));
}

// A repository whose queue cannot be written.
class FailingQueueRepository : public StageLocalRepository {
public:
    using StageLocalRepository::StageLocalRepository;
    QCoro::Task<void> addPendingDelete(QString, std::optional<QString>, std::optional<QString>) override
    {
        throw StorageError(QStringLiteral("disk full"));
        co_return;
    }
};

TEST_F(StageLocalRepositoryTest, ADeleteWhoseQueuingFailsFailsAndKeepsTheStage)
{
    StageScene synced = sampleScene(QStringLiteral("Synced"));
    synced.remoteId = QStringLiteral("srv-1");
    writeStage(kIdA, synced);
    writeRaw(thumbPath(kIdA), "png");
    // The server id cannot be read from these.
    writeRaw(stagePath(kIdB), "{\"remoteId\": \"srv-");
    writeRaw(stagePath(kIdC), "{\"remoteId\": 42}");

    FailingQueueRepository failing(m_dir.path());
    EXPECT_THROW(runTask(failing.deleteStage(kIdA)), StorageError);
    EXPECT_THROW(runTask(m_repo->deleteStage(kIdB)), StorageError);
    EXPECT_THROW(runTask(m_repo->deleteStage(kIdC)), StorageError);
    for (const QString& id : {kIdA, kIdB, kIdC})
        EXPECT_TRUE(QFileInfo::exists(stagePath(id))) << id.toStdString();
    EXPECT_TRUE(QFileInfo::exists(thumbPath(kIdA)));

    // Without queuing nothing needs the server id.
    runTask(m_repo->deleteStage(kIdB, false));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdB)));
}

// --- the deletion queue ---------------------------------------------------

struct QueueCase {
    const char* name;
    const char* content;
    QStringList expected;
    bool logged;
};

class PendingDeletesTest : public StageLocalRepositoryTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(PendingDeletesTest, ReadsOnlyAJsonArrayOfStrings)
{
    const QueueCase& c = GetParam();
    writeRaw(queuePath(), c.content);
    EXPECT_EQ(runTask(m_repo->pendingDeletes()), c.expected);
    EXPECT_EQ(log.size(), c.logged ? 1 : 0) << log.join(u'\n').toStdString();
    // Reading never changes the file.
    EXPECT_EQ(readRaw(queuePath()), QByteArray(c.content));
}

INSTANTIATE_TEST_SUITE_P(StageLocalRepository, PendingDeletesTest,
    ::testing::Values(QueueCase{"Empty", "[]", {}, false},
        QueueCase{"DuplicatesDropped", "[\"a\",\"b\",\"a\"]", {QStringLiteral("a"), QStringLiteral("b")}, false},
        QueueCase{"NotJson", "[\"a\",", {}, true}, QueueCase{"Object", "{\"a\": 1}", {}, true},
        QueueCase{"String", "\"a\"", {}, true}, QueueCase{"MixedElements", "[\"a\", 2]", {}, true},
        QueueCase{"NullElement", "[null]", {}, true}, QueueCase{"EmptyFile", "", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StageLocalRepositoryTest, AMissingQueueReadsEmptyWithoutALogLine)
{
    EXPECT_TRUE(runTask(m_repo->pendingDeletes()).isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(StageLocalRepositoryTest, QueueAddsOnceAndClearsOnlyWhatIsThere)
{
    runTask(m_repo->addPendingDelete(QStringLiteral("a")));
    runTask(m_repo->addPendingDelete(QStringLiteral("b")));
    runTask(m_repo->addPendingDelete(QStringLiteral("a")));
    EXPECT_EQ(readRaw(queuePath()), QByteArray("[\"a\",\"b\"]"));

    runTask(m_repo->clearPendingDelete(QStringLiteral("a")));
    EXPECT_EQ(readRaw(queuePath()), QByteArray("[\"b\"]"));
    const QDateTime written = QFileInfo(queuePath()).lastModified();
    QThread::msleep(5);
    runTask(m_repo->clearPendingDelete(QStringLiteral("zzz")));
    EXPECT_EQ(QFileInfo(queuePath()).lastModified(), written);
}

TEST_F(StageLocalRepositoryTest, AnUnparsableQueueIsMovedAsideNotOverwritten)
{
    const QByteArray broken = "[\"srv-1\", \"srv-2\"";
    writeRaw(queuePath(), broken);

    // Clearing leaves it alone; adding moves it aside and starts anew.
    runTask(m_repo->clearPendingDelete(QStringLiteral("srv-1")));
    EXPECT_EQ(readRaw(queuePath()), broken);
    runTask(m_repo->addPendingDelete(QStringLiteral("srv-3")));
    EXPECT_EQ(readRaw(queuePath()), QByteArray("[\"srv-3\"]"));

    const QStringList aside = QDir(stages()).entryList(QStringList{QStringLiteral("pending_deletes.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1) << QDir(stages()).entryList().join(u' ').toStdString();
    EXPECT_EQ(readRaw(stages() + u'/' + aside[0]), broken);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains(aside[0])) << log.last().toStdString();
    // The moved file is not taken for a stage.
    log.clear();
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(log.isEmpty());

    // A second broken queue gets a name of its own.
    writeRaw(queuePath(), "nope");
    runTask(m_repo->addPendingDelete(QStringLiteral("srv-4")));
    EXPECT_EQ(QDir(stages()).entryList(QStringList{QStringLiteral("pending_deletes.json.unreadable-*")}).size(), 2);
}

// --- synchronisation bookkeeping ------------------------------------------

// The bookkeeping comes from the same one-pass reader as the list's rows:
// the three keys at the top level only, the last of a repeated key, and a
// clear reason for a file that cannot be used.
TEST_F(StageLocalRepositoryTest, SyncStateReadsTheBookkeepingKeysOrSaysWhyNot)
{
    const std::optional<QString> none;
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        const char* name;
        std::string text;
        const char* error;
        std::optional<QString> remoteId;
        std::optional<QString> updatedAt;
        std::optional<QString> syncedAt;
    } cases[] = {
        {"all three", R"({"name":"A","remoteId":"srv-1","updatedAt":"2024-01-02T00:00:00Z","syncedAt":"2024-01-01T00:00:00Z"})",
         "", QStringLiteral("srv-1"), QStringLiteral("2024-01-02T00:00:00Z"), QStringLiteral("2024-01-01T00:00:00Z")},
        {"null and missing are none", R"({"remoteId":null})", "", none, none, none},
        {"only the top level counts", R"({"objects":[{"remoteId":"inner","syncedAt":5}],"meta":{"updatedAt":1}})", "",
         none, none, none},
        {"the last of a repeated key", R"({"remoteId":5,"remoteId":"srv-2"})", "", QStringLiteral("srv-2"), none, none},
        {"a later bad value wins", R"({"remoteId":"srv-2","remoteId":[]})", "\"remoteId\" is not a string", none, none,
         none},
        {"a bad key stays bad when another is mended",
         R"({"remoteId":5,"updatedAt":5,"updatedAt":"2024-01-02T00:00:00Z"})", "\"remoteId\" is not a string", none,
         none, none},
        {"a number", R"({"syncedAt":1704067200})", "\"syncedAt\" is not a string", none, none, none},
        {"an array at the top", "[1, 2]", "not a JSON object", none, none, none},
        {"a text at the top", "\"stage\"", "not a JSON object", none, none, none},
        {"cut short", R"({"remoteId":"srv)", "not valid JSON", none, none, none},
        {"an unfinished array", "[1, 2", "not valid JSON", none, none, none},
        {"too deep", deep, "nested deeper than 512 levels", none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(stagePath(kIdA), QByteArray::fromStdString(c.text));
        const std::optional<StageSyncState> state = m_repo->readSyncState(kIdA);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->error.toStdString(), c.error);
        EXPECT_EQ(state->remoteId, c.remoteId);
        EXPECT_EQ(state->updatedAt, c.updatedAt);
        EXPECT_EQ(state->syncedAt, c.syncedAt);
    }
    QFile::remove(stagePath(kIdA));
    EXPECT_FALSE(m_repo->readSyncState(kIdA));
}

TEST_F(StageLocalRepositoryTest, MarkSyncedChangesOnlyTheTwoKeys)
{
    StageScene scene = sampleScene(QStringLiteral("Pushed"));
    scene.updatedAt = QStringLiteral("2024-02-02T10:00:00.000Z");
    writeStage(kIdA, scene);
    // A key this version does not know stays where it is.
    Json stored = parseFile(stagePath(kIdA));
    stored["futureKey"] = {{"x", 1.0}};
    writeRaw(stagePath(kIdA), QByteArray::fromStdString(stored.dump()));

    runTask(m_repo->markSynced(kIdA, QStringLiteral("srv-9"), QStringLiteral("2024-02-02T10:00:00.000Z")));
    Json expected = stored;
    expected["remoteId"] = "srv-9";
    expected["syncedAt"] = "2024-02-02T10:00:00.000Z";
    EXPECT_EQ(readRaw(stagePath(kIdA)), QByteArray::fromStdString(expected.dump()));
}

TEST_F(StageLocalRepositoryTest, MarkSyncedIgnoresAMissingFileAndRefusesABrokenOne)
{
    runTask(m_repo->markSynced(kIdA, QStringLiteral("srv"), QStringLiteral("t")));
    EXPECT_FALSE(QFileInfo::exists(stagePath(kIdA)));

    for (const QByteArray& content : {QByteArray("{\"name\": \"cut"), QByteArray("[1, 2]")}) {
        writeRaw(stagePath(kIdB), content);
        EXPECT_THROW(runTask(m_repo->markSynced(kIdB, QStringLiteral("srv"), QStringLiteral("t"))), StorageError);
        EXPECT_EQ(readRaw(stagePath(kIdB)), content);
    }
}

TEST_F(StageLocalRepositoryTest, APulledStageIsStoredAsUnchangedSinceTheLastExchange)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Older local copy"), 9));
    StageScene pulled = sampleScene(QStringLiteral("From the server"), 2);
    pulled.id = QStringLiteral("server-side-id");
    pulled.remoteId = QStringLiteral("srv-5");
    pulled.createdAt = QStringLiteral("2023-01-01T00:00:00.000Z");
    pulled.updatedAt = QStringLiteral("2023-06-01T00:00:00.000Z");
    runTask(m_repo->savePulledStage(pulled, kIdA, QStringLiteral("2024-03-03T03:03:03.333333+00:00")));

    StageScene expected = pulled;
    expected.id = kIdA;
    expected.updatedAt = QStringLiteral("2024-03-03T03:03:03.333333+00:00");
    expected.syncedAt = expected.updatedAt;
    expected.syncedUpdatedAt = expected.updatedAt;
    EXPECT_EQ(runTask(m_repo->loadStage(kIdA)), expected);

    // Without a creation time of its own it gets the time of storing.
    StageScene bare = sampleScene(QStringLiteral("Bare"));
    bare.remoteId = QStringLiteral("srv-6");
    runTask(m_repo->savePulledStage(bare, kIdB, QString()));
    const StageScene stored = *runTask(m_repo->loadStage(kIdB));
    EXPECT_TRUE(stored.createdAt && parseIso8601Instant(*stored.createdAt));
    EXPECT_EQ(stored.updatedAt, QString());
    EXPECT_EQ(stored.syncedAt, QString());
}

TEST_F(StageLocalRepositoryTest, RemoteIdIndexMapsServerIdsAndSkipsBadFilesSilently)
{
    StageScene first = sampleScene(QStringLiteral("First"));
    first.remoteId = QStringLiteral("srv-1");
    writeStage(kIdA, first);
    StageScene second = sampleScene(QStringLiteral("Second"));
    second.remoteId = QStringLiteral("srv-2");
    writeStage(kIdB, second);
    // The same server id later by file name wins.
    writeStage(kIdC, first);
    writeStage(kIdD, sampleScene(QStringLiteral("Local only")));
    writeRaw(stagePath(kIdE), "{\"remoteId\": \"srv-3\", \"objects\": 7}");

    const QMap<QString, QString> index = runTask(m_repo->remoteIdIndex());
    const QMap<QString, QString> expected{{QStringLiteral("srv-1"), kIdC}, {QStringLiteral("srv-2"), kIdB}};
    EXPECT_EQ(index, expected);
    EXPECT_TRUE(log.isEmpty());
}

// --- deleting everything --------------------------------------------------

TEST_F(StageLocalRepositoryTest, DeletingAllLocalDataEmptiesTheListAndTheFolderComesBack)
{
    writeStage(kIdA, sampleScene(QStringLiteral("Gone")));
    runTask(m_repo->addPendingDelete(QStringLiteral("srv-1")));
    writeRaw(thumbPath(kIdA), "png");
    const QString catalogue = m_dir.path() + QStringLiteral("/vellomar/catalog.json");
    writeRaw(catalogue, "{}");

    runTask(m_repo->deleteAllLocalData());
    EXPECT_FALSE(QFileInfo::exists(stages()));
    EXPECT_FALSE(QFileInfo::exists(thumbs()));
    EXPECT_TRUE(QFileInfo::exists(catalogue));
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(QFileInfo(stages()).isDir());
    EXPECT_TRUE(runTask(m_repo->pendingDeletes()).isEmpty());
}

TEST_F(StageLocalRepositoryTest, EveryOperationRefusesAnEmptyOrRelativeDocumentsFolder)
{
    // Relative to a working folder that holds data of its own.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString kept = m_dir.path() + QStringLiteral("/docs/vellomar/stages/") + kIdA + QStringLiteral(".json");
    writeRaw(kept, encodeStageScene(defaultScene()));

    for (const QString& folder : {QString(), QStringLiteral("docs"), QStringLiteral("./docs")}) {
        StageLocalRepository repo(folder);
        EXPECT_THROW(runTask(repo.deleteAllLocalData()), StorageError) << folder.toStdString();
        EXPECT_THROW(runTask(repo.listStages()), StorageError);
        EXPECT_THROW(runTask(repo.deleteStage(kIdA)), StorageError);
        EXPECT_THROW(runTask(repo.saveStage(defaultScene())), StorageError);
        EXPECT_FALSE(runTask(repo.loadStage(kIdA)).has_value());
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/vellomar")));
}

TEST_F(StageLocalRepositoryTest, ThumbnailsAreWrittenWholeAndDeletedByStage)
{
    EXPECT_EQ(m_repo->thumbnailFile(kIdA), thumbPath(kIdA));
    EXPECT_FALSE(QFileInfo::exists(thumbs()));
    runTask(m_repo->writeThumbnail(kIdA, "first"));
    runTask(m_repo->writeThumbnail(kIdA, "second, longer"));
    EXPECT_EQ(readRaw(thumbPath(kIdA)), QByteArray("second, longer"));
    runTask(m_repo->deleteThumbnail(kIdA));
    EXPECT_FALSE(QFileInfo::exists(thumbPath(kIdA)));
    runTask(m_repo->deleteThumbnail(kIdA));
}

} // namespace
} // namespace vellomar
