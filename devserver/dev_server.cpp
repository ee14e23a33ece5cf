#include "dev_server.h"

#include <httplib.h>

#include <strings.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "account_endpoints.h"
#include "library_endpoints.h"
#include "stage_endpoints.h"

namespace vellomar::devserver {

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

int DevServer::start(int port, const std::string& host)
{
    if (host != "127.0.0.1" && host != "localhost")
        throw std::runtime_error("the development server only listens on loopback");
    m_server->set_tcp_nodelay(true);
    m_server->set_payload_max_length(64 * 1024 * 1024);
    // One request per connection: an idle kept-alive connection would hold
    // stop() for the whole keep-alive time-out.
    m_server->set_keep_alive_max_count(1);
    m_server->set_keep_alive_timeout(1);
    registerEndpoints(m_routes);
    // Every request goes through handle(), after httplib has read its body,
    // so that it is recorded whole and scripts can stand in for any path.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);

    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("could not bind the development server to " + host + ":" + std::to_string(port));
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

void DevServer::handle(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest rec{req.method, req.path, {}, {}, req.body};
    for (const auto& [k, v] : req.params)
        rec.query.emplace(k, v);
    for (const auto& [k, v] : req.headers)
        rec.headers.emplace(k, v);
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(rec));
    }
    if (answerFromScript(req, res))
        return;
    applyDelay(req);
    if (!m_routes.dispatch(req, res)) {
        res.status = 404;
        res.set_content("{\"error\":\"no such endpoint\"}", "application/json");
    }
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

std::vector<RecordedRequest> DevServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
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
