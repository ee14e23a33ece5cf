// Replays what a hostile or broken server does to the program, over real
// HTTP on loopback: answers that trickle in without end, endless paging, an
// answer for one stage that names another, a clock that runs ahead, pictures
// and models that are something else. Each must end in a clear error for
// that input alone, with deadlines short enough to keep the suite fast.
#include <gtest/gtest.h>

#include <httplib.h>

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/api/api_client.h"
#include "core/cache/download_cache.h"
#include "core/log/dev_log.h"
#include "data_test_support.h"
#include "features/auth/data/auth_token_storage.h"
#include "features/stages/data/stage_api_repository.h"
#include "features/stages/data/stage_local_repository.h"
#include "features/stages/data/stage_sync_service.h"
#include "core/values/timestamps.h"
#include "plugins/host_plugins.h"
#include "support/fake_channels.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

using Json = nlohmann::ordered_json;
using test::runTask;

// A loopback server whose every answer a test writes. Handlers run on the
// server's threads; they must not touch Qt objects.
class HostileServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Nagle's algorithm is turned off so that each one-byte write from trickle leaves at once.
    // Otherwise small writes could be held back and sent together, which would change the gaps the
    // receive time-out sees.
    HostileServer() { m_server.set_tcp_nodelay(true); }
    // Stopping here joins the listen thread. A handler still inside pause returns false as soon as
    // stop sets m_stopping, so destruction does not wait out a trickle.
    ~HostileServer() { stop(); }

    // Routes are set before start; `pattern` is a regular expression.
    void on(const std::string& method, const std::string& pattern, Handler handler)
    {
        // Each route is wrapped so that the request is recorded as "<method> <path>" before the
        // test's handler runs. count() matches this exact text, so paged requests that differ only
        // in their query all count under one key such as "GET /api/stages".
        auto counted = [this, method, handler = std::move(handler)](const httplib::Request& req,
                                                                      httplib::Response& res) {
            {
                // Handlers run on several server threads at once, and count() reads m_seen from
                // the test thread, so every access takes m_mutex.
                std::lock_guard lock(m_mutex);
                m_seen.push_back(method + " " + req.path);
            }
            handler(req, res);
        };
        // Any method other than GET, PUT or POST is routed as DELETE.
        if (method == "GET")
            m_server.Get(pattern, counted);
        else if (method == "PUT")
            m_server.Put(pattern, counted);
        else if (method == "POST")
            m_server.Post(pattern, counted);
        else
            m_server.Delete(pattern, counted);
    }

    void start()
    {
        // The port is picked by the system and is only known after binding, so url() is usable
        // only after start. A failed bind gives a non-positive port, and the assertion then ends
        // start early.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        // listen_after_bind blocks until stop, so it gets a thread of its own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waiting until the server runs keeps a request made right after start() from reaching a
        // socket that nobody accepts on yet.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        // The flag is set before the server is stopped so that handlers sleeping in pause give up
        // promptly. Without it, stop and join would wait for every trickle to finish.
        m_stopping = true;
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    QString url(const std::string& path) const
    {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(m_port) + path);
    }

    // How many requests "<method> <path>" the server received so far.
    int count(const std::string& request) const
    {
        std::lock_guard lock(m_mutex);
        // Only exact matches count, so "GET /drip" does not include "GET /drip.png".
        return int(std::count(m_seen.begin(), m_seen.end(), request));
    }

    // Sleeps `ms` on a server thread; false when the server stops meanwhile.
    bool pause(int ms) const
    {
        // The sleep runs in 5 ms steps so that a stop is seen within about 5 ms. The time is
        // rounded up to a step: for ms = 12 the loop sleeps at 0, 5 and 10, which is 15 ms in all.
        for (int slept = 0; slept < ms; slept += 5) {
            if (m_stopping)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The server may have stopped during the last step, so this returns false then too.
        return !m_stopping;
    }

    // Answers `body` one byte every `gapMs`: never silent long enough for a
    // receive time-out, never done in reasonable time.
    void trickle(httplib::Response& res, std::string body, int gapMs)
    {
        // httplib calls the provider again at offset+1 after every one-byte write until
        // body.size() bytes are out. kSlowBody's 60 bytes at 100 ms each take about 6 s, yet no
        // gap comes near the 2 s receive time-out. A false return, on stop or a failed write, ends
        // the answer. The body is captured by value because it must outlive this call.
        res.set_content_provider(body.size(), "application/json",
                                 [this, body, gapMs](size_t offset, size_t, httplib::DataSink& sink) {
                                     return pause(gapMs) && sink.write(body.data() + offset, 1);
                                 });
    }

private:
    // The server owns the routes set by on(). It must outlive m_thread's listen loop, which stop()
    // joins.
    httplib::Server m_server;
    std::thread m_thread;
    // This stays -1 until start() binds.
    int m_port = -1;
    // The flag is read by handler threads in pause, so it is atomic.
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    // This holds every request received so far, in arrival order, guarded by m_mutex.
    std::vector<std::string> m_seen;
};

