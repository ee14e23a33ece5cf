#pragma once

// A run turned into pieces: where each kit piece goes along each segment
// (placements), and the ordinary props the document holds for them. Pure
// functions.

#include "features/library/domain/library_prop.h"
#include "features/runs/domain/run_kit.h"
#include "features/stages/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vellomar {

// One laid-out piece.
struct RunPiecePlacement {
    QString libraryPropId{};
    // The middle of the piece on the floor, metres.
    ScenePoint center{};
    // The heading of its segment, degrees in [0, 360).
    double rotationDegrees = 0.0;
    double lengthMeters = 0.0;

    bool operator==(const RunPiecePlacement&) const = default;
};

// The heading of a step (dx, dy) in degrees in [0, 360): +x is 0, downrange
// (towards negative y) is 90.
double segmentHeadingDegrees(double dx, double dy);

// The pieces of the straight segment from `a` to `b`: its length snapped to
// a buildable one and tiled, the pieces laid end to end from `a`. Empty for
// a segment shorter than a micrometre.
std::vector<RunPiecePlacement> layoutSegment(const RunKit& kit, const ScenePoint& a, const ScenePoint& b);

// The pieces of every segment in order (a closed run's closing segment
// last); empty with fewer than two vertices.
std::vector<RunPiecePlacement> layoutRun(const PropRun& run, const RunKit& kit);

// What one run may hold. Laid out, a run becomes one prop per piece in the
// document; these keep a run's layout quick and its props a small part of
// what a stage file holds (2,000 pieces take 26,000 of its million values).
inline constexpr std::size_t kMaxRunVertices = 1000;
inline constexpr std::size_t kMaxRunPieces = 2000;

// Why `run` goes past those limits, as a sentence for the user ("A run has at
// most 1,000 points; this one has 1,204."), or an empty text. The layout
// stops as soon as the pieces go past their limit.
QString runLimitBreach(const PropRun& run, const RunKit& kit);

// One prop per placement, with the id run id + ":" + piece index, the
// run's override for that index when there is one, and a number counted
// after the other props of `props` (this run's own old pieces do not count)
// and the pieces before it.
std::vector<PropInstance> materialiseRun(const PropRun& run, const RunKit& kit, const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library);

// The pieces' lengths in whole feet, such as "8 ft + 2 ft"; "" for none.
QString runPieceCompositionLabel(const std::vector<RunPiecePlacement>& placements);

} // namespace vellomar
