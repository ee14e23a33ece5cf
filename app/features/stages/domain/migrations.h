#pragma once

// Upgrades stage document maps written by earlier versions to the current
// schema "3.7", step by step, before they are read. Works on the JSON map, so
// it can read keys the current document no longer has.

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vellomar {

// True when migrateScene would change `map`: its "schemaVersion" (absent or
// null counting as "1.0") names a step. Throws DocumentFormatError when `map`
// is not an object or its "schemaVersion" is present and not a string.
bool sceneNeedsMigration(const nlohmann::ordered_json& map);

// `map` brought to schema "3.7", or unchanged when no step applies (a
// version of "3.7", a later one or any other text is left as it is). Takes
// its own copy, so the caller's map is never changed; keys keep their order
// and new keys go at the end. Throws DocumentFormatError, naming the key,
// when "schemaVersion" is not a string, a rewritten "objects" is not an array
// of objects, or a "libraryPropId" or "hardCoverOverlayAsset" it reads is
// neither a string nor null.
nlohmann::ordered_json migrateScene(nlohmann::ordered_json map);

// Default required hits of a prop by library prop id, from the built-in
// catalogue only (first entry of that id): 0 for none, an unknown id or an
// unscored prop; otherwise 2 for targets, 1 for steel and 0 for any other
// category. The entry's own `hitsRequired` is not consulted.
int hitsForLibraryPropId(const std::optional<QString>& libraryPropId);

} // namespace vellomar
