#pragma once

// The edits of an existing run, each giving new runs and never changing its
// input. An edit that changes nothing gives the input run back. They touch
// neither the document nor the run's pieces: the caller lays the pieces out
// again and records the change. Segment s runs from vertex s to s + 1; a
// closed run's last segment runs from the last vertex back to the first.

#include "features/stages/domain/prop_run.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// `p` inserted as vertex s + 1 (for a closed run's closing segment, at the
// end of the list).
PropRun insertVertex(const PropRun& run, std::size_t segmentIndex, const ScenePoint& p);

// The run without vertex i; the input when fewer than two (open) or three
// (closed) vertices would remain, or when i is out of range.
PropRun deleteVertex(const PropRun& run, std::size_t vertexIndex);

// The override of piece k set to `libraryPropId`, or removed with none.
PropRun setOverride(const PropRun& run, std::int64_t pieceIndex, const std::optional<QString>& libraryPropId);

// Cuts segment s out. An open run splits into the part up to vertex s (the
// old id) and the part from vertex s + 1 (`newId`), each kept only with two
// vertices or more; a closed run opens into one run that starts at vertex
// s + 1 and ends at vertex s. The results have no overrides.
std::vector<PropRun> removeSegment(const PropRun& run, std::size_t segmentIndex, const QString& newId);

// The run with only the overrides of piece indices below `pieceCount`.
PropRun pruneOverrides(const PropRun& run, std::int64_t pieceCount);

} // namespace vellomar
