#pragma once

// The buckets in which the multi-selection panel counts props and the
// select-by-type menu selects them.

#include "features/library/domain/library_prop.h"
#include "features/library/domain/prop_lookup.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace vellomar {

struct PropGroup {
    // The bucket's name as shown.
    QString label;
    PropCategory category = PropCategory::stageProp;
    // For targets and steel, whether the bucket holds scored props; none for
    // the other categories.
    std::optional<bool> scored;

    // The label is not compared, so "Unknown" equals "Stage props"; tell
    // them apart with isUnknown().
    bool operator==(const PropGroup& other) const
    {
        return category == other.category && scored == other.scored;
    }

    // True for the bucket of props whose library prop is not known.
    bool isUnknown() const;

    static const PropGroup& targets();
    static const PropGroup& noShoots();
    static const PropGroup& steel();
    static const PropGroup& noShootSteel();
    static const PropGroup& walls();
    static const PropGroup& barrels();
    static const PropGroup& faultLines();
    static const PropGroup& shootingBoxes();
    static const PropGroup& visionBarriers();
    static const PropGroup& stageProps();
    static const PropGroup& bayTemplates();
    static const PropGroup& unknown();

    // The twelve groups in the order above.
    static const std::array<PropGroup, 12>& all();
};

struct PropGroupCount {
    std::int64_t count = 0;
    PropGroup group;
};

// The group of one prop: "Unknown" when `lookup` does not know its library
// prop, otherwise by the library prop's category, targets and steel split by
// whether the library prop is scored.
const PropGroup& propGroupOf(const PropInstance& prop, const PropLookup& lookup);

// How many of `props` fall in each group, one record per group met, largest
// count first; equal counts keep the order in which their groups were first
// met. "Unknown" is counted apart from "Stage props". Empty for no props.
std::vector<PropGroupCount> groupCounts(const std::vector<PropInstance>& props, const PropLookup& lookup);

} // namespace vellomar
