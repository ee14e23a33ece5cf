#pragma once

// The overlay over the scene that marks props: the selection rings, the
// rotate handle of a prop selected alone, and the number labels of scored
// targets and steel. Label pictures (text with its white glow) are drawn
// once per text, font and pixel ratio and shared by every overlay of the
// application, so a frame with hundreds of labels only copies pictures, also
// the first frame of a stage just opened or of a view just made. The
// pictures of the frame last painted in a style are kept (up to 256 MiB in
// all, beyond which they are drawn for the moment), so frames
// with thousands of labels draw none anew; beyond those, each style keeps
// the most recently used up to a share of memory.

#include "features/editor/domain/camera_state.h"
#include "features/editor/domain/editor_state.h"
#include "features/library/domain/library_prop.h"
#include "features/stages/domain/stage_scene.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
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
    // prop is known. Props behind the camera get none of them. Gives the
    // logical rectangle painted within.
    QRectF paint(QPainter& painter, const std::vector<PropInstance>& props, const SceneCamera& camera, const QSizeF& size,
        const SelectionSet& selected, const QHash<QString, LibraryProp>& library);

    // Draws the label pictures that paint would draw of `props` into a
    // device of `pixelRatio`, so that they can be made beforehand, on
    // another thread than the painting.
    void preparePictures(const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library,
        qreal pixelRatio);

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
    // The bytes of the shared label pictures kept now.
    static qint64 sharedPictureBytes();

    struct StylePictures;

    // Bold 12 px, the labels' font.
    const QFont& font() const { return m_font; }

private:
    QRectF drawRing(QPainter& painter, const PropInstance& prop, const LibraryProp& library, const ScreenProjection& p);
    QRectF drawRotateHandle(QPainter& painter, const PropInstance& prop, const ScreenProjection& p);

    // The shared pictures of this overlay's font at `pixelRatio`; the
    // caller holds the shared pictures' lock.
    StylePictures& sharedPicturesFor(qreal pixelRatio) const;
    // The pictures of `texts`, drawn on this thread and on those of the
    // application's pool that are free.
    std::vector<LabelPicture> drawPictures(const QStringList& texts, qreal pixelRatio) const;
    static LabelPicture drawPicture(const QFont& font, const QFontMetricsF& metrics, const QString& text,
        qreal pixelRatio);

    QFont m_font;
    QString m_fontKey;
    QFontMetricsF m_metrics;
    // With Pictures::own: the pictures of the last pixel ratio painted at.
    bool m_ownPictures = false;
    mutable qreal m_ownRatio = 0.0;
    mutable QHash<QString, LabelPicture> m_own;
    // The labels of the props last painted, with their pictures, taken
    // again while the props' texts, the library and the pixel ratio stay,
    // and moved with the props that moved.
    struct ResolvedLabels {
        struct Key {
            double x = 0.0;
            double y = 0.0;
            QString libraryPropId;
            QString propNumber;
            std::optional<QString> hardCoverPattern;
        };
        struct Label {
            glm::dvec3 point;
            LabelPicture picture;
            // The prop's place in the document.
            std::size_t prop = 0;
        };
        qreal pixelRatio = 0.0;
        QHash<QString, LibraryProp> library;
        std::vector<Key> keys;
        std::vector<Label> labels;

        // Whether `props` have the labels kept, wherever they stand.
        bool holdsTextsOf(const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library,
            qreal ratio) const;
        // Moves the labels of the props that moved since; needs holdsTextsOf.
        void follow(const std::vector<PropInstance>& props);
    };
    ResolvedLabels resolveLabels(const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library,
        qreal ratio) const;
    void resolveOwnLabels(ResolvedLabels& resolved, const std::vector<PropInstance>& props,
        const QHash<QString, LibraryProp>& library) const;
    ResolvedLabels m_labels;
};

} // namespace vellomar
