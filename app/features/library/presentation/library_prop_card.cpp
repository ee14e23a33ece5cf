/*
 * Builds one drawer row for a prop and turns a left-button press, followed by a move of at least
 * the platform's drag distance, into a copy drag. mousePressEvent stores the press point,
 * mouseMoveEvent checks it, and release or the start of a drag clears it, so one press starts at
 * most one drag. startDrag fades the card through setDragging and runs the drag to its end. It
 * then restores the card or, if discardAfterDrag was called meanwhile, deletes it later. dragData
 * and dragTag supply the carried prop and the pixmap that follows the pointer.
 */
#include "features/library/presentation/library_prop_card.h"

#include "features/library/presentation/library_prop_drag.h"
#include "features/library/presentation/prop_picture.h"

#include "core/theme/app_theme.h"
#include "core/ui/elided_label.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vellomar {

namespace {

constexpr int kTagGap = 6;
constexpr double kTagRadius = 6.0;
constexpr double kDraggingOpacity = 0.4;

} // namespace

LibraryPropCard::LibraryPropCard(ProviderContainer& container, const LibraryProp& prop, QWidget* parent)
    : QWidget(parent), m_prop(prop)
{
    setObjectName(QStringLiteral("propCard"));
    setProperty("propId", prop.id);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::OpenHandCursor);
    setToolTip(prop.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    m_picture = new PropPicture(container, prop, kPictureSide, this);
    row->addWidget(m_picture, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // An Ignored horizontal policy with no minimum width lets the layout squeeze the name below
    // its text width, so a long name is elided rather than widening the card.
    auto* name = new ElidedLabel(this);
    name->setObjectName(QStringLiteral("propName"));
    name->setTextFormat(Qt::PlainText);
    name->setText(prop.name);
    name->setMinimumWidth(0);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont nameFont = name->font();
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    auto* type = new QLabel(propTypeOf(prop).label, this);
    type->setObjectName(QStringLiteral("propType"));
    QFont typeFont = type->font();
    typeFont.setPixelSize(11);
    type->setFont(typeFont);
    // Both labels must be stored before restyle(), which dereferences m_name and m_type.
    m_name = name;
    m_type = type;
    restyle();
    texts->addWidget(name);
    texts->addWidget(type);
    row->addLayout(texts, 1);
    // Presses and moves over the texts go to the card itself, so a drag can start from anywhere on
    // the row.
    for (QLabel* label : {m_name, m_type})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LibraryPropCard::restyle()
{
    const ColorScheme& c = currentColorScheme();
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText, c.onSurface);
    m_name->setPalette(namePalette);
    QPalette typePalette = m_type->palette();
    typePalette.setColor(QPalette::WindowText, c.onSurfaceVariant);
    m_type->setPalette(typePalette);
}

QMimeData* LibraryPropCard::dragData() const
{
    return libraryPropMimeData(m_prop);
}

QPixmap LibraryPropCard::dragTag() const
{
    const ColorScheme& c = currentColorScheme();
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    const QFontMetrics fm(f);
    // Example of the size: kTagPictureSide is 20, so the height is 32 and the width is 46 plus the
    // name's advance. The name is capped at 220 pixels, so the tag is at most 266 by 32, plus the
    // 3-pixel shadow margin.
    const QString name = fm.elidedText(m_prop.name, Qt::ElideRight, 220);
    const int height = kTagPictureSide + 12;
    const int width = 8 + kTagPictureSide + kTagGap + fm.horizontalAdvance(name) + 12;
    const qreal ratio = devicePixelRatioF();
    // A margin for the shadow that raises the tag.
    const int shadow = 3;
    // The pixmap is allocated in device pixels and painted in logical ones: at ratio 2, a 100 by
    // 35 logical tag is 200 by 70 device pixels.
    QPixmap tag(QSize(width + shadow, height + shadow) * ratio);
    tag.setDevicePixelRatio(ratio);
    tag.fill(Qt::transparent);
    QPainter p(&tag);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(c.shadow, 0.25));
    // The shadow is the same rounded rectangle shifted by 3 pixels and drawn first, so only its
    // right and bottom edges show past the body.
    p.drawRoundedRect(QRectF(shadow, shadow, width, height), kTagRadius, kTagRadius);
    p.setBrush(c.surfaceContainerHigh);
    p.setPen(QPen(c.outlineVariant, 1));
    // The half-pixel inset puts the 1-pixel outline on whole pixels instead of blurring it across
    // two.
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), kTagRadius, kTagRadius);
    p.drawPixmap(QPointF(8, 6), m_picture->render(kTagPictureSide, ratio));
    p.setPen(c.onSurface);
    p.setFont(f);
    p.drawText(QRectF(8 + kTagPictureSide + kTagGap, 0, width, height), Qt::AlignVCenter | Qt::AlignLeft, name);
    return tag;
}

void LibraryPropCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void LibraryPropCard::mouseMoveEvent(QMouseEvent* event)
{
    // Distance is the Manhattan length from the press point, so the threshold is met sooner along
    // a diagonal than along one axis.
    if (m_pressAt && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        m_pressAt.reset();
        startDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void LibraryPropCard::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressAt.reset();
    QWidget::mouseReleaseEvent(event);
}

void LibraryPropCard::startDrag()
{
    // exec runs its own event loop until the drop or cancel, and the card can be destroyed during
    // it; the guard then becomes null and no member is touched afterwards.
    QPointer<LibraryPropCard> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    drag->setPixmap(dragTag());
    // Beside the pointer rather than under it: the point under the pointer
    // is where the 3D view shows the prop landing.
    drag->setHotSpot(kTagHotSpot);
    setDragging(true);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (!self)
        return;
    setDragging(false);
    // deleteLater rather than delete, because this still runs inside the card's own mouse-move
    // handling.
    if (m_discarded)
        deleteLater();
}

void LibraryPropCard::discardAfterDrag()
{
    m_discarded = true;
}

void LibraryPropCard::setDragging(bool dragging)
{
    // Without the guard, a second call with true would install a fresh effect over the current
    // one.
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    if (dragging) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(kDraggingOpacity);
        setGraphicsEffect(effect);
    } else {
        // Setting no effect deletes the one installed when the drag began.
        setGraphicsEffect(nullptr);
    }
}

void LibraryPropCard::paintEvent(QPaintEvent*)
{
    // The card paints nothing of its own unless hovered; otherwise its parent's background shows
    // through.
    if (!m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(currentColorScheme().onSurface, 0.06));
    // The hover fill is inset 2 pixels at the sides and 1 at the top and bottom, with 8-pixel
    // corners.
    p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
}

void LibraryPropCard::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void LibraryPropCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace vellomar
