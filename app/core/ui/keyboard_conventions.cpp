/*
 * Installs application-wide event filters that draw a keyboard focus ring, let Enter click a
 * focused button, and mark repeated key presses that the window system sent unmarked. FocusRing
 * follows the focus widget through QApplication::focusChanged and switches between keyboard and
 * pointer mode from the input it sees. Its place() sizes, masks and raises a FocusRingWidget that
 * is a child of the focus widget's window. Bursts of geometry changes are folded into one deferred
 * place(). KeyboardConventions creates all three filters; Qt runs application filters
 * last-installed first, so KeyRepeatMarking sees key events before the others.
 */
#include "core/ui/keyboard_conventions.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "core/theme/app_theme.h"

namespace vellomar {

// The ring itself: a child of the focused widget's window, above its other
// children, transparent to the pointer, masked to the ring's band so that
// what lies under its middle repaints without it.
class FocusRingWidget : public QWidget {
public:
    explicit FocusRingWidget(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    // `band` is the middle line of the ring in this widget's coordinates.
    void setBand(const QRectF& band, double radius, bool inside)
    {
        m_band = band;
        m_radius = radius;
        m_inside = inside;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& c = currentColorScheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        if (m_inside) {
            // Over a picture of any colour: a light or dark line inside the
            // ring keeps it apart from what is drawn there.
            const double w = FocusRing::kWidth / 2.0 + 0.75;
            // The inner line is centred 2.25 inside the band, which is half of kWidth 3 plus 0.75.
            // With its width of 1.5 it spans from 1.5 to 3.0 inside the band, just touching the
            // inner edge of the ring. Its radius is clamped at zero.
            p.setPen(QPen(c.surface, 1.5));
            p.drawRoundedRect(m_band.adjusted(w, w, -w, -w), std::max(0.0, m_radius - w), std::max(0.0, m_radius - w));
        }
        p.setPen(QPen(c.primary, FocusRing::kWidth));
        p.drawRoundedRect(m_band, m_radius, m_radius);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // Both the application's and the widget's own palette changes trigger a repaint, because
        // paintEvent reads the colours.
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
            update();
    }

private:
    QRectF m_band;
    double m_radius = 0.0;
    bool m_inside = false;
};

namespace {

bool isPopup(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    // Tooltip windows count as popups here, so focus inside such a window gets no ring.
    return type == Qt::Popup || type == Qt::ToolTip;
}

double shapeRadius(const QWidget* w)
{
    bool ok = false;
    // A radius given in the dynamic property always wins, even zero.
    const double given = w->property("focusRingRadius").toDouble(&ok);
    if (ok)
        return given;
    // A widget within 2 pixels of square gets a circular ring, for example radius 17.5 for a 36×35
    // button. Any other shape gets 6.
    if (std::abs(w->width() - w->height()) <= 2)
        return std::min(w->width(), w->height()) / 2.0;
    return 6.0;
}

// The part of `window` in which `w` can be seen: the window, cut to every
// scroll area `w` lies in.
QRect visibleArea(const QWidget* w, const QWidget* window)
{
    QRect area = window->rect();
    // Each ancestor up to the window is checked to see whether it is a scroll area's viewport.
    // Each viewport found narrows the area.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        const auto* scroll = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        if (scroll && scroll->viewport() == p)
            area &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    }
    return area;
}

} // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent)
{
    // Filtering the whole application lets it see focus reasons, input and geometry changes for
    // every widget. The first call places a ring around whatever already has the focus.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    onFocusChanged(QApplication::focusWidget());
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
    // The ring widget is a child of a window, not of this object, so it is deleted here. The
    // QPointer is null if the window already deleted it.
    delete m_ring.data();
}

QWidget* FocusRing::target() const
{
    // Both return nothing while the ring is hidden, even though m_focus may still be set.
    return m_ring && m_ring->isVisible() ? m_focus.data() : nullptr;
}

QRect FocusRing::ringRect() const
{
    return m_ring && m_ring->isVisible() ? m_ring->geometry() : QRect();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        // Tab, Backtab and shortcut focus turn keyboard mode on, and mouse focus turns it off. Any
        // other reason keeps the current mode.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            setKeyboardMode(true);
            break;
        case Qt::MouseFocusReason:
            setKeyboardMode(false);
            break;
        default:
            break; // the application moved it: as the last input was
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            setKeyboardMode(true);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setKeyboardMode(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // Geometry events of the ring itself are ignored, so placing it does not schedule itself
        // again. Only the focus widget and its ancestors can move the ring.
        if (m_focus && watched != m_ring.data()) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == m_focus || w->isAncestorOf(m_focus)))
                schedulePlace();
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::onFocusChanged(QWidget* now)
{
    m_focus = now;
    place();
}

void FocusRing::setKeyboardMode(bool keyboard)
{
    // Setting the same mode again does nothing. A change re-places at once, which shows or hides
    // the ring.
    if (keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    place();
}

void FocusRing::schedulePlace()
{
    // The flag folds a burst of events into one zero-delay timer. The timer has this object as
    // context, so it is dropped if the FocusRing is destroyed.
    if (m_placeScheduled)
        return;
    m_placeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_placeScheduled = false;
        place();
    });
}

