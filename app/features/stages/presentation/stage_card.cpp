/*
 * Builds the cards of the stage list. StageThumbnail shows a stage's picture, downloaded from an
 * address or read from a local file, cropped to cover its fixed size, with a sport icon as
 * placeholder. StageCardMenu is the card's action menu, with the destructive item drawn in the
 * error colour. StageCard lays out the thumbnail, name, subtitle, tag chips and menu button, and
 * emits actionChosen for clicks, keys and menu items. Local files are read on a shared pool, and
 * results return to the GUI thread through a queued call into QPixmapCache. Cache keys carry path,
 * generation, change time, byte size and display size, so a changed or forgotten file is read
 * again.
 */
#include "features/stages/presentation/stage_card.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/stages/data/stage_api_repository.h"
#include "core/platform/background_threads.h"
#include "core/theme/app_theme.h"
#include "core/ui/chip.h"
#include "core/ui/flow_layout.h"
#include "core/ui/form_column.h"
#include "features/stages/presentation/stage_list_model.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace vellomar {

namespace {
// Corner radius, in pixels, of the clip around the picture or placeholder.
constexpr double kThumbnailRadius = 6.0;
// Files above 32 MiB get no cache key, so they are never read and only the placeholder paints.
constexpr int kMaxPictureBytes = 32 * 1024 * 1024;
} // namespace

namespace {

// Bumped for a file each time it is announced as rewritten, so its cached
// picture is no longer found even when its size and change time look the same.
QHash<QString, int>& pictureGenerations()
{
    // Keyed by absolute path, so different spellings of one file share a count; a path with no
    // entry counts as 0.
    static QHash<QString, int> generations;
    return generations;
}

// Reads the picture behind `reader` and scales it to cover `size` (cropped to
// the middle). Null when it cannot be read or is far larger than any
// thumbnail, which is refused before decoding. Safe on any thread.
QImage readCoverImage(QImageReader& reader, QSize size, double pixelRatio)
{
    // reader.size() needs only the header, so an oversized picture is refused without decoding.
    // When the format gives no size up front, the picture is decoded anyway.
    const QSize full = reader.size();
    if (full.isValid() && qint64(full.width()) * full.height() > kMaxThumbnailPixels)
        return QImage();
    const QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Scales to cover the device-pixel size, then crops the middle. Example: a 160 × 90 area at
    // ratio 2 gives 320 × 180. A 1000 × 500 image is scaled by the larger factor (0.36) to 360 ×
    // 180, and the crop starts at x 20, y 0.
    const QSize device = size * pixelRatio;
    const QImage scaled = image.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect middle((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2,
                       device.width(), device.height());
    return scaled.copy(middle);
}

QPixmap pictureOf(const QImage& cover, double pixelRatio)
{
    if (cover.isNull())
        return QPixmap();
    QPixmap picture = QPixmap::fromImage(cover);
    // With the ratio set, drawing into the widget's logical rect uses every device pixel.
    picture.setDevicePixelRatio(pixelRatio);
    return picture;
}

QPixmap readCover(QImageReader& reader, QSize size, double pixelRatio)
{
    return pictureOf(readCoverImage(reader, size, pixelRatio), pixelRatio);
}

QString sizeKey(QSize size, double pixelRatio)
{
    // Part of every key, so one picture at another size or screen scale is cached separately.
    return QStringLiteral("%1x%2@%3").arg(size.width()).arg(size.height()).arg(pixelRatio);
}

// The memory key of the picture of the file at `path` as it is now, or none
// when there is no such file or it is too large to be a thumbnail.
std::optional<QString> coverKey(const QString& path, QSize size, double pixelRatio)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureBytes)
        return std::nullopt;
    const QString file = info.absoluteFilePath();
    // A rewrite usually changes the change time or byte size; the generation catches the cases
    // where neither changes.
    return QStringLiteral("stageThumbnail|%1|%2|%3|%4|%5")
        .arg(file)
        .arg(pictureGenerations().value(file))
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size())
        .arg(sizeKey(size, pixelRatio));
}

// Thumbnail files are read here, as many at a time as there are cores but
// one, at a lower priority, so the window's thread keeps a core.
QThreadPool& pictureReaders()
{
    // Created on first call. With 8 ideal threads it allows 7 readers, and on one core it still
    // allows 1.
    static QThreadPool* const pool = [] {
        auto* readers = new QThreadPool;
        readers->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        // A reading left at the end would scale its picture on Qt's threads
        // as they are torn down.
        endBeforeTheApplication(readers);
        return readers;
    }();
    return *pool;
}

