#include "features/stages/domain/migrations.h"

#include "core/json/json_parse.h"
#include "core/json/json_reading.h"
#include "features/library/domain/local_prop_library.h"

#include <string>
#include <string_view>

namespace vellomar {

using json::Json;
using json::Path;

namespace {

const Path kRoot{};

// The version the steps start from; absent or null counts as "1.0".
std::string startingVersion(const Json& map)
{
    if (!map.is_object())
        json::failType(kRoot, "an object", &map);
    const auto it = map.find("schemaVersion");
    if (it == map.end() || it->is_null())
        return "1.0";
    if (!it->is_string())
        json::failType(kRoot.member("schemaVersion"), "a string", &*it);
    return it->get<std::string>();
}

bool namesStep(std::string_view version)
{
    for (std::string_view step : {"1.0", "2.0", "3.0", "3.1", "3.2", "3.3", "3.4", "3.5", "3.6"}) {
        if (version == step)
            return true;
    }
    return false;
}

int hitsOfElement(const Json& prop, const Path& path)
{
    const auto it = prop.find("libraryPropId");
    if (it == prop.end() || it->is_null())
        return hitsForLibraryPropId(std::nullopt);
    if (!it->is_string())
        json::failType(path.member("libraryPropId"), "a string or null", &*it);
    return hitsForLibraryPropId(json::toQString(*it));
}

// Applies `change` to every element of "objects" (absent or null counting as
// an empty array) and stores the array back under "objects".
template <class Change>
void rewriteObjects(Json& map, Change change)
{
    const Path objectsPath = kRoot.member("objects");
    Json objects = Json::array();
    if (const auto it = map.find("objects"); it != map.end() && !it->is_null()) {
        if (!it->is_array())
            json::failType(objectsPath, "an array", &*it);
        objects = std::move(*it);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Json& prop = objects[i];
        if (!prop.is_object())
            json::failType(objectsPath.at(i), "an object", &prop);
        change(prop, objectsPath.at(i));
    }
    json::setMember(map, "objects", std::move(objects));
}

// Older documents had no per-prop hit count: give each prop its default.
void migrateTo3(Json& map)
{
    rewriteObjects(map, [](Json& prop, const Path& path) {
        if (!prop.contains("requiredHits"))
            json::setMember(prop, "requiredHits", hitsOfElement(prop, path));
    });
}

// Schema 3.2 stored wrong counts: replace them all with the defaults.
void repairRequiredHits(Json& map)
{
    rewriteObjects(map, [](Json& prop, const Path& path) {
        json::setMember(prop, "requiredHits", hitsOfElement(prop, path));
    });
}

// Overlay pictures of schema 3.3 and the patterns that replace them.
const char* patternForOverlay(std::string_view asset)
{
    static constexpr std::pair<std::string_view, const char*> table[] = {
        {"assets/overlays/hardcover_left.png", "left_shoulder"},
        {"assets/overlays/hardcover_right.png", "right_shoulder"},
        {"assets/overlays/hardcover_zebra.png", "tuxedo"},
        {"assets/overlays/hardcover_headbox.png", "head_only"},
        {"assets/overlays/hardcover_bottom_half.png", "bottom_half"},
        {"assets/overlays/hardcover_bottom_third.png", "bottom_third"},
        {"assets/overlays/hardcover_diagonal_left.png", "diagonal_left"},
        {"assets/overlays/hardcover_diagonal_right.png", "diagonal_right"},
    };
    for (const auto& [picture, pattern] : table) {
        if (picture == asset)
            return pattern;
    }
    return nullptr;
}

void migrateHardCoverPatterns(Json& map)
{
    rewriteObjects(map, [](Json& prop, const Path& path) {
        const auto it = prop.find("hardCoverOverlayAsset");
        if (it == prop.end())
            return;
        const char* pattern = nullptr;
        if (it->is_string())
            pattern = patternForOverlay(it->get_ref<const std::string&>());
        else if (!it->is_null())
            json::failType(path.member("hardCoverOverlayAsset"), "a string or null", &*it);
        prop.erase(it);
        if (pattern)
            json::setMember(prop, "hardCoverPattern", pattern);
    });
}

} // namespace

bool sceneNeedsMigration(const Json& map) { return namesStep(startingVersion(map)); }

Json migrateScene(Json map)
{
    // `map` is this function's own copy, so the steps may change it in place;
    // keys are added with setMember, which moves the members it holds
    // instead of copying values it does not know.
    std::string version = startingVersion(map);
    if (version == "1.0" || version == "2.0") {
        migrateTo3(map);
        version = "3.0";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.0") {
        version = "3.1";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.1") {
        version = "3.2";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.2") {
        repairRequiredHits(map);
        version = "3.3";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.3") {
        migrateHardCoverPatterns(map);
        version = "3.4";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.4") {
        // Runs of 3.4 had another form; their props stay as plain props.
        json::setMember(map, "runs", Json::array());
        version = "3.5";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.5") {
        version = "3.6";
        json::setMember(map, "schemaVersion", version);
    }
    if (version == "3.6") {
        version = "3.7";
        json::setMember(map, "schemaVersion", version);
    }
    return map;
}

int hitsForLibraryPropId(const std::optional<QString>& libraryPropId)
{
    if (!libraryPropId)
        return 0;
    const LibraryProp* prop = findLocalLibraryProp(*libraryPropId);
    if (!prop || !prop->scored)
        return 0;
    switch (prop->category) {
    case PropCategory::target: return 2;
    case PropCategory::steel: return 1;
    default: return 0;
    }
}

} // namespace vellomar
