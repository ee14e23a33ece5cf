#pragma once

// The three length questions of a run: which lengths a kit can build, which
// buildable length a requested length becomes, and which pieces make it up.
// Everything is worked out in whole millimetres; nothing is cached between
// calls. Requests are bounded to kMaxRunLengthMeters either way, so a point
// picked near the horizon cannot make the tables huge.

#include "features/runs/domain/run_kit.h"

#include <QString>

#include <memory>
#include <vector>

namespace vellomar {

// The longest length the tiler works with; longer requests count as this.
inline constexpr double kMaxRunLengthMeters = 300.0;

// Every buildable length from 1 mm up to `maxMeters`, in metres, ascending;
// empty when the maximum is under 1 mm or the kit has no pieces.
std::vector<double> buildableLengths(const RunKit& kit, double maxMeters);

// The request rounded up to the next buildable length, then moved by at most
// 10 mm (never by the shortest piece or more) to a length of fewer pieces,
// or at the same count nearer the request. A request of 0 or less gives the
// shortest piece; 0.0 when the kit has no pieces.
double snapToBuildable(const RunKit& kit, double requestedMeters);

// The library prop ids of the pieces of `lengthMeters`, in laying order,
// fewest pieces with the longest first. A buildable length is tiled as it
// stands, any other is snapped first. Empty when the kit has no pieces.
std::vector<QString> tileSegment(const RunKit& kit, double lengthMeters);

// The same answers for many lengths of one kit: its table of fewest pieces
// is kept and grown as longer lengths are asked for (the table up to one
// length is the start of the table up to any longer one), so laying out a
// run of many segments builds it once instead of three times per segment.
class RunTiler {
public:
    explicit RunTiler(const RunKit& kit);
    ~RunTiler();
    RunTiler(const RunTiler&) = delete;
    RunTiler& operator=(const RunTiler&) = delete;

    double snapToBuildable(double requestedMeters);
    std::vector<QString> tileSegment(double lengthMeters);

private:
    struct Tables;
    std::unique_ptr<Tables> m_tables;
};

} // namespace vellomar
