/*
 * Converts the stage document and each of its parts between C++ structs and JSON, in both
 * directions. Each write template only calls beginObject, key, real, string, flag, integer and the
 * array calls on its writer. The same code therefore feeds toJson, through a JsonTreeWriter that
 * yields an ordered_json value, and encodeStageScene, through a JsonTextWriter whose text and
 * value count pass checkStageFileSize before they become bytes. Readers build each struct from an
 * ObjectReader that carries a Path, and nested readers get the child path from r.path or path.at,
 * so a failure names where it happened. Whole scenes go through stageSceneFromJson, which runs
 * migrateScene first when sceneNeedsMigration says so, while the part readers read the current
 * schema directly.
 */
#include "features/stages/domain/stage_scene_json.h"

#include "core/json/document_format_error.h"
#include "core/json/document_limits.h"
#include "core/json/json_reading.h"
#include "core/json/json_writing.h"
#include "features/stages/domain/migrations.h"

#include <QLocale>

#include <charconv>

namespace vellomar {

using json::Json;
using json::ObjectReader;
using json::Path;

namespace {

// Writers, one template per type over JsonTextWriter and JsonTreeWriter.
// Keys in field order; every key written.

template <class W> void write(W& w, const ProcedureString& v);
// These overloads are declared ahead of writeList so that the write(w, value) call inside it,
// whose body comes before theirs, can find them by ordinary name lookup.
template <class W> void write(W& w, const SavedViewpoint& v);
template <class W> void write(W& w, const TargetFace& v);
template <class W> void write(W& w, const PropInstance& v);
template <class W> void write(W& w, const RunVertex& v);
template <class W> void write(W& w, const PropRun& v);

// The order of the key calls here is the order of the keys in the output.
template <class W>
void write(W& w, const Bay& v)
{
    w.beginObject();
    w.key("widthYards"); w.real(v.widthYards);
    w.key("depthYards"); w.real(v.depthYards);
    w.key("bermHeightFeet"); w.real(v.bermHeightFeet);
    w.key("unit"); w.string(v.unit);
    w.endObject();
}

template <class W>
void write(W& w, const StageSettings& v)
{
    w.beginObject();
    w.key("gridSize"); w.real(v.gridSize);
    w.key("snapEnabled"); w.flag(v.snapEnabled);
    w.key("showDimensions"); w.flag(v.showDimensions);
    w.endObject();
}

template <class W>
void write(W& w, const ProcedureString& v)
{
    w.beginObject();
    w.key("name"); w.string(v.name);
    w.key("procedure"); w.string(v.procedure);
    w.endObject();
}

// Writes each element in vector order with its matching write overload. An empty vector still
// writes an empty array, so the key is present either way.
template <class W, class T>
void writeList(W& w, const std::vector<T>& values)
{
    w.beginArray();
    for (const T& value : values)
        write(w, value);
    w.endArray();
}

// This overload is chosen for string lists such as tags because it is more specialised, so each
// element is written as a bare JSON string instead of going through a write overload.
template <class W>
void writeList(W& w, const std::vector<QString>& values)
{
    w.beginArray();
    for (const QString& value : values)
        w.string(value);
    w.endArray();
}

template <class W>
void write(W& w, const StageBrief& v)
{
    w.beginObject();
    w.key("startPosition"); w.string(v.startPosition);
    w.key("pccStartPosition"); w.string(v.pccStartPosition);
    w.key("gunReadyCondition"); w.string(v.gunReadyCondition);
    w.key("procedure"); w.string(v.procedure);
    // Writes the nested ProcedureString objects through the generic writeList.
    w.key("strings"); writeList(w, v.strings);
    w.key("scoring"); w.string(v.scoring);
    w.key("exerciseType"); w.string(v.exerciseType);
    w.key("roundCount"); w.integer(v.roundCount);
    w.key("maximumPoints"); w.integer(v.maximumPoints);
    w.key("scoredHits"); w.string(v.scoredHits);
    w.key("startStop"); w.string(v.startStop);
    w.key("penalties"); w.string(v.penalties);
    w.key("rulesName"); w.string(v.rulesName);
    w.key("designerMemberNumber"); w.string(v.designerMemberNumber);
    w.key("setupNotes"); w.string(v.setupNotes);
    w.key("roNotes"); w.string(v.roNotes);
    w.endObject();
}

template <class W>
void write(W& w, const SavedViewpoint& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("name"); w.string(v.name);
    w.key("x"); w.real(v.x);
    w.key("y"); w.real(v.y);
    w.key("heightFeet"); w.real(v.heightFeet);
    w.key("yawDegrees"); w.real(v.yawDegrees);
    w.key("pitchDegrees"); w.real(v.pitchDegrees);
    w.key("cameraMode"); w.string(v.cameraMode);
    w.key("orbitTargetX"); w.real(v.orbitTargetX);
    w.key("orbitTargetY"); w.real(v.orbitTargetY);
    w.key("orbitDistance"); w.real(v.orbitDistance);
    w.key("orbitAzimuth"); w.real(v.orbitAzimuth);
    w.key("orbitPolar"); w.real(v.orbitPolar);
    w.endObject();
}

template <class W>
void write(W& w, const TargetFace& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    // The enum is written as its text; readFace turns it back with requiredEnum.
    w.key("type"); w.string(enumText(v.type));
    w.key("heightMeters"); w.real(v.heightMeters);
    w.key("faceRotationDegrees"); w.real(v.faceRotationDegrees);
    w.key("requiredHits"); w.integer(v.requiredHits);
    w.key("hardCoverPattern"); w.string(v.hardCoverPattern);
    w.endObject();
}

template <class W>
void write(W& w, const PropInstance& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("libraryPropId"); w.string(v.libraryPropId);
    w.key("x"); w.real(v.x);
    w.key("y"); w.real(v.y);
    w.key("rotationDegrees"); w.real(v.rotationDegrees);
    w.key("propNumber"); w.string(v.propNumber);
    w.key("hardCoverPattern"); w.string(v.hardCoverPattern);
    w.key("locked"); w.flag(v.locked);
    w.key("requiredHits"); w.integer(v.requiredHits);
    w.key("runId"); w.string(v.runId);
    w.key("runIndex"); w.integer(v.runIndex);
    // Each prop carries its faces as a nested array of TargetFace objects.
    w.key("faces"); writeList(w, v.faces);
    w.endObject();
}

template <class W>
void write(W& w, const RunVertex& v)
{
    w.beginObject();
    w.key("x"); w.real(v.x);
    w.key("y"); w.real(v.y);
    w.endObject();
}

template <class W>
void write(W& w, const PropRun& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("kitId"); w.string(v.kitId);
    w.key("vertices"); writeList(w, v.vertices);
    w.key("closed"); w.flag(v.closed);
    // JSON object keys must be strings, so each integer index is written as decimal text, for
    // example index 3 as the key "3"; parsePieceIndex in readRun reverses this.
    w.key("overrides");
    w.beginObject();
    for (const auto& [index, propId] : v.overrides) {
        const std::string key = std::to_string(index);
        w.key(key);
        w.string(propId);
    }
    w.endObject();
    w.endObject();
}

template <class W>
void write(W& w, const StageScene& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("schemaVersion"); w.string(v.schemaVersion);
    w.key("sport"); w.string(enumText(v.sport));
    w.key("stageType"); w.string(enumText(v.stageType));
    w.key("name"); w.string(v.name);
    w.key("authorName"); w.string(v.authorName);
    w.key("matchName"); w.string(v.matchName);
    w.key("bay"); write(w, v.bay);
    w.key("settings"); write(w, v.settings);
    w.key("objects"); writeList(w, v.objects);
    w.key("runs"); writeList(w, v.runs);
    w.key("brief"); write(w, v.brief);
    w.key("tags"); writeList(w, v.tags);
    w.key("savedViewpoints"); writeList(w, v.savedViewpoints);
    w.key("createdAt"); w.string(v.createdAt);
    w.key("updatedAt"); w.string(v.updatedAt);
    w.key("remoteId"); w.string(v.remoteId);
    w.key("syncedAt"); w.string(v.syncedAt);
    // Unlike every key above, these are written only when they hold a value. An unset one leaves
    // its key out instead of writing anything for it. For example, when only ownerUserId is set,
    // it is the single key that follows syncedAt.
    const std::pair<const char*, const std::optional<QString>*> bookkeeping[] = {
        {"syncedUpdatedAt", &v.syncedUpdatedAt},
        {"updatedAtServerClock", &v.updatedAtServerClock},
        {"updatedAtServerClockFrom", &v.updatedAtServerClockFrom},
        {"ownerUserId", &v.ownerUserId},
        {"tooLargeUpdatedAt", &v.tooLargeUpdatedAt}};
    // The walk follows the fixed array order, so the keys that are present keep a stable order.
    for (const auto& [key, value] : bookkeeping) {
        if (*value) {
            w.key(key);
            w.string(*value);
        }
    }
    w.endObject();
}

// Builds the whole value in a tree writer, then take hands the finished JSON value to the caller.
template <class T>
Json toTree(const T& value)
{
    json::JsonTreeWriter writer;
    write(writer, value);
    return writer.take();
}

// Readers.

template <class T, class Read>
std::vector<T> readList(const Json::array_t* array, const Path& path, Read read)
{
    std::vector<T> out;
    if (!array)
        return out;
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i)
        out.push_back(read((*array)[i], path.at(i)));
    return out;
}

Bay readBay(const Json& j, const Path& path)
{
    // Absent keys fall back to a 25 × 40 yard bay with an 8 ft berm, measured in yards.
    const ObjectReader r(j, path);
    Bay v;
    v.widthYards = r.realOr("widthYards", 25.0);
    v.depthYards = r.realOr("depthYards", 40.0);
    v.bermHeightFeet = r.realOr("bermHeightFeet", 8.0);
    v.unit = r.stringOr("unit", QStringLiteral("yards"));
    return v;
}

StageSettings readSettings(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    StageSettings v;
    v.gridSize = r.realOr("gridSize", 1.0);
    v.snapEnabled = r.flagOr("snapEnabled", true);
    v.showDimensions = r.flagOr("showDimensions", true);
    return v;
}

ProcedureString readProcedureString(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    ProcedureString v;
    v.name = r.stringOr("name", QString());
    v.procedure = r.stringOr("procedure", QString());
    return v;
}

StageBrief readBrief(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    StageBrief v;
    v.startPosition = r.stringOr("startPosition", QString());
    v.pccStartPosition = r.stringOr("pccStartPosition", QString());
    v.gunReadyCondition = r.stringOr("gunReadyCondition", QString());
    v.procedure = r.stringOr("procedure", QString());
    // The list of strings is optional, and an absent one reads as empty.
    v.strings = readList<ProcedureString>(r.arrayOrNull("strings"), r.path("strings"), readProcedureString);
    // When the key is absent, scoring defaults to "Comstock"; every other text field here defaults
    // to empty.
    v.scoring = r.stringOr("scoring", QStringLiteral("Comstock"));
    v.exerciseType = r.stringOr("exerciseType", QString());
    v.roundCount = r.integerOr("roundCount", 0);
    v.maximumPoints = r.integerOr("maximumPoints", 0);
    v.scoredHits = r.stringOr("scoredHits", QString());
    v.startStop = r.stringOr("startStop", QString());
    v.penalties = r.stringOr("penalties", QString());
    v.rulesName = r.stringOr("rulesName", QString());
    v.designerMemberNumber = r.stringOr("designerMemberNumber", QString());
    v.setupNotes = r.stringOr("setupNotes", QString());
    v.roNotes = r.stringOr("roNotes", QString());
    return v;
}

SavedViewpoint readViewpoint(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    SavedViewpoint v;
    // Only id, name, x and y are required; every camera value has a default.
    v.id = r.requiredString("id");
    v.name = r.requiredString("name");
    v.x = r.requiredReal("x");
    v.y = r.requiredReal("y");
    v.heightFeet = r.realOr("heightFeet", 6.0);
    v.yawDegrees = r.realOr("yawDegrees", 0.0);
    v.pitchDegrees = r.realOr("pitchDegrees", -10.0);
    v.cameraMode = r.stringOr("cameraMode", QStringLiteral("walk"));
    v.orbitTargetX = r.realOr("orbitTargetX", 0.0);
    v.orbitTargetY = r.realOr("orbitTargetY", -20.0);
    v.orbitDistance = r.realOr("orbitDistance", 30.0);
    v.orbitAzimuth = r.realOr("orbitAzimuth", 0.0);
    v.orbitPolar = r.realOr("orbitPolar", 15.0);
    return v;
}

TargetFace readFace(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    TargetFace v;
    v.id = r.requiredString("id");
    // Reads the type from its text, the reverse of enumText in the writer.
    v.type = r.requiredEnum<TargetFaceType>("type");
    v.heightMeters = r.requiredReal("heightMeters");
    v.faceRotationDegrees = r.realOr("faceRotationDegrees", 0.0);
    v.requiredHits = r.integerOr("requiredHits", 2);
    v.hardCoverPattern = r.optionalString("hardCoverPattern");
    return v;
}

PropInstance readProp(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    PropInstance v;
    v.id = r.requiredString("id");
    v.libraryPropId = r.requiredString("libraryPropId");
    v.x = r.requiredReal("x");
    v.y = r.requiredReal("y");
    v.rotationDegrees = r.realOr("rotationDegrees", 0.0);
    v.propNumber = r.requiredString("propNumber");
    v.hardCoverPattern = r.optionalString("hardCoverPattern");
    v.locked = r.flagOr("locked", false);
    v.requiredHits = r.integerOr("requiredHits", 2);
    v.runId = r.optionalString("runId");
    v.runIndex = r.integerOr("runIndex", 0);
    // Faces are optional, so a prop without them reads with an empty list.
    v.faces = readList<TargetFace>(r.arrayOrNull("faces"), r.path("faces"), readFace);
    return v;
}

RunVertex readVertex(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    RunVertex v;
    v.x = r.requiredReal("x");
    v.y = r.requiredReal("y");
    return v;
}

// A piece index: a whole decimal number in the 64-bit range ("2", "-1");
// anything else, signs other than a leading minus and blanks included, fails.
std::int64_t parsePieceIndex(const std::string& key, const Path& path)
{
    std::int64_t index = 0;
    const char* begin = key.data();
    const char* end = begin + key.size();
    // from_chars accepts only an optional leading minus followed by digits. It reports an error
    // when the number overflows the 64-bit range, and ptr stops short of end on trailing text. For
    // example, "2a" stops at 'a' and fails, "+1" and " 1" fail, and "007" reads as 7.
    const auto [ptr, error] = std::from_chars(begin, end, index);
    if (error != std::errc() || ptr != end || key.empty())
        fail(path, "key " + json::quotedValue(key) + " is not a whole decimal number in the 64-bit range");
    return index;
}

PropRun readRun(const Json& j, const Path& path)
{
    const ObjectReader r(j, path);
    PropRun v;
    v.id = r.requiredString("id");
    v.kitId = r.requiredString("kitId");
    // Vertices are required, so the pointer given to readList comes from requiredArray, not from
    // arrayOrNull.
    v.vertices = readList<RunVertex>(&r.requiredArray("vertices"), r.path("vertices"), readVertex);
    v.closed = r.flagOr("closed", false);
    // Absent or null overrides mean no overrides. Any other value that is not an object is a type
    // error at the overrides path.
    if (const Json* overrides = r.get("overrides"); overrides && !overrides->is_null()) {
        const Path overridesPath = r.path("overrides");
        if (!overrides->is_object())
            json::failType(overridesPath, "an object", overrides);
        // Every key must parse as a piece index, and every value must be a string. A bad value is
        // reported at overrides.<key>, for example overrides.2.
        for (const auto& [key, value] : overrides->get_ref<const Json::object_t&>()) {
            const std::int64_t index = parsePieceIndex(key, overridesPath);
            if (!value.is_string())
                json::failType(overridesPath.member(key), "a string", &value);
            // Distinct keys can parse to the same index, such as "2" and "02". In that case the
            // one that comes later in the object's order replaces the earlier one.
            v.overrides.insertOrAssign(index, json::toQString(value));
        }
    }
    return v;
}

StageScene readScene(const Json& j, const Path& path)
{
    // Keys are read in this order, so when several are broken, the first one in this list is the
    // one reported.
    const ObjectReader r(j, path);
    StageScene v;
    v.id = r.optionalString("id");
    v.schemaVersion = r.requiredString("schemaVersion");
    v.sport = r.requiredEnum<StageSport>("sport");
    v.stageType = r.requiredEnum<StageType>("stageType");
    v.name = r.requiredString("name");
    v.authorName = r.stringOr("authorName", QString());
    v.matchName = r.optionalString("matchName");
    // Bay, settings, objects and brief are required, while runs, tags and savedViewpoints may be
    // absent.
    v.bay = readBay(r.requiredObject("bay"), r.path("bay"));
    v.settings = readSettings(r.requiredObject("settings"), r.path("settings"));
    v.objects = readList<PropInstance>(&r.requiredArray("objects"), r.path("objects"), readProp);
    v.runs = readList<PropRun>(r.arrayOrNull("runs"), r.path("runs"), readRun);
    v.brief = readBrief(r.requiredObject("brief"), r.path("brief"));
    v.tags = r.stringListOr("tags");
    v.savedViewpoints = readList<SavedViewpoint>(r.arrayOrNull("savedViewpoints"), r.path("savedViewpoints"),
        readViewpoint);
    v.createdAt = r.optionalString("createdAt");
    v.updatedAt = r.optionalString("updatedAt");
    v.remoteId = r.optionalString("remoteId");
    v.syncedAt = r.optionalString("syncedAt");
    v.syncedUpdatedAt = r.optionalString("syncedUpdatedAt");
    v.updatedAtServerClock = r.optionalString("updatedAtServerClock");
    v.updatedAtServerClockFrom = r.optionalString("updatedAtServerClockFrom");
    v.ownerUserId = r.optionalString("ownerUserId");
    v.tooLargeUpdatedAt = r.optionalString("tooLargeUpdatedAt");
    return v;
}

// The empty root path, so error paths from the top-level readers start at the document itself.
const Path kRoot{};

} // namespace

