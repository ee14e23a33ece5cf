/*
 * Derives millimetre views of a kit's piece lengths and gives the kit its JSON, hash and debug
 * forms. A single write template drives both the tree writer and the text writer, so both JSON
 * forms have the same keys in the same order.
 */
#include "features/runs/domain/run_kit.h"
#include "features/runs/domain/run_kit_json.h"

#include "core/json/json_writing.h"

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

template <class W>
void write(W& w, const RunKit& v)
{
    w.beginObject();
    w.key("id"); w.string(v.id);
    w.key("category"); w.string(enumText(v.category));
    w.key("segments");
    w.beginArray();
    for (const RunSegment& segment : v.segments) {
        w.beginObject();
        w.key("libraryPropId"); w.string(segment.libraryPropId);
        w.key("lengthMeters"); w.real(segment.lengthMeters);
        w.endObject();
    }
    w.endArray();
    w.key("supportsClosed"); w.flag(v.supportsClosed);
    w.key("lengthSnap"); w.string(enumText(v.lengthSnap));
    w.key("minJointGapMeters"); w.real(v.minJointGapMeters);
    w.endObject();
}

} // namespace

int lengthMetersToMm(double lengthMeters)
{
    // For example, 0.6096 m gives 609.6 and so 610, while 0.0005 m gives 0.5, which lround takes
    // away from zero to 1.
    return static_cast<int>(std::lround(lengthMeters * 1000.0));
}

std::vector<int> RunKit::segmentLengthsMm() const
{
    std::vector<int> lengths;
    lengths.reserve(segments.size());
    for (const RunSegment& segment : segments)
        lengths.push_back(lengthMetersToMm(segment.lengthMeters));
    // The list is sorted largest first, then unique drops adjacent repeats; for example, 1.2192 m
    // and 1.2188 m both round to 1219, and one 1219 is kept.
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

InsertionOrderedMap<int, QString> RunKit::lengthMmToPropId() const
{
    InsertionOrderedMap<int, QString> map;
    for (const RunSegment& segment : segments)
        map.insertOrAssign(lengthMetersToMm(segment.lengthMeters), segment.libraryPropId);
    return map;
}

nlohmann::ordered_json toJson(const RunKit& value)
{
    json::JsonTreeWriter writer;
    write(writer, value);
    return writer.take();
}

QByteArray encodeRunKit(const RunKit& kit)
{
    json::JsonTextWriter writer;
    write(writer, kit);
    // The writer's text is copied into a QByteArray of the same size.
    return QByteArray(writer.text().data(), static_cast<qsizetype>(writer.text().size()));
}

std::size_t hashValue(const RunSegment& v) { return hashFields(v.libraryPropId, v.lengthMeters); }

std::size_t hashValue(const RunKit& v)
{
    // The hash covers every field that operator== compares.
    return hashFields(v.id, v.category, v.segments, v.supportsClosed, v.lengthSnap, v.minJointGapMeters);
}

QString toDebugString(const RunSegment& v)
{
    return DebugText("RunSegment").field("libraryPropId", v.libraryPropId).field("lengthMeters", v.lengthMeters).finish();
}

QString toDebugString(const RunKit& v)
{
    return DebugText("RunKit")
        .field("id", v.id)
        .field("category", v.category)
        .field("segments", v.segments)
        .field("supportsClosed", v.supportsClosed)
        .field("lengthSnap", v.lengthSnap)
        .field("minJointGapMeters", v.minJointGapMeters)
        .finish();
}

} // namespace vellomar
