// The stage endpoints of the development server.
#include "stage_endpoints.h"

#include "endpoint_support.h"
#include "stage_store.h"

namespace vellomar::devserver {

namespace {

// A missing limit means 50. A present one must be one to six digits, so std::stoi cannot overflow,
// and signs, spaces or an empty value are a 400. StageStore::list pulls values outside 1..100 back
// into range.
int limitOf(const httplib::Request& req)
{
    if (!req.has_param("limit"))
        return 50;
    const std::string text = req.get_param_value("limit");
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        throw AccountError(400, "\"limit\" must be a whole number");
    return std::stoi(text);
}

} // namespace

void registerStageEndpoints(Routes& routes, AccountStore& accounts, StageStore& stages,
                            std::function<std::string()> baseUrl)
{
    AccountStore* users = &accounts;
    StageStore* store = &stages;
    // authenticate's result serves as the user id for every store call, so a stage is reached only
    // through its owner's id.
    auto user = [users](const httplib::Request& req) {
        return users->authenticate(req.get_header_value("Authorization"));
    };

    routes.get("/api/stages", guarded([=](const httplib::Request& req, httplib::Response& res) {
        const std::string id = user(req);
        std::optional<std::string> cursor;
        if (req.has_param("cursor"))
            cursor = req.get_param_value("cursor");
        answer(res, 200, store->list(id, limitOf(req), cursor));
    }));
    routes.post("/api/stages", guarded([=](const httplib::Request& req, httplib::Response& res) {
        // The caller is authenticated before the body is read, so a request without valid
        // credentials is refused whatever it sends.
        const std::string id = user(req);
        answer(res, 201, store->create(id, bodyObject(req)));
    }));
    routes.get("/api/stages/([^/]+)", guarded([=](const httplib::Request& req, httplib::Response& res) {
        answer(res, 200, store->get(user(req), req.matches[1]));
    }));
    routes.put("/api/stages/([^/]+)", guarded([=](const httplib::Request& req, httplib::Response& res) {
        const std::string id = user(req);
        answer(res, 200, store->update(id, req.matches[1], bodyObject(req)));
    }));
    routes.del("/api/stages/([^/]+)", guarded([=](const httplib::Request& req, httplib::Response& res) {
        store->remove(user(req), req.matches[1]);
        // The deletion is answered with status 204 and no body.
        res.status = 204;
    }));
    routes.post("/api/stages/([^/]+)/thumbnail-upload-url",
                guarded([=](const httplib::Request& req, httplib::Response& res) {
                    // The stage must belong to the caller, and the token becomes the last part of
                    // the upload address.
                    const std::string token = store->newUploadToken(user(req), req.matches[1]);
                    Json out;
                    out["uploadUrl"] = baseUrl() + "/uploads/thumbnails/" + token;
                    out["expiresIn"] = 900;
                    answer(res, 200, out);
                }));
    // The upload address stands in for a signed storage address: the token
    // is the only credential, as with the real thing.
    routes.put("/uploads/thumbnails/([0-9a-f]+)", guarded([=](const httplib::Request& req, httplib::Response& res) {
        // There is no Authorization check here. The holder of the token may upload once before it
        // expires, because acceptUpload erases the token when it accepts a picture.
        store->acceptUpload(req.matches[1], req.get_header_value("Content-Type"), req.body);
        answer(res, 200, ok());
    }));
    // There is no authentication here either; the file token in the path is the only key.
    routes.get("/files/thumbnails/([0-9a-f]+)\\.png", guarded([=](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::string> png = store->thumbnail(req.matches[1]);
        if (!png)
            throw AccountError(404, "no such picture");
        res.set_content(*png, "image/png");
    }));
    // The tags are gathered from all of the caller's stages and deduplicated without regard to
    // case.
    routes.get("/api/users/me/tags", guarded([=](const httplib::Request& req, httplib::Response& res) {
        Json out;
        out["tags"] = store->tags(user(req));
        answer(res, 200, out);
    }));
}

} // namespace vellomar::devserver