// Each toJson overload builds a tree through the same write template that encodeStageScene uses
// for text.
Json toJson(const StageScene& value) { return toTree(value); }
Json toJson(const Bay& value) { return toTree(value); }
Json toJson(const StageSettings& value) { return toTree(value); }
Json toJson(const StageBrief& value) { return toTree(value); }
Json toJson(const ProcedureString& value) { return toTree(value); }
Json toJson(const SavedViewpoint& value) { return toTree(value); }
Json toJson(const PropInstance& value) { return toTree(value); }
Json toJson(const TargetFace& value) { return toTree(value); }
Json toJson(const PropRun& value) { return toTree(value); }
Json toJson(const RunVertex& value) { return toTree(value); }

// The const form reads a migrated copy when migration is needed and leaves the caller's value as
// it was.
StageScene stageSceneFromJson(const Json& value)
{
    if (sceneNeedsMigration(value))
        return readScene(migrateScene(value), kRoot);
    return readScene(value, kRoot);
}

// The rvalue form moves the value into migrateScene and stores the result back into it, so it
// reads without copying.
StageScene stageSceneFromJson(Json&& value)
{
    if (sceneNeedsMigration(value))
        value = migrateScene(std::move(value));
    return readScene(value, kRoot);
}

Bay bayFromJson(const Json& value) { return readBay(value, kRoot); }
StageSettings stageSettingsFromJson(const Json& value) { return readSettings(value, kRoot); }
StageBrief stageBriefFromJson(const Json& value) { return readBrief(value, kRoot); }
ProcedureString procedureStringFromJson(const Json& value) { return readProcedureString(value, kRoot); }
SavedViewpoint savedViewpointFromJson(const Json& value) { return readViewpoint(value, kRoot); }
PropInstance propInstanceFromJson(const Json& value) { return readProp(value, kRoot); }
TargetFace targetFaceFromJson(const Json& value) { return readFace(value, kRoot); }
PropRun propRunFromJson(const Json& value) { return readRun(value, kRoot); }
RunVertex runVertexFromJson(const Json& value) { return readVertex(value, kRoot); }

