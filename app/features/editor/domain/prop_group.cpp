/*
 * Sorts props into twelve fixed display buckets. A prop's library prop, found through the lookup,
 * picks the bucket by its category, and targets and steel are split by whether they are scored. An
 * empty lookup or an unknown library prop lands in "Unknown". Every accessor returns a reference
 * into one static table, and groupCounts tallies by table index rather than by PropGroup equality.
 */
#include "features/editor/domain/prop_group.h"

#include <algorithm>

namespace vellomar {

namespace {

// Positions in the table built by groups(). The order here must match the table's entries, since
// each index reads the entry at that place.
enum GroupIndex : std::size_t {
    kTargets, kNoShoots, kSteel, kNoShootSteel, kWalls, kBarrels, kFaultLines, kShootingBoxes, kVisionBarriers,
    kStageProps, kBayTemplates, kUnknown
};

// Built once on first call and kept for the program's life, so the references handed out by the
// accessors stay valid. "Unknown" reuses the stage-prop category with no scored flag, so it
// compares equal to "Stage props".
const std::array<PropGroup, 12>& groups()
{
    using C = PropCategory;
    static const std::array<PropGroup, 12> table{
        PropGroup{QStringLiteral("Targets"), C::target, true},
        PropGroup{QStringLiteral("No-shoots"), C::target, false},
        PropGroup{QStringLiteral("Steel"), C::steel, true},
        PropGroup{QStringLiteral("No-shoot steel"), C::steel, false},
        PropGroup{QStringLiteral("Walls"), C::wall, std::nullopt},
        PropGroup{QStringLiteral("Barrels"), C::barrel, std::nullopt},
        PropGroup{QStringLiteral("Fault lines"), C::faultLine, std::nullopt},
        PropGroup{QStringLiteral("Shooting boxes"), C::shootingBox, std::nullopt},
        PropGroup{QStringLiteral("Vision barriers"), C::visionBarrier, std::nullopt},
        PropGroup{QStringLiteral("Stage props"), C::stageProp, std::nullopt},
        PropGroup{QStringLiteral("Bay templates"), C::bayTemplate, std::nullopt},
        PropGroup{QStringLiteral("Unknown"), C::stageProp, std::nullopt},
    };
    return table;
}

GroupIndex groupIndexOf(const PropInstance& prop, const PropLookup& lookup)
{
    // An empty lookup is treated like one that knows nothing.
    const std::optional<LibraryProp> library = lookup ? lookup(prop.libraryPropId) : std::nullopt;
    if (!library)
        return kUnknown;
    switch (library->category) {
    case PropCategory::target: return library->scored ? kTargets : kNoShoots;
    case PropCategory::steel: return library->scored ? kSteel : kNoShootSteel;
    case PropCategory::wall: return kWalls;
    case PropCategory::barrel: return kBarrels;
    case PropCategory::faultLine: return kFaultLines;
    case PropCategory::shootingBox: return kShootingBoxes;
    case PropCategory::visionBarrier: return kVisionBarriers;
    case PropCategory::stageProp: return kStageProps;
    case PropCategory::bayTemplate: return kBayTemplates;
    }
    // Reached only for a category value outside the listed cases.
    return kUnknown;
}

} // namespace

// Equality alone cannot tell "Unknown" from "Stage props", so the label is checked as well.
bool PropGroup::isUnknown() const { return label == groups()[kUnknown].label && *this == groups()[kUnknown]; }

const PropGroup& PropGroup::targets() { return groups()[kTargets]; }
const PropGroup& PropGroup::noShoots() { return groups()[kNoShoots]; }
const PropGroup& PropGroup::steel() { return groups()[kSteel]; }
const PropGroup& PropGroup::noShootSteel() { return groups()[kNoShootSteel]; }
const PropGroup& PropGroup::walls() { return groups()[kWalls]; }
const PropGroup& PropGroup::barrels() { return groups()[kBarrels]; }
const PropGroup& PropGroup::faultLines() { return groups()[kFaultLines]; }
const PropGroup& PropGroup::shootingBoxes() { return groups()[kShootingBoxes]; }
const PropGroup& PropGroup::visionBarriers() { return groups()[kVisionBarriers]; }
const PropGroup& PropGroup::stageProps() { return groups()[kStageProps]; }
const PropGroup& PropGroup::bayTemplates() { return groups()[kBayTemplates]; }
const PropGroup& PropGroup::unknown() { return groups()[kUnknown]; }
const std::array<PropGroup, 12>& PropGroup::all() { return groups(); }

const PropGroup& propGroupOf(const PropInstance& prop, const PropLookup& lookup)
{
    return groups()[groupIndexOf(prop, lookup)];
}

std::vector<PropGroupCount> groupCounts(const std::vector<PropInstance>& props, const PropLookup& lookup)
{
    // Buckets by index, so "Unknown" and "Stage props" stay apart.
    std::array<std::int64_t, 12> counts{};
    // Indices in the order their groups first appear, which fixes the order before the sort.
    std::vector<GroupIndex> firstMet;
    for (const PropInstance& prop : props) {
        const GroupIndex index = groupIndexOf(prop, lookup);
        // The post-increment tests the old count, so each index is recorded once, on its first
        // prop.
        if (counts[index]++ == 0)
            firstMet.push_back(index);
    }
    std::vector<PropGroupCount> result;
    result.reserve(firstMet.size());
    for (const GroupIndex index : firstMet)
        result.push_back(PropGroupCount{counts[index], groups()[index]});
    // Stable, so equal counts keep first-met order: props Wall, Target, Wall, Barrel give Walls 2,
    // then Targets 1 before Barrels 1.
    std::stable_sort(result.begin(), result.end(),
        [](const PropGroupCount& a, const PropGroupCount& b) { return a.count > b.count; });
    return result;
}

} // namespace vellomar
