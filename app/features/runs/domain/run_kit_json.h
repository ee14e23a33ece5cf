#pragma once

// The JSON form of a run kit as nlohmann ordered_json. Kits are only written,
// never read back.

#include "features/runs/domain/run_kit.h"

#include <nlohmann/json_fwd.hpp>

namespace vellomar {

// Throws DocumentFormatError for a real that is not finite.
nlohmann::ordered_json toJson(const RunKit& value);

} // namespace vellomar
