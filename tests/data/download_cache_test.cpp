/*
 * Tests the download cache against a local scripted development server. Each test scripts answers
 * for paths and builds a DownloadCache over a temporary folder, with a registry that carries the
 * sqlite channel. It fetches through runTask and checks two things: the file path that comes back,
 * and how many GETs the server recorded. The fixture's options are shared by the tests, and each
 * change to them is made before the cache is constructed, as the failure and cap tests do.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/cache/download_cache.h"
#include "core/log/dev_log.h"
#include "dev_server.h"
#include "plugins/host_plugins.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

struct DownloadCacheTest : ::testing::Test {
    // The sqlite plugin is registered so the cache can keep its index.sqlite in the folder.
    // Recording is switched on before start so that countOf sees every request.
    DownloadCacheTest()
    {
        registry.registerChannel(channels::sqlite, std::make_shared<host::SqlitePlugin>());
        server.recordRequests();
        server.start();
        options.directory = dir.path();
        options.allowLoopbackHttp = true;
        // The stall answer in the failure test waits 1500 ms, which stays under these 2000 ms, so
        // the "timed out" expected there can only come from the 500 ms total timeout that test
        // sets.
        options.stallTimeoutMs = 2000;
    }
    ~DownloadCacheTest() override { server.stop(); }

    QString url(const std::string& path) const { return QString::fromStdString(server.baseUrl() + path); }
    // Each call queues `times` answers for the path. ANewKeyFetchesAgain expects two calls on one
    // path to be served in the order they were scripted: v3 first, then v4.
    void serve(const std::string& path, const std::string& body, int times = 1)
    {
        devserver::ScriptedAnswer a;
        a.body = body;
        a.contentType = "model/gltf-binary";
        server.script("GET", path, a, times);
    }
    // An unopenable or missing file reads as an empty array, so it never equals a non-empty
    // expected body.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared first, so the folder is destroyed last and outlives the server and the registry.
    QTemporaryDir dir;
    PlatformRegistry registry;
    devserver::DevServer server;
    DownloadCacheOptions options;
};

TEST_F(DownloadCacheTest, DownloadsOnceAndKeepsTheFileForLaterRuns)
{
    serve("/models/barrel.glb", "model bytes v3");
    const QString key = QStringLiteral("barrel-55gal@3");
    QString first;
    {
        DownloadCache cache(registry, options);
        first = test::runTask(cache.getFile(url("/models/barrel.glb"), key));
        EXPECT_EQ(contents(first), QByteArray("model bytes v3"));
        EXPECT_EQ(test::runTask(cache.getFile(url("/models/barrel.glb"), key)), first);
    }
    // A later run of the application: a new cache over the same folder.
    DownloadCache again(registry, options);
    EXPECT_EQ(test::runTask(again.getFile(url("/models/barrel.glb"), key)), first);
    // One GET across both caches shows that the second cache found the file the first one left in
    // the folder.
    EXPECT_EQ(server.countOf("GET", "/models/barrel.glb"), 1u);
    // The stored name is the key's hash, never the key or the address.
    EXPECT_EQ(QFileInfo(first).fileName(), DownloadCache::fileNameForKey(key));
    EXPECT_FALSE(first.contains(QStringLiteral("barrel")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("index.sqlite"))));
}

TEST_F(DownloadCacheTest, ANewKeyFetchesAgain)
{
    serve("/models/barrel.glb", "v3");
    serve("/models/barrel.glb", "v4");
    DownloadCache cache(registry, options);
    const QString a = test::runTask(cache.getFile(url("/models/barrel.glb"), QStringLiteral("barrel-55gal@3")));
    const QString b = test::runTask(cache.getFile(url("/models/barrel.glb"), QStringLiteral("barrel-55gal@4")));
    EXPECT_EQ(contents(a), QByteArray("v3"));
    EXPECT_EQ(contents(b), QByteArray("v4"));
    EXPECT_EQ(server.countOf("GET", "/models/barrel.glb"), 2u);
}

TEST_F(DownloadCacheTest, TwoRequestsForOneKeyShareOneDownload)
{
    devserver::ScriptedAnswer slow;
    slow.body = "shared";
    slow.delayMs = 200;
    server.script("GET", "/slow.glb", slow, 2);
    DownloadCache cache(registry, options);
    const QString address = url("/slow.glb");
    // Both tasks are created before either is awaited, so the second getFile starts while the
    // first download is held back 200 ms. The server has two answers scripted, so only the count
    // of 1 shows that the download was shared.
    auto both = [&]() -> QCoro::Task<std::pair<QString, QString>> {
        auto a = cache.getFile(address, QStringLiteral("k"));
        auto b = cache.getFile(address, QStringLiteral("k"));
        const QString pa = co_await a;
        const QString pb = co_await b;
        co_return std::make_pair(pa, pb);
    };
    const auto [pa, pb] = test::runTask(both());
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(server.countOf("GET", "/slow.glb"), 1u);
}

TEST_F(DownloadCacheTest, FailuresAreClearErrorsAndStoreNothing)
{
    devserver::ScriptedAnswer missing;
    missing.status = 404;
    server.script("GET", "/missing.glb", missing);
    devserver::ScriptedAnswer huge;
    huge.body = std::string(4096, 'x');
    server.script("GET", "/huge.glb", huge);
    devserver::ScriptedAnswer stall;
    stall.body = "late";
    stall.delayMs = 1500;
    server.script("GET", "/stall.glb", stall);
    devserver::ScriptedAnswer away;
    away.status = 302;
    away.headers = {{"Location", "http://cdn.example.test/elsewhere.glb?signature=SECRET"}};
    server.script("GET", "/away.glb", away);

    // With these limits the 4096-byte body exceeds the 1024-byte cap, and the 1500 ms delay
    // outlasts the 500 ms total.
    options.maxFileBytes = 1024;
    options.totalTimeoutMs = 500;
    DownloadCache cache(registry, options);
    struct Case {
        std::string path;
        const char* expected;
    };
    const Case cases[] = {{"/missing.glb", "HTTP 404"},
                          {"/huge.glb", "larger than 1024 bytes"},
                          {"/stall.glb", "timed out"},
                          {"/away.glb", "redirected to an address that is not fetched"}};
    // The texts name the address by host and path only: the query of a
    // signed address is a secret.
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const Case& c : cases) {
        try {
            // The path doubles as the key, so each case has its own entry. The query is appended
            // to check that it never reaches the error text.
            test::runTask(cache.getFile(url(c.path + "?signature=SECRET"), QString::fromStdString(c.path)));
            ADD_FAILURE() << c.path << " did not fail";
        } catch (const DownloadError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.path << ": " << text;
            EXPECT_NE(text.find(host + c.path), std::string::npos) << text;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
            EXPECT_EQ(text.find("http:"), std::string::npos) << text;
        }
    }
    try {
        // The expected text drops the user name, password and query, and keeps only the host and
        // path.
        test::runTask(cache.getFile(QStringLiteral("http://user:pw@cdn.example.test/a.glb?signature=SECRET")));
        ADD_FAILURE() << "plain http to another machine was fetched";
    } catch (const DownloadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "refused to download cdn.example.test/a.glb: only https addresses are fetched");
    }
    // No failed case, the refused one included, leaves a file under files.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("files"))).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadCacheTest, KeepsWorkingWithoutTheIndex)
{
    // This registry has no sqlite channel, so the index cannot be opened. The cache still returns
    // the same path on the second call, and only one GET is made.
    PlatformRegistry noSqlite;
    QStringList log;
    DevLogCapture capture([&log](const QString& line) { log << line; });
    serve("/a.glb", "bytes");
    DownloadCache cache(noSqlite, options);
    const QString path = test::runTask(cache.getFile(url("/a.glb"), QStringLiteral("a")));
    EXPECT_EQ(contents(path), QByteArray("bytes"));
    EXPECT_EQ(test::runTask(cache.getFile(url("/a.glb"), QStringLiteral("a"))), path);
    EXPECT_EQ(server.countOf("GET", "/a.glb"), 1u);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Vellomar] download cache index failed: ")));
}

TEST_F(DownloadCacheTest, DropsTheLeastRecentlyUsedFilesOverTheCap)
{
    // Two 6-byte files make 12 bytes, over the cap of 10, so storing "two" drops "one", the one
    // used longer ago.
    options.maxTotalBytes = 10;
    serve("/1.glb", "123456");
    serve("/2.glb", "abcdef");
    DownloadCache cache(registry, options);
    const QString one = test::runTask(cache.getFile(url("/1.glb"), QStringLiteral("one")));
    const QString two = test::runTask(cache.getFile(url("/2.glb"), QStringLiteral("two")));
    EXPECT_FALSE(QFile::exists(one));
    EXPECT_TRUE(QFile::exists(two));
}

} // namespace
} // namespace vellomar
