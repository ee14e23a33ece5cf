/*
 * Fuzzes the stage document reader. Refused input passes, and an accepted document must encode and
 * decode to an equal scene whose re-encoding gives the very same bytes.
 */
#include "fuzz_entries.h"

#include "core/json/document_format_error.h"
#include "features/stages/domain/stage_scene.h"

#include <QByteArray>

namespace vellomar::fuzz {

bool stageReaderHolds(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    StageScene first;
    try {
        first = decodeStageScene(bytes);
    } catch (const DocumentFormatError&) {
        return true;
    }
    // What was read must be written, and read back whole.
    const QByteArray written = encodeStageScene(first);
    // Not inside the try: if the reader refuses the encoder's own output, the exception escapes
    // the entry.
    const StageScene second = decodeStageScene(written);
    return second == first && encodeStageScene(second) == written;
}

} // namespace vellomar::fuzz

VELLOMAR_FUZZ_ENTRY(stageReaderHolds)
