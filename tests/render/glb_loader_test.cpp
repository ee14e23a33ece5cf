#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include "core/cache/cached_file_trial.h"
#include "glb_writer.h"
#include "render/glb_loader.h"
#include "render_test_support.h"
#include "support/task_helpers.h"

namespace vellomar::render {
namespace {

// A download cache that serves one local file and records what it was asked.
class FakeCache : public RemoteFileCache {
public:
    QCoro::Task<QString> getFile(QString url, QString key) override
    {
        calls.push_back({url, key});
        if (!error.isEmpty())
            throw DownloadError(error.toStdString());
        // A copy: GCC 12 moves from a member named in co_return.
        const QString served = path;
        co_return served;
    }
    QCoro::Task<void> forget(QString url, QString key) override
    {
        forgotten.push_back({url, key});
        co_return;
    }
    std::vector<std::pair<QString, QString>> calls;
    std::vector<std::pair<QString, QString>> forgotten;
    QString path;
    QString error;
};

// A download cache in a folder of its own, whose one file holds what was
// last served.
struct ServingCache {
    ServingCache()
    {
        cache.path = dir.filePath(QStringLiteral("file"));
        sources.cache = &cache;
    }
    void serve(const QByteArray& bytes)
    {
        QFile f(cache.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QTemporaryDir dir;
    FakeCache cache;
    GlbSources sources;
};

void expectWrapped(const SceneNode& wrapper)
{
    EXPECT_EQ(wrapper.name(), QStringLiteral("glb_wrapper"));
    ASSERT_EQ(wrapper.children().size(), 1u);
    const SceneNode& orientation = *wrapper.children()[0];
    EXPECT_EQ(orientation.name(), QStringLiteral("gltf_orientation"));
    ASSERT_EQ(orientation.children().size(), 1u);
    // Mirrored about the model's x axis, then a half turn about the
    // vertical: (1, 5, 2) goes to (-1, 5, 2), then to (1, 5, -2).
    const glm::vec4 p = orientation.localTransform() * glm::vec4(1, 5, 2, 1);
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 5.0f, 1e-5f);
    EXPECT_NEAR(p.z, -2.0f, 1e-5f);
}

TEST(LoadGlb, AssetPathsAreReadFromTheApplicationsAssetsWithoutTheCache)
{
    FakeCache cache;
    GlbSources sources;
    sources.cache = &cache;
    auto node = test::runTask(loadGlb(sources, QStringLiteral("assets/props/chair-brown.glb")));
    expectWrapped(*node);
    EXPECT_TRUE(cache.calls.empty());
    EXPECT_TRUE(node->findFirstByName(QStringLiteral("world")));
}

TEST(LoadGlb, WebAddressesGoThroughTheCacheUnderTheirKey)
{
    QTemporaryDir dir;
    FakeCache cache;
    cache.path = dir.filePath(QStringLiteral("model"));
    QFile f(cache.path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(test::sampleGlb());
    f.close();
    GlbSources sources;
    sources.cache = &cache;
    const QString url = QStringLiteral("https://cdn.example.test/barrel.glb");
    auto node = test::runTask(loadGlb(sources, url, QStringLiteral("barrel-55gal@3")));
    expectWrapped(*node);
    ASSERT_EQ(cache.calls.size(), 1u);
    EXPECT_EQ(cache.calls[0], std::make_pair(url, QStringLiteral("barrel-55gal@3")));
    EXPECT_TRUE(node->findFirstByName(QStringLiteral("Box")));
    // "http" (not only "https") counts as a web address; the cache decides
    // what it fetches.
    EXPECT_TRUE(isWebAddress(QStringLiteral("http://127.0.0.1/x.glb")));
    EXPECT_FALSE(isWebAddress(QStringLiteral("assets/props/x.glb")));
}

TEST(LoadGlb, FailuresPassToTheCaller)
{
    FakeCache cache;
    cache.error = QStringLiteral("offline");
    GlbSources sources;
    sources.cache = &cache;
    EXPECT_THROW(test::runTask(loadGlb(sources, QStringLiteral("https://x.test/a.glb"))), DownloadError);
    EXPECT_THROW(test::runTask(loadGlb(sources, QStringLiteral("assets/props/nothing-here.glb"))), AssetLoadError);

    QTemporaryDir dir;
    cache.error.clear();
    cache.path = dir.filePath(QStringLiteral("broken"));
    QFile f(cache.path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a model");
    f.close();
    EXPECT_THROW(test::runTask(loadGlb(sources, QStringLiteral("https://x.test/a.glb"))), GlbImportError);

    // Failure texts name the address by host and path, never its query.
    const QString signedAddress = QStringLiteral("https://x.test:8443/props/a%20b.glb?signature=SECRET#f");
    const auto textOf = [&](GlbSources from) {
        try {
            test::runTask(loadGlb(from, signedAddress));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    cache.path = dir.filePath(QStringLiteral("vanished"));
    EXPECT_EQ(textOf(sources).rfind("cannot read the downloaded x.test:8443/props/a%20b.glb: ", 0), 0u) << textOf(sources);
    GlbSources noCache;
    EXPECT_EQ(textOf(noCache), "no download cache to fetch x.test:8443/props/a%20b.glb");
}

TEST(LoadGlb, ADownloadThatIsNoModelIsDroppedFromTheCache)
{
    ServingCache served;
    FakeCache& cache = served.cache;
    const GlbSources& sources = served.sources;
    const QString url = QStringLiteral("https://cdn.example.test/barrel.glb");
    const QString key = QStringLiteral("barrel-55gal@3");

    // A server that answered 200 with a page of its own.
    served.serve("<html>Service unavailable</html>");
    EXPECT_THROW(test::runTask(loadGlb(sources, url, key)), GlbImportError);
    EXPECT_EQ(cache.calls.size(), 1u);
    ASSERT_EQ(cache.forgotten.size(), 1u);
    EXPECT_EQ(cache.forgotten[0], std::make_pair(url, key));

    // A model that imports stays; a failed download has nothing to drop.
    served.serve(test::sampleGlb());
    test::runTask(loadGlb(sources, url, key));
    cache.error = QStringLiteral("offline");
    EXPECT_THROW(test::runTask(loadGlb(sources, url, key)), DownloadError);
    EXPECT_EQ(cache.calls.size(), 3u);
    EXPECT_EQ(cache.forgotten.size(), 1u);
}

TEST(LoadGlb, PictureAssetsBecomeTextures)
{
    auto tex = loadTextureAsset(GlbSources{}, QStringLiteral("assets/overlays/uspsa/tuxedo.png"));
    ASSERT_TRUE(tex);
    EXPECT_FALSE(tex->image().isNull());
    EXPECT_EQ(tex->wrapS(), Texture::Wrap::clampToEdge);
    EXPECT_THROW(loadTextureAsset(GlbSources{}, QStringLiteral("assets/overlays/uspsa/none.png")), AssetLoadError);
}

// The program goes down in the middle of importing a downloaded model (here
// a child process that begins the import's trial and ends at once): at the
// next start those bytes are refused and dropped without being imported, also
// when they are downloaded again; a changed model is tried, and once one
// import went well it is trusted.
TEST(LoadGlb, AModelWhoseImportTookTheProgramDownIsNeverImportedAgain)
{
    ServingCache served;
    FakeCache& cache = served.cache;
    const GlbSources& sources = served.sources;
    const QString url = QStringLiteral("https://cdn.example.test/target.glb");
    const QByteArray killer = test::sampleGlb();
    served.serve(killer);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CachedFileTrial trial = CachedFileTrial::begin(cache.path, killer);
        ::_exit(0); // gone in the middle of the import
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        try {
            test::runTask(loadGlb(sources, url, QStringLiteral("target@1")));
            ADD_FAILURE() << "imported again";
        } catch (const AssetLoadError& e) {
            EXPECT_EQ(std::string(e.what()), "the downloaded cdn.example.test/target.glb: the program stopped while it "
                                             "last read this file; the same file is not read again");
        }
        EXPECT_EQ(cache.forgotten.size(), std::size_t(start + 1));
        served.serve(killer); // downloaded again, the same bytes
    }

    // The model changed on the server: it is tried, and trusted once read.
    QByteArray changed = killer;
    changed.append("    "); // after the GLB's own length: ignored by the reader
    served.serve(changed);
    EXPECT_TRUE(test::runTask(loadGlb(sources, url, QStringLiteral("target@1"))));
    EXPECT_FALSE(QFile::exists(CachedFileTrial::trialMarkOf(cache.path)));
    EXPECT_TRUE(CachedFileTrial::begin(cache.path, changed).wasTrusted());
}

// Two copies of the program try one file at once: the second finds the
// first one's trial under way and is not refused; a trial that fails with an
// error leaves no mark behind.
TEST(LoadGlb, TwoCopiesTryingOneModelDoNotTakeEachOtherForACrash)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    const QByteArray bytes = test::sampleGlb();
    {
        CachedFileTrial first = CachedFileTrial::begin(path, bytes);
        EXPECT_TRUE(QFile::exists(CachedFileTrial::trialMarkOf(path)));
        CachedFileTrial second = CachedFileTrial::begin(path, bytes);
        EXPECT_FALSE(second.wasTrusted());
    }
    EXPECT_FALSE(QFile::exists(CachedFileTrial::trialMarkOf(path)));
    EXPECT_NO_THROW(CachedFileTrial::begin(path, bytes).succeeded());
    EXPECT_TRUE(CachedFileTrial::begin(path, bytes).wasTrusted());
}

// A downloaded model is imported off the window's thread: the event loop
// keeps running while a model of a million flat vertices is built.
TEST(LoadGlb, ADownloadedModelIsImportedWhileTheWindowKeepsAnswering)
{
    QTemporaryDir dir;
    FakeCache cache;
    cache.path = dir.filePath(QStringLiteral("dense"));
    {
        assetgen::GlbDocument doc;
        assetgen::GlbPrimitive p;
        p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 400'000; ++i)
            p.indices.insert(p.indices.end(), {0, 1, 2});
        doc.addSceneRoot(doc.addNode(assetgen::GlbNode{.name = "Dense", .mesh = doc.addMesh("Dense", {p}), .children = {}}));
        QFile f(cache.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(doc.toGlb());
    }
    GlbSources sources;
    sources.cache = &cache;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    auto node = test::runTask(loadGlb(sources, QStringLiteral("https://cdn.example.test/dense.glb"), QStringLiteral("d@1")));
    timer.stop();
    ASSERT_TRUE(node->findFirstByName(QStringLiteral("Dense")));
    EXPECT_GT(ticks, 0);
}

} // namespace
} // namespace vellomar::render
