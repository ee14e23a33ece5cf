#pragma once

// The overlay over the scene that marks props: the selection rings, the
// rotate handle of a prop selected alone, and the number labels of scored
// targets and steel. Label pictures (text with its white glow) are drawn
// once per text, font and pixel ratio and shared by every overlay of the
// application, so a frame with hundreds of labels only copies pictures, also
// the first frame of a stage just opened or of a view just made.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/editor_state.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace vellomar {

class ScreenProjection;

// The colour of selection: rings, the rotate handle and the selection box.
inline const QColor kSelectionColor{0x00, 0xE5, 0xFF};

class PropLabelOverlay {
public:
    // Where the overlay keeps the label pictures it draws: shared with
    // every overlay, or (for a picture made once on another thread, such as
    // an export at its own pixel ratio) only in itself, gone with it.
    enum class Pictures { shared, own };
    explicit PropLabelOverlay(Pictures pictures = Pictures::shared);

    // Paints, clipped to the view of `size`: the rings of the selected props
    // in document order (and the handle when exactly one id is selected),
    // then the label of every scored target and steel prop whose library
    // prop is known. Props behind the camera get none of them.
    void paint(QPainter& painter, const std::vector<PropInstance>& props, const SceneCamera& camera, const QSizeF& size,
        const SelectionSet& selected, const QHash<QString, LibraryProp>& library);

    // With Pictures::own: draws the label pictures that paint would draw
    // into a device of `pixelRatio`, so that they can be made beforehand,
    // on another thread than the painting.
    void preparePictures(const std::vector<PropInstance>& props, const SceneCamera& camera, const QSizeF& size,
        const QHash<QString, LibraryProp>& library, qreal pixelRatio);

    // The picture of a label at `pixelRatio` (device pixels per logical
    // pixel) and where its text box's top-left corner lies in it, in logical
    // pixels; the text box is `textSize` large.
    struct LabelPicture {
        QImage image;
        QPointF textOrigin;
        QSizeF textSize;
    };
    LabelPicture labelPicture(const QString& text, qreal pixelRatio);

    // Forgets every shared label picture, so that the next ones are drawn
    // anew (for measurements).
    static void dropSharedPictures();

    // Bold 12 px, the labels' font.
    const QFont& font() const { return m_font; }

private:
    void drawRing(QPainter& painter, const PropInstance& prop, const LibraryProp& library, const ScreenProjection& p);
    void drawRotateHandle(QPainter& painter, const PropInstance& prop, const ScreenProjection& p);

    // Calls `each` with the text and anchor of every label shown of `props`.
    template <class Each>
    static void forEachLabel(const std::vector<PropInstance>& props, const ScreenProjection& projection,
        const QHash<QString, LibraryProp>& library, Each&& each);
    // With Pictures::own: the own pictures, for `pixelRatio`.
    QHash<QString, LabelPicture>& ownPicturesFor(qreal pixelRatio);

    // The shared pictures of this overlay's font at `pixelRatio`; the
    // caller holds the shared pictures' lock.
    QHash<QString, LabelPicture>& sharedPicturesFor(qreal pixelRatio) const;
    // The picture of `text` in `pictures`, drawn when it is not there yet.
    const LabelPicture& pictureIn(QHash<QString, LabelPicture>& pictures, const QString& text, qreal pixelRatio) const;

    QFont m_font;
    QString m_fontKey;
    // With Pictures::own: the pictures of the last pixel ratio painted at.
    bool m_ownPictures = false;
    qreal m_ownRatio = 0.0;
    QHash<QString, LabelPicture> m_own;
};

} // namespace vellomar
