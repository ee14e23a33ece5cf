/*
 * Draws a prop's square picture. The sources are a bundled resource image read at construction,
 * else a web image fetched through the RemoteFileCache from propPictureSourceProvider, else the
 * prop type's line icon. Fetched images are also kept in a process-wide QCache keyed by address,
 * so a card built again for the same address shows its picture at once. fetch clears m_loading,
 * repaints and emits settled only after a real download attempt, and only if the widget still
 * exists. paintInto serves both paintEvent and render, so the card and its drag tag draw alike.
 */
#include "features/library/presentation/prop_picture.h"

#include "core/cache/download_cache.h"
#include "core/theme/app_theme.h"
#include "core/ui/line_icons.h"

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
// 4096 by 4096 is 16,777,216 pixels.
constexpr qint64 kMaxPicturePixels = 4096ll * 4096;

// The picture behind `reader`, or a null image when it cannot be read or is
// implausibly large.
QImage readPicture(QImageReader& reader)
{
    const QSize size = reader.size();
    // An image of 5000 by 4000 (20,000,000 pixels) is refused. When the header gives no size, the
    // check is skipped and the read goes ahead.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    return reader.read();
}

// Downloaded pictures by address, kept in memory so that the cards made
// anew at every change of the list show them at once.
QCache<QString, QImage>& pictureMemory()
{
    // With the default cost of 1 per entry, at most 256 images are kept. The cache owns what is
    // inserted and drops the least recently used entries past that.
    static QCache<QString, QImage> memory(256);
    return memory;
}

QImage readPictureFile(const QString& path)
{
    const QFileInfo info(path);
    // The size is checked before any reading, so a file over 8 MiB is never decoded.
    if (!info.isFile() || info.size() > kMaxPictureBytes)
        return {};
    QImageReader reader(path);
    return readPicture(reader);
}

// The line icon that stands for a type of prop.
LineIcon lineIconOf(PropTypeIcon icon)
{
    switch (icon) {
    case PropTypeIcon::noEntry:
        return LineIcon::minusCircle;
    case PropTypeIcon::crosshair:
        return LineIcon::crosshair;
    case PropTypeIcon::circle:
        return LineIcon::ring;
    case PropTypeIcon::verticalBars:
        return LineIcon::verticalBars;
    case PropTypeIcon::vessel:
        return LineIcon::vessel;
    case PropTypeIcon::horizontalRule:
        return LineIcon::horizontalRule;
    case PropTypeIcon::square:
        return LineIcon::square;
    case PropTypeIcon::stackedPanels:
        return LineIcon::stackedPanels;
    case PropTypeIcon::chair:
        return LineIcon::chair;
    case PropTypeIcon::grid:
        return LineIcon::bayGrid;
    }
    // Reached only for a value outside the listed enumerators.
    return LineIcon::crosshair;
}

} // namespace

const Provider<RemoteFileCache> propPictureSourceProvider{"propPictureSourceProvider", [](ProviderContainer& c) {
    // The shared download cache, handed out as its RemoteFileCache base type.
    return std::static_pointer_cast<RemoteFileCache>(c.read(downloadCacheProvider));
}};

PropPicture::PropPicture(ProviderContainer& container, const LibraryProp& prop, int side, QWidget* parent)
    : QWidget(parent), m_container(container), m_icon(propTypeOf(prop).icon)
{
    setObjectName(QStringLiteral("propPicture"));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (prop.thumbnailAssetPath && !prop.thumbnailAssetPath->isEmpty()) {
        // A bundled path is relative to the Qt resource root, which ":/" prefixes.
        QImageReader reader(QStringLiteral(":/") + *prop.thumbnailAssetPath);
        m_picture = readPicture(reader);
    } else if (prop.thumbnailUrl && !prop.thumbnailUrl->isEmpty()) {
        fetch(*prop.thumbnailUrl);
    }
}

QCoro::Task<void> PropPicture::fetch(QString url)
{
    // A QCoro task runs eagerly up to its first suspension. A remembered picture is therefore set
    // within the constructor, before the first paint, and m_loading never turns true.
    if (const QImage* known = pictureMemory().object(url)) {
        m_picture = *known;
        co_return;
    }
    QPointer<PropPicture> self(this);
    m_loading = true;
    const std::shared_ptr<RemoteFileCache> source = m_container.read(propPictureSourceProvider);
    QString path;
    try {
        // A thrown error leaves path empty, and the type icon is kept.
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
    // Checked only after every await, since the card and its picture can be destroyed while the
    // download or forget is pending.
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
        // At a side of 36, the icon is 23.76 pixels square, centred.
        const double iconSide = box.width() * kIconShare;
        const QRectF icon(box.center().x() - iconSide / 2, box.center().y() - iconSide / 2, iconSide, iconSide);
        paintLineIcon(p, lineIconOf(m_icon), icon, c.onSurfaceVariant);
    } else {
        // Cover the square, cropped to the middle.
        const QSizeF image = m_picture.size();
        // Example: a 120 by 60 image in a 36-pixel box scales by max(0.3, 0.6) = 0.6 to 72 by 36.
        // It is centred, and the clip cuts 18 pixels from each side.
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
    // The pixmap is sized in device pixels and painted in logical ones, so the same paintInto box
    // works at any ratio.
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
