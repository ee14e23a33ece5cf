#pragma once

// The flat preview the run tools draw over the 3D view: a translucent
// footprint for every piece the run would get, the vertices as dots and,
// while drawing, a rubber band to the pointer with the pieces of that last
// segment. Floor points are projected through the same camera as the view.

#include "features/editor/domain/camera_state.h"
#include "features/library/domain/library_prop.h"
#include "features/runs/domain/run_kit.h"
#include "features/stages/domain/prop_run.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace vellomar {

class ScreenProjection;

// The colours of the run tools' marks.
inline const QColor kRunCyan{0x00, 0xE5, 0xFF};
inline const QColor kRunAmber{0xFF, 0xC4, 0x00};

// Where the floor point shows (2 cm above the floor, so the ground does not
// hide it); none behind or too near the camera.
std::optional<QPointF> projectRunFloorPoint(const ScreenProjection& projection, const ScenePoint& point);

struct RunPreviewFields {
    std::vector<ScenePoint> vertices{};
    // The snapped pointer point while drawing; none while editing.
    std::optional<ScenePoint> liveEndpoint{};
    RunKit kit{};
    CameraState camera{};
    // For the pieces' depths; not compared for repainting.
    QHash<QString, LibraryProp> libraryById{};
    // Draw the closing segment too.
    bool closed = false;
};

class RunPreviewPainter {
public:
    explicit RunPreviewPainter(RunPreviewFields fields) : m_fields(std::move(fields)) {}

    const RunPreviewFields& fields() const { return m_fields; }

    // Ghost pieces, the rubber band, the vertex dots and the readout, in
    // that order; nothing without vertices.
    void paint(QPainter& painter, const QSizeF& size) const;

    // False only when the vertices, the live end, the kit, the camera and
    // the closed flag are all as in `old`.
    bool shouldRepaint(const RunPreviewPainter& old) const;

    // The readout next to the live end ("8 ft + 2 ft"); "" when there is
    // none.
    QString readoutText() const;

private:
    RunPreviewFields m_fields;
};

// Fills its parent, ignores the pointer and paints a RunPreviewPainter.
class RunPreviewOverlay : public QWidget {
    Q_OBJECT
public:
    explicit RunPreviewOverlay(QWidget* parent);

    // Repaints only when the painter's shouldRepaint says so.
    void setFields(RunPreviewFields fields);
    const RunPreviewFields& fields() const { return m_painter.fields(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RunPreviewPainter m_painter{RunPreviewFields{}};
};

} // namespace vellomar
