#pragma once

// The set of standard pieces a run is tiled from. Built in code, never
// stored or read.

#include "core/values/value_support.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/insertion_ordered_map.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace vellomar {

// How a drawn length is taken to a buildable one. Only roundUp has a
// behaviour; nearest is named but unused.
enum class RunLengthSnap { nearest, roundUp };

template <>
struct EnumTraits<RunLengthSnap> {
    static constexpr std::string_view typeName = "RunLengthSnap";
    static constexpr std::array<std::string_view, 2> names{"nearest", "roundUp"};
};

// One available piece.
struct RunSegment {
    QString libraryPropId{};
    double lengthMeters = 0.0;

    bool operator==(const RunSegment&) const = default;
};

struct RunKit {
    // The `kitId` of the runs tiled from it.
    QString id{};
    PropCategory category = PropCategory::wall;
    std::vector<RunSegment> segments{};
    bool supportsClosed = true;
    RunLengthSnap lengthSnap = RunLengthSnap::roundUp;
    // Gap between pieces at a joint, metres.
    double minJointGapMeters = 0.0;

    bool operator==(const RunKit&) const = default;

    // The segment lengths in whole millimetres (halves rounded away from
    // zero), without repeats, largest first. Lengths must be finite and
    // below two thousand kilometres.
    std::vector<int> segmentLengthsMm() const;

    // Each segment's length in whole millimetres to its prop id, in segment
    // order; when two round to the same length the later id wins and the key
    // keeps its first position.
    InsertionOrderedMap<int, QString> lengthMmToPropId() const;
};

// Length in whole millimetres, halves away from zero.
int lengthMetersToMm(double lengthMeters);

// The kit as compact JSON text (keys "id", "category", "segments",
// "supportsClosed", "lengthSnap", "minJointGapMeters"). Throws
// DocumentFormatError for a real that is not finite.
QByteArray encodeRunKit(const RunKit& kit);

std::size_t hashValue(const RunSegment& value);
std::size_t hashValue(const RunKit& value);
QString toDebugString(const RunSegment& value);
QString toDebugString(const RunKit& value);

} // namespace vellomar

VELLOMAR_DECLARE_STD_HASH(RunSegment)
VELLOMAR_DECLARE_STD_HASH(RunKit)
