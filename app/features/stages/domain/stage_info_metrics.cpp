/*
 * Works out two facts for the stage information views: whether the brief still lacks required
 * text, and a one-line tally of the targets placed. Both read the scene only; the tally also looks
 * up each prop in the library passed in.
 */
#include "features/stages/domain/stage_info_metrics.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace vellomar {

bool stageBriefIncomplete(const StageScene& scene)
{
    // The designer's name is checked first, so a blank name reports incomplete even when the
    // procedure is filled in.
    if (scene.authorName.trimmed().isEmpty())
        return true;
    if (!scene.brief.procedure.trimmed().isEmpty())
        return false;
    // std::all_of is true for an empty range, so a blank main procedure with no strings counts as
    // incomplete.
    return std::all_of(scene.brief.strings.begin(), scene.brief.strings.end(),
                       [](const ProcedureString& s) { return s.procedure.trimmed().isEmpty(); });
}

QString stageTargetsSummary(const StageScene& scene, const QHash<QString, LibraryProp>& library)
{
    std::int64_t uspsa = 0;
    std::int64_t ipsc = 0;
    std::int64_t steel = 0;
    std::int64_t noShoot = 0;
    auto countPaper = [&](const LibraryProp& prop) {
        if (prop.silhouette == TargetSilhouette::ipsc)
            ++ipsc;
        else
            ++uspsa;
    };
    for (const PropInstance& placed : scene.objects) {
        const auto found = library.constFind(placed.libraryPropId);
        // A prop whose library entry is missing adds to no count at all.
        if (found == library.constEnd())
            continue;
        const LibraryProp& prop = *found;
        // With faces, only the faces count and the prop's own category and scored flag are
        // ignored: three faces (paper, paper, no-shoot) on an IPSC-silhouette prop give IPSC 2 and
        // No-Shoot 1.
        if (!placed.faces.empty()) {
            for (const TargetFace& face : placed.faces) {
                if (face.type == TargetFaceType::noShoot)
                    ++noShoot;
                else
                    countPaper(prop);
            }
            continue;
        }
        // Props that are neither target nor steel fall through every branch and are never counted.
        const bool shootable = prop.category == PropCategory::target || prop.category == PropCategory::steel;
        if (shootable && !prop.scored)
            ++noShoot;
        else if (prop.category == PropCategory::target)
            countPaper(prop);
        else if (prop.category == PropCategory::steel)
            ++steel;
    }
    QStringList parts;
    auto add = [&parts](std::int64_t count, const char* kind) {
        if (count > 0)
            parts << QString::number(count) + QLatin1Char(' ') + QLatin1String(kind);
    };
    add(uspsa, "USPSA");
    add(ipsc, "IPSC");
    add(steel, "Steel");
    add(noShoot, "No-Shoot");
    // Parts keep the fixed order USPSA, IPSC, Steel, No-Shoot, and zero counts are dropped, so a
    // stage with only steel reads "3 Steel".
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

} // namespace vellomar
