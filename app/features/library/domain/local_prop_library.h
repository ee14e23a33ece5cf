#pragma once

#include "features/library/domain/library_prop.h"

#include <QString>

#include <vector>

namespace vellomar {

// The 51 built-in props, in catalogue order: 24 fixed props, then 27 walls.
// Built on first use; the same list afterwards.
const std::vector<LibraryProp>& localLibraryProps();

// The first built-in prop with `id`, or nullptr.
const LibraryProp* findLocalLibraryProp(const QString& id);

} // namespace vellomar
