/*
 * Packs a LibraryProp into drag data under kLibraryPropMimeType and unpacks it again, giving no
 * prop when the data is null, lacks that format or its decoding throws.
 */
#include "features/library/presentation/library_prop_drag.h"

#include <QMimeData>

#include <exception>

namespace vellomar {

QMimeData* libraryPropMimeData(const LibraryProp& prop)
{
    auto* data = new QMimeData;
    data->setData(kLibraryPropMimeType, encodeLibraryProp(prop));
    return data;
}

std::optional<LibraryProp> libraryPropFromMimeData(const QMimeData* data)
{
    if (!data || !data->hasFormat(kLibraryPropMimeType))
        return std::nullopt;
    try {
        return decodeLibraryProp(data->data(kLibraryPropMimeType));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace vellomar
