/*
 * Holds the catalogue of built-in props that ship with the application: one list built on first
 * use and kept for the rest of the run, plus a lookup by id over it. buildLocalProps assembles the
 * list from two helpers. fixedProp takes every field of a prop as given. wall derives a wall's id,
 * model path and all fixed fields from a suffix and a width. localLibraryProps owns the list as a
 * function-local static, and findLocalLibraryProp hands out pointers into it, which stay valid
 * because the list is never changed after it is built.
 */
#include "features/library/domain/local_prop_library.h"

#include <QHash>

namespace vellomar {

namespace {

using S = StageSport;
using C = PropCategory;
using T = TargetSilhouette;

// Sports of the USPSA targets and no-shoots, which are offered for USPSA and IDPA but not IPSC.
const std::vector<StageSport> kUspsaIdpa{S::uspsa, S::idpa};
// Sports of the IPSC targets and no-shoots, the only props offered for IPSC alone.
const std::vector<StageSport> kIpsc{S::ipsc};
// Sports of the action-shooting props, and of the props used in every sport.
const std::vector<StageSport> kActionSports{S::uspsa, S::idpa, S::ipsc};
// Sports of the shooting boxes, chair, table, start markers and stomp pad, the only props here
// offered for steelChallenge.
const std::vector<StageSport> kAllSports{S::uspsa, S::idpa, S::ipsc, S::steelChallenge};

// Builds a prop whose every field is given. The model file is passed apart from the id because
// some files use underscores where the id uses hyphens, e.g. id
// "uspsa-target-double-stack-noshoot" with file "uspsa_target_double_stack_noshoot.glb". Scored
// props carry the numbering prefix "T" or "S" and a hit count; no-shoots and scenery pass "" and
// 0. Non-target props still pass a silhouette, always T::uspsa.
LibraryProp fixedProp(const char* id, const QString& name, PropCategory category,
    const std::vector<StageSport>& sports, const char* modelFile, double width, double depth, double height,
    double faceBottom, const char* prefix, int hits, bool scored, TargetSilhouette silhouette)
{
    LibraryProp prop;
    prop.id = QString::fromLatin1(id);
    prop.name = name;
    prop.category = category;
    prop.sports = sports;
    // The model path is relative, "assets/props/" plus the file name, e.g.
    // "assets/props/barrel-55gal.glb".
    prop.glbAssetPath = QStringLiteral("assets/props/") + QString::fromLatin1(modelFile);
    prop.widthMeters = width;
    prop.depthMeters = depth;
    prop.heightMeters = height;
    prop.faceBottomMeters = faceBottom;
    prop.propNumberPrefix = QString::fromLatin1(prefix);
    prop.hitsRequired = hits;
    prop.scored = scored;
    prop.silhouette = silhouette;
    return prop;
}

// A wall: the id is "wall-" and the suffix with "_" turned into "-", the
// model file is named after the id.
LibraryProp wall(const char* suffix, const QString& name, double width)
{
    LibraryProp prop;
    // For example, suffix "4ft_center_24x24" gives id "wall-4ft-center-24x24" and model
    // "assets/props/wall-4ft-center-24x24.glb".
    prop.id = QStringLiteral("wall-") + QString::fromLatin1(suffix).replace(QLatin1Char('_'), QLatin1Char('-'));
    prop.name = name;
    prop.category = PropCategory::wall;
    prop.sports = kActionSports;
    prop.glbAssetPath = QStringLiteral("assets/props/") + prop.id + QStringLiteral(".glb");
    prop.widthMeters = width;
    // Every wall has the same depth and height and differs only in width, id, name and model;
    // walls are unscored, unnumbered and offered for the three action sports.
    prop.depthMeters = 0.051;
    prop.heightMeters = 2.438;
    prop.faceBottomMeters = 0.0;
    prop.propNumberPrefix = QString();
    prop.hitsRequired = 0;
    prop.scored = false;
    prop.silhouette = TargetSilhouette::uspsa;
    return prop;
}

// Assembles the whole catalogue in display order: the fixed props as listed, then the walls
// appended after them.
std::vector<LibraryProp> buildLocalProps()
{
    // Dimensions are in meters. Hits are the shots a scored prop needs: 2 for a single target, 4
    // for a double stack, 1 for steel.
    std::vector<LibraryProp> props{
        fixedProp("uspsa-target-brown", QStringLiteral("USPSA Target"), C::target, kUspsaIdpa,
            "uspsa-target-brown.glb", 0.457, 0.025, 1.524, 0.25, "T", 2, true, T::uspsa),
        fixedProp("uspsa-target-white", QStringLiteral("USPSA No-Shoot"), C::target, kUspsaIdpa,
            "uspsa-target-white.glb", 0.457, 0.025, 1.524, 0.25, "", 0, false, T::uspsa),
        fixedProp("ipsc-target-brown", QStringLiteral("IPSC Target"), C::target, kIpsc, "ipsc-target-brown.glb",
            0.457, 0.025, 1.524, 0.25, "T", 2, true, T::ipsc),
        fixedProp("ipsc-target-white", QStringLiteral("IPSC No-Shoot"), C::target, kIpsc, "ipsc-target-white.glb",
            0.457, 0.025, 1.524, 0.25, "", 0, false, T::ipsc),
        fixedProp("uspsa-target-double-stack-noshoot", QStringLiteral("USPSA Double Stack + No-Shoot"), C::target,
            kUspsaIdpa, "uspsa_target_double_stack_noshoot.glb", 0.54, 0.75, 1.524, 0.25, "T", 4, true, T::uspsa),
        fixedProp("uspsa-target-noshoot-partial", QStringLiteral("USPSA Target + No-Shoot (Partial)"), C::target,
            kUspsaIdpa, "uspsa_target_noshoot_partial.glb", 0.54, 0.75, 1.524, 0.25, "T", 2, true, T::uspsa),
        fixedProp("ipsc-target-double-stack-noshoot", QStringLiteral("IPSC Double Stack + No-Shoot"), C::target,
            kIpsc, "ipsc_target_double_stack_noshoot.glb", 0.54, 0.75, 1.524, 0.25, "T", 4, true, T::ipsc),
        fixedProp("ipsc-target-noshoot-partial", QStringLiteral("IPSC Target + No-Shoot (Partial)"), C::target,
            kIpsc, "ipsc_target_noshoot_partial.glb", 0.54, 0.75, 1.524, 0.25, "T", 2, true, T::ipsc),
        fixedProp("steel-popper-standard", QStringLiteral("Steel Popper"), C::steel, kActionSports,
            "steel-popper-standard.glb", 0.305, 0.051, 1.067, 0.0, "S", 1, true, T::uspsa),
        fixedProp("steel-mini-popper", QStringLiteral("Mini Popper"), C::steel, kActionSports,
            "steel-mini-popper.glb", 0.203, 0.051, 0.61, 0.0, "S", 1, true, T::uspsa),
        fixedProp("barrel-55gal", QStringLiteral("Barrel"), C::barrel, kActionSports, "barrel-55gal.glb", 0.584,
            0.584, 0.889, 0.0, "", 0, false, T::uspsa),
        fixedProp("barrel-stack-55gal", QStringLiteral("Barrel Stack"), C::barrel, kActionSports,
            "barrel-stack-55gal.glb", 0.584, 0.584, 1.772, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-1ft", QStringLiteral("Fault Line 1 ft"), C::faultLine, kActionSports,
            "fault-line-1ft.glb", 0.305, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-2ft", QStringLiteral("Fault Line 2 ft"), C::faultLine, kActionSports,
            "fault-line-2ft.glb", 0.61, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-3ft", QStringLiteral("Fault Line 3 ft"), C::faultLine, kActionSports,
            "fault-line-3ft.glb", 0.914, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-4ft", QStringLiteral("Fault Line 4 ft"), C::faultLine, kActionSports,
            "fault-line-4ft.glb", 1.219, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-6ft", QStringLiteral("Fault Line 6 ft"), C::faultLine, kActionSports,
            "fault-line-6ft.glb", 1.829, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("fault-line-8ft", QStringLiteral("Fault Line 8 ft"), C::faultLine, kActionSports,
            "fault-line-8ft.glb", 2.438, 0.051, 0.051, 0.0, "", 0, false, T::uspsa),
        fixedProp("shooting-box-3x3", QStringLiteral("Shooting Box 3\u00d73 ft"), C::shootingBox, kAllSports,
            "shooting-box-3x3.glb", 0.914, 0.914, 0.013, 0.0, "", 0, false, T::uspsa),
        fixedProp("shooting-box-4x4", QStringLiteral("Shooting Box 4\u00d74 ft"), C::shootingBox, kAllSports,
            "shooting-box-4x4.glb", 1.219, 1.219, 0.013, 0.0, "", 0, false, T::uspsa),
        fixedProp("chair-brown", QStringLiteral("Chair"), C::stageProp, kAllSports, "chair-brown.glb", 0.432,
            0.432, 0.864, 0.0, "", 0, false, T::uspsa),
        fixedProp("square-table-brown", QStringLiteral("Square Table"), C::stageProp, kAllSports,
            "square-table-brown.glb", 0.864, 0.864, 0.737, 0.0, "", 0, false, T::uspsa),
        fixedProp("start-markers", QStringLiteral("Start Markers"), C::stageProp, kAllSports, "start-markers.glb",
            0.724, 0.216, 0.076, 0.0, "", 0, false, T::uspsa),
        fixedProp("stomp-pad-24x24", QStringLiteral("Stomp Pad 24\u00d724"), C::stageProp, kAllSports,
            "stomp-pad-24x24.glb", 0.61, 0.61, 0.063, 0.0, "", 0, false, T::uspsa),
    };

    // Wall widths in meters for the lengths their names give, e.g. 4 ft = 1.2192 m, kept as 1.219.
    constexpr double ft2 = 0.61, ft4 = 1.219, ft6 = 1.829, ft8 = 2.438, ft12 = 3.658;
    const std::vector<LibraryProp> walls{
        wall("2ft", QStringLiteral("Wall 2 ft"), ft2),
        wall("4ft", QStringLiteral("Wall 4 ft"), ft4),
        wall("6ft", QStringLiteral("Wall 6 ft"), ft6),
        wall("8ft", QStringLiteral("Wall 8 ft"), ft8),
        wall("12ft", QStringLiteral("Wall 12 ft"), ft12),
        wall("4ft_center_24x24", QStringLiteral("Wall 4 ft \u2014 Center Port 24\u00d724"), ft4),
        wall("4ft_center_24x36", QStringLiteral("Wall 4 ft \u2014 Center Port 24\u00d736"), ft4),
        wall("4ft_horizontal_12x36", QStringLiteral("Wall 4 ft \u2014 Horizontal Port 12\u00d736"), ft4),
        wall("4ft_low_24x18", QStringLiteral("Wall 4 ft \u2014 Low Port 24\u00d718"), ft4),
        wall("4ft_vertical_18x36", QStringLiteral("Wall 4 ft \u2014 Vertical Port 18\u00d736"), ft4),
        wall("6ft_center_24x24", QStringLiteral("Wall 6 ft \u2014 Center Port 24\u00d724"), ft6),
        wall("6ft_center_24x36", QStringLiteral("Wall 6 ft \u2014 Center Port 24\u00d736"), ft6),
        wall("6ft_horizontal_12x36", QStringLiteral("Wall 6 ft \u2014 Horizontal Port 12\u00d736"), ft6),
        wall("6ft_low_24x18", QStringLiteral("Wall 6 ft \u2014 Low Port 24\u00d718"), ft6),
        wall("6ft_vertical_18x36", QStringLiteral("Wall 6 ft \u2014 Vertical Port 18\u00d736"), ft6),
        wall("8ft_center_24x24", QStringLiteral("Wall 8 ft \u2014 Center Port 24\u00d724"), ft8),
        wall("8ft_center_24x36", QStringLiteral("Wall 8 ft \u2014 Center Port 24\u00d736"), ft8),
        wall("8ft_horizontal_12x36", QStringLiteral("Wall 8 ft \u2014 Horizontal Port 12\u00d736"), ft8),
        wall("8ft_low_24x18", QStringLiteral("Wall 8 ft \u2014 Low Port 24\u00d718"), ft8),
        wall("8ft_two_24x24", QStringLiteral("Wall 8 ft \u2014 Two Ports 24\u00d724"), ft8),
        wall("8ft_vertical_18x36", QStringLiteral("Wall 8 ft \u2014 Vertical Port 18\u00d736"), ft8),
        wall("12ft_center_24x24", QStringLiteral("Wall 12 ft \u2014 Center Port 24\u00d724"), ft12),
        wall("12ft_center_24x36", QStringLiteral("Wall 12 ft \u2014 Center Port 24\u00d736"), ft12),
        wall("12ft_horizontal_12x36", QStringLiteral("Wall 12 ft \u2014 Horizontal Port 12\u00d736"), ft12),
        wall("12ft_low_24x18", QStringLiteral("Wall 12 ft \u2014 Low Port 24\u00d718"), ft12),
        wall("12ft_two_24x24", QStringLiteral("Wall 12 ft \u2014 Two Ports 24\u00d724"), ft12),
        wall("12ft_vertical_18x36", QStringLiteral("Wall 12 ft \u2014 Vertical Port 18\u00d736"), ft12),
    };
    // Walls go after all fixed props, so the list ends with the 27 walls.
    props.insert(props.end(), walls.begin(), walls.end());
    return props;
}

} // namespace

// The returned reference stays valid for the program's life.
const std::vector<LibraryProp>& localLibraryProps()
{
    // Built once on the first call; C++ guarantees a function-local static is initialised only
    // once, even with concurrent first calls.
    static const std::vector<LibraryProp> props = buildLocalProps();
    return props;
}

// Returns a pointer into the list from localLibraryProps, or nullptr for an id not in it.
const LibraryProp* findLocalLibraryProp(const QString& id)
{
    // First entry of each id, as a walk of the list would find it.
    static const QHash<QString, const LibraryProp*> byId = [] {
        // Built once, on the first lookup; its pointers stay valid because the list they point
        // into never changes.
        QHash<QString, const LibraryProp*> index;
        for (const LibraryProp& prop : localLibraryProps()) {
            // Skipping ids already indexed keeps the earliest entry when two props share an id.
            if (!index.contains(prop.id))
                index.insert(prop.id, &prop);
        }
        return index;
    }();
    // An unknown id gets the nullptr default.
    return byId.value(id, nullptr);
}

} // namespace vellomar
