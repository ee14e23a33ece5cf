#include "features/runs/domain/run_vertex_editing.h"

#include <algorithm>

namespace vellomar {

// Each edit copies its input and returns a changed copy, or the input itself when the edit does
// not apply. Only the vertex list and the override map change, except for removeSegment, which
// builds new runs holding only the id, kit and vertices.
PropRun insertVertex(const PropRun& run, std::size_t segmentIndex, const ScenePoint& p)
{
    PropRun result = run;
    // Clamping puts a closed run's closing segment (s = n - 1) at the end of the list; larger
    // indices also append.
    const std::size_t at = std::min(segmentIndex + 1, result.vertices.size());
    result.vertices.insert(result.vertices.begin() + static_cast<std::ptrdiff_t>(at), RunVertex::fromScenePoint(p));
    return result;
}

PropRun deleteVertex(const PropRun& run, std::size_t vertexIndex)
{
    // Deleting needs a vertex to spare: an open run keeps at least two vertices and a closed one
    // at least three.
    const std::size_t minimum = run.closed ? 4 : 3;
    if (run.vertices.size() < minimum || vertexIndex >= run.vertices.size())
        return run;
    PropRun result = run;
    result.vertices.erase(result.vertices.begin() + static_cast<std::ptrdiff_t>(vertexIndex));
    return result;
}

PropRun setOverride(const PropRun& run, std::int64_t pieceIndex, const std::optional<QString>& libraryPropId)
{
    PropRun result = run;
    if (libraryPropId)
        result.overrides.insertOrAssign(pieceIndex, *libraryPropId);
    else
        result.overrides.erase(pieceIndex);
    return result;
}

std::vector<PropRun> removeSegment(const PropRun& run, std::size_t segmentIndex, const QString& newId)
{
    const std::size_t n = run.vertices.size();
    std::vector<PropRun> result;
    // An index past the vertex list gives the input back as the only result.
    if (segmentIndex >= n)
        return {run};
    const auto part = [&](QString id, std::vector<RunVertex> vertices) {
        PropRun piece;
        piece.id = std::move(id);
        piece.kitId = run.kitId;
        piece.vertices = std::move(vertices);
        // New runs carry no overrides and are never closed.
        piece.closed = false;
        return piece;
    };
    if (run.closed) {
        std::vector<RunVertex> rotated;
        rotated.reserve(n);
        // Rotating starts the list just after the removed segment: four vertices with s = 1 give
        // the order 2, 3, 0, 1.
        for (std::size_t k = 0; k < n; ++k)
            rotated.push_back(run.vertices[(segmentIndex + 1 + k) % n]);
        result.push_back(part(run.id, std::move(rotated)));
        return result;
    }
    const auto split = run.vertices.begin() + static_cast<std::ptrdiff_t>(segmentIndex + 1);
    std::vector<RunVertex> first(run.vertices.begin(), split);
    std::vector<RunVertex> second(split, run.vertices.end());
    // On an open run, the last index (s = n - 1) leaves `second` empty, so only the first part,
    // under the old id, is returned.
    if (first.size() >= 2)
        result.push_back(part(run.id, std::move(first)));
    if (second.size() >= 2)
        result.push_back(part(newId, std::move(second)));
    return result;
}

PropRun pruneOverrides(const PropRun& run, std::int64_t pieceCount)
{
    bool allBelow = true;
    for (const auto& [key, id] : run.overrides)
        allBelow = allBelow && key < pieceCount;
    // Nothing to drop returns the input unchanged. Otherwise, with pieceCount 3 and keys 0 and 5,
    // only key 0 is kept; negative keys always stay.
    if (allBelow)
        return run;
    PropRun result = run;
    result.overrides = {};
    for (const auto& [key, id] : run.overrides) {
        if (key < pieceCount)
            result.overrides.insertOrAssign(key, id);
    }
    return result;
}

} // namespace vellomar
