/*
 * Resolves each text of the printable brief from a stage and puts a default in every empty brief
 * field: the rule book by sport, the exercise type by stage type, and rounds and points from the
 * scored hit count. resolveStageDoc calls scoringLine and targetsSummary, then builds the penalty
 * default from the rule book it has already chosen.
 */
#include "features/stages/domain/stage_doc_data.h"

#include "features/stages/domain/stage_info_metrics.h"

#include <QStringList>

#include <limits>

namespace vellomar {

namespace {

constexpr std::int64_t kPointsPerHit = 5;

std::int64_t saturatingTimes(std::int64_t value, std::int64_t factor)
{
    std::int64_t product = 0;
    // __builtin_mul_overflow returns true on overflow; the sign of the true product then picks the
    // limit, e.g. a huge positive hit count times 5 gives the int64 maximum.
    if (!__builtin_mul_overflow(value, factor, &product))
        return product;
    return (value < 0) != (factor < 0) ? std::numeric_limits<std::int64_t>::min()
                                       : std::numeric_limits<std::int64_t>::max();
}

QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString defaultRuleBook(StageSport sport)
{
    switch (sport) {
    case StageSport::uspsa:
        return QStringLiteral("USPSA Competition Rules");
    case StageSport::idpa:
        return QStringLiteral("IDPA Rulebook");
    case StageSport::ipsc:
        return QStringLiteral("IPSC Rules");
    case StageSport::steelChallenge:
        return QStringLiteral("Steel Challenge Rules");
    }
    // Reached only for a value outside the enum, since every enumerator returns above.
    return QStringLiteral("USPSA Competition Rules");
}

QString defaultExerciseType(StageType type)
{
    const std::string_view text = stageTypeTexts(type).exerciseType;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString scoringLine(const StageScene& scene)
{
    const StageBrief& brief = scene.brief;
    const std::int64_t hits = scene.scoredHitCount();
    // A round count of 0 or less falls back to the scored hits, and maximum points below 1 fall
    // back to hits × 5: 8 hits with neither set give "8 rounds, 40 points".
    const std::int64_t rounds = brief.roundCount > 0 ? brief.roundCount : hits;
    const std::int64_t points = brief.maximumPoints >= 1 ? brief.maximumPoints : saturatingTimes(hits, kPointsPerHit);
    const QStringList parts{
        orDefault(brief.exerciseType, defaultExerciseType(scene.stageType)),
        orDefault(brief.scoring, QStringLiteral("Comstock")),
        QString::number(rounds) + QStringLiteral(" rounds"),
        QString::number(points) + QStringLiteral(" points"),
    };
    return parts.join(QStringLiteral(", "));
}

QString targetsSummary(const StageScene& scene, const LibraryById& library)
{
    // The stage information dialog shows the same line.
    return stageTargetsSummary(scene, library);
}

StageDocData resolveStageDoc(const StageScene& scene, const LibraryById& library)
{
    const StageBrief& brief = scene.brief;
    StageDocData data;
    data.name = scene.name;
    data.rules = orDefault(brief.rulesName, defaultRuleBook(scene.sport));
    // Without an author the designer stays empty even when a member number is set; with both, they
    // are joined as "name, number".
    if (!scene.authorName.isEmpty()) {
        data.designer = scene.authorName;
        if (!brief.designerMemberNumber.isEmpty())
            data.designer += QStringLiteral(", ") + brief.designerMemberNumber;
    }
    data.startPosition = brief.startPosition;
    data.pccStartPosition = brief.pccStartPosition;
    // Explicit strings win; otherwise a non-empty procedure becomes one string labelled "String
    // 1", and with neither the list stays empty.
    if (!brief.strings.empty())
        data.strings = brief.strings;
    else if (!brief.procedure.isEmpty())
        data.strings.push_back(ProcedureString{QStringLiteral("String 1"), brief.procedure});
    data.scoringLine = scoringLine(scene);
    data.targets = targetsSummary(scene, library);
    data.scoredHits = orDefault(brief.scoredHits, QStringLiteral("Best 2 per paper"));
    data.startStop = orDefault(brief.startStop, QStringLiteral("Audible - Last shot"));
    // Must follow the rules line, because the default names the rule book resolved there, e.g.
    // "Per current edition of IPSC Rules".
    data.penalties = orDefault(brief.penalties, QStringLiteral("Per current edition of ") + data.rules);
    data.setupNotes = brief.setupNotes;
    data.roNotes = brief.roNotes;
    return data;
}

} // namespace vellomar
