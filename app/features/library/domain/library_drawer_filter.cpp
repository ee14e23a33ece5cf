/*
 * Computes what the library drawer shows from a list of props. drawerFilterKeeps applies the type
 * filter. buildDrawerList then collects tag facets from the typed props and counts them over the
 * props that carry every active tag. tagPickerOrder reorders those facets for the picker.
 * propTypeOf and drawerFilterLabel give the card and menu texts, and catalogueAgeText turns an age
 * into a short phrase.
 */
#include "features/library/domain/library_drawer_filter.h"

#include <algorithm>

namespace vellomar {

namespace {

bool isNoShoot(const LibraryProp& prop)
{
    // Scored targets stay with targets. Steel passes the steel filter whether scored or not, and
    // passes the no-shoot filter too when unscored.
    return !prop.scored && (prop.category == PropCategory::target || prop.category == PropCategory::steel);
}

bool carriesAll(const LibraryProp& prop, const std::set<QString>& tags)
{
    // An empty tag set is carried by every prop, so with no active tags the whole typed list is
    // shown.
    return std::all_of(tags.begin(), tags.end(), [&](const QString& tag) {
        return std::find(prop.tags.begin(), prop.tags.end(), tag) != prop.tags.end();
    });
}

bool carries(const LibraryProp& prop, const QString& tag)
{
    return std::find(prop.tags.begin(), prop.tags.end(), tag) != prop.tags.end();
}

} // namespace

QString drawerFilterLabel(DrawerFilter filter)
{
    switch (filter) {
    case DrawerFilter::all:
        return QStringLiteral("All types");
    case DrawerFilter::targets:
        return QStringLiteral("Targets");
    case DrawerFilter::noShoot:
        return QStringLiteral("No-Shoot");
    case DrawerFilter::steel:
        return QStringLiteral("Steel");
    case DrawerFilter::wall:
        return QStringLiteral("Walls");
    case DrawerFilter::barrel:
        return QStringLiteral("Barrels");
    case DrawerFilter::faultLine:
        return QStringLiteral("Fault Lines");
    case DrawerFilter::box:
        return QStringLiteral("Boxes");
    case DrawerFilter::prop:
        return QStringLiteral("Props");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

bool drawerFilterKeeps(DrawerFilter filter, const LibraryProp& prop)
{
    switch (filter) {
    case DrawerFilter::all:
        return true;
    case DrawerFilter::targets:
        // Unscored targets go to the no-shoot filter instead.
        return prop.category == PropCategory::target && prop.scored;
    case DrawerFilter::noShoot:
        return isNoShoot(prop);
    case DrawerFilter::steel:
        return prop.category == PropCategory::steel;
    case DrawerFilter::wall:
        return prop.category == PropCategory::wall;
    case DrawerFilter::barrel:
        return prop.category == PropCategory::barrel;
    case DrawerFilter::faultLine:
        return prop.category == PropCategory::faultLine;
    case DrawerFilter::box:
        return prop.category == PropCategory::shootingBox;
    case DrawerFilter::prop:
        return prop.category == PropCategory::stageProp;
    }
    return false;
}

DrawerList buildDrawerList(
    const std::vector<LibraryProp>& props, DrawerFilter filter, const std::set<QString>& activeTags)
{
    // These are pointers into `props`, valid for this call because the caller's vector is not
    // changed here.
    std::vector<const LibraryProp*> typed;
    for (const LibraryProp& prop : props)
        if (drawerFilterKeeps(filter, prop))
            typed.push_back(&prop);

    DrawerList list;
    // Facets come from every typed prop, before the tag filter, so a tag stays offered even when
    // its count is zero. Example: A{red} and B{blue} with red active give facets red and blue,
    // show A, and count red 1, blue 0.
    for (const LibraryProp* prop : typed)
        for (const QString& tag : prop->tags)
            if (std::none_of(list.facets.begin(), list.facets.end(), [&](const TagFacet& f) { return f.first == tag; }))
                list.facets.emplace_back(tag, 0);
    for (const LibraryProp* prop : typed) {
        if (!carriesAll(*prop, activeTags))
            continue;
        list.shown.push_back(*prop);
        // A prop adds one per facet even if its tag list repeats that tag.
        for (TagFacet& facet : list.facets)
            if (carries(*prop, facet.first))
                ++facet.second;
    }
    return list;
}

std::vector<TagFacet> tagPickerOrder(std::vector<TagFacet> facets)
{
    // Counts descending, then tag text ascending: (steel,3), (paper,5), (bay,3) becomes paper 5,
    // bay 3, steel 3.
    std::stable_sort(facets.begin(), facets.end(), [](const TagFacet& a, const TagFacet& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    return facets;
}

PropType propTypeOf(const LibraryProp& prop)
{
    // Checked before the category switch, so an unscored target or steel gets the no-shoot label
    // and icon.
    if (isNoShoot(prop))
        return {QStringLiteral("No-Shoot"), PropTypeIcon::noEntry};
    switch (prop.category) {
    case PropCategory::target:
        return {QStringLiteral("Target"), PropTypeIcon::crosshair};
    case PropCategory::steel:
        return {QStringLiteral("Steel"), PropTypeIcon::circle};
    case PropCategory::wall:
        return {QStringLiteral("Wall"), PropTypeIcon::verticalBars};
    case PropCategory::barrel:
        return {QStringLiteral("Barrel"), PropTypeIcon::vessel};
    case PropCategory::faultLine:
        return {QStringLiteral("Fault line"), PropTypeIcon::horizontalRule};
    case PropCategory::shootingBox:
        return {QStringLiteral("Shooting box"), PropTypeIcon::square};
    case PropCategory::visionBarrier:
        return {QStringLiteral("Vision barrier"), PropTypeIcon::stackedPanels};
    case PropCategory::stageProp:
        return {QStringLiteral("Prop"), PropTypeIcon::chair};
    case PropCategory::bayTemplate:
        return {QStringLiteral("Bay"), PropTypeIcon::grid};
    }
    // Reached only for a value outside the enumerators.
    return {QStringLiteral("Target"), PropTypeIcon::crosshair};
}

QString catalogueAgeText(std::chrono::seconds age)
{
    using namespace std::chrono;
    const auto minutes = duration_cast<std::chrono::minutes>(age).count();
    const auto hours = duration_cast<std::chrono::hours>(age).count();
    // Whole days by integer division; the months below are 30-day blocks.
    const auto days = age.count() / 86400;
    // A negative age also lands here, since its minute count is below 2. A 119 s age still reads
    // "just now".
    if (minutes < 2)
        return QStringLiteral("just now");
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral(" min ago");
    // 90 minutes gives hours 1 and so "1h ago"; 47 hours gives days 1 and so "yesterday" below.
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    if (days == 1)
        return QStringLiteral("yesterday");
    if (days < 30)
        return QString::number(days) + QStringLiteral(" days ago");
    // 45 days gives months 1, "last month"; 75 days gives "2 months ago".
    const auto months = days / 30;
    if (months == 1)
        return QStringLiteral("last month");
    return QString::number(months) + QStringLiteral(" months ago");
}

} // namespace vellomar
