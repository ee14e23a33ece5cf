/*
 * Computes where faces sit on a target prop: heights come from the silhouette, the first face from
 * the model's mount or the prop's height, and later faces stack downward from the lowest existing
 * one.
 */
#include "features/editor/domain/geometry.h"

#include <algorithm>

namespace vellomar {

double faceHeightMeters(TargetSilhouette silhouette)
{
    // Every silhouette other than ipsc gets the 0.762 m height.
    return silhouette == TargetSilhouette::ipsc ? 0.57 : 0.762;
}

double firstFaceBottomMeters(const LibraryProp& prop, const std::optional<FaceMount>& mount)
{
    if (mount)
        return mount->bottomMeters();
    return prop.heightMeters - faceHeightMeters(prop.silhouette);
}

double nextFaceBottomMeters(const std::vector<TargetFace>& faces, const LibraryProp& prop,
    const std::optional<FaceMount>& mount)
{
    if (faces.empty())
        return firstFaceBottomMeters(prop, mount);
    // Faces may be in any order, so the lowest bottom is searched for; with one face at 1.0 m the
    // next goes at 0.619 m, and one at 0.2 m gives 0, not -0.181.
    double lowest = faces.front().heightMeters;
    for (const TargetFace& face : faces)
        lowest = std::min(lowest, face.heightMeters);
    const double next = lowest - kFaceStackStepMeters;
    return next < 0.0 ? 0.0 : next;
}

double faceTopMeters(const TargetFace& face, const LibraryProp& prop)
{
    return face.heightMeters + faceHeightMeters(prop.silhouette);
}

QString faceCardGlbAssetPath(const LibraryProp& prop, TargetFaceType type)
{
    return QStringLiteral("assets/faces/") + enumText(prop.silhouette)
        + (type == TargetFaceType::noShoot ? QStringLiteral("-noshoot") : QStringLiteral("-target"))
        + QStringLiteral("-face.glb");
}

double clampFaceRoll(StageSport sport, double rollDegrees)
{
    if (sport != StageSport::ipsc)
        return rollDegrees;
    return std::clamp(rollDegrees, -45.0, 45.0);
}

} // namespace vellomar
