#pragma once

// Where target faces go on a target prop: face heights by silhouette, where
// the first and each further face go, where a face ends, which face card
// model to draw, and the sport's limit on a face's roll. Metres and degrees.

#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QString>

#include <glm/mat4x4.hpp>

#include <optional>
#include <vector>

namespace vellomar {

// Between the bottom of the lowest face and the bottom of a face added
// under it.
inline constexpr double kFaceStackStepMeters = 0.381;

// Height of one face: 0.57 m for ipsc, 0.762 m for uspsa.
double faceHeightMeters(TargetSilhouette silhouette);

// Where a target model holds its face card: the local transform of its node
// "TargetFace_Cardboard".
struct FaceMount {
    glm::dmat4 transform{1.0};

    bool operator==(const FaceMount&) const = default;

    // The height of the transform's translation.
    double bottomMeters() const { return transform[3][1]; }
};

// Bottom of a prop's first face: the mount's height when there is a mount,
// otherwise the prop's height less one face.
double firstFaceBottomMeters(const LibraryProp& prop, const std::optional<FaceMount>& mount);

// Bottom of a face added under `faces`: the first face's place when there
// are none, otherwise one stacking step under the lowest face, never below
// the ground.
double nextFaceBottomMeters(const std::vector<TargetFace>& faces, const LibraryProp& prop,
    const std::optional<FaceMount>& mount = std::nullopt);

// Top edge of `face` on `prop`.
double faceTopMeters(const TargetFace& face, const LibraryProp& prop);

// "assets/faces/<silhouette>-<target|noshoot>-face.glb".
QString faceCardGlbAssetPath(const LibraryProp& prop, TargetFaceType type);

// The roll allowed for a face on a stage of `sport`: ipsc limits it to -45
// to 45 degrees, every other sport takes it as it is.
double clampFaceRoll(StageSport sport, double rollDegrees);

} // namespace vellomar
