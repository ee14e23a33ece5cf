#pragma once

// The editor's capture boundary as a capture source: while the boundary is
// on screen it draws the stage in the 3D view at any pixel ratio, for the
// thumbnail and the export. The prop labels show; the editor's aids
// (selection, handle, orbit marker, ghost) do not.
//
// The picture is taken on the GUI thread at the call (a copy of the scene,
// the document and the camera of that moment); drawing it and encoding the
// PNG (for the thumbnail) happen on a thread of their own, one picture at a
// time and at a lower priority than the window's thread, so the window goes
// on answering and an export's large picture's memory is held only while it
// is made.

#include "features/editor/application/thumbnail_service.h"
#include "features/editor/presentation/export/picture_source.h"

#include <QPointer>
#include <QWidget>

class QThreadPool;

namespace vellomar {

class Stage3DViewport;

class BoundaryCapture : public CaptureSource, public PictureSource {
public:
    explicit BoundaryCapture(QWidget* boundary);

    // Until the view is set (or once it is gone) there is nothing to capture.
    void setViewport(Stage3DViewport* viewport);

    std::optional<QFuture<QByteArray>> capturePng(double pixelRatio) override;
    std::optional<QFuture<QImage>> capturePicture(double pixelRatio) override;

    // The thread that draws and encodes the pictures, one after the other.
    static QThreadPool& pictureThread();

private:
    // What becomes of the memory a picture freed once it is made: an
    // export's large picture goes back to the system; a thumbnail's is kept
    // for the next thumbnail.
    enum class FreedMemory { keep, handBack };

    // The picture of now, drawn on the picture thread (below the window's
    // priority) and handed to `finish` there.
    template <class Result>
    std::optional<QFuture<Result>> capture(double pixelRatio, Result (*finish)(QImage), FreedMemory freed);

    QPointer<QWidget> m_boundary;
    QPointer<Stage3DViewport> m_viewport;
};

} // namespace vellomar
