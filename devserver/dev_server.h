#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "account_store.h"
#include "core/json/document_limits.h"
#include "server_database.h"
#include "stage_store.h"

namespace httplib {
class ContentReader;
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace vellomar::devserver {

// One request as the server received it, body included (cut to the
// recording's bound).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::multimap<std::string, std::string> headers;
    std::string body;
    // The body was longer than the recording keeps.
    bool bodyCut = false;

    std::string header(const std::string& name) const;
};

// How many requests a recording keeps (the newest) and how much of each
// body.
struct RequestRecording {
    size_t maxRequests = 10000;
    size_t maxBodyBytes = 1024 * 1024;
};

// An answer a test scripts in place of the server's own handling.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;
    int delayMs = 0;
    // Sends the status line and headers, then closes the connection mid-body.
    bool dropConnection = false;
};

// The endpoints of the server. A pattern is a regular expression that must
// match the whole path; its groups are in the request's `matches`.
class Routes {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    void add(const std::string& method, const std::string& pattern, Handler handler);
    void get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
    void post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
    void put(const std::string& pattern, Handler handler) { add("PUT", pattern, std::move(handler)); }
    void del(const std::string& pattern, Handler handler) { add("DELETE", pattern, std::move(handler)); }

    // Runs the first route of the request's method whose pattern matches its
    // path; false when there is none.
    bool dispatch(const httplib::Request& req, httplib::Response& res) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

// The loopback implementation of the API App speaks. Runs cpp-httplib on its
// own threads: nothing in here touches Qt objects. Tests start one on an
// ephemeral port, script answers and read back the requests it saw; the
// program vellomar_devserver runs the same server.
class DevServer {
public:
    DevServer();
    virtual ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Binds to `host` (loopback only) and starts serving; port 0 picks a free
    // port. Returns the port. Throws std::runtime_error when it cannot bind,
    // also when another program listens on the port already.
    int start(int port = 0, const std::string& host = "127.0.0.1");
    // Stops serving and joins the server thread. Safe to call twice.
    void stop();

    int port() const { return m_port; }
    std::string baseUrl() const;

    // The next `times` requests for `method` and `path` (exact path, no
    // query) get `answer` instead of the server's own handling.
    void script(const std::string& method, const std::string& path, ScriptedAnswer answer, int times = 1);
    // The next `times` requests for `method` and `path` wait `delayMs`
    // before the server handles them as usual.
    void delay(const std::string& method, const std::string& path, int delayMs, int times = 1);
    // Drops the scripts and delays not used yet.
    void clearScripts();

    // Keeps accounts, sessions, codes and stages in the SQLite file at
    // `path` (made with its folder when missing) from now on, starting from
    // what it holds. Without it the server keeps everything in memory only.
    // Call before start(). Throws std::runtime_error when the file cannot be
    // used, also when another server has it open.
    void openDataFile(const std::string& path);

    // The accounts behind the account endpoints; tests change their
    // settings (token lifetimes, hashing cost) before use.
    AccountStore& accounts() { return m_accounts; }
    // The stages behind the stage endpoints, per account.
    StageStore& stages() { return m_stages; }

    // The server's clock, which stamps stages and the "Date" of every answer
    // (the system's unless set). Set before start().
    void setClock(std::function<std::chrono::system_clock::time_point()> clock);

    // The folder of the built-in models ("<build>/app/assets/generated/
    // assets" by default); set before start().
    void setAssetsFolder(std::string folder) { m_assetsFolder = std::move(folder); }
    const std::string& assetsFolder() const { return m_assetsFolder; }

    // Request bodies over this are refused with 413 before they are read
    // whole (unless set, what the app may send: a stage as large as its file
    // may be, with the request's envelope; set before start()).
    void setMaxBodyBytes(size_t bytes) { m_maxBodyBytes = bytes; }
    size_t maxBodyBytes() const { return m_maxBodyBytes; }

    // Starts recording the requests the server receives, for tests that look
    // at them. Nothing is recorded until this is called.
    void recordRequests(RequestRecording recording = {});
    std::vector<RecordedRequest> requests() const;
    size_t countOf(const std::string& method, const std::string& path) const;
    void clearRequests();

    // Lines the server logs (e-mail codes among them), also printed to stderr
    // when `echoLog` is set.
    std::vector<std::string> logLines() const;
    // The code the server logged last for `what` ("verification" or
    // "password reset"), or "" when none.
    std::string lastLoggedCode(const std::string& what) const;
    void setEchoLog(bool echo) { m_echoLog = echo; }
    void log(const std::string& line);

protected:
    // Adds the API's endpoints. Called once, before the server starts;
    // subclasses call the base and add their own.
    virtual void registerEndpoints(Routes& routes);

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    static void sendLargeAnswerQuickly(httplib::Response& res);
    // Reads the body into `req` (at most maxBodyBytes); false with 413 or
    // 400 in `res` when it is refused.
    bool readBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) const;
    void record(const httplib::Request& req);
    bool answerFromScript(const httplib::Request& req, httplib::Response& res);
    void applyDelay(const httplib::Request& req);

    std::unique_ptr<httplib::Server> m_server;
    Routes m_routes;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_listenEnded{false};

    size_t m_maxBodyBytes = size_t(json::kStageRequestMaxBytes);

    mutable std::mutex m_mutex;
    std::optional<RequestRecording> m_recording;
    std::deque<RecordedRequest> m_requests;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedAnswer>> m_scripts;
    std::map<std::pair<std::string, std::string>, std::deque<int>> m_delays;
    std::vector<std::string> m_log;
    bool m_echoLog = false;
    std::function<std::chrono::system_clock::time_point()> m_clock = [] { return std::chrono::system_clock::now(); };
    // Before the stores, which write to it: it goes after them.
    std::unique_ptr<ServerDatabase> m_database;
    AccountStore m_accounts;
    StageStore m_stages;
    std::string m_assetsFolder;
};

} // namespace vellomar::devserver