void FocusRing::place()
{
    QWidget* target = m_focus.data();
    QWidget* window = target ? target->window() : nullptr;
    // The ring is hidden without keyboard mode, without a visible focus widget, or in a popup or
    // tooltip window. m_focus is kept, so a later Tab can show the ring again.
    if (!m_keyboard || !target || !target->isVisible() || isPopup(window)) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    // The ring must be a child of the focus widget's window, so a focus move to another window
    // replaces it.
    if (!m_ring || m_ring->parentWidget() != window) {
        delete m_ring.data();
        m_ring = new FocusRingWidget(window);
    }

    const QRect box(target->mapTo(window, QPoint(0, 0)), target->size());
    const bool inside = target->property("focusRingInside").toBool();
    const double radius = shapeRadius(target);
    const double half = kWidth / 2.0;
    QRectF band;
    double bandRadius;
    int hole;
    // An inside band lies half a ring width inside the box, so the whole stroke falls within the
    // widget. An outside band lies kGap + half = 3.5 outside, so its inner edge is 2 from the
    // widget.
    if (inside) {
        band = QRectF(box).adjusted(half, half, -half, -half);
        bandRadius = std::max(0.0, radius - half);
        // hole is the inset of the middle rectangle cut from the mask. For an outside ring around
        // a 36×36 button, the radius is 18 and hole is 19, which leaves the middle -2 wide; it is
        // invalid and nothing is cut.
        hole = int(radius) + kWidth + 2;
    } else {
        const double e = kGap + half;
        band = QRectF(box).adjusted(-e, -e, e, e);
        bandRadius = radius + e;
        hole = int(radius) + 1;
    }
    // The outer rect covers the stroke plus one pixel for antialiasing, rounded outwards. For a
    // 100×30 box at (10,10) with an outside ring, the band's left edge is at 6.5 and outer starts
    // at 4.
    const QRect outer = band.adjusted(-half - 1, -half - 1, half + 1, half + 1).toAlignedRect();
    // Clipping to the visible area keeps the ring from drawing outside the scroll viewports around
    // the target.
    QRegion shown = QRegion(outer) & visibleArea(target, window);
    const QRect middle = box.adjusted(hole, hole, -hole, -hole);
    if (middle.isValid())
        shown -= QRegion(middle);
    // A ring that is clipped away entirely, for example when its widget has scrolled out of view,
    // is hidden.
    if (shown.isEmpty()) {
        m_ring->hide();
        return;
    }
    m_ring->setGeometry(outer);
    // Mask and band are shifted by outer's top left into the ring widget's own coordinates.
    m_ring->setMask(shown.translated(-outer.topLeft()));
    m_ring->setBand(band.translated(-outer.topLeft()), bandRadius, inside);
    m_ring->show();
    // Raising puts the ring above sibling widgets that were created after it.
    m_ring->raise();
}

EnterClicksButtons::EnterClicksButtons(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

EnterClicksButtons::~EnterClicksButtons()
{
    qApp->removeEventFilter(this);
}

bool EnterClicksButtons::eventFilter(QObject* watched, QEvent* event)
{
    // Only the press delivered to the focus widget is handled. The same event passing through its
    // window is left alone.
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is allowed so that keypad Enter counts. Any other modifier leaves the
    // key alone.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled())
        return false;
    // A held Enter clicks only a button that auto-repeats. In both cases the event is consumed.
    if (!key->isAutoRepeat() || button->autoRepeat())
        button->click();
    return true;
}

namespace {

// The physical key where the platform tells it, else the key's code.
quint32 keyIdentity(const QKeyEvent& key)
{
    return key.nativeScanCode() != 0 ? key.nativeScanCode() : quint32(key.key());
}

} // namespace

KeyRepeatMarking::KeyRepeatMarking(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

KeyRepeatMarking::~KeyRepeatMarking()
{
    qApp->removeEventFilter(this);
}

bool KeyRepeatMarking::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A timestamp of zero means the event did not come from the window system. Events already
    // marked as repeats need nothing.
    if (key->timestamp() == 0 || key->isAutoRepeat())
        return false;
    // Key events from the window system reach the window first, and only
    // then its focus widget: marked there, no other filter sees them
    // unmarked. Shortcuts are tried before that, on the focus object.
    if (type == QEvent::KeyRelease) {
        // A release is recorded only at the window, so the same release passing the focus widget
        // does not record it twice.
        if (watched->isWindowType()) {
            m_releasedKey = keyIdentity(*key);
            m_releasedAt = key->timestamp();
        }
        return false;
    }
    // A press counts as an unmarked repeat only when it has the same timestamp and the same key as
    // the last recorded release.
    const bool repeat = m_releasedAt == key->timestamp() && m_releasedKey == keyIdentity(*key);
    if (!repeat)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // A chord with Control or Command repeats its shortcut as a repeat
        // does; any other key's shortcut acts on its first press alone.
        if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            return false;
        // Accepting ShortcutOverride makes Qt deliver the key as a press instead of firing the
        // shortcut. A held plain key therefore does not trigger its shortcut again.
        key->accept();
        return true;
    }
    // The press is rewritten only at the window. The focus widget then receives the marked copy,
    // which this filter passes on because the copy is already a repeat.
    if (!watched->isWindowType())
        return false;
    // The copy keeps every field of the press and the original timestamp, with autorepeat set to
    // true.
    QKeyEvent marked(type, key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), true, key->count(), key->device());
    marked.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &marked);
    // The original takes the copy's accepted state, and returning true stops it from being
    // delivered a second time.
    key->setAccepted(marked.isAccepted());
    return true;
}

// The FocusRing is installed first, so of the three filters it runs last.
KeyboardConventions::KeyboardConventions(QObject* parent) : QObject(parent), m_ring(new FocusRing(this))
{
    // Both filters are parented to this object, so they are removed when it is destroyed.
    new EnterClicksButtons(this);
    // Made last: of the conventions it is asked first.
    new KeyRepeatMarking(this);
}

} // namespace vellomar
