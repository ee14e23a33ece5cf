/*
 * Checks the two catalogue readers against raw input. The server catalogue decoder is tried with
 * loopback false and then true, and the cache decoder once. Every prop either reader yields must
 * survive toJson followed by libraryPropFromJson unchanged. A reader's own format exception counts
 * as a refusal, and any other exception leaves the entry.
 */
#include "fuzz_entries.h"

#include "core/api/http_transport.h"
#include "core/json/document_format_error.h"
#include "features/library/data/api_prop_library_repository.h"
#include "features/library/data/library_catalog_store.h"
#include "features/library/domain/library_prop_json.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace vellomar::fuzz {

namespace {

// A prop read from outside must be kept in the cache and read back the same.
bool cachedFormHolds(const std::vector<LibraryProp>& props)
{
    for (const LibraryProp& prop : props) {
        if (libraryPropFromJson(toJson(prop)) != prop)
            return false;
    }
    return true;
}

} // namespace

bool catalogueReadersHold(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool loopback : {false, true}) {
        try {
            if (!cachedFormHolds(decodeServerCatalog(bytes, loopback)))
                return false;
        } catch (const ResponseFormatException&) {
        }
    }
    try {
        // A cache that decodes to no catalogue is accepted; only a present catalogue has its props
        // checked.
        if (const std::optional<CachedCatalog> catalog = decodeCatalogCache(bytes))
            return cachedFormHolds(catalog->props);
    } catch (const DocumentFormatError&) {
    }
    return true;
}

} // namespace vellomar::fuzz

VELLOMAR_FUZZ_ENTRY(catalogueReadersHold)
