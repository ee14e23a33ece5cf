#include "fuzz_entries.h"

#include "core/api/api_json.h"
#include "core/api/http_transport.h"
#include "core/json/document_format_error.h"
#include "features/stages/data/stage_api_repository.h"

#include <QByteArray>

#include <stdexcept>

namespace vellomar::fuzz {

namespace {

// Runs one reader; its refusals are the answer errors the callers expect.
template <class Read>
void refusedOrRead(Read read)
{
    try {
        read();
    } catch (const ResponseFormatException&) {
    } catch (const DocumentFormatError&) {
    } catch (const std::invalid_argument&) {
        // A server id that cannot be a path segment.
    }
}

} // namespace

bool apiAnswerReadersHold(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    refusedOrRead([&] {
        const StageScene scene = decodeStageResponse(bytes, QStringLiteral("requested"));
        // A stage from the server is sent back as it was read.
        (void)encodeStageRequest(scene);
    });
    refusedOrRead([&] { (void)decodeStageListPage(bytes); });
    // The small answers: an upload address, the tags, a session.
    refusedOrRead([&] { (void)requireString(parseJsonObject(bytes), "uploadUrl"); });
    refusedOrRead([&] { (void)optionalStringList(parseJsonObject(bytes), "tags"); });
    refusedOrRead([&] { (void)optionalBool(parseJsonObject(bytes), "emailVerified", false); });
    return true;
}

} // namespace vellomar::fuzz

VELLOMAR_FUZZ_ENTRY(apiAnswerReadersHold)
