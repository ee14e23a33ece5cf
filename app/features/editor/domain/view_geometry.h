#pragma once

// The view's own geometry, shared by the 3D scene, its 2D overlays and the
// pointer handling: where a prop's node goes, where a face card sits on a
// target, and where props, labels, rings, the rotate handle, the horizon and
// the orbit centre land on the screen. Pure functions over the camera
// conventions of camera_state.h.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/geometry.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <optional>

namespace vellomar {

// The rotate handle's centre is this far above the prop's anchor; a press
// within kRotateHandleGrabPixels of it takes the handle.
inline constexpr double kRotateHandleOffsetPixels = 55.0;
inline constexpr double kRotateHandleGrabPixels = 16.0;

// Projects many points with one camera and view size: the view-projection
// matrix is built once.
class ScreenProjection {
public:
    ScreenProjection(const SceneCamera& camera, const QSizeF& viewSize);

    const QSizeF& viewSize() const { return m_size; }
    const glm::dmat4& viewProjection() const { return m_viewProjection; }
    // The clip coordinates of `point`.
    glm::dvec4 clip(const glm::dvec3& point) const { return m_viewProjection * glm::dvec4(point, 1.0); }
    // Where `point` shows, in logical pixels from the top-left corner; none
    // when it lies less than 0.15 m in front of the eye or the view is
    // empty.
    std::optional<QPointF> project(const glm::dvec3& point) const;
    // Like project, but needing the point to lie more than 0.15 m in front.
    std::optional<QPointF> projectStrictlyInFront(const glm::dvec3& point) const;

private:
    QSizeF m_size;
    glm::dmat4 m_viewProjection;
    bool m_usable;
};

// The local transform of a prop's node: a move to (x, 0, y) (stored in
// single precision) and then the right-handed turn about +y by
// `rotationDegrees`, so a local point (a, h, b) lands at
// (x + a cos t + b sin t, h, y - a sin t + b cos t).
glm::mat4 propPlacementTransform(double x, double y, double rotationDegrees);

// Where the prop's turned local point (a along its width, b along its
// depth) lies on the floor, in document x and y.
glm::dvec2 turnedFloorPoint(const PropInstance& prop, double a, double b);

// The screen point of (x, 0.1, y), 10 cm above the prop's floor position.
std::optional<QPointF> propAnchorScreenPos(const PropInstance& prop, const ScreenProjection& projection);

// The centre of the prop's rotate handle: 55 pixels straight above its
// anchor; none when the anchor is not shown.
std::optional<QPointF> propRotateHandleScreenPos(const PropInstance& prop, const SceneCamera& camera, const QSizeF& viewSize);
std::optional<QPointF> propRotateHandleScreenPos(const PropInstance& prop, const ScreenProjection& projection);

// The four turned corners of the prop's box grown by 5 cm on every side, at
// height 1 cm, on the screen; none when any of them is not shown.
std::optional<std::array<QPointF, 4>> selectionRingScreenPoints(const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& projection);

// The library prop's footprint, axis-aligned and unsnapped, centred where
// the ray through `pointer` meets the floor; none when it misses the floor
// or a corner is not shown.
std::optional<std::array<QPointF, 4>> placementFootprintScreenPoints(const LibraryProp& library, const QPointF& pointer,
    const CameraState& state, const ScreenProjection& projection);

// The text of the prop's label: its number, with " HC" when it carries a
// known hard-cover pattern. Only scored targets and steel are labelled. A
// number longer than kMaxLabelNumberLength (UTF-16 units) shows its start,
// whole characters only, and an ellipsis.
std::optional<QString> propLabelText(const PropInstance& prop, const LibraryProp& library);
inline constexpr qsizetype kMaxLabelNumberLength = 64;

// The point a prop's label stands on: 0.15 m above the prop's top.
glm::dvec3 propLabelPoint(const PropInstance& prop, const LibraryProp& library);

// Where the middle of the bottom of the prop's label goes: 15 cm above the
// prop's top.
std::optional<QPointF> propLabelScreenPos(const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& projection);

// The screen height of the horizon (a point at infinity straight ahead on
// the level); -1 when the camera looks straight down (or its horizon cannot
// be projected while looking down), view height + 1 when it looks up.
double horizonScreenY(const SceneCamera& camera, const QSizeF& viewSize);

// The orbit centre on the screen; none when it lies no more than 0.15 m in
// front of the eye or outside the view.
std::optional<QPointF> orbitTargetScreenPos(const CameraState& state, const ScreenProjection& projection);

// The picture of a hard-cover pattern for the silhouette, or none when there
// is no pattern or the id is not one of the known patterns (an id read from
// a file never makes up a path of its own).
std::optional<QString> knownHardCoverAssetPath(TargetSilhouette silhouette, const std::optional<QString>& patternId);

// Width of a face card: 0.4521 m for ipsc, 0.4612 m otherwise (the height is
// faceHeightMeters).
double faceCardWidthMeters(TargetSilhouette silhouette);

// The local transform of the node of the face at `index` of a target's
// faces, in the frame of the node the faces hang under (the one holding the
// model's card, whose transform there is the mount): the mount
// (identity without one), a move to the card's centre height above the
// mount and forward (1.5 mm with a mount, 12 mm without, 3.2 mm more for
// each later face), then the roll by -faceRotationDegrees about the card's
// forward axis.
glm::mat4 faceNodeTransform(const std::optional<FaceMount>& mount, const TargetFace& face, std::size_t index,
    const LibraryProp& library);

} // namespace vellomar