// A loopback server that answers every request with the same bytes, whatever
// they are (what an HTTP library would never send), and then holds the
// connection open until it stops.
class RawServer {
public:
    explicit RawServer(QByteArray answer) : m_answer(std::move(answer))
    {
        // This is an IPv4 TCP socket on loopback. The port is left at zero so that the system
        // picks a free one, which getsockname then reads back into address.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // A setup failure only records a non-fatal test failure. The constructor carries on, and
        // the case then fails at its request.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listening socket";
        // The port comes back in network byte order.
        m_port = ntohs(address.sin_port);
        // The serving thread starts only once the port is known.
        m_thread = std::thread([this] { serve(); });
    }

    // serve() rechecks m_stopping at least every 20 ms, so the join returns soon. Only after the
    // join are the accepted sockets closed, which is when a waiting client first sees the
    // connection end.
    ~RawServer()
    {
        m_stopping = true;
        m_thread.join();
        for (int fd : m_open)
            ::close(fd);
        ::close(m_listener);
    }

    // %1 is the port and %2 is the path, so an empty path gives the base address.
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private:
    void serve()
    {
        // Connections are served one after another on this thread. The 20 ms poll time-out keeps
        // the stop flag checked even when nobody connects.
        while (!m_stopping) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            // A failed accept is skipped, and the loop polls again.
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Each accepted socket stays open until the destructor. A client therefore cannot tell
            // from a closed connection that the answer ended, and it must judge the answer by its
            // header.
            m_open.push_back(fd);
            std::string request;
            char buffer[4096];
            // The request is read only up to the blank line that ends its header, and its content
            // is never used. A peer that closes or errs ends the read early.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
            }
            // send may write only part of the answer, so the loop resumes at the offset sent so
            // far. MSG_NOSIGNAL turns a write to a client that already hung up into an error
            // rather than a SIGPIPE that would end the test process.
            for (qsizetype sent = 0; sent < m_answer.size();) {
                const ssize_t n = ::send(fd, m_answer.constData() + sent, std::size_t(m_answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
    }

    // These are the bytes sent, unchanged, to each accepted connection.
    QByteArray m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping = false;
    // m_open is touched only by the serving thread until the destructor has joined it.
    std::vector<int> m_open;
    std::thread m_thread;
};

// The JSON is written compact, with the JSON content type that the clients expect.
void answer(httplib::Response& res, const Json& body)
{
    res.set_content(body.dump(), "application/json");
}

// A stage answer as the server gives it, named `name`, for `stageId`.
Json stageAnswer(const std::string& stageId, const QString& name)
{
    // The body is built through the app's own encodeStageRequest, so it has the shape the client
    // accepts. Only stageId is then overwritten, which lets a test answer for one stage with the
    // id of another.
    Json body = Json::parse(encodeStageRequest(test::sampleScene(name, 1)).toStdString());
    body["stageId"] = stageId;
    return body;
}

Json listing(Json items, std::optional<std::string> nextCursor = std::nullopt)
{
    Json page;
    page["items"] = std::move(items);
    // nullopt becomes JSON null, which ends the listing. Any string sends the client back for
    // another page.
    page["nextCursor"] = nextCursor ? Json(*nextCursor) : Json(nullptr);
    return page;
}

// This gives a list entry whose name is derived from its id, for example "Stage p3" for "p3".
Json summary(const std::string& stageId, const std::string& updatedAt)
{
    Json s;
    s["stageId"] = stageId;
    s["name"] = "Stage " + stageId;
    s["updatedAt"] = updatedAt;
    return s;
}

// A JSON body of about 60 bytes: it takes seconds to trickle in.
const std::string kSlowBody = R"({"items":[],"nextCursor":null,"padding":"                 "})";

// The fixture wires the real repositories and sync service to a HostileServer. Each test sets its
// routes and then calls start(), which creates all the clients.
class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The local repository and the download caches all write under this folder.
        ASSERT_TRUE(dir.isValid());
        // Tokens go to an in-memory store, and the SQLite channel is real.
        registry.registerChannel(channels::secureStorage, std::make_shared<test::MemorySecureStore>());
        registry.registerChannel(channels::sqlite, std::make_shared<host::SqlitePlugin>());
        storage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(registry));
        // A session is stored before every test, so the sync service has an account to run for.
        signIn();
    }

    void signIn()
    {
        runTask(storage->save(QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("user-1"),
                              QStringLiteral("ann@example.com")));
    }

    // Starts the server with the routes set so far and makes the clients,
    // with time-outs far below the application's.
    void start(int runDeadlineMs = 60'000, int requestTotalMs = 60'000)
    {
        // Routes must be in place before this point, because the server is started with the routes
        // set so far.
        server->start();
        HttpTransportOptions o;
        o.baseUrl = server->url("");
        o.allowLoopbackHttp = true;
        // The 2 s connect and receive time-outs are far longer than trickle's 100 ms gaps. Only
        // the total limit, requestTotalMs, can therefore end a slow answer.
        o.connectTimeoutMs = 2000;
        o.receiveTimeoutMs = 2000;
        o.totalTimeoutMs = requestTotalMs;
        client = std::make_shared<ApiClient>(o, storage);
        PlainHttpOptions plain;
        plain.allowLoopbackHttp = true;
        // Plain downloads, such as thumbnails, get the same receive and total limits as API
        // requests.
        plain.limits.receiveTimeoutMs = 2000;
        plain.limits.totalTimeoutMs = requestTotalMs;
        StageListLimits listLimits;
        // With these bounds, endless paging stops at the 20th request. At 100 stages a page, the
        // 250-stage bound trips on the third page (300 > 250).
        listLimits.maxPages = 20;
        listLimits.maxStages = 250;
        api = std::make_shared<StageApiRepository>(client, plain, listLimits);
        local = std::make_shared<StageLocalRepository>(dir.path());
        StageSyncLimits limits;
        // runDeadlineMs bounds a whole sync run, however many requests the run makes.
        limits.runDeadlineMs = runDeadlineMs;
        sync = std::make_shared<StageSyncService>(local, api, storage, std::function<void(const QString&)>(), limits);
    }

    // runTask drives the coroutine to completion and rethrows its failure.
    void runSync() { runTask(sync->syncAll()); }

    bool logHas(const QString& text) const
    {
        // This checks for a substring, so a test can look for the start of a longer log line.
        return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.contains(text); });
    }
    // This gives the whole captured log as one text, shown when an expectation fails.
    std::string logText() const { return log.join(u'\n').toStdString(); }

    QTemporaryDir dir;
    PlatformRegistry registry;
    std::shared_ptr<AuthTokenStorage> storage;
    // The server is held by pointer so that a test can replace it. Because it is declared before
    // client, api and sync, it is destroyed after them.
    std::unique_ptr<HostileServer> server = std::make_unique<HostileServer>();
    std::shared_ptr<ApiClient> client;
    std::shared_ptr<StageApiRepository> api;
    std::shared_ptr<StageLocalRepository> local;
    std::shared_ptr<StageSyncService> sync;
    QStringList log;
    // capture is declared last, so it is destroyed first and never writes into a destroyed log.
    DevLogCapture capture{[this](const QString& line) { log.push_back(line); }};
};

