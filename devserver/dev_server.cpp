#include "dev_server.h"

#include <httplib.h>

#include <strings.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace vellomar::devserver {

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

DevServer::DevServer() : m_server(std::make_unique<httplib::Server>()) {}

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
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec{req.method, req.path, {}, {}, req.body};
        for (const auto& [k, v] : req.params)
            rec.query.emplace(k, v);
        for (const auto& [k, v] : req.headers)
            rec.headers.emplace(k, v);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(rec));
        }
        return answerFromScript(req, res) ? httplib::Server::HandlerResponse::Handled
                                          : httplib::Server::HandlerResponse::Unhandled;
    });
    registerEndpoints(*m_server);

    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("could not bind the development server to " + host + ":" + std::to_string(port));
    m_running = true;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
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

void DevServer::script(const std::string& method, const std::string& path, ScriptedAnswer answer, int times)
{
    std::lock_guard lock(m_mutex);
    auto& queue = m_scripts[{method, path}];
    for (int i = 0; i < times; ++i)
        queue.push_back(answer);
}

void DevServer::clearScripts()
{
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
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

void DevServer::registerEndpoints(httplib::Server& server)
{
    server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"status\":\"ok\"}", "application/json");
    });
}

} // namespace vellomar::devserver
