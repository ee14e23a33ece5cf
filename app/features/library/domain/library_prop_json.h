#pragma once

// The catalogue-cache JSON form of LibraryProp as nlohmann ordered_json, for
// the catalogue cache file and the server catalogue. Every key is written,
// in field order, none as null. The reader ignores unknown keys and throws
// DocumentFormatError, naming the key and the expected type, at the first
// broken rule; "silhouette" absent or null reads as uspsa.

#include "features/library/domain/library_prop.h"

#include <nlohmann/json_fwd.hpp>

namespace vellomar {

// Throws DocumentFormatError for a real that is not finite.
nlohmann::ordered_json toJson(const LibraryProp& value);
LibraryProp libraryPropFromJson(const nlohmann::ordered_json& json);

} // namespace vellomar