// --- requests -----------------------------------------------------------------

TEST_F(HostileServerTest, ARequestThatTricklesInFailsAtItsOverallDeadline)
{
    // The pattern "/drip.*" serves "/drip", "/drip.png" and "/drip.glb". The upload needs its own
    // PUT route.
    server->on("GET", "/drip.*", [this](const httplib::Request&, httplib::Response& res) {
        server->trickle(res, kSlowBody, 100);
    });
    server->on("PUT", "/drip", [this](const httplib::Request&, httplib::Response& res) {
        server->trickle(res, kSlowBody, 100);
    });
    // Each request gets a 300 ms total, while the body needs about 6 s, so every case must end at
    // that total and not at the 2 s receive time-out.
    start(60'000, 300);
    DownloadCacheOptions cacheOptions;
    cacheOptions.directory = dir.filePath(QStringLiteral("downloads"));
    cacheOptions.allowLoopbackHttp = true;
    cacheOptions.stallTimeoutMs = 2000;
    // The cache's stall limit is set far above the 100 ms gaps, so only its 300 ms total can end
    // the download.
    cacheOptions.totalTimeoutMs = 300;
    DownloadCache cache(registry, cacheOptions);

    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> request;
    };
    const std::vector<Case> cases = {
        {"API request", [&]() -> QCoro::Task<void> { co_await client->get(QStringLiteral("/drip")); }},
        {"thumbnail download",
         [&]() -> QCoro::Task<void> { co_await api->downloadThumbnail(server->url("/drip.png")); }},
        {"thumbnail upload",
         [&]() -> QCoro::Task<void> { co_await api->uploadThumbnail(server->url("/drip"), test::samplePng()); }},
        {"model download",
         [&]() -> QCoro::Task<void> { co_await cache.getFile(server->url("/drip.glb"), QStringLiteral("m@1")); }},
    };
    // API failures are judged by their kind and download failures by their message. Any other
    // exception type escapes the loop and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool timedOut = false;
        try {
            runTask(c.request());
            ADD_FAILURE() << "the request succeeded";
        } catch (const ApiException& e) {
            timedOut = e.kind() == ApiException::Kind::timeout;
            EXPECT_TRUE(timedOut) << e.what();
        } catch (const DownloadError& e) {
            timedOut = QString::fromUtf8(e.what()).contains(QStringLiteral("timed out"));
            EXPECT_TRUE(timedOut) << e.what();
        }
    }
    // A request whose caller's deadline has passed is not sent at all.
    ApiRequest late;
    late.path = QStringLiteral("/drip");
    // A QDeadlineTimer of zero has already expired when the request starts.
    late.deadline = QDeadlineTimer(0);
    // The count taken before and after shows the request never reached the server.
    const int before = server->count("GET /drip");
    EXPECT_THROW(runTask(client->send(late)), ApiException);
    EXPECT_EQ(server->count("GET /drip"), before);
}