// The card's menu button icon in the theme's colour: drawn once per colour,
// not once per card.
QIcon menuButtonIcon()
{
    // Keyed by colour, so a theme change draws one new icon, and earlier icons stay ready for
    // switching back.
    static QHash<QRgb, QIcon> drawn;
    const QColor color = currentColorScheme().onSurfaceVariant;
    auto at = drawn.find(color.rgba());
    if (at == drawn.end())
        at = drawn.insert(color.rgba(), lineIcon(LineIcon::moreVertical, color, 20));
    return *at;
}

} // namespace

// A file being read for a thumbnail.
struct StageThumbnail::Reading {
    QString path;
    QString key;
    QSize size;
    double pixelRatio = 1.0;
    // A reader took it, or it is no longer wanted.
    std::atomic<bool> taken{false};
    // Asked for again ahead of the others, as it is painted.
    bool hurried = false;
};

// A download address takes precedence over a local path; with neither, only the placeholder
// paints.
StageThumbnail::StageThumbnail(const StageSummary& row, ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_sport(row.sport)
{
    setObjectName(QStringLiteral("stageThumbnail"));
    setFixedSize(width, height);
    // Mouse events pass through to the card, so clicking the picture opens the stage.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (row.thumbnailUrl && !row.thumbnailUrl->isEmpty())
        loadFromAddress(*row.thumbnailUrl);
    else if (row.thumbnailPath && !row.thumbnailPath->isEmpty())
        requestFile(*row.thumbnailPath);
}

StageThumbnail::~StageThumbnail()
{
    // Marks any pending reading taken, so a job still waiting in the pool reads nothing.
    cancelReading();
}

void StageThumbnail::cancelReading()
{
    if (m_reading) {
        m_reading->taken = true;
        m_reading.reset();
    }
}

// Reads on the calling thread. The pending reading is cancelled first, so its late result finds
// m_reading changed and is dropped instead of replacing this picture.
void StageThumbnail::showFile(const QString& path)
{
    cancelReading();
    const double ratio = devicePixelRatioF();
    m_picture = coverPicture(path, size(), ratio);
    m_shownKey = coverKey(path, size(), ratio).value_or(QString());
    update();
}

void StageThumbnail::requestFile(const QString& path)
{
    const double ratio = devicePixelRatioF();
    const std::optional<QString> key = coverKey(path, size(), ratio);
    if (!key) {
        cancelReading();
        m_picture = QPixmap();
        m_shownKey.clear();
        update();
        return;
    }
    // Nothing to do when this exact picture is shown or is already being read. The key changes
    // only with the file's state, its generation or the display size.
    if (*key == m_shownKey || (m_reading && m_reading->key == *key))
        return;
    cancelReading();
    // A cache hit shows at once, without a job.
    if (QPixmap cached; QPixmapCache::find(*key, &cached)) {
        m_picture = cached;
        m_shownKey = *key;
        update();
        return;
    }
    m_reading = std::make_shared<Reading>();
    m_reading->path = path;
    m_reading->key = *key;
    m_reading->size = size();
    m_reading->pixelRatio = ratio;
    startReading(m_reading, 0);
}

void StageThumbnail::startReading(const std::shared_ptr<Reading>& reading, int priority)
{
    const QPointer<StageThumbnail> self = this;
    pictureReaders().start(
        [reading, self] {
            // A hurried Reading has two jobs queued; whichever runs first claims it, and the other
            // returns here.
            if (reading->taken.exchange(true))
                return;
            lowerThisThreadsPriority();
            QImageReader reader(reading->path);
            QImage cover = readCoverImage(reader, reading->size, reading->pixelRatio);
            // Runs the second half on qApp's thread, since pixmaps and QPixmapCache belong to the
            // GUI thread; only the QImage is built on the reader thread.
            QMetaObject::invokeMethod(
                qApp,
                [reading, self, cover = std::move(cover)] {
                    const QPixmap picture = pictureOf(cover, reading->pixelRatio);
                    // Cached even if the widget has gone or moved on, so later thumbnails of the
                    // same file find it.
                    if (!picture.isNull())
                        QPixmapCache::insert(reading->key, picture);
                    // A newer request or a cancel replaced m_reading, so this result is stale for
                    // this widget.
                    if (!self || self->m_reading != reading)
                        return;
                    self->m_reading.reset();
                    self->m_picture = picture;
                    self->m_shownKey = reading->key;
                    self->update();
                },
                Qt::QueuedConnection);
        },
        priority);
}

LineIcon StageThumbnail::placeholderIcon(StageSport sport)
{
    switch (sport) {
    case StageSport::uspsa:
    case StageSport::ipsc:
        return LineIcon::crosshair;
    case StageSport::idpa:
        return LineIcon::person;
    case StageSport::steelChallenge:
        return LineIcon::ring;
    }
    // Covers values outside the listed sports.
    return LineIcon::crosshair;
}

void StageThumbnail::forgetPicture(const QString& path)
{
    // The first call raises the count from 0 to 1. Every key built earlier for this file then
    // differs, so the next request reads the file again.
    ++pictureGenerations()[QFileInfo(path).absoluteFilePath()];
}

// Reads synchronously on the calling thread and caches the result under the same key the pool
// uses.
QPixmap StageThumbnail::coverPicture(const QString& path, QSize size, double pixelRatio)
{
    const std::optional<QString> key = coverKey(path, size, pixelRatio);
    if (!key)
        return QPixmap();
    QPixmap picture;
    if (QPixmapCache::find(*key, &picture))
        return picture;
    QImageReader reader(path);
    picture = readCover(reader, size, pixelRatio);
    if (!picture.isNull())
        QPixmapCache::insert(*key, picture);
    return picture;
}

// The address is taken by value so it lives in the coroutine frame across the await. Size and
// ratio are fixed before the download, so the picture is scaled for the size at the time of the
// request.
QCoro::Task<void> StageThumbnail::loadFromAddress(QString url)
{
    QPointer<StageThumbnail> self = this;
    const QSize shown = size();
    const double ratio = devicePixelRatioF();
    // Pictures from addresses are kept in memory only, by address.
    const QString key = QStringLiteral("stageThumbnailUrl|%1|%2").arg(url, sizeKey(shown, ratio));
    if (QPixmap cached; QPixmapCache::find(key, &cached)) {
        m_picture = cached;
        // No update here; a hit found before the first paint is shown by that paint.
        co_return;
    }
    std::shared_ptr<StageApiRepository> api = m_container.read(stageApiRepositoryProvider);
    QByteArray bytes;
    try {
        bytes = co_await api->downloadThumbnail(url);
    } catch (const std::exception&) {
        // The placeholder stays.
        co_return;
    }
    // The widget may have been deleted during the download, so `this` must not be touched then. A
    // failed download leaves the placeholder in place.
    if (!self)
        co_return;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Decoding and scaling happen on this thread, unlike the pool path.
    m_picture = readCover(reader, shown, ratio);
    if (!m_picture.isNull())
        QPixmapCache::insert(key, m_picture);
    update();
}

void StageThumbnail::paintPlaceholder(QPainter& p)
{
    const ColorScheme& c = currentColorScheme();
    p.fillRect(rect(), c.surfaceContainerHigh);
    // Muted, yet it tells the sport: the outline colour keeps the contrast a
    // picture needs, which the disabled colour does not.
    const QRectF icon(QPointF((width - 26) / 2.0, (height - 26) / 2.0), QSizeF(26, 26));
    paintLineIcon(p, placeholderIcon(m_sport), icon, c.outline);
}

void StageThumbnail::paintEvent(QPaintEvent*)
{
    // Shown while its file waits its turn: read next.
    if (m_reading && !m_reading->hurried && !m_reading->taken) {
        // A paint means the thumbnail is on screen, so its reading is queued again at priority 1,
        // ahead of the priority-0 jobs of unseen cards. The hurried flag limits this to one extra
        // job.
        m_reading->hurried = true;
        startReading(m_reading, 1);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kThumbnailRadius, kThumbnailRadius);
    // The clip rounds the corners of the picture and the placeholder alike.
    p.setClipPath(clip);
    if (m_picture.isNull())
        paintPlaceholder(p);
    else
        p.drawPixmap(rect(), m_picture);
}

StageCardMenu::StageCardMenu(QWidget* parent) : QMenu(parent)
{
    // Styled when it opens, so it follows the theme of that moment; not
    // before, as a style sheet per card would cost thousands of them for a
    // list that opens few menus.
    connect(this, &QMenu::aboutToShow, this, &StageCardMenu::restyle);
}

void StageCardMenu::restyle()
{
    const ColorScheme& c = currentColorScheme();
    QColor hover = c.onSurface;
    // The hover colour is the text colour at 8% alpha over the menu background.
    hover.setAlphaF(0.08f);
    // No text colour here: each item takes it from its style option, which
    // gives the destructive item its own.
    setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 6px 0; }"
                                 "QMenu::item { padding: 8px 32px 8px 16px; min-width: 120px; background: transparent; }"
                                 "QMenu::item:selected { background: %3; }")
                      .arg(c.surfaceContainer.name(), c.outlineVariant.name(), hover.name(QColor::HexArgb)));
}

void StageCardMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    // Only the action handed to setDestructive takes the error colour, in both plain and
    // highlighted text.
    if (action && action == m_destructive) {
        const ColorScheme& c = currentColorScheme();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            option->palette.setColor(role, c.error);
        option->palette.setColor(QPalette::HighlightedText, c.error);
    }
}

StageCard::StageCard(const StageSummary& row, ProviderContainer& container, QWidget* parent)
    : QFrame(parent), m_row(row)
{
    setObjectName(QStringLiteral("stageCard"));
    setProperty("stageId", row.stageId);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("focusRingRadius", 12);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(row.name);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 6, 12);
    layout->setSpacing(14);
    m_thumbnail = new StageThumbnail(row, container, this);
    layout->addWidget(m_thumbnail, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(2);
    m_title = new QLabel(row.name, this);
    m_title->setObjectName(QStringLiteral("stageName"));
    // Plain text, so a name that looks like markup shows literally.
    m_title->setTextFormat(Qt::PlainText);
    applyTextRole(m_title, TextRole::titleMedium);
    m_subtitle = new QLabel(stageSubtitle(row), this);
    m_subtitle->setObjectName(QStringLiteral("stageSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    applyTextRole(m_subtitle, TextRole::bodySmall);
    applyTextColor(m_subtitle, ColorRole::onSurfaceVariant);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    // The tag row is built only when there are tags, so untagged cards add no spacing.
    if (!row.tags.empty()) {
        text->addSpacing(4);
        auto* tags = new QWidget(this);
        tags->setObjectName(QStringLiteral("stageTags"));
        auto* flow = new FlowLayout(tags, 4, 4);
        for (const QString& tag : row.tags)
            flow->addWidget(new Chip(tag, Chip::Kind::display, 11, tags));
        text->addWidget(tags);
    }
    text->addStretch(1);
    layout->addLayout(text, 1);

    m_menu = new StageCardMenu(this);
    m_menu->setObjectName(QStringLiteral("stageCardMenu"));
    const struct {
        const char* label;
        CardAction action;
    } items[] = {
        {"Open", CardAction::open},
        {"Edit info", CardAction::editInfo},
        {"Duplicate", CardAction::duplicate},
        {"Delete", CardAction::deleteStage},
    };
    for (const auto& item : items) {
        QAction* a = m_menu->addAction(QString::fromLatin1(item.label));
        const CardAction action = item.action;
        // The action is captured by value, so each menu item emits its own action.
        connect(a, &QAction::triggered, this, [this, action] { Q_EMIT actionChosen(action); });
        if (action == CardAction::deleteStage)
            m_menu->setDestructive(a);
    }
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("stageCardMenuButton"));
    m_menuButton->setAutoRaise(true);
    // InstantPopup opens the menu on click, without a separate arrow.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setMenu(m_menu);
    m_menuButton->setIcon(menuButtonIcon());
    m_menuButton->setIconSize(QSize(20, 20));
    m_menuButton->setFixedSize(36, 36);
    m_menuButton->setToolTip(QStringLiteral("More"));
    // Hides the drop-down arrow that menu buttons draw by default.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    layout->addWidget(m_menuButton, 0, Qt::AlignVCenter);
}

QString StageCard::subtitle() const
{
    return m_subtitle->text();
}

QStringList StageCard::tagTexts() const
{
    QStringList texts;
    // Searched recursively, so it finds the chips inside the tags row.
    for (Chip* chip : findChildren<Chip*>())
        texts << chip->text();
    return texts;
}

void StageCard::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Emits open only when the release lands inside the card, so a press dragged off the card does
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT actionChosen(CardAction::open);
}

void StageCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT actionChosen(CardAction::open);
        return;
    case Qt::Key_Menu:
        // The Menu key opens the same menu as the button.
        m_menuButton->showMenu();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void StageCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The icon is drawn in the theme's colour, so a theme change fetches the one for the new
    // colour.
    if (isThemeChange(event))
        m_menuButton->setIcon(menuButtonIcon());
}

void StageCard::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    m_hovered = true;
    update();
}

void StageCard::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    m_hovered = false;
    update();
}

void StageCard::paintEvent(QPaintEvent*)
{
    const ColorScheme& c = currentColorScheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hover swaps the low container fill for a slightly stronger one.
    QColor fill = m_hovered ? c.surfaceContainer : c.surfaceContainerLow;
    p.setBrush(fill);
    p.setPen(QPen(c.outlineVariant, 1.0));
    p.drawRoundedRect(r, 12, 12);
}

} // namespace vellomar
