#pragma once

// The editor's capture boundary as a capture source: while the boundary is
// on screen it draws the stage in the 3D view at any pixel ratio, for the
// thumbnail and the export. The prop labels show; the editor's aids
// (selection, handle, orbit marker, ghost) do not.

#include "features/editor/application/thumbnail_service.h"

#include <QPointer>
#include <QWidget>

namespace vellomar {

class Stage3DViewport;

class BoundaryCapture : public CaptureSource {
public:
    explicit BoundaryCapture(QWidget* boundary);

    // Until the view is set (or once it is gone) there is nothing to capture.
    void setViewport(Stage3DViewport* viewport);

    std::optional<QByteArray> capturePng(double pixelRatio) override;

private:
    QPointer<QWidget> m_boundary;
    QPointer<Stage3DViewport> m_viewport;
};

} // namespace vellomar
