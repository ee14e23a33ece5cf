#include "features/editor/presentation/viewport/prop_label_overlay.h"

#include "features/editor/domain/view_geometry.h"
#include "features/editor/presentation/viewport/side_by_side.h"

#include "core/ui/alpha_blur.h"

#include <QFontMetricsF>
#include <QMutex>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <optional>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>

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

// The glow's alpha (premultiplied white) for each coverage of the blurred
// text: the two glows laid one over the other.
const std::array<uchar, 256>& glowAlphas()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (int m = 0; m < 256; ++m) {
            const double coverage = m / 255.0;
            const double alpha = 1.0 - (1.0 - kGlowAlphas[0] * coverage) * (1.0 - kGlowAlphas[1] * coverage);
            t[std::size_t(m)] = uchar(std::lround(alpha * 255.0));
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
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = y;
        }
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
        return [&, font, metrics](qsizetype i) {
            drawn[std::size_t(i)] = drawPicture(*font, *metrics, texts[i], pixelRatio);
        };
    });
    return drawn;
}

PropLabelOverlay::LabelPicture PropLabelOverlay::drawPicture(const QFont& font, const QFontMetricsF& metrics,
    const QString& text, qreal pixelRatio)
{
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const double pad = std::ceil(kGlowSigma * 3.0) + 1.0;
    const QSize pixels(int(std::ceil((textSize.width() + 2 * pad) * pixelRatio)),
        int(std::ceil((textSize.height() + 2 * pad) * pixelRatio)));

    // The text's coverage, blurred into the glow, and the picture are drawn
    // in memory kept per thread; only the part of the picture that shows is
    // copied out.
    thread_local std::vector<uchar> maskBits;
    thread_local std::vector<QRgb> pictureBits;
    const int maskLine = (pixels.width() + 3) & ~3;
    maskBits.assign(std::size_t(maskLine) * pixels.height(), 0);
    pictureBits.resize(std::size_t(pixels.width()) * pixels.height());
    QImage mask(maskBits.data(), pixels.width(), pixels.height(), maskLine, QImage::Format_Alpha8);
    mask.setDevicePixelRatio(pixelRatio);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    blurAlpha(mask, kGlowSigma * pixelRatio);

    QImage image(reinterpret_cast<uchar*>(pictureBits.data()), pixels.width(), pixels.height(),
        pixels.width() * int(sizeof(QRgb)), QImage::Format_ARGB32_Premultiplied);
    const std::array<uchar, 256>& glow = glowAlphas();
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* m = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int v = glow[m[x]];
            out[x] = qRgba(v, v, v, v); // white, premultiplied
        }
    }
    image.setDevicePixelRatio(pixelRatio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(pad, pad + metrics.ascent()), text);
    }
    // Rows and columns the glow does not reach draw nothing: left out, the
    // picture costs less to keep and to draw.
    const QRect used = opaqueBounds(image);
    if (used.isEmpty())
        return LabelPicture{QImage(), QPointF(pad, pad), textSize};
    QImage cropped = image.copy(used);
    cropped.setDevicePixelRatio(pixelRatio);
    return LabelPicture{cropped, QPointF(pad - used.left() / pixelRatio, pad - used.top() / pixelRatio), textSize};
}

namespace {

// Where each label of `props` goes with its text, and the texts whose
// pictures are still to be drawn (those `isKept` does not hold), once each.
struct LabelPlan {
    std::vector<std::pair<glm::dvec3, QString>> shown;
    QStringList missing;
};

template <typename IsKept>
LabelPlan planLabels(const std::vector<PropInstance>& props, const QHash<QString, LibraryProp>& library, IsKept&& isKept)
{
    LabelPlan plan;
    QSet<QString> seen;
    for (const PropInstance& prop : props) {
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
        plan.shown.emplace_back(propLabelPoint(prop, *lib), std::move(*text));
    }
    return plan;
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || a->isSharedWith(*b));
}

} // namespace

bool PropLabelOverlay::ResolvedLabels::holdsFor(const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library, qreal ratio) const
{
    // The kept copies share the texts' data: a prop whose text changed no
    // longer shares it, as changing it copied it first.
    if (ratio != pixelRatio || !library.isSharedWith(this->library) || props.size() != keys.size())
        return false;
    for (std::size_t i = 0; i < props.size(); ++i) {
        const PropInstance& prop = props[i];
        const Key& key = keys[i];
        if (prop.x != key.x || prop.y != key.y || !prop.libraryPropId.isSharedWith(key.libraryPropId)
            || !prop.propNumber.isSharedWith(key.propNumber) || !sameText(prop.hardCoverPattern, key.hardCoverPattern))
            return false;
    }
    return true;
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
    for (const auto& [point, text] : plan.shown) {
        const auto kept = pictures.pictures.constFind(text);
        resolved.labels.push_back({point, kept != pictures.pictures.constEnd() ? kept->picture : unkept.value(text)});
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
    for (const auto& [point, text] : plan.shown)
        resolved.labels.push_back({point, m_own.value(text)});
}

void PropLabelOverlay::preparePictures(const std::vector<PropInstance>& props,
    const QHash<QString, LibraryProp>& library, qreal pixelRatio)
{
    if (!m_labels.holdsFor(props, library, pixelRatio))
        m_labels = resolveLabels(props, library, pixelRatio);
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
    preparePictures(props, library, ratio);
    // With OpenGL each picture drawn is a texture and a draw call of its
    // own, which costs far more than the picture's pixels: there the labels
    // are laid over one another in an image, drawn once.
    const bool layered = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::OpenGL2
        && painter.worldTransform().isIdentity();
    m_placed.clear();
    QRectF bounds;
    for (const ResolvedLabels::Label& label : m_labels.labels) {
        const auto at = projection.project(label.point);
        if (!at)
            continue;
        const LabelPicture& picture = label.picture;
        const QPointF textTopLeft(at->x() - picture.textSize.width() / 2.0, at->y() - picture.textSize.height());
        const QPointF topLeft = textTopLeft - picture.textOrigin;
        if (!layered) {
            painter.drawImage(topLeft, picture.image);
            continue;
        }
        m_placed.push_back({topLeft, &picture.image});
        bounds |= QRectF(topLeft, picture.image.deviceIndependentSize());
    }
    if (layered)
        drawLayer(painter, bounds, size, ratio);
    m_placed.clear();
    painter.restore();
}

void PropLabelOverlay::drawLayer(QPainter& painter, const QRectF& bounds, const QSizeF& size, qreal ratio)
{
    // The device pixels the labels cover (a pixel more on each side for
    // rounding), within the view.
    const QRect view(QPoint(0, 0), QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    const QRect covered =
        QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1) & view;
    if (covered.isEmpty())
        return;
    if (m_layer.size() != covered.size())
        m_layer = QImage(covered.size(), QImage::Format_ARGB32_Premultiplied);
    // Drawn at a ratio of 1 with the view's scale and the layer's offset in
    // device pixels, so that each picture lands on the device pixels it
    // would have on the view.
    m_layer.setDevicePixelRatio(1.0);
    m_layer.fill(Qt::transparent);
    {
        QPainter layer(&m_layer);
        layer.setRenderHints(painter.renderHints());
        layer.setTransform(QTransform(ratio, 0.0, 0.0, ratio, -covered.left(), -covered.top()));
        for (const auto& [at, image] : m_placed)
            layer.drawImage(at, *image);
    }
    m_layer.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(covered.topLeft()) / ratio, m_layer);
}

} // namespace vellomar
