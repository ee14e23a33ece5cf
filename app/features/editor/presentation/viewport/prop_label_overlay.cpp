#include "features/editor/presentation/viewport/prop_label_overlay.h"

#include "features/editor/domain/view_geometry.h"

#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>

namespace vellomar {

namespace {

// A blur radius of 2.5 logical pixels as a Gaussian's sigma.
constexpr double kGlowSigma = 2.5 * 0.57735 + 0.5;
// The two white glows under the text, strongest first.
constexpr double kGlowAlphas[2] = {230.0 / 255.0, 128.0 / 255.0};
// Pictures kept per style, and styles kept, before the cache starts afresh.
constexpr qsizetype kMaxPictures = 4096;
constexpr qsizetype kMaxStyles = 4;

// The label pictures of every overlay: by style (the font and the pixel
// ratio: the screen's, the thumbnail's, the export's), then by text.
struct SharedPictures {
    QMutex mutex;
    QHash<QString, QHash<QString, PropLabelOverlay::LabelPicture>> byStyle;
};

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

// Blurs the alpha of `mask` (Format_Alpha8) with a Gaussian of `sigma`
// device pixels, in place. Outside the mask counts as clear. The sums run
// over rows padded with zeros, one tap at a time across the whole row, so
// that they vectorise; each pixel still adds its taps in the same order.
void blurAlpha(QImage& mask, double sigma)
{
    const int radius = int(std::ceil(sigma * 3.0));
    const int taps = 2 * radius + 1;
    std::vector<float> kernel(static_cast<std::size_t>(taps));
    float sum = 0.0f;
    for (int i = -radius; i <= radius; ++i) {
        const float v = float(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        kernel[std::size_t(i + radius)] = v;
        sum += v;
    }
    for (float& v : kernel)
        v /= sum;
    const int w = mask.width(), h = mask.height();
    // Across: each row with `radius` zeros either side.
    const std::size_t paddedW = std::size_t(w) + 2 * radius;
    std::vector<float> padded(paddedW, 0.0f);
    // Down: `radius` zero rows above and below the rows blurred across.
    std::vector<float> across((std::size_t(h) + 2 * radius) * w, 0.0f);
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            padded[std::size_t(radius) + x] = row[x];
        float* out = across.data() + (std::size_t(y) + radius) * w;
        for (int k = 0; k < taps; ++k) {
            const float weight = kernel[std::size_t(k)];
            const float* in = padded.data() + k;
            for (int x = 0; x < w; ++x)
                out[x] += in[x] * weight;
        }
    }
    std::vector<float> acc(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = 0; k < taps; ++k) {
            const float weight = kernel[std::size_t(k)];
            const float* in = across.data() + (std::size_t(y) + k) * w;
            for (int x = 0; x < w; ++x)
                acc[std::size_t(x)] += in[x] * weight;
        }
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] = uchar(std::clamp(int(std::lround(acc[std::size_t(x)])), 0, 255));
    }
}

// The glow's premultiplied white for each coverage of the blurred text.
const std::array<QRgb, 256>& glowColours()
{
    static const std::array<QRgb, 256> colours = [] {
        std::array<QRgb, 256> c{};
        for (int m = 0; m < 256; ++m) {
            const double coverage = m / 255.0;
            const double alpha = 1.0 - (1.0 - kGlowAlphas[0] * coverage) * (1.0 - kGlowAlphas[1] * coverage);
            const int v = int(std::lround(alpha * 255.0));
            c[std::size_t(m)] = qRgba(v, v, v, v);
        }
        return c;
    }();
    return colours;
}

} // namespace

PropLabelOverlay::PropLabelOverlay(Pictures pictures) : m_ownPictures(pictures == Pictures::own)
{
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Bold);
    m_fontKey = m_font.key();
}

void PropLabelOverlay::dropSharedPictures()
{
    SharedPictures& shared = sharedPictures();
    const QMutexLocker lock(&shared.mutex);
    shared.byStyle.clear();
}

QHash<QString, PropLabelOverlay::LabelPicture>& PropLabelOverlay::sharedPicturesFor(qreal pixelRatio) const
{
    SharedPictures& shared = sharedPictures();
    const QString style = m_fontKey + QLatin1Char('@') + QString::number(pixelRatio, 'g', 17);
    if (!shared.byStyle.contains(style) && shared.byStyle.size() >= kMaxStyles)
        shared.byStyle.clear();
    return shared.byStyle[style];
}

PropLabelOverlay::LabelPicture PropLabelOverlay::labelPicture(const QString& text, qreal pixelRatio)
{
    const QMutexLocker lock(&sharedPictures().mutex);
    return pictureIn(sharedPicturesFor(pixelRatio), text, pixelRatio);
}

