#pragma once

// What a library card carries while it is dragged: its LibraryProp, in the
// catalogue-cache JSON form under a MIME type of the application's own.

#include "features/library/domain/library_prop.h"

#include <QString>

#include <optional>

class QMimeData;

namespace vellomar {

inline const QString kLibraryPropMimeType = QStringLiteral("application/x-vellomar-library-prop");

// New drag data holding `prop`; the caller owns it (QDrag takes it).
QMimeData* libraryPropMimeData(const LibraryProp& prop);

// The prop carried by `data`, or none when it carries none or the record is
// broken (data from another program can be anything).
std::optional<LibraryProp> libraryPropFromMimeData(const QMimeData* data);

} // namespace vellomar
