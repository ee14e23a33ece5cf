#include "dev_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "account_endpoints.h"
#include "library_endpoints.h"
#include "stage_endpoints.h"

namespace vellomar::devserver {

namespace {

// Why the loopback `port` cannot be bound, found by trying it the same way.
std::string bindProblem(int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0)
        return std::strerror(errno);
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(sock);
    if (result == 0)
        return "the port could not be bound";
    if (error == EADDRINUSE)
        return "the port is in use by another program (another vellomar_devserver?)";
    return std::strerror(error);
}

// The HTTP date of `time`: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(std::chrono::system_clock::time_point time)
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

void Routes::add(const std::string& method, const std::string& pattern, Handler handler)
{
    m_routes.push_back({method, std::regex(pattern), std::move(handler)});
}

bool Routes::dispatch(const httplib::Request& req, httplib::Response& res) const
{
    for (const auto& route : m_routes) {
        if (route.method != req.method)
            continue;
        // The handler reads its groups from the request, as with httplib's
        // own routes; the request object itself is not const.
        auto& matches = const_cast<httplib::Request&>(req).matches;
        if (std::regex_match(req.path, matches, route.pattern)) {
            route.handler(req, res);
            return true;
        }
    }
    return false;
}

DevServer::DevServer()
    : m_server(std::make_unique<httplib::Server>()),
      m_accounts([this](const std::string& line) { log(line); }),
      m_assetsFolder(VELLOMAR_DEVSERVER_ASSETS_DIR)
{
    m_accounts.setOnAccountDeleted([this](const std::string& userId) { m_stages.dropAccount(userId); });
}

DevServer::~DevServer()
{
    stop();
}

void DevServer::openDataFile(const std::string& path)
{
    const std::filesystem::path file(path);
    std::error_code error;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        throw std::runtime_error("cannot make the folder of the data file " + path + ": " + error.message());
    // Kept from here on, so that no store is left pointing at a closed file
    // when reading it fails half-way.
    m_database = std::make_unique<ServerDatabase>(path);
    m_accounts.attach(*m_database);
    m_stages.attach(*m_database);
}

int DevServer::start(int port, const std::string& host)
{
    if (host != "127.0.0.1" && host != "localhost")
        throw std::runtime_error("the development server only listens on loopback");
    m_server->set_tcp_nodelay(true);
    // Bodies are read by readBody(), which keeps this cap itself; this one
    // covers whatever httplib reads on its own.
    m_server->set_payload_max_length(m_maxBodyBytes);
    // httplib's own options add SO_REUSEPORT, with which a second server
    // binds the same port and takes half of the requests. Without it, a
    // port that is listened on already cannot be bound.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One request per connection: an idle kept-alive connection would hold
    // stop() for the whole keep-alive time-out.
    m_server->set_keep_alive_max_count(1);
    m_server->set_keep_alive_timeout(1);
    registerEndpoints(m_routes);
    // Every request goes through handle(), with its body read under the cap,
    // so that scripts can stand in for any path.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        if (readBody(req, res, reader))
            handle(req, res);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", withBody);
    m_server->Put(".*", withBody);
    m_server->Patch(".*", withBody);
    m_server->Delete(".*", withBody);

    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": "
                                 + bindProblem(port));
    m_stages.setBaseUrl(baseUrl());
    m_running = true;
    m_listenEnded = false;
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // httplib ignores stop() until the thread is listening: wait for it, so
    // that a stop right after the start is not lost.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_port;
}

void DevServer::stop()
{
    if (!m_running.exchange(false))
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string DevServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

bool DevServer::readBody(const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) const
{
    const auto refuse = [this, &res](int status, const char* why) {
        res.status = status;
        res.set_header("Date", httpDate(m_clock()));
        res.set_content(std::string("{\"error\":\"") + why + "\"}", "application/json");
        return false;
    };
    const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    if (!req.has_header("Content-Length") && !chunked)
        return true;
    // What is read past the cap is dropped, so that the client, which sends
    // its whole body before it reads, gets the 413; past this much more it
    // is not read and the connection is simply closed.
    const size_t drainLimit = m_maxBodyBytes + std::max<size_t>(m_maxBodyBytes, 64 * 1024 * 1024);
    unsigned long long length = 0;
    if (req.has_header("Content-Length")) {
        const std::string text = req.get_header_value("Content-Length");
        if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "the content length is not a number");
        length = std::stoull(text);
        if (length > drainLimit)
            return refuse(413, "the body is too large");
    }
    // A body announced over the cap is dropped by httplib as it reads it
    // (its payload limit is the cap); one sent in chunks is cut here.
    std::string body;
    size_t received = 0;
    const bool read = reader([&](const char* data, size_t length) {
        received += length;
        if (received <= m_maxBodyBytes)
            body.append(data, length);
        else
            body.clear();
        return received <= drainLimit;
    });
    if (received > m_maxBodyBytes || length > m_maxBodyBytes)
        return refuse(413, "the body is too large");
    if (!read)
        return refuse(400, "the body could not be read");
    // httplib hands reader handlers a request without its body: it goes
    // where the handlers look for it.
    const_cast<httplib::Request&>(req).body = std::move(body);
    return true;
}

