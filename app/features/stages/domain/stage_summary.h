#pragma once

#include "features/stages/domain/stage_enums.h"

#include <QByteArray>
#include <QString>

#include "features/stages/domain/stage_file_reader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vellomar {

// One row of the stage list, made without building the whole document.
struct StageSummary {
    // The local stage id (the file name without ".json"), or the server id.
    QString stageId{};
    QString name{};
    StageSport sport = StageSport::uspsa;
    QString authorName{};
    std::optional<QString> matchName{};
    std::vector<QString> tags{};
    // The list is sorted by it.
    std::optional<QString> updatedAt{};
    // The stage's scored hit count.
    std::int64_t roundCount = 0;
    // Set by the local repository when the picture exists.
    std::optional<QString> thumbnailPath{};
    // For rows from the API.
    std::optional<QString> thumbnailUrl{};

    // The row for a stage file, read straight from its JSON text without
    // migrating or decoding the document: an unknown sport reads as uspsa, a
    // missing name as "Untitled", and the round count sums the paper faces'
    // hits (or a prop's own hits when it has no faces), an absent count
    // giving 0. None, silently, for text that is not a JSON object, a value
    // of the wrong type, or a count that does not fit in 64 bits.
    static std::optional<StageSummary> fromJsonBytes(const QString& stageId, const QByteArray& text);
    // The same from what readStageFileFacts (all of it) read of the text.
    static std::optional<StageSummary> fromFacts(const QString& stageId, StageFileFacts facts);
};

} // namespace vellomar
