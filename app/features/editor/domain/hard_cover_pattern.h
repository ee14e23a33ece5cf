#pragma once

// The patterns of hard cover that can be painted over part of a target or a
// face. A pattern's id is what PropInstance.hardCoverPattern and
// TargetFace.hardCoverPattern store; no pattern (none) means no hard cover.

#include "features/library/domain/library_prop.h"

#include <QString>

#include <vector>

namespace vellomar {

struct HardCoverPattern {
    QString id;
    // Short text for buttons.
    QString label;

    bool operator==(const HardCoverPattern&) const = default;
};

// The eight patterns in the order offered: left shoulder, right shoulder,
// tuxedo, bottom half, bottom third, diagonal left, diagonal right, head.
const std::vector<HardCoverPattern>& hardCoverPatterns();

// The built-in picture of `patternId` over the `silhouette` outline:
// "assets/overlays/<uspsa|ipsc>/<patternId>.png".
QString hardCoverAssetPath(TargetSilhouette silhouette, const QString& patternId);

} // namespace vellomar