const PropLabelOverlay::LabelPicture& PropLabelOverlay::pictureIn(QHash<QString, LabelPicture>& pictures,
    const QString& text, qreal pixelRatio) const
{
    if (pictures.size() >= kMaxPictures)
        pictures.clear();
    const auto cached = pictures.constFind(text);
    if (cached != pictures.constEnd())
        return *cached;

    const QFontMetricsF metrics(m_font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const double pad = std::ceil(kGlowSigma * 3.0) + 1.0;
    const QSize pixels(int(std::ceil((textSize.width() + 2 * pad) * pixelRatio)),
        int(std::ceil((textSize.height() + 2 * pad) * pixelRatio)));

    // The text's coverage, blurred into the glow.
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    mask.setDevicePixelRatio(pixelRatio);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(Qt::black);
        p.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    blurAlpha(mask, kGlowSigma * pixelRatio);

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    const std::array<QRgb, 256>& glow = glowColours();
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            out[x] = glow[m[x]];
    }
    image.setDevicePixelRatio(pixelRatio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(m_font);
        p.setPen(Qt::black);
        p.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    return *pictures.insert(text, LabelPicture{image, QPointF(pad, pad), textSize});
}

void PropLabelOverlay::drawRing(QPainter& painter, const PropInstance& prop, const LibraryProp& library,
    const ScreenProjection& p)
{
    const auto corners = selectionRingScreenPoints(prop, library, p);
    if (!corners)
        return;
    QPainterPath outline;
    outline.moveTo((*corners)[0]);
    for (std::size_t i = 1; i < corners->size(); ++i)
        outline.lineTo((*corners)[i]);
    outline.closeSubpath();
    painter.fillPath(outline, withOpacity(kSelectionColor, 0.25));
    painter.strokePath(outline, QPen(kSelectionColor, 2.0));
}

void PropLabelOverlay::drawRotateHandle(QPainter& painter, const PropInstance& prop, const ScreenProjection& p)
{
    const auto anchor = propAnchorScreenPos(prop, p);
    if (!anchor)
        return;
    const QPointF centre = *anchor - QPointF(0.0, kRotateHandleOffsetPixels);
    painter.setPen(QPen(withOpacity(kSelectionColor, 0.55), 1.5));
    painter.drawLine(*anchor, centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kSelectionColor, 0.85));
    painter.drawEllipse(centre, 10.0, 10.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(Qt::white, 0.65), 1.5));
    painter.drawEllipse(centre, 10.0, 10.0);
}

void PropLabelOverlay::paint(QPainter& painter, const std::vector<PropInstance>& props, const SceneCamera& camera,
    const QSizeF& size, const SelectionSet& selected, const QHash<QString, LibraryProp>& library)
{
    painter.save();
    painter.setClipRect(QRectF(QPointF(0.0, 0.0), size));
    painter.setRenderHint(QPainter::Antialiasing);
    const ScreenProjection projection(camera, size);

    if (!selected.empty()) {
        const bool alone = selected.size() == 1;
        for (const PropInstance& prop : props) {
            if (!selected.contains(prop.id))
                continue;
            const auto lib = library.constFind(prop.libraryPropId);
            if (lib != library.constEnd())
                drawRing(painter, prop, *lib, projection);
            if (alone)
                drawRotateHandle(painter, prop, projection);
        }
    }

    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Own pictures take no lock, so that a picture drawn on another thread
    // never holds up the view's frames.
    std::optional<QMutexLocker<QMutex>> lock;
    if (!m_ownPictures)
        lock.emplace(&sharedPictures().mutex);
    QHash<QString, LabelPicture>& pictures = m_ownPictures ? ownPicturesFor(ratio) : sharedPicturesFor(ratio);
    forEachLabel(props, projection, library, [&](const QString& text, const QPointF& at) {
        const LabelPicture& picture = pictureIn(pictures, text, ratio);
        const QPointF textTopLeft(at.x() - picture.textSize.width() / 2.0, at.y() - picture.textSize.height());
        painter.drawImage(textTopLeft - picture.textOrigin, picture.image);
    });
    painter.restore();
}

void PropLabelOverlay::preparePictures(const std::vector<PropInstance>& props, const SceneCamera& camera,
    const QSizeF& size, const QHash<QString, LibraryProp>& library, qreal pixelRatio)
{
    if (!m_ownPictures)
        return;
    QHash<QString, LabelPicture>& pictures = ownPicturesFor(pixelRatio);
    forEachLabel(props, ScreenProjection(camera, size), library,
        [&](const QString& text, const QPointF&) { pictureIn(pictures, text, pixelRatio); });
}

template <class Each>
void PropLabelOverlay::forEachLabel(const std::vector<PropInstance>& props, const ScreenProjection& projection,
    const QHash<QString, LibraryProp>& library, Each&& each)
{
    for (const PropInstance& prop : props) {
        const auto lib = library.constFind(prop.libraryPropId);
        if (lib == library.constEnd())
            continue;
        const auto text = propLabelText(prop, *lib);
        if (!text)
            continue;
        const auto at = propLabelScreenPos(prop, *lib, projection);
        if (!at)
            continue;
        each(*text, *at);
    }
}

QHash<QString, PropLabelOverlay::LabelPicture>& PropLabelOverlay::ownPicturesFor(qreal pixelRatio)
{
    if (m_ownRatio != pixelRatio) {
        m_own.clear();
        m_ownRatio = pixelRatio;
    }
    return m_own;
}

} // namespace vellomar
