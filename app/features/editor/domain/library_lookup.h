#pragma once

#include "features/library/domain/library_prop.h"

#include <QString>

#include <functional>

namespace vellomar {

// Finds the catalogue entry of a library prop id: nullptr when the id is
// unknown. The entry must stay valid for as long as the caller uses it
// (the catalogue never removes entries).
using LibraryPropLookup = std::function<const LibraryProp*(const QString& libraryPropId)>;

} // namespace vellomar
