#pragma once
// A development server on an ephemeral port with an extra protected probe
// endpoint, an in-memory keychain and an API client pointed at the server.

#include <gtest/gtest.h>

#include <httplib.h>

#include <QSet>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>

#include "core/api/api_client.h"
#include "core/state/signal_wait.h"
#include "dev_server.h"
#include "features/auth/data/auth_token_storage.h"
#include "support/fake_channels.h"
#include "support/task_helpers.h"

namespace vellomar::test {

// Answers GET "/api/test/whoami" with the caller's user id, or 401.
class ProbeServer : public devserver::DevServer {
protected:
    void registerEndpoints(devserver::Routes& routes) override
    {
        DevServer::registerEndpoints(routes);
        routes.get("/api/test/whoami", [this](const httplib::Request& req, httplib::Response& res) {
            try {
                const std::string user = accounts().authenticate(req.get_header_value("Authorization"));
                res.set_content("{\"userId\":\"" + user + "\"}", "application/json");
            } catch (const devserver::AccountError& e) {
                res.status = e.status();
                res.set_content("{\"error\":\"refused\"}", "application/json");
            }
        });
    }
};

// A keychain that can fail reads of chosen keys, and can answer every call
// on a later turn of the event loop so that operations interleave.
class TestSecureStore : public MemorySecureStore {
public:
    QCoro::Task<QVariant> invoke(const QString& method, const QVariantMap& args) override
    {
        const QString key = args.value(QStringLiteral("key")).toString();
        if (deferred) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(0);
            co_await signalOrDestroyed(&timer, &QTimer::timeout);
        }
        if (method == QLatin1String("read") && failingReads.contains(key))
            throw PlatformException(channels::secureStorage, QStringLiteral("locked"), QStringLiteral("locked"));
        co_return co_await MemorySecureStore::invoke(method, args);
    }

    QSet<QString> failingReads;
    bool deferred = false;
};

// The time of a test's world: the real time, moved on by what the test
// advanced. The server's clock reads it; each computer's clock runs at an
// offset of its own from it.
class WorldClock {
public:
    std::chrono::system_clock::time_point now() const { return std::chrono::system_clock::now() + m_shift.load(); }
    void advance(std::chrono::microseconds by) { m_shift = m_shift.load() + by; }

private:
    std::atomic<std::chrono::microseconds> m_shift{std::chrono::microseconds(0)};
};

class ApiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        devserver::AccountSettings settings;
        settings.passwordHashIterations = 1000;
        server.accounts().setSettings(settings);
        server.recordRequests();
        server.setClock([this] { return world.now(); });
        server.start();
        keychain = std::make_shared<TestSecureStore>();
        registry = std::make_shared<PlatformRegistry>();
        registry->registerChannel(channels::secureStorage, keychain);
        storage = std::make_shared<AuthTokenStorage>(std::make_shared<SecureStore>(*registry));
        client = makeClient(options());
    }

    void TearDown() override { server.stop(); }

    HttpTransportOptions options() const
    {
        HttpTransportOptions o;
        o.baseUrl = QString::fromStdString(server.baseUrl());
        o.allowLoopbackHttp = true;
        o.connectTimeoutMs = 2000;
        o.receiveTimeoutMs = 5000;
        return o;
    }

    std::shared_ptr<ApiClient> makeClient(HttpTransportOptions o)
    {
        return std::make_shared<ApiClient>(std::move(o), storage);
    }

    void setAccessTokenLifetime(std::chrono::milliseconds lifetime)
    {
        auto s = server.accounts().settings();
        s.accessTokenLifetime = lifetime;
        server.accounts().setSettings(s);
    }

    // Creates an account on the server and stores its session.
    devserver::IssuedSession signUpOnServer(const std::string& email = "ann@example.com",
                                            std::optional<QString> displayName = QStringLiteral("Ann"),
                                            bool verified = true)
    {
        auto issued = server.accounts().registerAccount(email, "correct horse", std::nullopt);
        runTask(storage->save(QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                              QString::fromStdString(issued.userId), QString::fromStdString(issued.email),
                              displayName, verified));
        return issued;
    }

    // The code the server logged last for `what` ("verification" or
    // "password reset").
    std::string lastCode(const std::string& what) const { return server.lastLoggedCode(what); }

    std::vector<devserver::RecordedRequest> requestsTo(const std::string& method, const std::string& path) const
    {
        std::vector<devserver::RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.method == method && r.path == path)
                out.push_back(r);
        return out;
    }

    QString stored(const QString& key) const { return keychain->values.value(key); }

    WorldClock world;
    ProbeServer server;
    std::shared_ptr<TestSecureStore> keychain;
    std::shared_ptr<PlatformRegistry> registry;
    std::shared_ptr<AuthTokenStorage> storage;
    std::shared_ptr<ApiClient> client;
};

// Runs `task` and gives the ApiException it threw; fails the test when it
// succeeded or threw something else.
template <class T>
ApiException expectApiFailure(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (const ApiException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        throw;
    }
    ADD_FAILURE() << "expected an ApiException";
    throw std::logic_error("no failure");
}

} // namespace vellomar::test
