#pragma once

#include "features/library/domain/library_prop.h"

#include <QString>

#include <functional>
#include <optional>

namespace vellomar {

// Finds the catalogue entry of a library prop id; none for an id the
// catalogue does not know. Usually PropLibraryRepository::getPropById.
using PropLookup = std::function<std::optional<LibraryProp>(const QString& libraryPropId)>;

} // namespace vellomar
