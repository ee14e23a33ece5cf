/*
 * Turns stage positions of props, labels, handles and the orbit target into view pixels, and
 * builds the model transforms for props and target faces. ScreenProjection computes the camera's
 * view-projection matrix once for a view size, and the screen-position helpers share it. A point
 * too close or behind the camera, or a view with no usable size, gives no position. Floor
 * coordinates (x, y) map to 3D as (x, height, y).
 */
#include "features/editor/domain/view_geometry.h"

#include "features/editor/domain/hard_cover_pattern.h"
#include "features/editor/domain/picking.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

namespace vellomar {

namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Zero, negative, infinite and NaN sizes are all rejected, so no pixel coordinate is built from
// them.
bool usable(const QSizeF& size)
{
    return size.width() > 0.0 && size.height() > 0.0 && std::isfinite(size.width()) && std::isfinite(size.height());
}

QPointF toScreen(const glm::dvec4& clip, const QSizeF& size)
{
    // Divides by w to reach normalized device coordinates in [-1, 1] and maps them to pixels with
    // y flipped. x/w = -1 gives 0 and +1 gives the width; y/w = +1 gives the top edge, 0.
    return QPointF((clip.x / clip.w * 0.5 + 0.5) * size.width(), (0.5 - clip.y / clip.w * 0.5) * size.height());
}

std::optional<std::array<QPointF, 4>> projectQuad(const std::array<glm::dvec3, 4>& corners, const ScreenProjection& p)
{
    // All four corners or nothing: a quad with any corner that cannot be projected is dropped
    // whole.
    std::array<QPointF, 4> out;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const auto s = p.project(corners[i]);
        if (!s)
            return std::nullopt;
        out[i] = *s;
    }
    return out;
}

} // namespace

// When the size is unusable the matrix stays identity, and every projection returns none.
ScreenProjection::ScreenProjection(const SceneCamera& camera, const QSizeF& viewSize)
    : m_size(viewSize), m_viewProjection(1.0), m_usable(usable(viewSize))
{
    if (m_usable)
        m_viewProjection = camera.viewProjectionMatrix(viewSize);
}

std::optional<QPointF> ScreenProjection::project(const glm::dvec3& point) const
{
    if (!m_usable)
        return std::nullopt;
    const glm::dvec4 c = clip(point);
    // The negated test rejects a NaN w as well; a point at exactly the minimum depth is kept.
    if (!(c.w >= SceneCamera::kMinProjectionDepth))
        return std::nullopt;
    return toScreen(c, m_size);
}

std::optional<QPointF> ScreenProjection::projectStrictlyInFront(const glm::dvec3& point) const
{
    if (!m_usable)
        return std::nullopt;
    const glm::dvec4 c = clip(point);
    // Unlike project, a point at exactly the minimum depth is rejected.
    if (!(c.w > SceneCamera::kMinProjectionDepth))
        return std::nullopt;
    return toScreen(c, m_size);
}

