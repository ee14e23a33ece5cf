#pragma once

// The ground footprint of a prop, which alignment and distribution of a
// selection measure with.

#include "features/library/domain/prop_lookup.h"
#include "features/stages/domain/stage_scene.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vellomar {

// The axis-aligned box a prop covers on the floor, document metres (y is
// negative downrange).
struct PropFootprint {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;

    double centerX() const { return (minX + maxX) / 2.0; }
    double centerY() const { return (minY + maxY) / 2.0; }

    bool operator==(const PropFootprint&) const = default;
};

// What alignment lines up, on the bay as the shooter sees it looking
// downrange (the view shows the document's -x on the right then): left is
// the largest x, right the smallest x, downrange the smallest y, uprange the
// largest y, then the middle in x and the middle in y of the selection's box.
enum class AlignEdge { left, right, downrange, uprange, centerX, centerY };

template <>
struct EnumTraits<AlignEdge> {
    static constexpr std::string_view typeName = "AlignEdge";
    static constexpr std::array<std::string_view, 6> names{
        "left", "right", "downrange", "uprange", "centerX", "centerY"};
};

// Across the bay (x) or along it (y).
enum class DistributeAxis { horizontal, vertical };

template <>
struct EnumTraits<DistributeAxis> {
    static constexpr std::string_view typeName = "DistributeAxis";
    static constexpr std::array<std::string_view, 2> names{"horizontal", "vertical"};
};

// The box of `prop` turned by its rotation; a single point at its position
// when the library prop is unknown (none or nullptr).
PropFootprint footprintOf(const PropInstance& prop, const LibraryProp* library);
inline PropFootprint footprintOf(const PropInstance& prop, const std::optional<LibraryProp>& library)
{
    return footprintOf(prop, library ? &*library : nullptr);
}

// The smallest box holding the footprints of all `props`, each measured
// with its library prop from `library`; none for no props.
std::optional<PropFootprint> unionFootprint(const std::vector<PropInstance>& props, const PropLookup& library);

QString toDebugString(const PropFootprint& value);

} // namespace vellomar
