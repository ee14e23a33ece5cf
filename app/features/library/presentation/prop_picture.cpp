#include "features/library/presentation/prop_picture.h"

#include "core/cache/download_cache.h"
#include "core/theme/app_theme.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

constexpr double kCornerRadius = 4.0;
constexpr double kIconShare = 0.66;
// Catalogue pictures are small; anything far larger is refused unread.
constexpr qint64 kMaxPictureBytes = 8ll * 1024 * 1024;
constexpr qint64 kMaxPicturePixels = 4096ll * 4096;

// The picture behind `reader`, or a null image when it cannot be read or is
// implausibly large.
QImage readPicture(QImageReader& reader)
{
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    return reader.read();
}

// Downloaded pictures by address, kept in memory so that the cards made
// anew at every change of the list show them at once.
QCache<QString, QImage>& pictureMemory()
{
    static QCache<QString, QImage> memory(256);
    return memory;
}

QImage readPictureFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureBytes)
        return {};
    QImageReader reader(path);
    return readPicture(reader);
}

} // namespace

const Provider<RemoteFileCache> propPictureSourceProvider{"propPictureSourceProvider", [](ProviderContainer& c) {
    return std::static_pointer_cast<RemoteFileCache>(c.read(downloadCacheProvider));
}};

void paintPropTypeIcon(QPainter& p, PropTypeIcon icon, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    QPen pen(color, std::max(1.2, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto at = [&](double fx, double fy) { return QPointF(r.left() + fx * s, r.top() + fy * s); };
    const QRectF inner = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
    switch (icon) {
    case PropTypeIcon::noEntry:
        p.drawEllipse(inner);
        p.drawLine(at(0.3, 0.5), at(0.7, 0.5));
        break;
    case PropTypeIcon::crosshair:
        p.drawEllipse(r.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
        p.drawLine(at(0.5, 0.08), at(0.5, 0.35));
        p.drawLine(at(0.5, 0.65), at(0.5, 0.92));
        p.drawLine(at(0.08, 0.5), at(0.35, 0.5));
        p.drawLine(at(0.65, 0.5), at(0.92, 0.5));
        break;
    case PropTypeIcon::circle:
        p.drawEllipse(inner);
        break;
    case PropTypeIcon::verticalBars:
        for (double x : {0.28, 0.5, 0.72})
            p.drawLine(at(x, 0.15), at(x, 0.85));
        break;
    case PropTypeIcon::vessel: {
        QPainterPath cup;
        cup.moveTo(at(0.25, 0.2));
        cup.lineTo(at(0.32, 0.85));
        cup.lineTo(at(0.68, 0.85));
        cup.lineTo(at(0.75, 0.2));
        p.drawPath(cup);
        p.drawLine(at(0.22, 0.2), at(0.78, 0.2));
        break;
    }
    case PropTypeIcon::horizontalRule:
        p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
        break;
    case PropTypeIcon::square:
        p.drawRoundedRect(r.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18), s * 0.04, s * 0.04);
        break;
    case PropTypeIcon::stackedPanels:
        p.drawRoundedRect(QRectF(at(0.15, 0.18), at(0.85, 0.42)), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(at(0.15, 0.58), at(0.85, 0.82)), s * 0.04, s * 0.04);
        break;
    case PropTypeIcon::chair:
        p.drawLine(at(0.32, 0.12), at(0.32, 0.88));
        p.drawLine(at(0.32, 0.55), at(0.7, 0.55));
        p.drawLine(at(0.7, 0.55), at(0.7, 0.88));
        break;
    case PropTypeIcon::grid:
        p.drawRect(inner);
        p.drawLine(at(0.12 + 0.76 / 3, 0.12), at(0.12 + 0.76 / 3, 0.88));
        p.drawLine(at(0.12 + 0.76 * 2 / 3, 0.12), at(0.12 + 0.76 * 2 / 3, 0.88));
        p.drawLine(at(0.12, 0.12 + 0.76 / 3), at(0.88, 0.12 + 0.76 / 3));
        p.drawLine(at(0.12, 0.12 + 0.76 * 2 / 3), at(0.88, 0.12 + 0.76 * 2 / 3));
        break;
    }
    p.restore();
}

PropPicture::PropPicture(ProviderContainer& container, const LibraryProp& prop, int side, QWidget* parent)
    : QWidget(parent), m_container(container), m_icon(propTypeOf(prop).icon)
{
    setObjectName(QStringLiteral("propPicture"));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (prop.thumbnailAssetPath && !prop.thumbnailAssetPath->isEmpty()) {
        QImageReader reader(QStringLiteral(":/") + *prop.thumbnailAssetPath);
        m_picture = readPicture(reader);
    } else if (prop.thumbnailUrl && !prop.thumbnailUrl->isEmpty()) {
        fetch(*prop.thumbnailUrl);
    }
}

QCoro::Task<void> PropPicture::fetch(QString url)
{
    if (const QImage* known = pictureMemory().object(url)) {
        m_picture = *known;
        co_return;
    }
    QPointer<PropPicture> self(this);
    m_loading = true;
    const std::shared_ptr<RemoteFileCache> source = m_container.read(propPictureSourceProvider);
    QString path;
    try {
        path = co_await source->getFile(url);
    } catch (const std::exception&) {
        // The type icon stays.
    }
    QImage picture;
    if (!path.isEmpty()) {
        picture = readPictureFile(path);
        // Something else than a picture (a server's error page) is fetched
        // again next time instead of being kept.
        if (picture.isNull())
            co_await source->forget(url);
    }
    if (!self)
        co_return;
    m_picture = std::move(picture);
    if (!m_picture.isNull())
        pictureMemory().insert(url, new QImage(m_picture));
    m_loading = false;
    update();
    Q_EMIT settled();
}

void PropPicture::paintInto(QPainter& p, const QRectF& box) const
{
    const ColorScheme& c = currentColorScheme();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, kCornerRadius, kCornerRadius);
    p.setClipPath(clip);
    if (m_picture.isNull()) {
        p.fillRect(box, c.surfaceContainerHighest);
        const double iconSide = box.width() * kIconShare;
        const QRectF icon(box.center().x() - iconSide / 2, box.center().y() - iconSide / 2, iconSide, iconSide);
        paintPropTypeIcon(p, m_icon, icon, c.onSurfaceVariant);
    } else {
        // Cover the square, cropped to the middle.
        const QSizeF image = m_picture.size();
        const double scale = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF drawn = image * scale;
        const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        p.drawImage(target, m_picture);
    }
    p.restore();
}

QPixmap PropPicture::render(int side, qreal pixelRatio) const
{
    QPixmap pixmap(QSize(side, side) * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintInto(p, QRectF(0, 0, side, side));
    return pixmap;
}

void PropPicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintInto(p, QRectF(rect()));
}

} // namespace vellomar
