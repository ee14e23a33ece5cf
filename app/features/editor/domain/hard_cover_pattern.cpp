/*
 * Holds the fixed list of hard cover patterns, and builds the path of a pattern's overlay picture
 * from the silhouette's enum text and the pattern id.
 */
#include "features/editor/domain/hard_cover_pattern.h"

namespace vellomar {

const std::vector<HardCoverPattern>& hardCoverPatterns()
{
    // A function-local static builds the list once, on first call, and every caller gets the same
    // vector.
    static const std::vector<HardCoverPattern> patterns{
        {QStringLiteral("left_shoulder"), QStringLiteral("L Shldr")},
        {QStringLiteral("right_shoulder"), QStringLiteral("R Shldr")},
        {QStringLiteral("tuxedo"), QStringLiteral("Tuxedo")},
        {QStringLiteral("bottom_half"), QStringLiteral("Bot \u00BD")},
        {QStringLiteral("bottom_third"), QStringLiteral("Bot \u2153")},
        {QStringLiteral("diagonal_left"), QStringLiteral("Diag \u2190")},
        {QStringLiteral("diagonal_right"), QStringLiteral("Diag \u2192")},
        {QStringLiteral("head_only"), QStringLiteral("Head")},
    };
    return patterns;
}

QString hardCoverAssetPath(TargetSilhouette silhouette, const QString& patternId)
{
    return QStringLiteral("assets/overlays/") + enumText(silhouette) + u'/' + patternId + QStringLiteral(".png");
}

} // namespace vellomar