// An answer whose header cannot be right is refused as soon as its header is
// in, saying what is wrong, instead of waiting for a body that never ends;
// content that expands far past its size is named as such. The same for API
// requests, plain downloads and model downloads.
TEST_F(HostileServerTest, AnAnswerThatCannotBeRightSaysWhatIsWrong)
{
    // The totals are long (20 s), so each case must end because of its header. A client that
    // waited for the body would hang until the RawServer is destroyed.
    start(60'000, 20'000);
    DownloadCacheOptions cacheOptions;
    cacheOptions.directory = dir.filePath(QStringLiteral("downloads"));
    cacheOptions.allowLoopbackHttp = true;
    cacheOptions.stallTimeoutMs = 20'000;
    DownloadCache cache(registry, cacheOptions);
    // This is a status line and content type with the header still open. Each case appends its own
    // lines.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    QByteArray manyLines = ok;
    // These 1000 extra header lines run far past the 100-line limit named in the expected message.
    for (int i = 0; i < 1000; ++i)
        manyLines += "X-Line-" + QByteArray::number(i) + ": v\r\n";
    // The length and body are valid, so only the number of lines is wrong.
    manyLines += "Content-Length: 2\r\n\r\n{}";
    // qCompress puts a 4-byte length before a zlib stream, and mid(4) strips it. What remains is
    // what HTTP "deflate" content carries. The 20 MiB of spaces compress to about a thousandth of
    // that size.
    const QByteArray bomb = qCompress(QByteArray(20 * 1024 * 1024, ' '), 9).mid(4);
    struct Case {
        const char* name;
        QByteArray answer;
        const char* api;      // what the API request's failure says
        const char* download; // what the model download's says
    };
    // In the 2^62 case only "{" follows the header, so the client must refuse from the
    // Content-Length alone. The API and the model download report it in different words.
    const std::vector<Case> cases = {
        {"a Content-Length of 2^62", ok + "Content-Length: 4611686018427387904\r\n\r\n{", "answer too large",
            "the file is larger than"},
        {"a Content-Length of -5", ok + "Content-Length: -5\r\n\r\n{}", "the answer's Content-Length is not a length",
            "the answer's Content-Length is not a length"},
        {"1,000 header lines", manyLines, "the answer's header could not be read (no header line, or more than 100)",
            "the answer's header could not be read"},
        {"a compressed answer that expands far past its size",
            ok + "Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb,
            "the answer could not be unpacked: it is damaged or expands far past its size",
            "the answer could not be unpacked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh raw server per case is closed at the end of the iteration, which drops every
        // connection it kept open.
        RawServer raw(c.answer);
        HttpTransportOptions o;
        o.baseUrl = raw.url("");
        o.allowLoopbackHttp = true;
        o.receiveTimeoutMs = 20'000;
        ApiClient rawClient(o, storage);
        // A failure becomes its message, and success becomes "no failure", which none of the
        // expected texts contains.
        const auto failureOf = [](QCoro::Task<void> task) {
            try {
                runTask(std::move(task));
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("no failure");
        };
        const std::string apiFailure = failureOf([&]() -> QCoro::Task<void> { co_await rawClient.get(QStringLiteral("/x")); }());
        EXPECT_NE(apiFailure.find(c.api), std::string::npos) << apiFailure;
        const std::string plainFailure =
            failureOf([&]() -> QCoro::Task<void> { co_await api->downloadThumbnail(raw.url("/t.png")); }());
        // Thumbnail downloads go through the fixture's plain client, and they must fail with the
        // same words as an API request.
        EXPECT_NE(plainFailure.find(c.api), std::string::npos) << plainFailure;
        const std::string modelFailure = failureOf(
            [&]() -> QCoro::Task<void> { co_await cache.getFile(raw.url("/m.glb"), QStringLiteral("m@1")); }());
        EXPECT_NE(modelFailure.find(c.download), std::string::npos) << modelFailure;
    }
}

// --- the sync run ---------------------------------------------------------------

TEST_F(HostileServerTest, EndlessPagingFailsTheRunAndTheNextRunStartsAfresh)
{
    // The counter is atomic because the handler runs on server threads.
    std::atomic<int> pages = 0;
    server->on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) {
        // Ends by itself only long after any sensible bound, each page
        // naming a stage of its own.
        const int n = ++pages;
        // Every page names a stage not seen before and gives cursor n, until page 2000. Neither
        // the no-new-stage rule nor a natural end can stop the listing first, so only the page
        // bound can.
        answer(res, listing(Json::array({summary("p" + std::to_string(n), "2024-05-01T10:00:00Z")}),
                            n < 2000 ? std::optional(std::to_string(n)) : std::nullopt));
    });
    start();

    runSync();
    // Exactly 20 requests are made: the 20-page bound ends the run before a 21st.
    EXPECT_EQ(server->count("GET /api/stages"), 20);
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] sync failed: invalid answer: the stage list goes on past 20 pages")))
        << logText();
    // The failed run leaves the service idle, so the next run may start.
    EXPECT_FALSE(sync->isRunning());

    runSync();
    // The second run again makes 20 requests from the first page, 40 in all, so nothing of the
    // failed run was carried over.
    EXPECT_EQ(server->count("GET /api/stages"), 40);
}

