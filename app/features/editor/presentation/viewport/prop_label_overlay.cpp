#include "features/editor/presentation/viewport/prop_label_overlay.h"

#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/side_by_side.h"
#include "features/editor/presentation/viewport/view_overlay_painters.h"

#include "core/ui/alpha_blur.h"

#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace vellomar {

namespace {

// A blur radius of 2.5 logical pixels as a Gaussian's sigma.
constexpr double kGlowSigma = 2.5 * 0.57735 + 0.5;
// The two white glows under the text, strongest first.
constexpr double kGlowAlphas[2] = {230.0 / 255.0, 128.0 / 255.0};
// What a style keeps besides the pictures of its last frame: the least
// recently used go first beyond it.
constexpr qint64 kKeptBytesPerStyle = 32ll * 1024 * 1024;
// Beyond this, in all, pictures are drawn for the moment and not kept.
constexpr qint64 kMaxKeptBytes = 256ll * 1024 * 1024;
// Styles kept before the cache starts afresh.
constexpr qsizetype kMaxStyles = 4;

} // namespace

// The pictures of one style, each with the frame that used it last.
struct PropLabelOverlay::StylePictures {
    struct Kept {
        LabelPicture picture;
        quint64 frame = 0;
    };
    QHash<QString, Kept> pictures;
    qint64 bytes = 0;
    // Frames painted in this style.
    quint64 frame = 0;
    // `bytes` when the style was last trimmed.
    qint64 trimmedAt = 0;
};

