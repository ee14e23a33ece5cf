/*
 * Handlers call bodyObject and the text readers, which throw AccountError on bad input; guarded
 * catches that error and writes it with answer(), so a handler can just throw instead of setting
 * the status itself.
 */
#pragma once
// Helpers of the endpoint handlers: JSON answers and bodies, and turning a
// refusal into its status.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "account_store.h"
#include "dev_server.h"

namespace vellomar::devserver {

using Json = nlohmann::ordered_json;

inline void answer(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

inline Json bodyObject(const httplib::Request& req)
{
    // Parsing with exceptions off turns malformed JSON into a discarded value, so bad JSON and a
    // non-object body both end as the same 400.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        throw AccountError(400, "the body must be a JSON object");
    return body;
}

inline std::string requiredText(const Json& body, const char* key)
{
    auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw AccountError(400, std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

inline std::optional<std::string> optionalText(const Json& body, const char* key)
{
    auto it = body.find(key);
    // A missing key and an explicit null both give nullopt; any other non-text value is refused
    // with 400.
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw AccountError(400, std::string("\"") + key + "\" must be a text");
    return it->get<std::string>();
}

inline Json ok()
{
    Json out;
    out["status"] = "ok";
    return out;
}

// Runs `f` and turns a refusal into its status with {"error": ...}.
template <class F>
Routes::Handler guarded(F f)
{
    return [f = std::move(f)](const httplib::Request& req, httplib::Response& res) {
        try {
            f(req, res);
        } catch (const AccountError& e) {
            Json error;
            error["error"] = e.what();
            answer(res, e.status(), error);
            // Retry-After is added only when the refusal carries a wait in seconds.
            if (e.retryAfterSeconds())
                res.set_header("Retry-After", std::to_string(*e.retryAfterSeconds()));
        } catch (const std::exception&) {
            Json error;
            error["error"] = "internal error";
            answer(res, 500, error);
        }
    };
}

} // namespace vellomar::devserver
