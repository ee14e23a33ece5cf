#pragma once

// Pieces of the stages the benchmarks draw.

#include "features/stages/domain/stage_scene.h"

#include <vector>

namespace vellomar::bench {

// Two faces stacked on target `n`: a paper face at the usual height and a
// no-shoot below it under a tuxedo hard cover.
inline std::vector<TargetFace> stackedFaces(int n)
{
    return {TargetFace{.id = QStringLiteral("f%1a").arg(n), .heightMeters = 0.762},
        TargetFace{.id = QStringLiteral("f%1b").arg(n), .type = TargetFaceType::noShoot, .heightMeters = 0.381,
            .hardCoverPattern = QStringLiteral("tuxedo")}};
}

} // namespace vellomar::bench
