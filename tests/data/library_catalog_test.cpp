/*
 * Tests the prop library catalogue at each stage. A server's JSON records are decoded into
 * LibraryProp values, with feet converted to metres and the category, sport and silhouette words
 * mapped, and a single bad record rejects the whole catalogue. LibraryCatalogStore writes and
 * reads the cached catalogue file: it keeps order and microsecond times, discards files it cannot
 * use, and refuses to overwrite the last good file with one its reader could not take back.
 * LibraryCatalogController loads the cache on build, and its refresh merges a download into the
 * library and store, leaving everything as it was on failure. Further tests cover the development
 * server's own catalogue, version keys that change when a model file is rebuilt, and a refresh
 * trigger that downloads once per appearance.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "api_fixture.h"
#include "core/api/api_json.h"
#include "core/api/plain_http_client.h"
#include "core/cache/download_cache.h"
#include "core/json/document_format_error.h"
#include "core/json/json_parse.h"
#include "data_test_support.h"
#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/library_catalog_controller.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/data/library_refresh_trigger.h"
#include "features/library/data/prop_library_repository.h"
#include "features/library/domain/library_prop_json.h"
#include "features/library/domain/local_prop_library.h"
#include "core/files/file_access.h"
#include "core/files/storage_error.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vellomar {
namespace {

using devserver::ScriptedAnswer;
using test::expectApiFailure;
using test::readRaw;
using test::runTask;
using test::writeRaw;
using Json = nlohmann::ordered_json;

// A complete server record; tests change one key at a time.
Json record(const std::string& id = "steel-popper")
{
    // This builds every required key with valid values. Sizes are in feet, and the model address
    // uses https, since the decoder refuses http unless loopback is allowed.
    Json r;
    r["propId"] = id;
    r["name"] = "Popper";
    r["category"] = "steelPopper";
    r["sports"] = Json::array({"uspsa"});
    r["glbAssetUrl"] = "https://cdn.example.test/" + id + ".glb";
    r["widthFeet"] = 1;
    r["depthFeet"] = 0.5;
    r["heightFeet"] = 3;
    r["propNumberPrefix"] = "S";
    r["hitsRequired"] = 1;
    return r;
}

LibraryProp decodeOne(const Json& r, bool allowLoopbackHttp = false)
{
    // The record is wrapped in a one-element array, just as a server catalogue arrives.
    const std::vector<LibraryProp> props =
        decodeServerCatalog(QByteArray::fromStdString(Json::array({r}).dump()), allowLoopbackHttp);
    EXPECT_EQ(props.size(), 1u);
    // A default prop is returned when nothing was decoded, so the test can still report its other
    // expectations.
    return props.empty() ? LibraryProp() : props.front();
}

ScriptedAnswer failing(int status)
{
    // This is an error status with a JSON object as body, for scripting a failed download.
    ScriptedAnswer a;
    a.status = status;
    a.body = "{}";
    return a;
}

CatalogTime at(std::int64_t micros)
{
    // The value counts microseconds since the Unix epoch, as the written fetchedAt in the
    // round-trip test shows.
    return CatalogTime(std::chrono::microseconds(micros));
}

// --- server records ---------------------------------------------------------

TEST(ServerCatalogTest, RecordFields)
{
    Json r = record();
    r["widthFeet"] = 2;
    r["scored"] = true;
    r["tags"] = Json::array({"steel", "popper"});
    r["assetVersion"] = "3";
    r["thumbnailUrl"] = "https://cdn.example.test/popper.png";
    r["unknownKey"] = Json::object();
    const LibraryProp prop = decodeOne(r);
    EXPECT_EQ(prop.id, QStringLiteral("steel-popper"));
    EXPECT_EQ(prop.name, QStringLiteral("Popper"));
    EXPECT_EQ(prop.category, PropCategory::steel);
    EXPECT_EQ(prop.glbAssetPath, QStringLiteral("https://cdn.example.test/steel-popper.glb"));
    // The conversion uses 0.3048 m per foot: 2 ft gives 0.6096 m, and 0.5 ft gives 0.1524 m.
    EXPECT_DOUBLE_EQ(prop.widthMeters, 0.6096);
    EXPECT_DOUBLE_EQ(prop.depthMeters, 0.1524);
    EXPECT_DOUBLE_EQ(prop.heightMeters, 3 * 0.3048);
    // A steel prop keeps a face bottom of 0. Targets get 0.25 m, as CategoryWords shows.
    EXPECT_EQ(prop.faceBottomMeters, 0.0);
    EXPECT_EQ(prop.propNumberPrefix, QStringLiteral("S"));
    EXPECT_EQ(prop.hitsRequired, 1);
    EXPECT_TRUE(prop.scored);
    EXPECT_EQ(prop.tags, (std::vector<QString>{QStringLiteral("steel"), QStringLiteral("popper")}));
    EXPECT_EQ(prop.assetVersion, QStringLiteral("3"));
    EXPECT_EQ(prop.thumbnailUrl, QStringLiteral("https://cdn.example.test/popper.png"));
    // A server record sets only the thumbnail address, never a local thumbnail asset path.
    EXPECT_EQ(prop.thumbnailAssetPath, std::nullopt);

    // Optional keys that are absent take defaults: not scored, no tags, an empty asset version and
    // no thumbnail.
    const LibraryProp bare = decodeOne(record());
    EXPECT_FALSE(bare.scored);
    EXPECT_TRUE(bare.tags.empty());
    EXPECT_EQ(bare.assetVersion, QString());
    EXPECT_EQ(bare.thumbnailUrl, std::nullopt);
    Json nulls = record();
    for (const char* key : {"scored", "tags", "silhouette", "assetVersion", "thumbnailUrl"})
        nulls[key] = nullptr;
    // An explicit null in any optional key decodes the same as an absent key.
    EXPECT_EQ(decodeOne(nulls), bare);
    // An empty body and an empty array both give no props instead of an error. The controller
    // handles emptiness on its own.
    EXPECT_TRUE(decodeServerCatalog(QByteArray(), false).empty());
    EXPECT_TRUE(decodeServerCatalog(QByteArray("[]"), false).empty());
}

TEST(ServerCatalogTest, CategoryWords)
{
    // Both steel words map to steel, and noShoot maps to target. Matching is case-sensitive, so
    // "Wall" is unknown, and an unknown or empty word falls back to target.
    const std::pair<const char*, PropCategory> cases[] = {
        {"steelPopper", PropCategory::steel},     {"steelPlate", PropCategory::steel},
        {"noShoot", PropCategory::target},        {"target", PropCategory::target},
        {"steel", PropCategory::steel},           {"wall", PropCategory::wall},
        {"barrel", PropCategory::barrel},         {"faultLine", PropCategory::faultLine},
        {"shootingBox", PropCategory::shootingBox}, {"visionBarrier", PropCategory::visionBarrier},
        {"stageProp", PropCategory::stageProp},   {"bayTemplate", PropCategory::bayTemplate},
        {"Wall", PropCategory::target},           {"trampoline", PropCategory::target},
        {"", PropCategory::target},
    };
    for (const auto& [word, category] : cases) {
        Json r = record();
        r["category"] = word;
        const LibraryProp prop = decodeOne(r);
        EXPECT_EQ(prop.category, category) << word;
        // Only the target category gets a face bottom of 0.25 m. Every other category gets 0.
        EXPECT_EQ(prop.faceBottomMeters, category == PropCategory::target ? 0.25 : 0.0) << word;
    }
}

TEST(ServerCatalogTest, SportWords)
{
    Json r = record();
    // Case is ignored when matching, so "IDPA", "Ipsc" and "STEELCHALLENGE" are recognised.
    // "STEEL_CHALLENGE" and "bowls" are not dropped but become uspsa, and order and duplicates are
    // kept.
    r["sports"] = Json::array({"uspsa", "IDPA", "Ipsc", "STEELCHALLENGE", "steelchallenge", "STEEL_CHALLENGE", "bowls"});
    EXPECT_EQ(decodeOne(r).sports,
              (std::vector<StageSport>{StageSport::uspsa, StageSport::idpa, StageSport::ipsc, StageSport::steelChallenge,
                                       StageSport::steelChallenge, StageSport::uspsa, StageSport::uspsa}));
    r["sports"] = Json::array();
    EXPECT_TRUE(decodeOne(r).sports.empty());
}

TEST(ServerCatalogTest, SilhouetteRule)
{
    struct Case {
        const char* id;
        Json silhouette;
        TargetSilhouette expected;
    };
    // An exact "ipsc" or "uspsa" decides over the id. Any other value, including "IPSC" or null,
    // leaves the choice to the id: the "ipsc-" ids here give ipsc, and the rest give uspsa, even
    // "target-ipsc-".
    const Case cases[] = {
        {"uspsa-target", "ipsc", TargetSilhouette::ipsc},
        {"ipsc-target", "uspsa", TargetSilhouette::uspsa},
        {"ipsc-target", nullptr, TargetSilhouette::ipsc},
        {"ipsc-target", "IPSC", TargetSilhouette::ipsc},
        {"uspsa-target", "IPSC", TargetSilhouette::uspsa},
        {"target-ipsc-", nullptr, TargetSilhouette::uspsa},
        {"ipsc-", "round", TargetSilhouette::ipsc},
    };
    for (const Case& c : cases) {
        Json r = record(c.id);
        r["silhouette"] = c.silhouette;
        EXPECT_EQ(decodeOne(r).silhouette, c.expected) << c.id << " " << c.silhouette.dump();
    }
    Json absent = record("ipsc-classic");
    EXPECT_EQ(decodeOne(absent).silhouette, TargetSilhouette::ipsc);
}

TEST(ServerCatalogTest, OneBadRecordFailsTheWholeCatalogue)
{
    struct Case {
        const char* name;
        const char* key;
        Json value;  // a discarded value removes the key
    };
    // A discarded value serves as a marker meaning that the key is erased, not set.
    const Json removed = Json(Json::value_t::discarded);
    const Case cases[] = {
        {"no id", "propId", removed},
        {"no name", "name", removed},
        {"no category", "category", removed},
        {"no sports", "sports", removed},
        {"no model", "glbAssetUrl", removed},
        {"no width", "widthFeet", removed},
        {"no depth", "depthFeet", removed},
        {"no height", "heightFeet", removed},
        {"no prefix", "propNumberPrefix", removed},
        {"no hits", "hitsRequired", removed},
        {"hits as a real", "hitsRequired", 2.0},
        {"hits beyond 64 bits", "hitsRequired", Json(std::uint64_t(1) << 63)},
        {"width as text", "widthFeet", "2"},
        {"sports not texts", "sports", Json::array({1})},
        {"scored as text", "scored", "yes"},
        {"tags as text", "tags", "steel"},
        {"silhouette as number", "silhouette", 1},
        {"asset version as number", "assetVersion", 3},
        {"model over http", "glbAssetUrl", "http://cdn.example.test/a.glb"},
        {"model as a path", "glbAssetUrl", "assets/props/a.glb"},
        {"model over ftp", "glbAssetUrl", "ftp://cdn.example.test/a.glb"},
        {"thumbnail over http", "thumbnailUrl", "http://cdn.example.test/a.png"},
        {"loopback model in a release", "glbAssetUrl", "http://127.0.0.1:8787/a.glb"},
    };
    for (const Case& c : cases) {
        Json bad = record("bad");
        if (c.value.is_discarded())
            bad.erase(c.key);
        else
            bad[c.key] = c.value;
        // The bad record sits between two good ones, and the message must name it by its
        // zero-based index, "record 1".
        const Json catalogue = Json::array({record("good-1"), bad, record("good-2")});
        try {
            decodeServerCatalog(QByteArray::fromStdString(catalogue.dump()), false);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ResponseFormatException& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("invalid answer: record 1: ")))
                << c.name << ": " << e.what();
        }
    }
    // These bodies cover an object instead of an array, an item that is no object, text that is no
    // JSON, and an unclosed array.
    for (const char* body : {"{}", "[1]", "not json", "[{\"propId\":\"x\"}"})
        EXPECT_THROW(decodeServerCatalog(QByteArray(body), false), ResponseFormatException) << body;
    // Loopback http is for development builds.
    Json loopback = record();
    loopback["glbAssetUrl"] = "http://127.0.0.1:8787/a.glb";
    // With loopback allowed, the same address is kept as given.
    EXPECT_EQ(decodeOne(loopback, true).glbAssetPath, QStringLiteral("http://127.0.0.1:8787/a.glb"));
}

// --- the cache ----------------------------------------------------------------

class CatalogStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The cache file lives in a fixed place under the store's root folder.
    QString file() const { return dir.path() + QStringLiteral("/vellomar/library/catalog.json"); }

    QTemporaryDir dir;
    // The store is declared after dir, so dir already holds a valid path when the store is built.
    LibraryCatalogStore store{dir.path()};
};

TEST_F(CatalogStoreTest, RoundTripKeepsPropsOrderAndMicroseconds)
{
    // Built-in props and a server one are mixed out of order, to show that the saved order is kept
    // rather than sorted.
    std::vector<LibraryProp> props{localLibraryProps()[5], localLibraryProps()[0], decodeOne(record())};
    props[1].thumbnailUrl = QStringLiteral("https://cdn.example.test/t.png");
    const CatalogTime fetched = at(1'714'563'000'123'456);
    runTask(store.save(props, fetched));
    const Json written = Json::parse(readRaw(file()).toStdString());
    std::vector<std::string> keys;
    // The ordered JSON keeps the file's key order, so the order written can be checked.
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "fetchedAt", "props"}));
    EXPECT_EQ(written["version"], 1);
    // A time with sub-millisecond digits is written with six fractional digits.
    EXPECT_EQ(written["fetchedAt"], "2024-05-01T11:30:00.123456Z");

    const std::optional<CachedCatalog> loaded = runTask(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->props, props);
    EXPECT_EQ(loaded->fetchedAt, fetched);

    // Milliseconds only are written as milliseconds.
    runTask(store.save(props, at(1'714'563'000'123'000)));
    EXPECT_EQ(Json::parse(readRaw(file()).toStdString())["fetchedAt"], "2024-05-01T11:30:00.123Z");
    EXPECT_EQ(runTask(store.load())->fetchedAt, at(1'714'563'000'123'000));
    // Whole and atomic: nothing but the file is left in the folder.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/vellomar/library")).entryList(QDir::Files),
              QStringList{QStringLiteral("catalog.json")});
}

TEST_F(CatalogStoreTest, UnusableFilesGiveNoneAndAreDiscarded)
{
    // This is a minimal prop in the cache's own format, with id and glbAssetPath in place of the
    // server's propId and glbAssetUrl.
    const std::string prop = R"({"id":"a","name":"A","category":"wall","sports":[],"glbAssetPath":"x","propNumberPrefix":""})";
    struct Case {
        const char* name;
        std::string content;
        bool kept;
    };
    // Only a well-formed file with no props is kept after a load that gives none. Every other
    // unusable file is deleted.
    const Case cases[] = {
        {"empty props", R"({"version":1,"fetchedAt":"2024-05-01T00:00:00Z","props":[]})", true},
        {"version 2", R"({"version":2,"fetchedAt":"2024-05-01T00:00:00Z","props":[)" + prop + "]}", false},
        {"no version", R"({"fetchedAt":"2024-05-01T00:00:00Z","props":[)" + prop + "]}", false},
        {"not JSON", "{\"version\":1,", false},
        {"an array", "[]", false},
        {"props not an array", R"({"version":1,"fetchedAt":"2024-05-01T00:00:00Z","props":{}})", false},
        {"a bad prop", R"({"version":1,"fetchedAt":"2024-05-01T00:00:00Z","props":[{"id":"a"}]})", false},
        {"a bad time", R"({"version":1,"fetchedAt":"last week","props":[)" + prop + "]}", false},
        {"no time", R"({"version":1,"props":[)" + prop + "]}", false},
    };
    for (const Case& c : cases) {
        writeRaw(file(), QByteArray::fromStdString(c.content));
        EXPECT_EQ(runTask(store.load()), std::nullopt) << c.name;
        EXPECT_EQ(QFileInfo::exists(file()), c.kept) << c.name;
    }
    // A missing file also gives none, without an error.
    QFile::remove(file());
    EXPECT_EQ(runTask(store.load()), std::nullopt);
    // A version of 1.0 counts as 1, and the +02:00 offset is converted: two o'clock at +02:00 is
    // midnight UTC, which is what the expected value holds.
    writeRaw(file(), QByteArray::fromStdString(R"({"version":1.0,"fetchedAt":"2024-05-01T02:00:00+02:00","props":[)"
                                               + prop + "]}"));
    const std::optional<CachedCatalog> loaded = runTask(store.load());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->fetchedAt, at(1'714'521'600'000'000));
}

TEST_F(CatalogStoreTest, AFailedSaveKeepsTheOldCache)
{
    runTask(store.save({decodeOne(record())}, at(1)));
    const QByteArray before = readRaw(file());
    LibraryProp broken = localLibraryProps()[0];
    // The save fails with a NaN width, so the expected error shows that the whole document is
    // encoded before anything is written.
    broken.widthMeters = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(runTask(store.save({localLibraryProps()[1], broken}, at(2))), DocumentFormatError);
    // The old file is byte-identical, so a failed encoding touched nothing on disk.
    EXPECT_EQ(readRaw(file()), before);

    // A folder in the way of the cache file fails the save.
    LibraryCatalogStore blocked(dir.path() + QStringLiteral("/elsewhere"));
    // A file stands where the store's library folder should be.
    writeRaw(dir.path() + QStringLiteral("/elsewhere/vellomar/library"), "a file, not a folder");
    EXPECT_THROW(runTask(blocked.save({localLibraryProps()[0]}, at(3))), StorageError);
    // With no cache written, loading the blocked store gives none.
    EXPECT_EQ(runTask(blocked.load()), std::nullopt);
}

// A catalogue larger than the cache's reader takes, by its values or by its
// bytes, is not written, so the next start, offline too, still has the last
// good one; one just within is kept whole.
TEST_F(CatalogStoreTest, ACatalogueTheCacheCannotHoldIsNotWrittenAndTheLastGoodStays)
{
    // A save with no props measures the file's fixed part, which each prop then adds to.
    runTask(store.save({}, at(1)));
    // The file with no props; each prop adds its bytes and a comma.
    const qint64 emptyBytes = readRaw(file()).size();
    runTask(store.save({decodeOne(record())}, at(1)));
    const QByteArray lastGood = readRaw(file());

    struct Case {
        const char* name;
        std::function<void(LibraryProp&)> make;
    };
    const Case cases[] = {
        {"many tags: as many values in fewer props",
         [](LibraryProp& p) {
             for (int i = 0; i < 2000; ++i)
                 p.tags.push_back(QStringLiteral("t%1").arg(i));
         }},
        {"long names: as many bytes in fewer props",
         [](LibraryProp& p) { p.name = QString(1024 * 1024, u'n'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryProp model = localLibraryProps()[0];
        // A six-digit id makes every numbered copy dump to the same byte length as this model.
        model.id = QStringLiteral("prop-000000");
        c.make(model);
        const Json one = toJson(model);
        // Besides the props the file holds its object, "version",
        // "fetchedAt" and the array.
        const std::size_t fits = std::min((json::ParseLimits{}.maxValues - 4) / json::countValues(one),
                                          std::size_t(fileCaps::catalogueCache - emptyBytes + 1)
                                              / (one.dump().size() + 1));
        const auto catalogue = [&](std::size_t count) {
            // The copies are identical except for their numbered ids.
            std::vector<LibraryProp> props(count, model);
            for (std::size_t i = 0; i < count; ++i)
                props[i].id = QStringLiteral("prop-%1").arg(i, 6, 10, QChar(u'0'));
            return props;
        };
        // One prop more than fits is refused before writing. The last good file stays byte for
        // byte and still loads with its single prop.
        EXPECT_THROW(runTask(store.save(catalogue(fits + 1), at(2))), DocumentTooLargeError);
        EXPECT_EQ(readRaw(file()), lastGood);
        const std::optional<CachedCatalog> kept = runTask(store.load());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->props.size(), 1u);

        // Exactly the computed number fits, and it reads back whole.
        runTask(store.save(catalogue(fits), at(3)));
        const std::optional<CachedCatalog> whole = runTask(store.load());
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->props.size(), fits);
        // The one-prop cache is restored so the next case starts from the same last good file.
        runTask(store.save({decodeOne(record())}, at(1)));
    }
}

// --- the catalogue state --------------------------------------------------------

class CatalogControllerTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        ApiFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The library repository receives the catalogue props that the controller loads or
        // downloads.
        library = std::make_shared<PropLibraryRepository>();
        store = std::make_shared<LibraryCatalogStore>(dir.path());
        api = std::make_shared<ApiPropLibraryRepository>(client);
        // The fixture's client is signed up, so the catalogue request is authorised.
        signUpOnServer();
    }

    std::shared_ptr<LibraryCatalogController> controller()
    {
        // The clock reads the fixture's now when called, so a test can move time between
        // refreshes.
        return std::make_shared<LibraryCatalogController>(library, store, api, [this] { return now; });
    }

    void serve(const std::vector<std::string>& ids)
    {
        Json catalogue = Json::array();
        for (const std::string& id : ids)
            catalogue.push_back(record(id));
        ScriptedAnswer a;
        a.body = catalogue.dump();
        // Each call sets the answer that later catalogue requests receive.
        server.script("GET", "/api/library/props", a);
    }

    static std::vector<QString> idsOf(const std::vector<LibraryProp>& props)
    {
        std::vector<QString> ids;
        for (const LibraryProp& p : props)
            ids.push_back(p.id);
        return ids;
    }

    QTemporaryDir dir;
    std::shared_ptr<PropLibraryRepository> library;
    std::shared_ptr<LibraryCatalogStore> store;
    std::shared_ptr<ApiPropLibraryRepository> api;
    CatalogTime now = at(1'714'563'000'000'001);
};

TEST_F(CatalogControllerTest, TheDevServerCatalogueIsTheBuiltInProps)
{
    // Nothing is scripted here, so the development server answers with its own catalogue.
    const std::vector<LibraryProp> props = runTask(api->listProps());
    ASSERT_EQ(props.size(), localLibraryProps().size());
    for (std::size_t i = 0; i < props.size(); ++i) {
        const LibraryProp& builtIn = localLibraryProps()[i];
        EXPECT_EQ(props[i].id, builtIn.id);
        EXPECT_EQ(props[i].category, builtIn.category) << builtIn.id.toStdString();
        EXPECT_EQ(props[i].sports, builtIn.sports) << builtIn.id.toStdString();
        EXPECT_NEAR(props[i].widthMeters, builtIn.widthMeters, 1e-9);
        EXPECT_EQ(props[i].hitsRequired, builtIn.hitsRequired);
        EXPECT_EQ(props[i].silhouette, builtIn.silhouette) << builtIn.id.toStdString();
        // Every model address points under the server's assets path.
        EXPECT_TRUE(props[i].glbAssetPath.startsWith(QString::fromStdString(server.baseUrl() + "/assets/props/")));
    }
    // The models are served from the build's generated assets.
    PlainHttpClient plain(PlainHttpOptions{TransferLimits{}, true});
    const QByteArray model = runTask(plain.get(props.front().glbAssetPath, QStringLiteral("model")));
    // A binary glTF file starts with the magic bytes "glTF".
    EXPECT_TRUE(model.startsWith("glTF")) << model.left(16).toStdString();
    // Each under a version that is the digest of the model served, so the
    // app's copy of a model is keyed by what it holds.
    for (const LibraryProp& prop : {props.front(), props.back()}) {
        const QByteArray served = runTask(plain.get(prop.glbAssetPath, QStringLiteral("model")));
        // The version is the first 16 hex digits of the SHA-256 digest of the served bytes.
        EXPECT_EQ(prop.assetVersion,
            QString::fromLatin1(QCryptographicHash::hash(served, QCryptographicHash::Sha256).toHex().left(16)));
        EXPECT_EQ(prop.glbCacheKey(), prop.id + u'@' + prop.assetVersion);
    }
    // An encoded "../" in the path is answered 404, so requests cannot leave the assets folder.
    EXPECT_EQ(expectApiFailure(plain.get(QString::fromStdString(server.baseUrl() + "/assets/props/..%2Fsecret.glb"),
                                         QStringLiteral("model")))
                  .status(),
              404);

    // With the session cleared, the catalogue request is refused with 401.
    runTask(storage->clear());
    EXPECT_EQ(expectApiFailure(api->listProps()).status(), 401);
}

// The server's models are rebuilt (here: one file replaced under a server of
// its own assets folder): the catalogue names it under a new version, so the
// app's download cache, keyed by it, fetches the new model instead of
// showing the copy it kept.
class RebuiltModelTest : public test::ApiFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(assets.isValid() && cacheDir.isValid());
        // The built models are copied to a temporary folder, so one can be replaced without
        // touching the build's own files.
        const QString built = QString::fromStdString(server.assetsFolder()) + QStringLiteral("/props");
        ASSERT_TRUE(QDir().mkpath(assets.filePath(QStringLiteral("props"))));
        for (const QString& name : QDir(built).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(built + u'/' + name, assets.filePath(QStringLiteral("props/") + name)));
        // The server is pointed at the copy before the fixture's own set-up runs.
        server.setAssetsFolder(assets.path().toStdString());
        ApiFixture::SetUp();
        signUpOnServer();
    }

    LibraryProp listed(const QString& id)
    {
        // Every call fetches the catalogue afresh, so it sees a rebuilt model's new version.
        for (const LibraryProp& prop : runTask(ApiPropLibraryRepository(client).listProps()))
            if (prop.id == id)
                return prop;
        // A missing prop fails the test and yields a default prop.
        ADD_FAILURE() << "not listed: " << id.toStdString();
        return {};
    }

    QTemporaryDir assets;
    QTemporaryDir cacheDir;
};

TEST_F(RebuiltModelTest, ARebuiltModelIsFetchedAgainUnderItsNewVersion)
{
    const LibraryProp before = listed(QStringLiteral("uspsa-target-brown"));
    ASSERT_FALSE(before.assetVersion.isEmpty());
    EXPECT_EQ(listed(QStringLiteral("uspsa-target-brown")).assetVersion, before.assetVersion) << "unchanged, the same";
    DownloadCacheOptions options;
    options.directory = cacheDir.path();
    options.allowLoopbackHttp = true;
    // A registry with no channels registered is passed to the cache.
    PlatformRegistry noIndex;
    DownloadCache cache(noIndex, options);
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The first download is stored under the key of the old version.
    const QByteArray old = bytesOf(runTask(cache.getFile(before.glbAssetPath, before.glbCacheKey())));

    // The model is rebuilt: another model's bytes in its place.
    const QString file = assets.filePath(QStringLiteral("props/") + QFileInfo(before.glbAssetPath).fileName());
    // The bytes of a different model stand in as the rebuilt one, so the digest must change.
    const QByteArray rebuilt = bytesOf(assets.filePath(QStringLiteral("props/chair-brown.glb")));
    ASSERT_NE(rebuilt, old);
    {
        // The file is closed at the end of this block, so the new bytes are on disk before the
        // catalogue is listed again.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(rebuilt);
    }
    const LibraryProp after = listed(QStringLiteral("uspsa-target-brown"));
    EXPECT_NE(after.assetVersion, before.assetVersion);
    EXPECT_NE(after.glbCacheKey(), before.glbCacheKey());
    // The new key makes the cache download again, rather than serve the old copy.
    EXPECT_EQ(bytesOf(runTask(cache.getFile(after.glbAssetPath, after.glbCacheKey()))), rebuilt);
}

TEST_F(CatalogControllerTest, BuildReadsTheCache)
{
    auto empty = controller();
    // With no cache file, the controller's future gives none, its state still holds a value, and
    // the library stays empty.
    ASSERT_EQ(runTask(empty->future()), std::nullopt);
    EXPECT_TRUE(empty->state().hasValue());
    EXPECT_TRUE(library->catalogProps().empty());

    // A catalogue saved beforehand is read when the controller is built: its fetch time comes
    // back, and its props reach the library.
    runTask(store.get()->save({decodeOne(record("cached"))}, at(42)));
    auto cached = controller();
    EXPECT_EQ(runTask(cached->future()), at(42));
    EXPECT_EQ(idsOf(library->catalogProps()), std::vector<QString>{QStringLiteral("cached")});
}

TEST_F(CatalogControllerTest, RefreshMergesStoresAndKeepsPropsTheServerDropped)
{
    auto catalog = controller();
    serve({"a", "b"});
    runTask(catalog->refresh());
    // The state holds the clock time of the last successful refresh.
    EXPECT_EQ(catalog->state().requireValue(), now);
    EXPECT_EQ(idsOf(library->catalogProps()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));

    // The second download drops "a" and adds "c". "a" is kept, and "c" is appended after the props
    // already known.
    now = at(1'714'563'999'000'000);
    serve({"c", "b"});
    runTask(catalog->refresh());
    EXPECT_EQ(catalog->state().requireValue(), now);
    const std::vector<QString> all{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(idsOf(library->catalogProps()), all);
    const std::optional<CachedCatalog> stored = runTask(store->load());
    ASSERT_TRUE(stored);
    EXPECT_EQ(idsOf(stored->props), all);
    EXPECT_EQ(stored->fetchedAt, now);
}

TEST_F(CatalogControllerTest, AnEmptyOrFailedDownloadChangesNothing)
{
    auto catalog = controller();
    serve({"a"});
    runTask(catalog->refresh());
    const QByteArray file = readRaw(store->catalogFile());
    const CatalogTime first = now;
    now = at(1'800'000'000'000'000);

    // An empty catalogue, a catalogue with a broken record and an error status each fail the
    // refresh with their own error.
    serve({});
    try {
        runTask(catalog->refresh());
        ADD_FAILURE() << "an empty catalogue was accepted";
    } catch (const EmptyCatalogError& e) {
        EXPECT_STREQ(e.what(), "The server returned an empty prop library.");
    }
    Json bad = Json::array({record("new"), record("broken")});
    bad[1].erase("name");
    ScriptedAnswer broken;
    broken.body = bad.dump();
    server.script("GET", "/api/library/props", broken);
    EXPECT_THROW(runTask(catalog->refresh()), ResponseFormatException);
    server.script("GET", "/api/library/props", failing(503));
    EXPECT_EQ(expectApiFailure(catalog->refresh()).status(), 503);

    // None of these failures changed the state, the library or the file on disk.
    EXPECT_EQ(catalog->state().requireValue(), first);
    EXPECT_EQ(idsOf(library->catalogProps()), std::vector<QString>{QStringLiteral("a")});
    EXPECT_EQ(readRaw(store->catalogFile()), file);

    server.script("GET", "/api/library/props", failing(500));
    // refreshQuietly swallows a failed and an empty download alike, and the state keeps the first
    // time.
    runTask(catalog->refreshQuietly());
    serve({});
    runTask(catalog->refreshQuietly());
    EXPECT_EQ(catalog->state().requireValue(), first);
}

TEST_F(CatalogControllerTest, FilteredPropsFollowTheCatalogue)
{
    ProviderContainer container;
    // The container's providers are replaced by the fixture's repository and a fresh controller.
    container.overrideWith(propLibraryRepositoryProvider, library);
    container.overrideWith(libraryCatalogProvider, controller());
    auto all = container.read(filteredPropsProvider, LibraryFilter{});
    auto pop = container.read(filteredPropsProvider, LibraryFilter{QStringLiteral("POP")});
    // Reading with an equal filter gives back the same object as before.
    EXPECT_EQ(container.read(filteredPropsProvider, LibraryFilter{QStringLiteral("POP")}), pop);
    ASSERT_TRUE(all->state().hasValue());
    EXPECT_TRUE(all->state().requireValue().empty());

    Json catalogue = Json::array({record("p1"), record("w1")});
    // The second record is renamed to Wall, so the query "POP" matches p1, named Popper, and not
    // w1.
    catalogue[1]["name"] = "Wall";
    catalogue[1]["category"] = "wall";
    ScriptedAnswer a;
    a.body = catalogue.dump();
    server.script("GET", "/api/library/props", a);
    int changes = 0;
    QObject context;
    // The listener counts how often the filtered state changes, and one refresh should make one
    // change.
    pop->listen(&context, [&](const auto&) { ++changes; });
    runTask(container.get(libraryCatalogProvider).refresh());
    EXPECT_EQ(idsOf(all->state().requireValue()), (std::vector<QString>{QStringLiteral("p1"), QStringLiteral("w1")}));
    EXPECT_EQ(idsOf(pop->state().requireValue()), std::vector<QString>{QStringLiteral("p1")});
    EXPECT_EQ(changes, 1);
}

TEST_F(CatalogControllerTest, TheRefreshTriggerDownloadsOncePerAppearance)
{
    ProviderContainer container;
    container.overrideWith(libraryCatalogProvider, controller());
    LibraryRefreshTrigger& trigger = container.get(libraryRefreshTriggerProvider);
    serve({"a"});
    // This counts the catalogue requests the fixture's server has received.
    const auto downloads = [&] { return requestsTo("GET", "/api/library/props").size(); };

    // Each watch returns a handle, and the trigger stays watched while any handle lives.
    std::shared_ptr<void> first = trigger.watch();
    std::shared_ptr<void> second = trigger.watch();
    // This waits until the download has landed and the state holds the current time.
    ASSERT_TRUE(test::waitUntil([&] { return container.get(libraryCatalogProvider).state() ==
                                             AsyncValue<std::optional<CatalogTime>>::data(now); }));
    EXPECT_EQ(downloads(), 1u) << "a second watcher while one lives starts nothing";

    first.reset();
    EXPECT_TRUE(trigger.isWatched());
    second.reset();
    EXPECT_FALSE(trigger.isWatched());

    // Coming back after everyone left downloads again; a failure is swallowed.
    server.script("GET", "/api/library/props", failing(500));
    std::shared_ptr<void> again = trigger.watch();
    ASSERT_TRUE(test::waitUntil([&] { return downloads() == 2u; }));
    EXPECT_EQ(container.get(libraryCatalogProvider).state().requireValue(), now);
}

} // namespace
} // namespace vellomar