// A server handing out a new cursor with every page that names nothing new
// (empty pages, or the same stages again) is followed for a few pages only.
TEST_F(HostileServerTest, PagesThatBringNothingNewEndTheListingAfterAFew)
{
    // Both variants share one body, and each gets a new server and new clients.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty pages" : "the same stage again");
        log.clear();
        // The clients go first, so no kept-alive connection holds the old
        // server up.
        sync.reset();
        api.reset();
        client.reset();
        // The new server starts with an empty record, so its count begins at zero.
        server = std::make_unique<HostileServer>();
        HostileServer& s = *server;
        // The count already includes the request being answered, so the cursors are "1", "2", "3"
        // and so on. Every cursor is new, so a repeated cursor cannot be what ends the listing.
        s.on("GET", "/api/stages", [&s, empty](const httplib::Request&, httplib::Response& res) {
            const int n = s.count("GET /api/stages");
            answer(res, listing(empty ? Json::array() : Json::array({summary("same", "2024-05-01T10:00:00Z")}),
                                std::to_string(n)));
        });
        start();
        runSync();
        // Empty pages end after 3 requests. With the same stage again, page 1 names "same" as new
        // and pages 2, 3 and 4 bring nothing new, which makes 4 requests.
        EXPECT_EQ(server->count("GET /api/stages"), empty ? 3 : 4);
        EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] sync failed: invalid answer: the stage list goes on with 3 pages "
                                          "in a row that name no new stage")))
            << logText();
        // A listing that fails saves no stage locally.
        EXPECT_TRUE(local->stageIds().isEmpty());
    }
}

