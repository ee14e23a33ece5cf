#pragma once

// The editor's capture boundary as a capture source: while the boundary is
// on screen it draws the stage in the 3D view at any pixel ratio, for the
// thumbnail and the export. The prop labels show; the editor's aids
// (selection, handle, orbit marker, ghost) do not.
//
// The picture is taken on the GUI thread at the call (a copy of the scene,
// the document and the camera of that moment); drawing it and encoding the
// PNG happen on a thread of their own, one picture at a time, so the window
// goes on answering and a large picture's memory is held only while it is
// made.

#include "features/editor/application/thumbnail_service.h"

#include <QPointer>
#include <QWidget>

class QThreadPool;

namespace vellomar {

class Stage3DViewport;

class BoundaryCapture : public CaptureSource {
public:
    explicit BoundaryCapture(QWidget* boundary);

    // Until the view is set (or once it is gone) there is nothing to capture.
    void setViewport(Stage3DViewport* viewport);

    std::optional<QFuture<QByteArray>> capturePng(double pixelRatio) override;

    // The thread that draws and encodes the pictures, one after the other.
    static QThreadPool& pictureThread();

private:
    QPointer<QWidget> m_boundary;
    QPointer<Stage3DViewport> m_viewport;
};

} // namespace vellomar