void DevServer::record(const httplib::Request& req)
{
    std::lock_guard lock(m_mutex);
    if (!m_recording)
        return;
    RecordedRequest rec{req.method, req.path, {}, {}, {}, false};
    for (const auto& [k, v] : req.params)
        rec.query.emplace(k, v);
    for (const auto& [k, v] : req.headers)
        rec.headers.emplace(k, v);
    rec.bodyCut = req.body.size() > m_recording->maxBodyBytes;
    rec.body = req.body.substr(0, m_recording->maxBodyBytes);
    m_requests.push_back(std::move(rec));
    while (m_requests.size() > m_recording->maxRequests)
        m_requests.pop_front();
}

void DevServer::handle(const httplib::Request& req, httplib::Response& res)
{
    record(req);
    // Clients read the server's clock from it (a script may set its own).
    res.set_header("Date", httpDate(m_clock()));
    if (answerFromScript(req, res))
        return;
    applyDelay(req);
    if (!m_routes.dispatch(req, res)) {
        res.status = 404;
        res.set_content("{\"error\":\"no such endpoint\"}", "application/json");
    }
    sendLargeAnswerQuickly(res);
}

void DevServer::sendLargeAnswerQuickly(httplib::Response& res)
{
    // httplib compresses every JSON answer with brotli at its slowest
    // setting, some 0.4 MB/s: the answer to a push of a 20 MB stage began
    // after 50 s, long past every client's time-out, and a regular stage
    // may compress so far that the client takes it for a bomb. A large answer
    // is handed to httplib with its length, which httplib sends as it is.
    constexpr std::size_t kLarge = 64 * 1024;
    if (res.body.size() <= kLarge)
        return;
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    res.set_content_provider(body->size(), type.empty() ? std::string("application/octet-stream") : type,
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, std::min(length, body->size() - offset));
                             });
}

void DevServer::setClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    m_clock = clock;
    m_stages.setClock(std::move(clock));
}

void DevServer::script(const std::string& method, const std::string& path, ScriptedAnswer answer, int times)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_scripts[{method, path}];
    for (int i = 0; i < times; ++i)
        queue.push_back(answer);
}

void DevServer::delay(const std::string& method, const std::string& path, int delayMs, int times)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_delays[{method, path}];
    for (int i = 0; i < times; ++i)
        queue.push_back(delayMs);
}

void DevServer::clearScripts()
{
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
    m_delays.clear();
}

bool DevServer::answerFromScript(const httplib::Request& req, httplib::Response& res)
{
    ScriptedAnswer answer;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scripts.find({req.method, req.path});
        if (it == m_scripts.end() || it->second.empty())
            return false;
        answer = it->second.front();
        it->second.pop_front();
    }
    if (answer.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers)
        res.set_header(k, v);
    if (answer.dropConnection) {
        // Promise a body and close before sending it.
        res.set_content_provider(
            answer.body.size() + 1024, answer.contentType,
            [](size_t, size_t, httplib::DataSink&) { return false; });
        return true;
    }
    res.set_content(answer.body, answer.contentType);
    return true;
}

void DevServer::applyDelay(const httplib::Request& req)
{
    int delayMs = 0;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_delays.find({req.method, req.path});
        if (it == m_delays.end() || it->second.empty())
            return;
        delayMs = it->second.front();
        it->second.pop_front();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

void DevServer::recordRequests(RequestRecording recording)
{
    std::lock_guard lock(m_mutex);
    m_recording = recording;
}

std::vector<RecordedRequest> DevServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

size_t DevServer::countOf(const std::string& method, const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& r : m_requests)
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

void DevServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

std::vector<std::string> DevServer::logLines() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::string DevServer::lastLoggedCode(const std::string& what) const
{
    std::string code;
    const std::regex pattern(what + " code for [^:]+: ([0-9]{6})");
    for (const auto& line : logLines()) {
        std::smatch m;
        if (std::regex_search(line, m, pattern))
            code = m[1];
    }
    return code;
}

void DevServer::log(const std::string& line)
{
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(line);
    }
    if (m_echoLog)
        std::cerr << "[devserver] " << line << std::endl;
}

void DevServer::registerEndpoints(Routes& routes)
{
    routes.get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
    registerAccountEndpoints(routes, m_accounts);
    auto base = [this] { return baseUrl(); };
    registerStageEndpoints(routes, m_accounts, m_stages, base);
    registerLibraryEndpoints(routes, m_accounts, m_assetsFolder, base);
}

} // namespace vellomar::devserver