glm::mat4 propPlacementTransform(double x, double y, double rotationDegrees)
{
    // Floor y becomes 3D z, and the turn is about the vertical axis, in single precision.
    const glm::mat4 move = glm::translate(glm::mat4(1.0f), glm::vec3(float(x), 0.0f, float(y)));
    return glm::rotate(move, float(radians(rotationDegrees)), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::dvec2 turnedFloorPoint(const PropInstance& prop, double a, double b)
{
    // Rotates the local offset (a, b) by the prop's rotation and adds its place. At 90 degrees,
    // (1, 0) gives (x, y - 1) and (0, 1) gives (x + 1, y).
    const double t = radians(prop.rotationDegrees);
    const double c = std::cos(t), s = std::sin(t);
    return {prop.x + a * c + b * s, prop.y - a * s + b * c};
}

std::optional<QPointF> propAnchorScreenPos(const PropInstance& prop, const ScreenProjection& projection)
{
    // 0.1 m above the floor.
    return projection.project({prop.x, 0.1, prop.y});
}

std::optional<QPointF> propRotateHandleScreenPos(const PropInstance& prop, const SceneCamera& camera, const QSizeF& viewSize)
{
    return propRotateHandleScreenPos(prop, ScreenProjection(camera, viewSize));
}

std::optional<QPointF> propRotateHandleScreenPos(const PropInstance& prop, const ScreenProjection& projection)
{
    const auto anchor = propAnchorScreenPos(prop, projection);
    if (!anchor)
        return std::nullopt;
    // A fixed pixel offset upward on screen, whatever the zoom.
    return *anchor - QPointF(0.0, kRotateHandleOffsetPixels);
}

std::optional<std::array<QPointF, 4>> selectionRingScreenPoints(const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& projection)
{
    // 5 cm beyond the footprint on each side, drawn 1 cm above the floor and turned with the prop.
    const double hx = library.widthMeters / 2.0 + 0.05;
    const double hz = library.depthMeters / 2.0 + 0.05;
    const double corners[4][2] = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
    std::array<glm::dvec3, 4> points;
    for (int i = 0; i < 4; ++i) {
        const glm::dvec2 floor = turnedFloorPoint(prop, corners[i][0], corners[i][1]);
        points[std::size_t(i)] = {floor.x, 0.01, floor.y};
    }
    return projectQuad(points, projection);
}

std::optional<std::array<QPointF, 4>> placementFootprintScreenPoints(const LibraryProp& library, const QPointF& pointer,
    const CameraState& state, const ScreenProjection& projection)
{
    // The footprint follows the pointer's floor hit and is drawn unturned.
    const auto floor = raycastToGroundPlane(pointer, projection.viewSize(), state);
    if (!floor)
        return std::nullopt;
    const double w = library.widthMeters / 2.0, d = library.depthMeters / 2.0;
    const std::array<glm::dvec3, 4> corners{glm::dvec3{floor->x - w, 0.0, floor->y - d},
        glm::dvec3{floor->x + w, 0.0, floor->y - d}, glm::dvec3{floor->x + w, 0.0, floor->y + d},
        glm::dvec3{floor->x - w, 0.0, floor->y + d}};
    return projectQuad(corners, projection);
}

std::optional<QString> propLabelText(const PropInstance& prop, const LibraryProp& library)
{
    // Only scored targets and scored steel get a label.
    if (!library.scored || (library.category != PropCategory::target && library.category != PropCategory::steel))
        return std::nullopt;
    QString number = prop.propNumber;
    // A number of a million characters (pasted, or in a stage file) would
    // take seconds and gigabytes to draw, and no view could show it.
    if (number.size() > kMaxLabelNumberLength) {
        qsizetype kept = kMaxLabelNumberLength;
        // Cutting right after a high surrogate would leave half a character, so the pair is
        // dropped whole before the ellipsis is added.
        if (number.at(kept - 1).isHighSurrogate())
            --kept;
        number = number.left(kept) + QChar(0x2026);
    }
    // " HC" is added only for a pattern id that the known pattern list contains.
    if (knownHardCoverAssetPath(library.silhouette, prop.hardCoverPattern))
        return number + QStringLiteral(" HC");
    return number;
}

glm::dvec3 propLabelPoint(const PropInstance& prop, const LibraryProp& library)
{
    // 15 cm above the prop's height.
    return {prop.x, library.heightMeters + 0.15, prop.y};
}

std::optional<QPointF> propLabelScreenPos(const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& projection)
{
    return projection.project(propLabelPoint(prop, library));
}

double horizonScreenY(const SceneCamera& camera, const QSizeF& viewSize)
{
    const glm::dvec3 look = camera.target - camera.eye;
    const glm::dvec3 level(look.x, 0.0, look.z);
    const double length = std::sqrt(level.x * level.x + level.z * level.z);
    // The look direction flattened onto the floor and projected as a direction (w = 0) is the
    // vanishing point of level lines, so its screen y is the horizon.
    if (length >= 0.0001 && usable(viewSize)) {
        const glm::dvec3 h = level / length;
        const glm::dvec4 clip = camera.viewProjectionMatrix(viewSize) * glm::dvec4(h, 0.0);
        if (std::abs(clip.w) >= 0.000001)
            return (0.5 - clip.y / clip.w * 0.5) * viewSize.height();
    }
    // With no level look (straight up or down) or no usable view, a value just off screen: above
    // the top when looking down, below the bottom when looking up.
    return look.y < 0.0 ? -1.0 : viewSize.height() + 1.0;
}

std::optional<QPointF> orbitTargetScreenPos(const CameraState& state, const ScreenProjection& projection)
{
    // The orbit target is kept in yards and is converted to metres here.
    const auto p = projection.projectStrictlyInFront(
        {state.orbitTargetX * kMetersPerYard, 0.0, state.orbitTargetY * kMetersPerYard});
    if (!p)
        return std::nullopt;
    const QSizeF& size = projection.viewSize();
    // Points exactly on the view's edges count as inside.
    if (p->x() < 0.0 || p->x() > size.width() || p->y() < 0.0 || p->y() > size.height())
        return std::nullopt;
    return p;
}

std::optional<QString> knownHardCoverAssetPath(TargetSilhouette silhouette, const std::optional<QString>& patternId)
{
    if (!patternId)
        return std::nullopt;
    // A set id that is missing from the pattern list still gives none.
    for (const HardCoverPattern& pattern : hardCoverPatterns()) {
        if (pattern.id == *patternId)
            return hardCoverAssetPath(silhouette, pattern.id);
    }
    return std::nullopt;
}

double faceCardWidthMeters(TargetSilhouette silhouette)
{
    return silhouette == TargetSilhouette::ipsc ? 0.4521 : 0.4612;
}

glm::mat4 faceNodeTransform(const std::optional<FaceMount>& mount, const TargetFace& face, std::size_t index,
    const LibraryProp& library)
{
    const double mountHeight = mount ? mount->bottomMeters() : 0.0;
    // Height of the face's centre above the mount's bottom, or above the floor when there is no
    // mount.
    const float e = float(face.heightMeters + faceHeightMeters(library.silhouette) / 2.0 - mountHeight);
    // Depth offset of 1.5 mm on a mount or 12 mm without one, plus 3.2 mm per face index, so the
    // faces of one prop never share a plane.
    const float d = float((mount ? 0.0015 : 0.012) + double(index) * 0.0032);
    const glm::mat4 frame = mount ? glm::mat4(mount->transform) : glm::mat4(1.0f);
    const glm::mat4 moved = glm::translate(frame, glm::vec3(0.0f, e, d));
    // The face turns about the depth axis by its negated rotation.
    return glm::rotate(moved, float(radians(-face.faceRotationDegrees)), glm::vec3(0.0f, 0.0f, 1.0f));
}

} // namespace vellomar
