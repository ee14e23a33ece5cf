#include "features/runs/domain/run_layout.h"

#include "features/editor/domain/picking.h"
#include "features/editor/domain/prop_numbering.h"
#include "features/runs/domain/run_tiling.h"

#include <QStringList>

#include <cmath>
#include <numbers>

namespace vellomar {

double segmentHeadingDegrees(double dx, double dy)
{
    return normalizeRotation(std::atan2(-dy, dx) * 180.0 / std::numbers::pi);
}

std::vector<RunPiecePlacement> layoutSegment(const RunKit& kit, const ScenePoint& a, const ScenePoint& b)
{
    std::vector<RunPiecePlacement> placements;
    const ScenePoint d = b - a;
    const double len = std::hypot(d.x, d.y);
    if (!(len >= 0.000001))
        return placements;
    const double heading = segmentHeadingDegrees(d.x, d.y);
    const double ux = d.x / len;
    const double uy = d.y / len;
    QHash<QString, double> lengthById;
    for (const RunSegment& segment : kit.segments)
        lengthById.insert(segment.libraryPropId, segment.lengthMeters);
    double s = 0.0;
    for (const QString& id : tileSegment(kit, snapToBuildable(kit, len))) {
        const double l = lengthById.value(id, 0.0);
        const double along = s + l / 2.0;
        placements.push_back({id, {a.x + along * ux, a.y + along * uy}, heading, l});
        s += l;
    }
    return placements;
}

std::vector<RunPiecePlacement> layoutRun(const PropRun& run, const RunKit& kit)
{
    std::vector<RunPiecePlacement> placements;
    const std::size_t n = run.vertices.size();
    if (n < 2)
        return placements;
    const auto add = [&](const RunVertex& from, const RunVertex& to) {
        std::vector<RunPiecePlacement> segment = layoutSegment(kit, from.toScenePoint(), to.toScenePoint());
        placements.insert(placements.end(), segment.begin(), segment.end());
    };
    for (std::size_t i = 0; i + 1 < n; ++i)
        add(run.vertices[i], run.vertices[i + 1]);
    if (run.closed)
        add(run.vertices[n - 1], run.vertices[0]);
    return placements;
}

std::vector<PropInstance> materialiseRun(const PropRun& run, const RunKit& kit, const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library)
{
    std::vector<PropInstance> pieces;
    const std::vector<RunPiecePlacement> placements = layoutRun(run, kit);
    if (placements.empty())
        return pieces;
    std::vector<PropInstance> context;
    context.reserve(props.size() + placements.size());
    for (const PropInstance& prop : props) {
        if (prop.runId != run.id)
            context.push_back(prop);
    }
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const RunPiecePlacement& placement = placements[i];
        const QString* override = run.overrides.find(static_cast<std::int64_t>(i));
        PropInstance prop;
        prop.id = run.id + QLatin1Char(':') + QString::number(i);
        prop.libraryPropId = override ? *override : placement.libraryPropId;
        const auto found = library.constFind(prop.libraryPropId);
        const bool known = found != library.constEnd();
        prop.x = placement.center.x;
        prop.y = placement.center.y;
        prop.rotationDegrees = placement.rotationDegrees;
        prop.propNumber = assignPropNumber(known ? found->propNumberPrefix : QString(), context);
        prop.hardCoverPattern = std::nullopt;
        prop.locked = false;
        prop.requiredHits = known ? found->hitsRequired : 0;
        prop.runId = run.id;
        prop.runIndex = static_cast<std::int64_t>(i);
        context.push_back(prop);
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
