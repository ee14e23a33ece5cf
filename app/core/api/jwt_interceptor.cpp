#include "core/api/jwt_interceptor.h"

#include <coroutine>
#include <optional>
#include <vector>

#include "core/api/api_json.h"

namespace vellomar {

namespace {

// One token refresh that any number of requests wait for.
class RefreshFlight {
public:
    void finish(std::optional<QString> token)
    {
        m_token = std::move(token);
        m_done = true;
        auto waiters = std::move(m_waiters);
        for (auto h : waiters)
            h.resume();
    }

    auto wait()
    {
        struct Awaiter {
            RefreshFlight& flight;
            bool await_ready() const noexcept { return flight.m_done; }
            void await_suspend(std::coroutine_handle<> h) { flight.m_waiters.push_back(h); }
            std::optional<QString> await_resume() const { return flight.m_token; }
        };
        return Awaiter{*this};
    }

private:
    bool m_done = false;
    std::optional<QString> m_token;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Refuses `request` when it is pinned to a session that has ended.
void checkSession(const ApiRequest& request, const TokenSource& storage)
{
    if (request.sessionEpoch && *request.sessionEpoch != storage.sessionEpoch())
        throw ApiException(ApiException::Kind::refused, request.method, request.path, std::nullopt, {},
                           QStringLiteral("the signed-in account changed"));
}

QByteArray bearer(const QString& token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

struct RefreshedTokens {
    QString accessToken;
    QString refreshToken;
    QString userId;
    QString email;
};

ApiRequest refreshRequest(const QString& refreshToken)
{
    ApiRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/auth/refresh");
    nlohmann::ordered_json body;
    body["refreshToken"] = refreshToken.toStdString();
    request.jsonBody = toJsonBody(body);
    return request;
}

RefreshedTokens readRefreshAnswer(const QByteArray& body)
{
    const auto json = parseJsonObject(body);
    return {requireString(json, "accessToken"), requireString(json, "refreshToken"), requireString(json, "userId"),
            requireString(json, "email")};
}

} // namespace

struct JwtInterceptor::Shared {
    std::shared_ptr<TokenSource> storage;
    std::shared_ptr<HttpTransport> transport;
    std::shared_ptr<RefreshFlight> inFlight;
};

namespace {

// Clears the refused session unless another session has begun meanwhile,
// and says so. Keychain failures are swallowed: the waiting requests must
// still get an answer, and the session counts as ended all the same.
QCoro::Task<void> clearSessionOf(std::shared_ptr<TokenSource> storage, quint64 epoch)
{
    if (storage->sessionEpoch() != epoch)
        co_return;
    try {
        co_await storage->clear();
    } catch (...) {
    }
    storage->sessionRefused();
}

// Runs one refresh for `flight` and always empties the refresh in flight
// before delivering a result: none when no new token could be had.
QCoro::Task<void> runRefresh(std::shared_ptr<JwtInterceptor::Shared> shared, std::shared_ptr<RefreshFlight> flight)
{
    auto storage = shared->storage;
    const quint64 epoch = storage->sessionEpoch();
    std::optional<QString> result;
    bool clearSession = false;
    try {
        const std::optional<QString> refreshToken = co_await storage->refreshToken();
        if (!refreshToken) {
            clearSession = true;
        } else {
            const ApiRequest request = refreshRequest(*refreshToken);
            std::optional<ApiResponse> answer;
            try {
                answer = co_await shared->transport->send(request);
            } catch (const ApiException& e) {
                // A refused refresh token ends the session; anything else may pass.
                clearSession = e.status() == 401 || e.status() == 403;
            }
            if (answer) {
                const RefreshedTokens tokens = readRefreshAnswer(answer->body);
                // A session signed out or replaced meanwhile gets nothing back.
                if (co_await storage->saveRefreshed(epoch, tokens.accessToken, tokens.refreshToken, tokens.userId,
                                                    tokens.email))
                    result = tokens.accessToken;
            }
        }
    } catch (...) {
        // A keychain failure or a malformed answer: no new token, session kept.
    }
    if (clearSession)
        co_await clearSessionOf(storage, epoch);
    if (shared->inFlight == flight)
        shared->inFlight.reset();
    flight->finish(std::move(result));
}

} // namespace

JwtInterceptor::JwtInterceptor(std::shared_ptr<TokenSource> tokens, std::shared_ptr<HttpTransport> transport)
    : m_shared(std::make_shared<Shared>(Shared{std::move(tokens), std::move(transport), nullptr}))
{
}

JwtInterceptor::~JwtInterceptor() = default;

bool JwtInterceptor::refreshInFlight() const
{
    return m_shared->inFlight != nullptr;
}

QCoro::Task<ApiRequest> JwtInterceptor::onRequest(ApiRequest request)
{
    auto storage = m_shared->storage;
    const std::optional<QString> token = co_await storage->accessToken();
    // After the read: a token read while another session was being written
    // is never sent for this one.
    checkSession(request, *storage);
    if (token)
        request.setHeader(QByteArrayLiteral("Authorization"), bearer(*token));
    co_return request;
}

QCoro::Task<ApiResponse> JwtInterceptor::onError(ApiRequest request, ApiException failure)
{
    if (failure.status() != 401)
        throw failure;
    auto shared = m_shared;
    checkSession(request, *shared->storage);
    std::shared_ptr<RefreshFlight> flight = shared->inFlight;
    if (!flight) {
        flight = std::make_shared<RefreshFlight>();
        shared->inFlight = flight;
        runRefresh(shared, flight);
    }
    const std::optional<QString> token = co_await flight->wait();
    if (!token)
        throw failure;
    checkSession(request, *shared->storage);
    request.setHeader(QByteArrayLiteral("Authorization"), bearer(*token));
    co_return co_await shared->transport->send(request);
}

} // namespace vellomar
