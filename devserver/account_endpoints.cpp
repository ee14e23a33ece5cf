// The account endpoints of the development server.
#include "account_endpoints.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account_store.h"
#include "dev_server.h"
#include "endpoint_support.h"

namespace vellomar::devserver {

namespace {

// Builds the body that every session-returning endpoint answers with; an absent displayName
// becomes JSON null rather than being left out.
Json sessionJson(const IssuedSession& s)
{
    Json out;
    out["accessToken"] = s.accessToken;
    out["refreshToken"] = s.refreshToken;
    out["expiresIn"] = s.expiresInSeconds;
    out["userId"] = s.userId;
    out["email"] = s.email;
    out["displayName"] = s.displayName ? Json(*s.displayName) : Json(nullptr);
    out["emailVerified"] = s.emailVerified;
    return out;
}

} // namespace

// Each handler captures a raw pointer to the store, so `accounts` must outlive the registered
// routes. Every handler is wrapped in guarded.
void registerAccountEndpoints(Routes& server, AccountStore& accounts)
{
    AccountStore* store = &accounts;
    // Email and password are required, displayName is optional; on success the answer is the new
    // account's session with status 200.
    server.post("/api/auth/register", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const Json body = bodyObject(req);
        const std::string email = requiredText(body, "email");
        const std::string password = requiredText(body, "password");
        const auto name = optionalText(body, "displayName");
        answer(res, 200, sessionJson(store->registerAccount(email, password, name)));
    }));
    server.post("/api/auth/login", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const Json body = bodyObject(req);
        const std::string email = requiredText(body, "email");
        const std::string password = requiredText(body, "password");
        answer(res, 200, sessionJson(store->login(email, password)));
    }));
    server.post("/api/auth/refresh", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const Json body = bodyObject(req);
        answer(res, 200, sessionJson(store->refresh(requiredText(body, "refreshToken"))));
    }));
    server.post("/api/auth/logout", guarded([store](const httplib::Request& req, httplib::Response& res) {
        // The raw Authorization header is passed on as it is, without calling authenticate first.
        store->logout(req.get_header_value("Authorization"));
        answer(res, 200, ok());
    }));
    server.post("/api/auth/verify-email/send", guarded([store](const httplib::Request& req, httplib::Response& res) {
        // authenticate's result, not the header, is what sendVerificationCode receives.
        store->sendVerificationCode(store->authenticate(req.get_header_value("Authorization")));
        answer(res, 200, ok());
    }));
    server.post("/api/auth/verify-email", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const std::string authorization = req.get_header_value("Authorization");
        // The caller is authenticated before the body is read; verifyEmail is then given the
        // header itself rather than authenticate's result.
        store->authenticate(authorization);
        const Json body = bodyObject(req);
        answer(res, 200, sessionJson(store->verifyEmail(authorization, requiredText(body, "code"))));
    }));
    server.post("/api/auth/forgot-password", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const Json body = bodyObject(req);
        // Answers ok whenever forgotPassword returns, whatever it did with the email.
        store->forgotPassword(requiredText(body, "email"));
        answer(res, 200, ok());
    }));
    server.post("/api/auth/reset-password", guarded([store](const httplib::Request& req, httplib::Response& res) {
        const Json body = bodyObject(req);
        const std::string email = requiredText(body, "email");
        const std::string code = requiredText(body, "code");
        // The new password is read from the key "newPassword", not "password".
        const std::string password = requiredText(body, "newPassword");
        store->resetPassword(email, code, password);
        answer(res, 200, ok());
    }));
    server.del("/api/users/me", guarded([store](const httplib::Request& req, httplib::Response& res) {
        // Deletes the account that the Authorization header authenticates, then answers ok.
        store->deleteAccount(store->authenticate(req.get_header_value("Authorization")));
        answer(res, 200, ok());
    }));
}

} // namespace vellomar::devserver
