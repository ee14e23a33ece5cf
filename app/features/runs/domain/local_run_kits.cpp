/*
 * Builds the two built-in run kits from the local prop library. The fault-line kit takes every
 * prop of its category, and the wall kit takes only the listed ids. Both go through kitOf, which
 * sorts pieces longest first and sets the settings they share. Each kit is built once in a
 * function-local static, and localRunKits returns copies of both.
 */
#include "features/runs/domain/local_run_kits.h"

#include "features/library/domain/local_prop_library.h"

#include <QHash>

#include <algorithm>

namespace vellomar {

namespace {

RunKit kitOf(const char* id, PropCategory category, std::vector<RunSegment> segments)
{
    // A stable sort keeps library order among pieces of equal length.
    std::stable_sort(segments.begin(), segments.end(),
        [](const RunSegment& a, const RunSegment& b) { return a.lengthMeters > b.lengthMeters; });
    RunKit kit;
    kit.id = QString::fromLatin1(id);
    kit.category = category;
    kit.segments = std::move(segments);
    kit.supportsClosed = true;
    // Both kits round drawn lengths up and leave no gap at joints.
    kit.lengthSnap = RunLengthSnap::roundUp;
    kit.minJointGapMeters = 0.0;
    return kit;
}

RunKit kitFromCategory(const char* id, PropCategory category)
{
    std::vector<RunSegment> segments;
    for (const LibraryProp& prop : localLibraryProps()) {
        if (prop.category == category)
            segments.push_back({prop.id, prop.widthMeters});
    }
    return kitOf(id, category, std::move(segments));
}

RunKit kitFromIds(const char* id, PropCategory category, std::initializer_list<const char*> propIds)
{
    QHash<QString, const LibraryProp*> byId;
    for (const LibraryProp& prop : localLibraryProps())
        byId.insert(prop.id, &prop);
    std::vector<RunSegment> segments;
    for (const char* propId : propIds) {
        // An id missing from the library gives nullptr and is skipped.
        const LibraryProp* prop = byId.value(QString::fromLatin1(propId));
        if (prop)
            segments.push_back({prop->id, prop->widthMeters});
    }
    return kitOf(id, category, std::move(segments));
}

} // namespace

const RunKit& localFaultLineKit()
{
    // The static is initialised once on first call, and later calls return the same object.
    static const RunKit kit = kitFromCategory(kFaultLineKitId, PropCategory::faultLine);
    return kit;
}

const RunKit& localWallKit()
{
    static const RunKit kit =
        kitFromIds(kWallKitId, PropCategory::wall, {"wall-2ft", "wall-4ft", "wall-6ft", "wall-8ft", "wall-12ft"});
    return kit;
}

std::vector<RunKit> localRunKits()
{
    return {localFaultLineKit(), localWallKit()};
}

} // namespace vellomar
