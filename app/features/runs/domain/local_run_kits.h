#pragma once

// The two kits the application builds from its built-in props. Kits are
// never stored or fetched: props that come with the server catalogue never
// become kit pieces.

#include "features/runs/domain/run_kit.h"

#include <vector>

namespace vellomar {

inline constexpr const char* kFaultLineKitId = "fault-line-standard";
inline constexpr const char* kWallKitId = "wall-standard";

// Every built-in fault line, longest first. Built on first use and kept.
const RunKit& localFaultLineKit();

// The built-in 2, 4, 6, 8 and 12 ft walls, longest first (not the ported
// and other variants). Built on first use and kept.
const RunKit& localWallKit();

// [localFaultLineKit, localWallKit].
std::vector<RunKit> localRunKits();

} // namespace vellomar
