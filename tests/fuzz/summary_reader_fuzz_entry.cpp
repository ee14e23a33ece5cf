#include "fuzz_entries.h"

#include "core/json/document_format_error.h"
#include "features/stages/domain/stage_scene.h"
#include "features/stages/domain/stage_summary.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vellomar::fuzz {

bool summaryReaderHolds(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<StageSummary> row = StageSummary::fromJsonBytes(QStringLiteral("id"), bytes);
    std::optional<StageScene> scene;
    try {
        scene = decodeStageScene(bytes);
    } catch (const DocumentFormatError&) {
    }
    // The row may be refused where the document reads (a real hit count);
    // when both read, the list shows what the editor opens.
    if (!row || !scene)
        return true;
    return row->name == scene->name && row->sport == scene->sport && row->authorName == scene->authorName
           && row->matchName == scene->matchName && row->tags == scene->tags && row->updatedAt == scene->updatedAt;
}

} // namespace vellomar::fuzz

VELLOMAR_FUZZ_ENTRY(summaryReaderHolds)