TEST_F(HostileServerTest, EndlessStagesFailTheListingBeforeTheyFillTheMemory)
{
    server->on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) {
        // The count includes this request, so the ids run from p1-0 to p1-99, then p2-0, and so
        // on, each unique.
        const int n = server->count("GET /api/stages");
        Json items = Json::array();
        for (int i = 0; i < 100; ++i)
            items.push_back(summary("p" + std::to_string(n) + "-" + std::to_string(i), "2024-05-01T10:00:00Z"));
        answer(res, listing(std::move(items), std::to_string(n)));
    });
    start();

    // At 100 new stages a page, the third page brings the total to 300, past the 250 bound. The
    // listing fails after exactly 3 requests.
    EXPECT_THROW(runTask(api->listAllStages()), ResponseFormatException);
    EXPECT_EQ(server->count("GET /api/stages"), 3);
    // The same bound, reached within a sync run, fails the run with a logged reason and leaves
    // nothing stored.
    runSync();
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] sync failed: invalid answer: the stage list holds more stages "
                                      "than are kept")))
        << logText();
    EXPECT_TRUE(local->stageIds().isEmpty());
}

TEST_F(HostileServerTest, EveryWayARunEndsLetsTheNextRunStart)
{
    struct Case {
        const char* name;
        // Served for GET "/api/stages".
        std::function<void(HostileServer&, httplib::Response&)> listing;
        // Run once the server has seen the first list request.
        std::function<void(AuthTokenStorage&)> meanwhile;
        QString logged;
    };
    // The slow pages, 100 ms each and up to 60 of them, would take about 6 s, so the 400 ms run
    // deadline ends this case after a few pages.
    const std::vector<Case> cases = {
        {"a new cursor with every slow page",
         [](HostileServer& s, httplib::Response& res) {
             const int n = s.count("GET /api/stages");
             // When the server stops mid-pause, no answer is set.
             if (s.pause(100))
                 answer(res, listing(Json::array({summary("p" + std::to_string(n), "2024-05-01T10:00:00Z")}),
                                     n < 60 ? std::optional(std::to_string(n)) : std::nullopt));
         },
         {},
         QStringLiteral("[Vellomar] sync failed: the run was still going after 0.4 s")},
        {"a page that trickles in without end",
         [](HostileServer& s, httplib::Response& res) { s.trickle(res, kSlowBody, 100); }, {},
         QStringLiteral("[Vellomar] sync failed: the run was still going after 0.4 s (GET /api/stages failed: did "
                        "not finish in time)")},
        {"the account signs out",
         [](HostileServer& s, httplib::Response& res) {
             // The 200 ms pause gives the test time to clear the session before this first page
             // arrives. The "more" cursor would otherwise lead to another page.
             if (s.pause(200))
                 answer(res, listing(Json::array(), "more"));
         },
         [](AuthTokenStorage& session) { session.clear(); },
         QStringLiteral("[Vellomar] sync failed: GET /api/stages failed: the signed-in account changed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server = std::make_unique<HostileServer>();
        HostileServer& s = *server;
        // The case and server are captured by reference. Both outlive this server, which is
        // replaced before the case ends.
        s.on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) { c.listing(s, res); });
        // The session is stored again because the sign-out case clears it, and each run needs a
        // signed-in account.
        signIn();
        // The run deadline is 400 ms, and each request keeps the 60 s default total.
        start(400);

        // The run is left pending while the test waits for its first list request, so that
        // meanwhile acts in the middle of a run.
        QCoro::Task<void> run = sync->syncAll();
        ASSERT_TRUE(test::waitUntil([&] { return server->count("GET /api/stages") > 0; }));
        if (c.meanwhile)
            c.meanwhile(*storage);
        runTask(std::move(run));
        EXPECT_FALSE(sync->isRunning());
        EXPECT_TRUE(logHas(c.logged)) << logText();
        // Each case must end by deadline or sign-out, well before the 20-page bound could.
        EXPECT_LT(server->count("GET /api/stages"), 20);

        // Afresh: the next run asks the server again.
        signIn();
        // A run that starts afresh asks the server again, so the count must rise.
        const int before = server->count("GET /api/stages");
        runSync();
        EXPECT_GT(server->count("GET /api/stages"), before);
    }
}

