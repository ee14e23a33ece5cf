#pragma once

#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vellomar {

// The number a new prop gets: `prefix` followed by the smallest integer from
// 1 up that no prop of `props` already carries after that prefix, so numbers
// fill gaps (T1, T2, T4 present: T3). The rest of a number after the prefix
// is read as a decimal integer with optional sign and surrounding white
// space; a rest that is not one (TX, the bare prefix, a value beyond 64
// bits) counts as 0 and blocks nothing, and T01 counts as 1. An empty prefix
// gives the empty text: such props get no number. Never throws.
QString assignPropNumber(const QString& prefix, const std::vector<PropInstance>& props);

// The number that `number` carries after `prefix`, by the rule above: 0 when
// it does not start with the prefix or its rest is not a 64-bit integer.
std::int64_t propNumberValue(const QString& prefix, const QString& number);

} // namespace vellomar
