// The prop catalogue of the development server.
#include "library_endpoints.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "endpoint_support.h"
#include "features/library/domain/local_prop_library.h"

namespace vellomar::devserver {

namespace {

constexpr double kFeetPerMetre = 1.0 / 0.3048;

struct CatalogEntry {
    Json record;           // every key but "glbAssetUrl"
    std::string fileName;  // of the model under <assets>/props
};

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// The version a model is served under: a digest of the file as it is now,
// so that a rebuilt model gets a new cache key in the app; empty when the
// model is not there.
std::string modelVersion(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        hash.addData(QByteArrayView(buffer, in.gcount()));
    return hash.result().toHex().left(16).toStdString();
}

std::vector<CatalogEntry> builtInCatalog()
{
    std::vector<CatalogEntry> entries;
    for (const LibraryProp& prop : localLibraryProps()) {
        CatalogEntry entry;
        Json& r = entry.record;
        r["propId"] = utf8(prop.id);
        r["name"] = utf8(prop.name);
        r["category"] = std::string(enumName(prop.category));
        r["sports"] = Json::array();
        for (const StageSport sport : prop.sports)
            r["sports"].push_back(std::string(enumName(sport)));
        r["widthFeet"] = prop.widthMeters * kFeetPerMetre;
        r["depthFeet"] = prop.depthMeters * kFeetPerMetre;
        r["heightFeet"] = prop.heightMeters * kFeetPerMetre;
        r["propNumberPrefix"] = utf8(prop.propNumberPrefix);
        r["hitsRequired"] = prop.hitsRequired;
        r["scored"] = prop.scored;
        r["tags"] = Json::array();
        for (const QString& tag : prop.tags)
            r["tags"].push_back(utf8(tag));
        r["silhouette"] = std::string(enumName(prop.silhouette));
        r["assetVersion"] = utf8(prop.assetVersion);
        r["thumbnailUrl"] = nullptr;
        const QString path = prop.glbAssetPath;
        entry.fileName = utf8(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

void registerLibraryEndpoints(Routes& routes, AccountStore& accounts, std::string assetsFolder,
                              std::function<std::string()> baseUrl)
{
    auto catalog = std::make_shared<const std::vector<CatalogEntry>>(builtInCatalog());
    // Only the models of the catalogue are served, so no request names a
    // path of its own.
    auto files = std::make_shared<std::map<std::string, std::string>>();
    for (const CatalogEntry& entry : *catalog)
        (*files)[entry.fileName] = assetsFolder + "/props/" + entry.fileName;
    AccountStore* users = &accounts;

    routes.get("/api/library/props", guarded([=](const httplib::Request& req, httplib::Response& res) {
        users->authenticate(req.get_header_value("Authorization"));
        const std::string base = baseUrl();
        Json out = Json::array();
        for (const CatalogEntry& entry : *catalog) {
            Json record;
            for (auto it = entry.record.begin(); it != entry.record.end(); ++it) {
                if (it.key() == "widthFeet")
                    record["glbAssetUrl"] = base + "/assets/props/" + entry.fileName;
                record[it.key()] = it.value();
            }
            // The built-in props carry no version of their own.
            if (record["assetVersion"].get_ref<const std::string&>().empty())
                record["assetVersion"] = modelVersion(files->at(entry.fileName));
            out.push_back(std::move(record));
        }
        answer(res, 200, out);
    }));
    routes.get("/assets/props/([A-Za-z0-9_.-]+)", guarded([=](const httplib::Request& req, httplib::Response& res) {
        auto it = files->find(req.matches[1]);
        if (it == files->end())
            throw AccountError(404, "no such model");
        std::ifstream in(it->second, std::ios::binary);
        if (!in)
            throw AccountError(404, "the model is not built");
        std::ostringstream bytes;
        bytes << in.rdbuf();
        res.set_content(bytes.str(), "model/gltf-binary");
    }));
}

} // namespace vellomar::devserver
