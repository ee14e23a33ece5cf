/*
 * Tests where faces sit on target props from the built-in library: the bottom of the first face,
 * how each further face stacks under the lowest one, face tops for each silhouette, the face-card
 * model path, and the roll limit that depends on the sport. builtIn dereferences the lookup
 * directly, so it must only be given ids the local library holds.
 */
#include <gtest/gtest.h>

#include "domain_test_support.h"

#include "features/editor/domain/geometry.h"
#include "features/library/domain/local_prop_library.h"

#include <glm/gtc/matrix_transform.hpp>

namespace vellomar {
namespace {

const LibraryProp& builtIn(const char* id) { return *findLocalLibraryProp(QString::fromLatin1(id)); }

TargetFace faceAt(double height)
{
    return TargetFace{.id = QStringLiteral("f"), .type = TargetFaceType::paper, .heightMeters = height};
}

// The translation puts the mount at the given height, and the 0.3 radian turn about y leaves that
// height alone, so bottomMeters returns it.
FaceMount mountAt(double height)
{
    return FaceMount{glm::rotate(glm::translate(glm::dmat4(1.0), glm::dvec3(0.1, height, 0.02)), 0.3,
        glm::dvec3(0, 1, 0))};
}

TEST(FaceGeometry, FirstFaceSitsOneFaceBelowTheTopOrOnTheMount)
{
    const LibraryProp& uspsa = builtIn("uspsa-target-brown");
    const LibraryProp& ipsc = builtIn("ipsc-target-brown");
    // Each silhouette's first face ends at 1.524: 0.762 + 0.762 for uspsa and 0.954 + 0.57 for
    // ipsc.
    EXPECT_NEAR(firstFaceBottomMeters(uspsa, std::nullopt), 0.762, 1e-12);
    EXPECT_NEAR(firstFaceBottomMeters(ipsc, std::nullopt), 0.954, 1e-12);
    EXPECT_DOUBLE_EQ(mountAt(0.8).bottomMeters(), 0.8);
    EXPECT_DOUBLE_EQ(firstFaceBottomMeters(uspsa, mountAt(0.8)), 0.8);
    EXPECT_EQ(faceHeightMeters(TargetSilhouette::uspsa), 0.762);
    EXPECT_EQ(faceHeightMeters(TargetSilhouette::ipsc), 0.57);
}

TEST(FaceGeometry, NextFaceStacksUnderTheLowestAndNeverBelowGround)
{
    const LibraryProp& uspsa = builtIn("uspsa-target-brown");
    // Each new face goes 0.381 below the lowest bottom, whatever the list order. 0.762 gives
    // 0.381, 0.381 gives 0, 1.0 gives 0.619, and 0.2 would give -0.181, which is raised to 0.
    // Faces win over the mount, which counts only when there are none.
    const struct {
        const char* name;
        std::vector<TargetFace> faces;
        std::optional<FaceMount> mount;
        double expected;
    } cases[] = {
        {"no faces: the first place", {}, std::nullopt, 0.762},
        {"no faces with a mount", {}, mountAt(0.9), 0.9},
        {"one face", {faceAt(0.762)}, std::nullopt, 0.381},
        {"under the lowest, in any order", {faceAt(0.381), faceAt(0.762)}, std::nullopt, 0.0},
        {"never below ground", {faceAt(0.2)}, std::nullopt, 0.0},
        {"faces win over the mount", {faceAt(1.0)}, mountAt(0.3), 0.619},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(nextFaceBottomMeters(c.faces, uspsa, c.mount), c.expected, 1e-12) << c.name;
}

TEST(FaceGeometry, FaceTopAndCardModelFollowTheSilhouette)
{
    // Top is bottom plus the silhouette's face height: 0.762 + 0.57 = 1.332 and 0.762 + 0.762 =
    // 1.524.
    EXPECT_NEAR(faceTopMeters(faceAt(0.762), builtIn("ipsc-target-brown")), 1.332, 1e-12);
    EXPECT_NEAR(faceTopMeters(faceAt(0.762), builtIn("uspsa-target-brown")), 1.524, 1e-12);
    // The path follows the prop's silhouette and the face type.
    EXPECT_EQ(faceCardGlbAssetPath(builtIn("uspsa-target-brown"), TargetFaceType::paper),
        QStringLiteral("assets/faces/uspsa-target-face.glb"));
    EXPECT_EQ(faceCardGlbAssetPath(builtIn("uspsa-target-white"), TargetFaceType::noShoot),
        QStringLiteral("assets/faces/uspsa-noshoot-face.glb"));
    EXPECT_EQ(faceCardGlbAssetPath(builtIn("ipsc-target-brown"), TargetFaceType::paper),
        QStringLiteral("assets/faces/ipsc-target-face.glb"));
    EXPECT_EQ(faceCardGlbAssetPath(builtIn("ipsc-target-white"), TargetFaceType::noShoot),
        QStringLiteral("assets/faces/ipsc-noshoot-face.glb"));
}

TEST(FaceGeometry, OnlyIpscLimitsTheRoll)
{
    const struct {
        StageSport sport;
        double roll;
        double expected;
    } cases[] = {
        {StageSport::ipsc, 60, 45},
        {StageSport::ipsc, -90, -45},
        {StageSport::ipsc, 30, 30},
        {StageSport::uspsa, 60, 60},
        {StageSport::idpa, -170, -170},
        {StageSport::steelChallenge, 90, 90},
    };
    // Only ipsc is held to ±45; the other sports pass any roll through, even -170.
    for (const auto& c : cases)
        EXPECT_EQ(clampFaceRoll(c.sport, c.roll), c.expected) << enumName(c.sport) << " " << c.roll;
}

} // namespace
} // namespace vellomar
