/*
 * Lays a run out as kit pieces. Each segment between consecutive vertices, plus last to first for
 * a closed run, has its length taken to a buildable one by RunTiler and is split into kit pieces.
 * Those pieces are placed end to end along the segment, each centred on its share and turned to
 * the segment's heading. runLimitBreach reuses the same layout with a cap, so a huge run is not
 * laid out in full. materialiseRun turns placements into numbered props, and
 * runPieceCompositionLabel names the piece lengths in feet.
 */
#include "features/runs/domain/run_layout.h"

#include "features/editor/domain/picking.h"
#include "features/editor/domain/prop_number_allocator.h"
#include "features/runs/domain/run_tiling.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>
#include <numbers>

namespace vellomar {

double segmentHeadingDegrees(double dx, double dy)
{
    // dy is negated before atan2; for example, dx = 0 and dy = -1 give 90 degrees.
    return normalizeRotation(std::atan2(-dy, dx) * 180.0 / std::numbers::pi);
}

namespace {

// The kit's piece lengths by library prop id (a later segment wins).
QHash<QString, double> lengthsById(const RunKit& kit)
{
    QHash<QString, double> lengthById;
    for (const RunSegment& segment : kit.segments)
        lengthById.insert(segment.libraryPropId, segment.lengthMeters);
    return lengthById;
}

void appendSegment(RunTiler& tiler, const QHash<QString, double>& lengthById, const ScenePoint& a,
    const ScenePoint& b, std::vector<RunPiecePlacement>& placements)
{
    const ScenePoint d = b - a;
    const double len = std::hypot(d.x, d.y);
    // The negated test also skips a NaN length, as well as segments shorter than a micrometre.
    if (!(len >= 0.000001))
        return;
    const double heading = segmentHeadingDegrees(d.x, d.y);
    const double ux = d.x / len;
    const double uy = d.y / len;
    double s = 0.0;
    // Pieces are laid from a, each centred at s + l / 2; for example, pieces of 2.4384 m and
    // 1.2192 m have centres 1.2192 m and 3.048 m from a. An id without a kit length gets 0.
    for (const QString& id : tiler.tileSegment(tiler.snapToBuildable(len))) {
        const double l = lengthById.value(id, 0.0);
        const double along = s + l / 2.0;
        placements.push_back({id, {a.x + along * ux, a.y + along * uy}, heading, l});
        s += l;
    }
}

// The run's segments in laying order, each laid out into `placements`, one
// table of the kit for all of them; stops once more than `maxPieces` are
// laid out.
void layoutRunInto(const PropRun& run, const RunKit& kit, std::size_t maxPieces,
    std::vector<RunPiecePlacement>& placements)
{
    const std::size_t n = run.vertices.size();
    if (n < 2)
        return;
    RunTiler tiler(kit);
    const QHash<QString, double> lengthById = lengthsById(kit);
    // The cap is checked only before each segment, so the list can pass maxPieces by up to one
    // segment's pieces; callers test only whether it is above the cap.
    for (std::size_t i = 0; i + 1 < n && placements.size() <= maxPieces; ++i)
        appendSegment(tiler, lengthById, run.vertices[i].toScenePoint(), run.vertices[i + 1].toScenePoint(), placements);
    if (run.closed && placements.size() <= maxPieces)
        appendSegment(tiler, lengthById, run.vertices[n - 1].toScenePoint(), run.vertices[0].toScenePoint(), placements);
}

} // namespace

std::vector<RunPiecePlacement> layoutSegment(const RunKit& kit, const ScenePoint& a, const ScenePoint& b)
{
    std::vector<RunPiecePlacement> placements;
    RunTiler tiler(kit);
    appendSegment(tiler, lengthsById(kit), a, b, placements);
    return placements;
}

std::vector<RunPiecePlacement> layoutRun(const PropRun& run, const RunKit& kit)
{
    std::vector<RunPiecePlacement> placements;
    layoutRunInto(run, kit, std::numeric_limits<std::size_t>::max(), placements);
    return placements;
}

QString runLimitBreach(const PropRun& run, const RunKit& kit)
{
    // English formatting groups digits, as in 10,000, whatever the system locale.
    const QLocale english(QLocale::English);
    const auto number = [&](std::size_t n) { return english.toString(static_cast<qulonglong>(n)); };
    // The cheap vertex count is checked before any layout.
    if (run.vertices.size() > kMaxRunVertices)
        return QStringLiteral("A run has at most %1 points; this one has %2.")
            .arg(number(kMaxRunVertices), number(run.vertices.size()));
    std::vector<RunPiecePlacement> placements;
    // With the cap, layout stops soon after passing kMaxRunPieces instead of laying out every
    // segment.
    layoutRunInto(run, kit, kMaxRunPieces, placements);
    if (placements.size() > kMaxRunPieces)
        return QStringLiteral("A run has at most %1 pieces; this one would have more.").arg(number(kMaxRunPieces));
    return QString();
}

std::vector<PropInstance> materialiseRun(const PropRun& run, const RunKit& kit, const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library)
{
    std::vector<PropInstance> pieces;
    const std::vector<RunPiecePlacement> placements = layoutRun(run, kit);
    if (placements.empty())
        return pieces;
    std::vector<PropInstance> context;
    context.reserve(props.size());
    for (const PropInstance& prop : props) {
        // The run's own old pieces are left out, so they do not hold numbers the new pieces need.
        if (prop.runId != run.id)
            context.push_back(prop);
    }
    // Each piece numbered against the others and the pieces before it, the
    // others read once per prefix.
    PropNumberAllocator numbers(context);
    pieces.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const RunPiecePlacement& placement = placements[i];
        // An override for piece i replaces only the prop; the placement's position, heading and
        // length stay the kit piece's.
        const QString* override = run.overrides.find(static_cast<std::int64_t>(i));
        PropInstance prop;
        // Piece ids are the run id, a colon and the index, for example "r1:2".
        prop.id = run.id + QLatin1Char(':') + QString::number(i);
        prop.libraryPropId = override ? *override : placement.libraryPropId;
        const auto found = library.constFind(prop.libraryPropId);
        const bool known = found != library.constEnd();
        prop.x = placement.center.x;
        prop.y = placement.center.y;
        prop.rotationDegrees = placement.rotationDegrees;
        // A prop missing from the library gets an empty number prefix and zero required hits.
        prop.propNumber = numbers.next(known ? found->propNumberPrefix : QString());
        prop.hardCoverPattern = std::nullopt;
        prop.locked = false;
        prop.requiredHits = known ? found->hitsRequired : 0;
        prop.runId = run.id;
        prop.runIndex = static_cast<std::int64_t>(i);
        pieces.push_back(std::move(prop));
    }
    return pieces;
}

QString runPieceCompositionLabel(const std::vector<RunPiecePlacement>& placements)
{
    QStringList parts;
    for (const RunPiecePlacement& placement : placements)
        parts << QString::number(std::lround(placement.lengthMeters * 3.28084)) + QStringLiteral(" ft");
    return parts.join(QStringLiteral(" + "));
}

} // namespace vellomar