TEST_F(HostileServerTest, AnAnswerNamingAnotherStageIsThatStagesFailure)
{
    // This time lies before the local stage's syncedAt, which makes the local copy of s3 the newer
    // one.
    const std::string past = "2024-05-01T10:00:00.000Z";
    server->on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) {
        // There is a single page, since no cursor is given.
        answer(res, listing(Json::array({summary("s1", past), summary("s3", past)})));
    });
    server->on("GET", "/api/stages/s1", [](const httplib::Request&, httplib::Response& res) {
        // The pull of s1 is answered as stage s2.
        answer(res, stageAnswer("s2", QStringLiteral("Named otherwise")));
    });
    server->on("PUT", "/api/stages/s3", [](const httplib::Request&, httplib::Response& res) {
        // The push of s3 is answered as stage s4.
        answer(res, stageAnswer("s4", QStringLiteral("Pushed")));
    });
    start();
    // s3 is here already, changed since it was last exchanged.
    StageScene mine = test::sampleScene(QStringLiteral("Mine"), 1);
    // The local stage is linked to s3 and was synced after the server's time, so each run pushes
    // it.
    mine.remoteId = QStringLiteral("s3");
    mine.syncedAt = QStringLiteral("2024-06-01T00:00:00.000Z");
    const QString id = runTask(local->saveStage(mine));

    // Three runs check that failures pile up nothing and that each run retries.
    for (int run = 0; run < 3; ++run)
        runSync();
    // No copy of s1 piles up, and s3 keeps its own server id and sync time.
    EXPECT_EQ(local->stageIds(), QStringList{id});
    const std::optional<StageScene> kept = runTask(local->loadStage(id));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->remoteId.value_or(QString()).toStdString(), "s3");
    EXPECT_EQ(kept->syncedAt.value_or(QString()).toStdString(), "2024-06-01T00:00:00.000Z");
    // The failed push leaves syncedAt unchanged, so all three runs push s3 again.
    EXPECT_EQ(server->count("PUT /api/stages/s3"), 3);
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] pull failed for stage s1: invalid answer: the answer for stage "
                                      "\"s1\" names stage \"s2\"")))
        << logText();
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] push failed for stage %1: invalid answer: the answer for stage "
                                      "\"s3\" names stage \"s4\"")
                           .arg(id)))
        << logText();
}

TEST_F(HostileServerTest, AServerClockRunningAheadHidesNoLocalEdit)
{
    // The server stamps its stages ten minutes ahead of this machine.
    auto serverNow = [] {
        // This stamps times ten minutes ahead of the local clock.
        return iso8601Utc(std::chrono::system_clock::now() + std::chrono::minutes(10)).toStdString();
    };
    // The mutex guards stored, storedAt and pushedNames, which server threads write and the test
    // reads at the end.
    std::mutex mutex;
    Json stored = stageAnswer("s1", QStringLiteral("From the server"));
    std::string storedAt = serverNow();
    std::vector<std::string> pushedNames;
    server->on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        answer(res, listing(Json::array({summary("s1", storedAt)})));
    });
    server->on("GET", "/api/stages/s1", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        answer(res, stored);
    });
    server->on("PUT", "/api/stages/s1", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // The server keeps what the client pushed under id s1 and stamps it with its run-ahead
        // time.
        stored = Json::parse(req.body);
        stored["stageId"] = "s1";
        storedAt = serverNow();
        // Each name pushed is recorded, to show which edits reached the server.
        pushedNames.push_back(stored["name"].get<std::string>());
        answer(res, stored);
    });
    start();
    // An edit loads the stage, renames it, and saves it through the local repository.
    auto edit = [&](const QString& id, const QString& name) {
        std::optional<StageScene> scene = runTask(local->loadStage(id));
        ASSERT_TRUE(scene);
        scene->name = name;
        runTask(local->saveStage(*scene));
    };

    // The first run pulls s1, the only stage.
    runSync();
    ASSERT_EQ(local->stageIds().size(), 1);
    const QString id = local->stageIds().front();
    // After the pull the stage carries the server's time, ahead of this clock.
    edit(id, QStringLiteral("Edited here"));
    runSync();
    // After the push the server stamps its copy ahead of the edit made next.
    edit(id, QStringLiteral("Edited again"));
    runSync();

    std::lock_guard lock(mutex);
    // Both edits reached the server in order, even though every server stamp was ahead of the
    // local edit that followed it. The pull after the last run did not bring back the server's
    // older name.
    EXPECT_EQ(pushedNames, (std::vector<std::string>{"Edited here", "Edited again"}));
    EXPECT_EQ(runTask(local->loadStage(id))->name.toStdString(), "Edited again");
}

