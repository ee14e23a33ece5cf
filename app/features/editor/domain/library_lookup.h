#pragma once

// Stand-in for the library's lookup type until the prop library repository
// lands; the same alias, so both may be seen together.

#include "features/library/domain/library_prop.h"

#include <QString>

#include <functional>
#include <optional>

namespace vellomar {

using PropLookup = std::function<std::optional<LibraryProp>(const QString& libraryPropId)>;

} // namespace vellomar
