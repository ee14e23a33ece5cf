#pragma once

// The JSON form of the stage document and its parts, as nlohmann
// ordered_json values, for code that embeds a document in a larger JSON
// message (the stage API's "sceneGraph", the local repository). Code that
// only reads or writes whole stage files uses encodeStageScene and
// decodeStageScene of stage_scene.h instead.
//
// Writers give every key of the type, in field order, none as null, whole
// reals with a fractional part; they throw DocumentFormatError for a real
// that is not finite. Readers ignore unknown keys and throw
// DocumentFormatError at the first broken rule, naming the key path and the
// expected type; nothing partial is returned.

#include "features/runs/domain/prop_run.h"
#include "features/stages/domain/stage_scene.h"

#include <nlohmann/json_fwd.hpp>

namespace vellomar {

nlohmann::ordered_json toJson(const StageScene& value);
nlohmann::ordered_json toJson(const Bay& value);
nlohmann::ordered_json toJson(const StageSettings& value);
nlohmann::ordered_json toJson(const StageBrief& value);
nlohmann::ordered_json toJson(const ProcedureString& value);
nlohmann::ordered_json toJson(const SavedViewpoint& value);
nlohmann::ordered_json toJson(const PropInstance& value);
nlohmann::ordered_json toJson(const TargetFace& value);
nlohmann::ordered_json toJson(const PropRun& value);
nlohmann::ordered_json toJson(const RunVertex& value);

// Brings `json` to the current schema (migrateScene) and reads it. The
// first form copies `json` when it needs migrating; the second migrates the
// caller's value in place.
StageScene stageSceneFromJson(const nlohmann::ordered_json& json);
StageScene stageSceneFromJson(nlohmann::ordered_json&& json);

// The part readers read the current schema as it stands.
Bay bayFromJson(const nlohmann::ordered_json& json);
StageSettings stageSettingsFromJson(const nlohmann::ordered_json& json);
StageBrief stageBriefFromJson(const nlohmann::ordered_json& json);
ProcedureString procedureStringFromJson(const nlohmann::ordered_json& json);
SavedViewpoint savedViewpointFromJson(const nlohmann::ordered_json& json);
PropInstance propInstanceFromJson(const nlohmann::ordered_json& json);
TargetFace targetFaceFromJson(const nlohmann::ordered_json& json);
PropRun propRunFromJson(const nlohmann::ordered_json& json);
RunVertex runVertexFromJson(const nlohmann::ordered_json& json);

} // namespace vellomar