TEST_F(HostileServerTest, AThumbnailThatIsNoPictureIsNotStored)
{
    const QByteArray png = test::samplePng();
    server->on("GET", "/api/stages", [&](const httplib::Request&, httplib::Response& res) {
        Json junk = summary("s1", "2024-05-01T10:00:00.000Z");
        // The thumbnail addresses are absolute and point at this same server.
        junk["thumbnailUrl"] = server->url("/thumbs/junk.png").toStdString();
        Json good = summary("s2", "2024-05-01T10:00:00.000Z");
        good["thumbnailUrl"] = server->url("/thumbs/good.png").toStdString();
        answer(res, listing(Json::array({junk, good})));
    });
    // The capture group yields the stage id from the path, so each stage answer names the stage
    // that was asked for.
    server->on("GET", R"(/api/stages/(s\d))", [](const httplib::Request& req, httplib::Response& res) {
        answer(res, stageAnswer(req.matches[1], QStringLiteral("With a picture")));
    });
    server->on("GET", "/thumbs/junk.png", [](const httplib::Request&, httplib::Response& res) {
        // The body is HTML declared as image/png, so the check must rest on the bytes and not on
        // the declared type.
        res.set_content("<html>Service unavailable</html>", "image/png");
    });
    server->on("GET", "/thumbs/good.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(png.toStdString(), "image/png");
    });
    start();

    runSync();
    const QMap<QString, QString> index = runTask(local->remoteIdIndex());
    // Both stages are still stored: only the broken thumbnail is left out.
    ASSERT_EQ(index.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(local->thumbnailFile(index.value(QStringLiteral("s1")))));
    // The good thumbnail is stored byte for byte.
    EXPECT_EQ(test::readRaw(local->thumbnailFile(index.value(QStringLiteral("s2")))), png);
    // The log line names the local stage id, which is looked up through the index.
    EXPECT_TRUE(logHas(QStringLiteral("[Vellomar] thumbnail download failed for %1: the answer is not a picture")
                           .arg(index.value(QStringLiteral("s1")))))
        << logText();
}

TEST_F(HostileServerTest, AModelThatIsNoModelIsDownloadedAgainOnceDropped)
{
    server->on("GET", "/models/barrel.glb", [](const httplib::Request&, httplib::Response& res) {
        // The body is HTML served under a model content type.
        res.set_content("<html>Service unavailable</html>", "model/gltf-binary");
    });
    start();
    DownloadCacheOptions options;
    options.directory = dir.filePath(QStringLiteral("downloads"));
    options.allowLoopbackHttp = true;
    DownloadCache cache(registry, options);
    const QString address = server->url("/models/barrel.glb");
    const QString key = QStringLiteral("barrel-55gal@3");

    // The second call is answered from the cache, so the server sees a single request, even though
    // the body is no model.
    runTask(cache.getFile(address, key));
    runTask(cache.getFile(address, key));
    EXPECT_EQ(server->count("GET /models/barrel.glb"), 1);
    // After forget, the next call downloads again.
    runTask(cache.forget(address, key));
    const QString path = runTask(cache.getFile(address, key));
    EXPECT_EQ(server->count("GET /models/barrel.glb"), 2);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Later runs find it too: the index knows it again.
    DownloadCache later(registry, options);
    EXPECT_EQ(runTask(later.getFile(address, key)), path);
    EXPECT_EQ(server->count("GET /models/barrel.glb"), 2);
}

} // namespace
} // namespace vellomar