// The whole text is written first and then checked. An oversized stage throws
// DocumentTooLargeError from checkStageFileSize before any byte array is made.
QByteArray encodeStageScene(const StageScene& scene)
{
    json::JsonTextWriter writer;
    write(writer, scene);
    const std::string& text = writer.text();
    // The writer's value count is checked along with the byte length of the text.
    checkStageFileSize(writer.valueCount(), static_cast<std::int64_t>(text.size()));
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The value count is checked before the byte size, so a stage over both limits reports only the
// value count.
void checkStageFileSize(std::size_t values, std::int64_t bytes)
{
    const json::DocumentLimits limits;
    // An English locale keeps the figures in the message in one format whatever the system locale,
    // for example 1,234,567.
    const QLocale english(QLocale::English);
    if (values > limits.maxValues) {
        throw DocumentTooLargeError(QStringLiteral(
            "the stage is too large for its file: it needs %1 JSON values and a stage file holds at most %2 "
            "(each prop takes about 13, each target face 7); remove props or runs to save it")
                .arg(english.toString(static_cast<qulonglong>(values)),
                    english.toString(static_cast<qulonglong>(limits.maxValues)))
                .toStdString());
    }
    if (bytes > limits.maxBytes) {
        // Converts bytes to decimal megabytes with one decimal place, dividing by 1e6 rather than
        // by 2^20.
        const auto megabytes = [&](std::int64_t n) { return english.toString(n / 1e6, 'f', 1) + QStringLiteral(" MB"); };
        QString needed = megabytes(bytes);
        QString most = megabytes(limits.maxBytes);
        // Just over: the rounded figures would read the same.
        if (needed == most) {
            needed = english.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes");
            most = english.toString(static_cast<qlonglong>(limits.maxBytes));
        }
        throw DocumentTooLargeError(QStringLiteral(
            "the stage is too large for its file: it needs %1 and a stage file holds at most %2; "
            "shorten its texts or remove props to save it")
                .arg(needed, most)
                .toStdString());
    }
}

// Parses the bytes and then migrates and reads them like any other scene value.
StageScene decodeStageScene(const QByteArray& bytes)
{
    return stageSceneFromJson(json::parseDocument(bytes));
}

} // namespace vellomar
