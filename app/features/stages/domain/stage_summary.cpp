/*
 * Builds a stage-list row from the loose facts that readStageFileFacts pulls out of a stage file's
 * text. Any read exception, recorded error or wrong-typed field yields no row rather than an
 * error.
 */
#include "features/stages/domain/stage_summary.h"

#include "features/stages/domain/stage_file_reader.h"

#include <exception>

namespace vellomar {

std::optional<StageSummary> StageSummary::fromJsonBytes(const QString& stageId, const QByteArray& text)
{
    StageFileFacts facts;
    try {
        facts = readStageFileFacts(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return fromFacts(stageId, std::move(facts));
}

std::optional<StageSummary> StageSummary::fromFacts(const QString& stageId, StageFileFacts facts)
{
    if (!facts.error.isEmpty())
        return std::nullopt;
    using Text = StageFileFacts::Text;
    using ListState = StageFileFacts::ListState;
    // Only a wrong type rejects the row; absent fields fall back to the defaults below.
    for (const Text* field : {&facts.sport, &facts.name, &facts.authorName, &facts.matchName, &facts.updatedAt}) {
        if (field->state == Text::wrongType)
            return std::nullopt;
    }
    if (facts.tagsState == ListState::wrongType || facts.objectsState == ListState::wrongType)
        return std::nullopt;

    StageSummary summary;
    summary.stageId = stageId;
    summary.name = facts.name.value().value_or(QStringLiteral("Untitled"));
    summary.sport = StageSport::uspsa;
    if (facts.sport.state == Text::present)
        summary.sport = enumFromName<StageSport>(facts.sport.text).value_or(StageSport::uspsa);
    summary.authorName = facts.authorName.value().value_or(QString());
    summary.matchName = facts.matchName.value();
    if (facts.tagsState == ListState::value)
        summary.tags = std::move(facts.tags);
    summary.updatedAt = facts.updatedAt.value();
    // The round count is used only when the objects read as a list; otherwise it is 0.
    summary.roundCount = facts.objectsState == ListState::value ? facts.roundCount : 0;
    return summary;
}

} // namespace vellomar
