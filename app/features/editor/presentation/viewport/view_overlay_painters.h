#pragma once

// The small overlays over the scene: the orbit-centre marker, the placement
// footprint that stands in for a ghost model still loading, and the
// selection box. None takes input. Each gives the logical rectangle it
// painted within (empty when it painted nothing), so that the view sends
// only that part of its overlay layer.

#include "features/editor/domain/camera_state.h"
#include "features/library/domain/library_prop.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace vellomar {

// A cross 20 pixels wide and a circle of radius 4 in translucent white at the
// orbit centre, when it lies in front of the eye and inside the view.
QRectF paintOrbitTarget(QPainter& painter, const SceneCamera& camera, const CameraState& state, const QSizeF& size);

// The library prop's footprint under `pointer` on the floor, axis-aligned and
// unsnapped, filled and outlined in translucent white.
QRectF paintPlacementFootprint(QPainter& painter, const LibraryProp& library, const QPointF& pointer,
    const CameraState& state, const SceneCamera& camera, const QSizeF& size);

// The selection box: the rectangle in the selection colour at 12 % opacity,
// outlined 1.2 pixels wide.
QRectF paintSelectionBox(QPainter& painter, const QRectF& rect);

// `rect` grown by what a pen `penWidth` wide and antialiasing paint beyond
// the geometry.
QRectF paintedAround(const QRectF& rect, double penWidth);

} // namespace vellomar
