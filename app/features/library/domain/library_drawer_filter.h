#pragma once

// What the library drawer lists: the type filter, the tag facets, the shown
// list, each card's type label and icon, and the catalogue's age line. Pure
// functions.

#include "features/library/domain/library_prop.h"

#include <QString>

#include <array>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

namespace vellomar {

// The drawer's type filter, in menu order.
enum class DrawerFilter { all, targets, noShoot, steel, wall, barrel, faultLine, box, prop };

inline constexpr std::array<DrawerFilter, 9> kDrawerFilters{DrawerFilter::all, DrawerFilter::targets,
    DrawerFilter::noShoot, DrawerFilter::steel, DrawerFilter::wall, DrawerFilter::barrel, DrawerFilter::faultLine,
    DrawerFilter::box, DrawerFilter::prop};

// The menu label ("All types", "Targets", ...).
QString drawerFilterLabel(DrawerFilter filter);

// Whether `filter` keeps `prop`. Vision barriers and bay templates pass only
// `all`; no-shoots (unscored targets and steel) pass `noShoot`, not
// `targets`.
bool drawerFilterKeeps(DrawerFilter filter, const LibraryProp& prop);

// A tag and how many props of the typed list carry it together with all
// active tags.
using TagFacet = std::pair<QString, int>;

struct DrawerList {
    // The typed list's props that carry every active tag, in the given order.
    std::vector<LibraryProp> shown;
    // Every tag of the typed list, in order of first appearance.
    std::vector<TagFacet> facets;
};

// The drawer's list for the props of the search (catalogue order), the type
// filter and the active tags.
DrawerList buildDrawerList(
    const std::vector<LibraryProp>& props, DrawerFilter filter, const std::set<QString>& activeTags);

// The facets as the tag picker offers them: highest count first, equal
// counts by tag text ascending.
std::vector<TagFacet> tagPickerOrder(std::vector<TagFacet> facets);

// The small picture standing in for a prop without one.
enum class PropTypeIcon { noEntry, crosshair, circle, verticalBars, vessel, horizontalRule, square, stackedPanels,
    chair, grid };

struct PropType {
    QString label;
    PropTypeIcon icon;
    bool operator==(const PropType&) const = default;
};

// A card's type label and icon; an unscored target or steel is a "No-Shoot".
PropType propTypeOf(const LibraryProp& prop);

// How old a catalogue fetched `age` ago is: "just now", "12 min ago",
// "3h ago", "yesterday", "5 days ago", "last month", "4 months ago". An age
// below zero (a clock set back) reads "just now".
QString catalogueAgeText(std::chrono::seconds age);

} // namespace vellomar