namespace {

// The label pictures of every overlay: by style (the font and the pixel
// ratio: the screen's, the thumbnail's, the export's), then by text.
struct SharedPictures {
    QMutex mutex;
    QHash<QString, PropLabelOverlay::StylePictures> byStyle;
    qint64 bytes = 0;
};

qint64 bytesOf(const PropLabelOverlay::LabelPicture& picture) { return picture.image.sizeInBytes(); }

// Drops the least recently used pictures of `style` beyond what it keeps,
// sparing those used since frame `spare`.
void trim(SharedPictures& shared, PropLabelOverlay::StylePictures& style, quint64 spare)
{
    if (style.bytes <= kKeptBytesPerStyle || style.bytes == style.trimmedAt)
        return;
    std::vector<std::pair<quint64, QString>> old;
    for (auto it = style.pictures.cbegin(); it != style.pictures.cend(); ++it)
        if (it->frame < spare)
            old.emplace_back(it->frame, it.key());
    std::sort(old.begin(), old.end());
    for (const auto& [frame, text] : old) {
        if (style.bytes <= kKeptBytesPerStyle)
            break;
        const auto it = style.pictures.find(text);
        const qint64 bytes = bytesOf(it->picture);
        style.bytes -= bytes;
        shared.bytes -= bytes;
        style.pictures.erase(it);
    }
    style.trimmedAt = style.bytes;
}

SharedPictures& sharedPictures()
{
    static SharedPictures pictures;
    return pictures;
}

QColor withOpacity(QColor c, double opacity)
{
    c.setAlpha(int(std::lround(opacity * 255.0)));
    return c;
}

// The glow's pixel (premultiplied white) for each coverage of the blurred
// text: the two glows laid one over the other.
const std::array<QRgb, 256>& glowPixels()
{
    static const std::array<QRgb, 256> table = [] {
        std::array<QRgb, 256> t{};
        for (int m = 0; m < 256; ++m) {
            const double coverage = m / 255.0;
            const double alpha = 1.0 - (1.0 - kGlowAlphas[0] * coverage) * (1.0 - kGlowAlphas[1] * coverage);
            const int v = int(std::lround(alpha * 255.0));
            t[std::size_t(m)] = qRgba(v, v, v, v);
        }
        return t;
    }();
    return table;
}

// The smallest rectangle holding every pixel of `image` (premultiplied) that
// is not fully transparent.
QRect opaqueBounds(const QImage& image)
{
    const int width = image.width(), height = image.height();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Only the ends of a row are looked at: the margins are narrow.
        int first = 0;
        while (first < width && row[first] == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QFont labelFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

PropLabelOverlay::PropLabelOverlay(Pictures pictures)
    : m_font(labelFont()), m_fontKey(m_font.key()), m_metrics(m_font), m_ownPictures(pictures == Pictures::own)
{
}

void PropLabelOverlay::dropSharedPictures()
{
    SharedPictures& shared = sharedPictures();
    const QMutexLocker lock(&shared.mutex);
    shared.byStyle.clear();
    shared.bytes = 0;
}

qint64 PropLabelOverlay::sharedPictureBytes()
{
    SharedPictures& shared = sharedPictures();
    const QMutexLocker lock(&shared.mutex);
    return shared.bytes;
}

PropLabelOverlay::StylePictures& PropLabelOverlay::sharedPicturesFor(qreal pixelRatio) const
{
    SharedPictures& shared = sharedPictures();
    const QString style = m_fontKey + QLatin1Char('@') + QString::number(pixelRatio, 'g', 17);
    if (!shared.byStyle.contains(style) && shared.byStyle.size() >= kMaxStyles) {
        shared.byStyle.clear();
        shared.bytes = 0;
    }
    return shared.byStyle[style];
}

PropLabelOverlay::LabelPicture PropLabelOverlay::labelPicture(const QString& text, qreal pixelRatio)
{
    SharedPictures& shared = sharedPictures();
    const QMutexLocker lock(&shared.mutex);
    StylePictures& style = sharedPicturesFor(pixelRatio);
    const auto cached = style.pictures.find(text);
    if (cached != style.pictures.end()) {
        cached->frame = style.frame;
        return cached->picture;
    }
    LabelPicture picture = drawPicture(m_font, m_metrics, text, pixelRatio);
    const qint64 bytes = bytesOf(picture);
    if (shared.bytes + bytes <= kMaxKeptBytes) {
        style.bytes += bytes;
        shared.bytes += bytes;
        style.pictures.insert(text, StylePictures::Kept{picture, style.frame});
    }
    return picture;
}

namespace {

// Draws the label pictures of one style, one after another on one thread.
// Each text is laid out once and drawn twice from that layout (its coverage
// for the glow, then the text over the glow), and pictures of one size are
// drawn on one canvas by painters kept open, as laying out and opening a
// painter cost more than drawing a label.
class PictureDrawer {
public:
    PictureDrawer(const QFont& font, const QFontMetricsF& metrics, qreal pixelRatio)
        : m_font(font), m_metrics(metrics), m_ratio(pixelRatio), m_pad(std::ceil(kGlowSigma * 3.0) + 1.0)
    {
    }

    PropLabelOverlay::LabelPicture draw(const QString& text)
    {
        QTextLayout layout(text, m_font);
        // Kept, so that the glyphs are not shaped again for drawing.
        layout.setCacheEnabled(true);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        // A text the layout would break (at a line separator) is drawn as a
        // painter draws it, on one line.
        const bool oneLine = line.isValid() && line.textLength() == text.size();
        const QSizeF textSize(oneLine ? line.horizontalAdvance() : m_metrics.horizontalAdvance(text), m_metrics.height());
        const QSize pixels(int(std::ceil((textSize.width() + 2 * m_pad) * m_ratio)),
            int(std::ceil((textSize.height() + 2 * m_pad) * m_ratio)));
        if (pixels.isEmpty())
            return {QImage(), QPointF(m_pad, m_pad), textSize};
        Canvas& canvas = canvasOf(pixels);
        const auto drawText = [&](QPainter& painter) {
            if (!oneLine) {
                painter.drawText(QPointF(m_pad, m_pad + m_metrics.ascent()), text);
                return;
            }
            line.draw(&painter, QPointF(m_pad, m_pad));
        };

        // The text's coverage, blurred into the glow. It is drawn as black on
        // nothing, whose alpha is the coverage: text is drawn into 32-bit
        // pictures far faster than into 8-bit ones.
        std::fill(canvas.coverageBits.begin(), canvas.coverageBits.end(), QRgb(0));
        drawText(canvas.coveragePainter);
        for (int y = 0; y < pixels.height(); ++y) {
            const QRgb* in = canvas.coverageBits.data() + std::size_t(y) * pixels.width();
            uchar* out = canvas.maskBits.data() + std::size_t(y) * canvas.maskLine;
            for (int x = 0; x < pixels.width(); ++x)
                out[x] = uchar(qAlpha(in[x]));
        }
        QImage mask(canvas.maskBits.data(), pixels.width(), pixels.height(), canvas.maskLine, QImage::Format_Alpha8);
        blurAlpha(mask, kGlowSigma * m_ratio);

        const std::array<QRgb, 256>& glow = glowPixels();
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar* m = mask.constScanLine(y);
            QRgb* out = canvas.pictureBits.data() + std::size_t(y) * pixels.width();
            for (int x = 0; x < pixels.width(); ++x)
                out[x] = glow[m[x]];
        }
        drawText(canvas.picturePainter);
        // Rows and columns the glow does not reach draw nothing: left out, the
        // picture costs less to keep and to draw.
        const QImage image(reinterpret_cast<const uchar*>(canvas.pictureBits.data()), pixels.width(), pixels.height(),
            pixels.width() * int(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
        const QRect used = opaqueBounds(image);
        if (used.isEmpty())
            return {QImage(), QPointF(m_pad, m_pad), textSize};
        QImage cropped = image.copy(used);
        cropped.setDevicePixelRatio(m_ratio);
        return {cropped, QPointF(m_pad - used.left() / m_ratio, m_pad - used.top() / m_ratio), textSize};
    }

private:
    // A picture's size: the text's coverage and the picture, each in memory
    // of its own with a painter open on it set for the labels' text, and the
    // glow's mask.
    struct Canvas {
        explicit Canvas(QSize size, const QFont& font, qreal ratio)
            : pixels(size), maskLine((size.width() + 3) & ~3), maskBits(std::size_t(maskLine) * size.height()),
              coverageBits(std::size_t(size.width()) * size.height()),
              pictureBits(std::size_t(size.width()) * size.height()),
              coverage(reinterpret_cast<uchar*>(coverageBits.data()), size.width(), size.height(),
                  size.width() * int(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied),
              picture(reinterpret_cast<uchar*>(pictureBits.data()), size.width(), size.height(),
                  size.width() * int(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied)
        {
            for (auto [image, painter] :
                {std::pair{&coverage, &coveragePainter}, std::pair{&picture, &picturePainter}}) {
                image->setDevicePixelRatio(ratio);
                painter->begin(image);
                painter->setRenderHint(QPainter::TextAntialiasing);
                painter->setFont(font);
                painter->setPen(Qt::black);
            }
        }
        QSize pixels;
        int maskLine;
        std::vector<uchar> maskBits;
        std::vector<QRgb> coverageBits;
        std::vector<QRgb> pictureBits;
        QImage coverage;
        QImage picture;
        // Declared after the images they paint on, so closed before them.
        QPainter coveragePainter;
        QPainter picturePainter;
    };

    Canvas& canvasOf(QSize pixels)
    {
        for (const auto& canvas : m_canvases)
            if (canvas->pixels == pixels)
                return *canvas;
        // Texts of other lengths are sizes of their own; a few are kept.
        constexpr std::size_t kKeptSizes = 8;
        if (m_canvases.size() >= kKeptSizes)
            m_canvases.erase(m_canvases.begin());
        return *m_canvases.emplace_back(std::make_unique<Canvas>(pixels, m_font, m_ratio));
    }

    const QFont& m_font;
    const QFontMetricsF& m_metrics;
    qreal m_ratio;
    double m_pad;
    std::vector<std::unique_ptr<Canvas>> m_canvases;
};

} // namespace

std::vector<PropLabelOverlay::LabelPicture> PropLabelOverlay::drawPictures(const QStringList& texts,
    qreal pixelRatio) const
{
    std::vector<LabelPicture> drawn(std::size_t(texts.size()));
    // The other threads draw with a font of their own, as a font may be used
    // on one thread at a time.
    constexpr qsizetype kWorthSharing = 16;
    const QString description = m_font.toString();
    runSideBySide(texts.size(), kWorthSharing, [&](bool onCaller) {
        const QFont* font = &m_font;
        const QFontMetricsF* metrics = &m_metrics;
        if (!onCaller) {
            thread_local QString ownDescription;
            thread_local std::optional<QFont> own;
            thread_local std::optional<QFontMetricsF> ownMetrics;
            if (!own || ownDescription != description) {
                own.emplace();
                own->fromString(description);
                ownMetrics.emplace(*own);
                ownDescription = description;
            }
            font = &*own;
            metrics = &*ownMetrics;
        }
        return [&drawn, &texts, drawer = std::make_shared<PictureDrawer>(*font, *metrics, pixelRatio)](qsizetype i) {
            drawn[std::size_t(i)] = drawer->draw(texts[i]);
        };
    });
    return drawn;
}

PropLabelOverlay::LabelPicture PropLabelOverlay::drawPicture(const QFont& font, const QFontMetricsF& metrics,
    const QString& text, qreal pixelRatio)
{
    return PictureDrawer(font, metrics, pixelRatio).draw(text);
}

namespace {

// Where each label of `props` goes with its text, and the texts whose
// pictures are still to be drawn (those `isKept` does not hold), once each.
struct LabelPlan {
    struct Shown {
        glm::dvec3 point;
        QString text;
        std::size_t prop;
    };
    std::vector<Shown> shown;
    QStringList missing;
};

template <typename IsKept>
LabelPlan planLabels(const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library, IsKept&& isKept)
{
    LabelPlan plan;
    QSet<QString> seen;
    for (std::size_t i = 0; i < props.size(); ++i) {
        const PropInstance& prop = props[i];
        const auto lib = library.constFind(prop.libraryPropId);
        if (lib == library.constEnd())
            continue;
        auto text = propLabelText(prop, *lib);
        if (!text)
            continue;
        if (!isKept(*text) && !seen.contains(*text)) {
            seen.insert(*text);
            plan.missing.push_back(*text);
        }
        plan.shown.push_back({propLabelPoint(prop, *lib), std::move(*text), i});
    }
    return plan;
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || a->isSharedWith(*b));
}

} // namespace

bool PropLabelOverlay::ResolvedLabels::holdsTextsOf(const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library, qreal ratio) const
{
    // The kept copies share the texts' data: a prop whose text changed no
    // longer shares it, as changing it copied it first.
    if (ratio != pixelRatio || !library.isSharedWith(this->library) || props.size() != keys.size())
        return false;
    for (std::size_t i = 0; i < props.size(); ++i) {
        const PropInstance& prop = props[i];
        const Key& key = keys[i];
        if (!prop.libraryPropId.isSharedWith(key.libraryPropId) || !prop.propNumber.isSharedWith(key.propNumber)
            || !sameText(prop.hardCoverPattern, key.hardCoverPattern))
            return false;
    }
    return true;
}

void PropLabelOverlay::ResolvedLabels::follow(const std::vector<PropInstance>& props)
{
    // A dragged prop moves its label, and no other: its text and picture
    // stay.
    for (Label& label : labels) {
        const PropInstance& prop = props[label.prop];
        const Key& key = keys[label.prop];
        // (Looked up without detaching the kept library, which would then
        // no longer be the one shared with the caller.)
        if (prop.x != key.x || prop.y != key.y)
            label.point = propLabelPoint(prop, *std::as_const(library).constFind(prop.libraryPropId));
    }
    for (std::size_t i = 0; i < props.size(); ++i) {
        keys[i].x = props[i].x;
        keys[i].y = props[i].y;
    }
}

PropLabelOverlay::ResolvedLabels PropLabelOverlay::resolveLabels(const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library, qreal ratio) const
{
    ResolvedLabels resolved;
    resolved.pixelRatio = ratio;
    resolved.library = library;
    resolved.keys.reserve(props.size());
    for (const PropInstance& prop : props)
        resolved.keys.push_back({prop.x, prop.y, prop.libraryPropId, prop.propNumber, prop.hardCoverPattern});

    if (m_ownPictures) {
        resolveOwnLabels(resolved, props, library);
        return resolved;
    }
    SharedPictures& shared = sharedPictures();
    const QMutexLocker lock(&shared.mutex);
    StylePictures& pictures = sharedPicturesFor(ratio);
    // A new frame: what the last one used stays, so that frames of the same
    // labels draw none anew however many they are; other styles give back
    // what they hold beyond their share.
    const quint64 spare = pictures.frame++;
    for (StylePictures& style : shared.byStyle)
        trim(shared, style, &style == &pictures ? spare : style.frame + 1);
    const LabelPlan plan = planLabels(props, library, [&](const QString& text) {
        const auto kept = pictures.pictures.find(text);
        if (kept == pictures.pictures.end())
            return false;
        kept->frame = pictures.frame;
        return true;
    });
    const QStringList& missing = plan.missing;
    // The missing pictures, drawn side by side on the free threads; those
    // beyond what may be kept are not kept.
    QHash<QString, LabelPicture> unkept;
    if (!missing.isEmpty()) {
        std::vector<LabelPicture> drawn = drawPictures(missing, ratio);
        for (qsizetype i = 0; i < missing.size(); ++i) {
            const qint64 bytes = bytesOf(drawn[std::size_t(i)]);
            if (shared.bytes + bytes > kMaxKeptBytes) {
                unkept.insert(missing[i], std::move(drawn[std::size_t(i)]));
                continue;
            }
            pictures.bytes += bytes;
            shared.bytes += bytes;
            pictures.pictures.insert(missing[i], StylePictures::Kept{std::move(drawn[std::size_t(i)]), pictures.frame});
        }
    }
    resolved.labels.reserve(plan.shown.size());
    for (const LabelPlan::Shown& shown : plan.shown) {
        const auto kept = pictures.pictures.constFind(shown.text);
        resolved.labels.push_back({shown.point,
            kept != pictures.pictures.constEnd() ? kept->picture : unkept.value(shown.text), shown.prop});
    }
    return resolved;
}

void PropLabelOverlay::resolveOwnLabels(ResolvedLabels& resolved, const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library) const
{
    // Own pictures take no lock, so that a picture drawn on another thread
    // never holds up the view's frames.
    if (m_ownRatio != resolved.pixelRatio) {
        m_own.clear();
        m_ownRatio = resolved.pixelRatio;
    }
    const LabelPlan plan = planLabels(props, library, [&](const QString& text) { return m_own.contains(text); });
    const QStringList& missing = plan.missing;
    if (!missing.isEmpty()) {
        std::vector<LabelPicture> drawn = drawPictures(missing, resolved.pixelRatio);
        for (qsizetype i = 0; i < missing.size(); ++i)
            m_own.insert(missing[i], std::move(drawn[std::size_t(i)]));
    }
    resolved.labels.reserve(plan.shown.size());
    for (const LabelPlan::Shown& shown : plan.shown)
        resolved.labels.push_back({shown.point, m_own.value(shown.text), shown.prop});
}

void PropLabelOverlay::preparePictures(const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library, qreal pixelRatio)
{
    if (m_labels.holdsTextsOf(props, library, pixelRatio))
        m_labels.follow(props);
    else
        m_labels = resolveLabels(props, library, pixelRatio);
}

QRectF PropLabelOverlay::drawRing(QPainter& painter, const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& p)
{
    const auto corners = selectionRingScreenPoints(prop, library, p);
    if (!corners)
        return {};
    QPainterPath outline;
    outline.moveTo((*corners)[0]);
    for (std::size_t i = 1; i < corners->size(); ++i)
        outline.lineTo((*corners)[i]);
    outline.closeSubpath();
    painter.fillPath(outline, withOpacity(kSelectionColor, 0.25));
    painter.strokePath(outline, QPen(kSelectionColor, 2.0));
    return paintedAround(outline.boundingRect(), 2.0);
}

QRectF PropLabelOverlay::drawRotateHandle(QPainter& painter, const PropInstance& prop, const ScreenProjection& p)
{
    const auto anchor = propAnchorScreenPos(prop, p);
    if (!anchor)
        return {};
    const QPointF centre = *anchor - QPointF(0.0, kRotateHandleOffsetPixels);
    painter.setPen(QPen(withOpacity(kSelectionColor, 0.55), 1.5));
    painter.drawLine(*anchor, centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kSelectionColor, 0.85));
    painter.drawEllipse(centre, 10.0, 10.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(Qt::white, 0.65), 1.5));
    painter.drawEllipse(centre, 10.0, 10.0);
    const QRectF disc(centre - QPointF(10.0, 10.0), QSizeF(20.0, 20.0));
    return paintedAround(disc | QRectF(centre, *anchor).normalized(), 1.5);
}

QRectF PropLabelOverlay::paint(QPainter& painter, const std::vector<PropInstance>& props, const SceneCamera& camera,
    const QSizeF& size, const SelectionSet& selected, const QHash<QString, LibraryProp>& library)
{
    painter.save();
    const QRectF view(QPointF(0.0, 0.0), size);
    painter.setClipRect(view);
    painter.setRenderHint(QPainter::Antialiasing);
    const ScreenProjection projection(camera, size);
    QRectF painted;

    if (!selected.empty()) {
        const bool alone = selected.size() == 1;
        for (const PropInstance& prop : props) {
            if (!selected.contains(prop.id))
                continue;
            const auto lib = library.constFind(prop.libraryPropId);
            if (lib != library.constEnd())
                painted |= drawRing(painter, prop, *lib, projection);
            if (alone)
                painted |= drawRotateHandle(painter, prop, projection);
        }
    }

    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    preparePictures(props, library, ratio);
    for (const ResolvedLabels::Label& label : m_labels.labels) {
        const auto at = projection.project(label.point);
        if (!at)
            continue;
        const LabelPicture& picture = label.picture;
        const QPointF textTopLeft(at->x() - picture.textSize.width() / 2.0, at->y() - picture.textSize.height());
        const QPointF topLeft = textTopLeft - picture.textOrigin;
        painter.drawImage(topLeft, picture.image);
        if (!picture.image.isNull())
            painted |= QRectF(topLeft, picture.image.deviceIndependentSize());
    }
    painter.restore();
    // A device pixel more on each side for the rounding of where a picture
    // lands.
    return painted.isEmpty() ? QRectF() : painted.adjusted(-1.0, -1.0, 1.0, 1.0) & view;
}

} // namespace vellomar
