/*
 * Converts LibraryProp to and from its JSON form. One template walks the fields for both the tree
 * writer, used by toJson, and the text writer, used by encodeLibraryProp, so both forms have the
 * same keys in the same order. readProp is the only reader. libraryPropFromJson hands it a parsed
 * value, while decodeLibraryProp parses text first. Both start from an empty path, so errors name
 * keys from the prop's root.
 */
#include "features/library/domain/library_prop_json.h"

#include "core/json/json_reading.h"
#include "core/json/json_writing.h"

namespace vellomar {

using json::Json;
using json::ObjectReader;
using json::Path;

namespace {

template <class W>
void write(W& w, const LibraryProp& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("name"); w.string(v.name);
    w.key("category"); w.string(enumText(v.category));
    w.key("sports");
    w.beginArray();
    // Enums are written as their EnumTraits names, which readProp maps back through json::toEnum.
    for (const StageSport sport : v.sports)
        w.string(enumText(sport));
    w.endArray();
    w.key("glbAssetPath"); w.string(v.glbAssetPath);
    w.key("widthMeters"); w.real(v.widthMeters);
    w.key("depthMeters"); w.real(v.depthMeters);
    w.key("heightMeters"); w.real(v.heightMeters);
    w.key("faceBottomMeters"); w.real(v.faceBottomMeters);
    w.key("propNumberPrefix"); w.string(v.propNumberPrefix);
    w.key("hitsRequired"); w.integer(v.hitsRequired);
    w.key("scored"); w.flag(v.scored);
    w.key("tags");
    w.beginArray();
    for (const QString& tag : v.tags)
        w.string(tag);
    w.endArray();
    w.key("silhouette"); w.string(enumText(v.silhouette));
    w.key("assetVersion"); w.string(v.assetVersion);
    w.key("thumbnailAssetPath"); w.string(v.thumbnailAssetPath);
    w.key("thumbnailUrl"); w.string(v.thumbnailUrl);
    w.endObject();
}

LibraryProp readProp(const Json& j, const Path& path)
{
    // Each required read throws DocumentFormatError at the first key that is missing or of the
    // wrong type, so later keys are not examined.
    const ObjectReader r(j, path);
    LibraryProp v;
    v.id = r.requiredString("id");
    v.name = r.requiredString("name");
    v.category = r.requiredEnum<PropCategory>("category");
    const Json::array_t& sports = r.requiredArray("sports");
    const Path sportsPath = r.path("sports");
    v.sports.reserve(sports.size());
    // Each sport is read with its index in the error path, so a bad entry names its own position.
    for (std::size_t i = 0; i < sports.size(); ++i)
        v.sports.push_back(json::toEnum<StageSport>(&sports[i], sportsPath.at(i)));
    v.glbAssetPath = r.requiredString("glbAssetPath");
    // These defaults match the struct's own, so an absent size reads as the 0.61 × 0.61 × 1.68 m
    // default.
    v.widthMeters = r.realOr("widthMeters", 0.61);
    v.depthMeters = r.realOr("depthMeters", 0.61);
    v.heightMeters = r.realOr("heightMeters", 1.68);
    v.faceBottomMeters = r.realOr("faceBottomMeters", 0.0);
    v.propNumberPrefix = r.requiredString("propNumberPrefix");
    v.hitsRequired = r.integerOr("hitsRequired", 0);
    v.scored = r.flagOr("scored", false);
    v.tags = r.stringListOr("tags");
    if (const Json* silhouette = r.get("silhouette"); silhouette && !silhouette->is_null())
        v.silhouette = json::toEnum<TargetSilhouette>(silhouette, r.path("silhouette"));
    v.assetVersion = r.stringOr("assetVersion", QString());
    v.thumbnailAssetPath = r.optionalString("thumbnailAssetPath");
    v.thumbnailUrl = r.optionalString("thumbnailUrl");
    return v;
}

} // namespace

Json toJson(const LibraryProp& value)
{
    json::JsonTreeWriter writer;
    write(writer, value);
    return writer.take();
}

LibraryProp libraryPropFromJson(const Json& value) { return readProp(value, Path{}); }

QByteArray encodeLibraryProp(const LibraryProp& prop)
{
    json::JsonTextWriter writer;
    write(writer, prop);
    // Copies the writer's text into a QByteArray of the same length.
    return QByteArray(writer.text().data(), static_cast<qsizetype>(writer.text().size()));
}

LibraryProp decodeLibraryProp(const QByteArray& bytes) { return readProp(json::parseDocument(bytes), Path{}); }

} // namespace vellomar
