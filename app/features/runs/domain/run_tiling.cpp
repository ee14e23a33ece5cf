/*
 * Works out run lengths in whole millimetres with a table of the fewest pieces for each length.
 * Each entry also records the last piece used, so a tiling is read back by stepping down from a
 * length. snapMm searches the same table for a buildable length near a request. RunTiler keeps one
 * table per kit and grows it across calls, while the free functions build a new tiler each time.
 */
#include "features/runs/domain/run_tiling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellomar {

namespace {

// Marks a length no pieces reach, and the missing last piece of such a length.
constexpr int kUnset = -1;

// Fewest pieces for every length 0..N and the piece that reached it. Grown
// on demand: entry i depends only on the entries below it.
struct Reachability {
    // Length 0 is reached with zero pieces, and every other entry is built up from it; buildable
    // still rejects 0.
    std::vector<int> minPieces{0};
    std::vector<int> lastPieceMm{kUnset};

    bool buildable(int i) const { return i >= 1 && i < static_cast<int>(minPieces.size()) && minPieces[i] != kUnset; }

    void growTo(const std::vector<int>& pieces, int n)
    {
        const int from = static_cast<int>(minPieces.size());
        if (n < from)
            return;
        minPieces.resize(static_cast<std::size_t>(n) + 1, kUnset);
        lastPieceMm.resize(static_cast<std::size_t>(n) + 1, kUnset);
        for (int i = from; i <= n; ++i) {
            int& count = minPieces[i];
            for (int piece : pieces) {
                // Pieces are tried in list order and only a strictly smaller count replaces the
                // kept one, so on a tie the earlier piece stays. With pieces 2438 and 610, entry
                // 3048 keeps 2438 as its last piece.
                if (piece > i || minPieces[i - piece] == kUnset)
                    continue;
                const int candidate = minPieces[i - piece] + 1;
                if (count == kUnset || candidate < count) {
                    count = candidate;
                    lastPieceMm[i] = piece;
                }
            }
        }
    }
};

// The kit's positive piece lengths, longest first.
std::vector<int> pieceLengths(const RunKit& kit)
{
    std::vector<int> lengths = kit.segmentLengthsMm();
    // snapMm reads front() as the longest piece and back() as the shortest, so the order given by
    // segmentLengthsMm is kept.
    lengths.erase(std::remove_if(lengths.begin(), lengths.end(), [](int l) { return l <= 0; }), lengths.end());
    return lengths;
}

// Millimetres of a request, bounded; a request that is not a number is 0.
int boundedMm(double meters)
{
    if (std::isnan(meters))
        return 0;
    // Infinite requests clamp to the 300 m bound, like any other long one.
    return lengthMetersToMm(std::clamp(meters, -kMaxRunLengthMeters, kMaxRunLengthMeters));
}

// snapToBuildable in millimetres; 0 when nothing can be built. Only the
// entries up to the request plus the longest piece are read.
int snapMm(const std::vector<int>& pieces, Reachability& r, int a)
{
    if (pieces.empty())
        return 0;
    const int longest = pieces.front();
    const int shortest = pieces.back();
    // A multiple of the longest piece always falls in [a, a + longest], so the scan below reaches
    // a buildable length. For a request of 0 or less, the first hit is the shortest piece.
    const int end = std::max(a, 0) + longest;
    r.growTo(pieces, end);
    int b = 0;
    for (int i = std::max(a, 1); i <= end; ++i) {
        if (r.buildable(i)) {
            b = i;
            break;
        }
    }
    if (b == 0)
        return 0;
    // Keeping the window under the shortest piece keeps the move smaller than any piece. Example:
    // with pieces 3000 and 1495 mm, a request of 2990 mm first hits 2990 (two pieces), and the
    // window then picks 3000 (one piece).
    const int window = std::min(10, shortest - 1);
    int best = b;
    for (int i = std::max(1, b - window); i <= std::min(end, b + window); ++i) {
        if (!r.buildable(i))
            continue;
        const int ci = r.minPieces[i];
        const int cb = r.minPieces[best];
        const int di = std::abs(i - a);
        const int db = std::abs(best - a);
        // Ties are settled in order: fewer pieces first, then nearer the request, then the longer
        // length.
        if (ci < cb || (ci == cb && di < db) || (ci == cb && di == db && i > best))
            best = i;
    }
    return best;
}

} // namespace

struct RunTiler::Tables {
    std::vector<int> pieces;
    InsertionOrderedMap<int, QString> propIds;
    Reachability reach;
};

RunTiler::RunTiler(const RunKit& kit)
    : m_tables(std::make_unique<Tables>(Tables{pieceLengths(kit), kit.lengthMmToPropId(), Reachability{}}))
{
}

RunTiler::~RunTiler() = default;

double RunTiler::snapToBuildable(double requestedMeters)
{
    return snapMm(m_tables->pieces, m_tables->reach, boundedMm(requestedMeters)) / 1000.0;
}

std::vector<QString> RunTiler::tileSegment(double lengthMeters)
{
    const std::vector<int>& pieces = m_tables->pieces;
    Reachability& r = m_tables->reach;
    std::vector<QString> ids;
    if (pieces.empty())
        return ids;
    int a = boundedMm(lengthMeters);
    r.growTo(pieces, std::max(a, 0));
    // A buildable request is tiled as it stands; any other length, or one of 0 or less, is snapped
    // first.
    if (a <= 0 || !r.buildable(a))
        a = snapMm(pieces, r, a);
    if (a <= 0)
        return ids;
    while (a > 0) {
        const int piece = r.lastPieceMm[a];
        // Walking down from a buildable length, each step lands on a buildable length or on 0, so
        // this break only guards the table.
        if (piece == kUnset)
            break;
        const QString* id = m_tables->propIds.find(piece);
        // A piece without a prop id still gives an entry, an empty id, so the list keeps one entry
        // per piece.
        ids.push_back(id ? *id : QString());
        a -= piece;
    }
    return ids;
}

std::vector<double> buildableLengths(const RunKit& kit, double maxMeters)
{
    const std::vector<int> pieces = pieceLengths(kit);
    const int n = boundedMm(maxMeters);
    std::vector<double> lengths;
    if (n < 1 || pieces.empty())
        return lengths;
    Reachability r;
    r.growTo(pieces, n);
    for (int i = 1; i <= n; ++i) {
        if (r.buildable(i))
            lengths.push_back(i / 1000.0);
    }
    return lengths;
}

double snapToBuildable(const RunKit& kit, double requestedMeters)
{
    return RunTiler(kit).snapToBuildable(requestedMeters);
}

std::vector<QString> tileSegment(const RunKit& kit, double lengthMeters)
{
    return RunTiler(kit).tileSegment(lengthMeters);
}

} // namespace vellomar
