/*
 * A touch pad widget whose knob position becomes a walk vector: presses, moves and releases from
 * mouse or touch are mapped by pushTo into a vector of length at most 1, and setKnob stores it,
 * repaints and emits changed. install creates the pad over a view, wires changed to the camera
 * input, and shows the pad only for touch devices in walk mode. A small event filter object keeps
 * the pad in the view's bottom-right corner on every resize.
 */
#include "features/editor/presentation/viewport/walk_pad.h"

#include "features/editor/application/view_settings.h"
#include "features/editor/presentation/viewport/viewport_camera_input.h"

#include "core/theme/app_theme.h"

#include <QInputDevice>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace vellomar {

namespace {

// Keeps the pad in the view's bottom-right corner.
class PadPlacement : public QObject {
public:
    // Parented to the pad, so the filter goes away with the pad; the first place() puts the pad in
    // its corner before any resize arrives.
    PadPlacement(WalkPad* pad, QWidget* view) : QObject(pad), m_pad(pad), m_view(view)
    {
        view->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_view && event->type() == QEvent::Resize)
            place();
        // Returning false lets the view handle its own resize as usual.
        return false;
    }

private:
    void place() { m_pad->setGeometry(WalkPad::geometryInView(m_view->size())); }

    WalkPad* m_pad;
    QWidget* m_view;
};

} // namespace

WalkPad::WalkPad(int size, QWidget* parent)
    : QWidget(parent), m_size(std::max(size, 1)), m_pushGuard([this] { letGo(); })
{
    setObjectName(QStringLiteral("walkPad"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFixedSize(m_size, m_size);
}

QSize WalkPad::sizeHint() const
{
    return {m_size, m_size};
}

bool WalkPad::touchScreenPresent()
{
    const auto devices = QInputDevice::devices();
    return std::any_of(devices.begin(), devices.end(), [](const QInputDevice* device) {
        return device->type() == QInputDevice::DeviceType::TouchScreen;
    });
}

QRect WalkPad::geometryInView(const QSize& viewSize)
{
    // For an 800 x 600 view: x = 800 - 24 - 132 = 644, y = 600 - 24 - 132 = 444, a 132 square.
    return {viewSize.width() - kViewPadMargin - kViewPadSize, viewSize.height() - kViewPadMargin - kViewPadSize,
            kViewPadSize, kViewPadSize};
}

WalkPad* WalkPad::install(QWidget* view, ProviderContainer& container, ViewportCameraInput& input, bool touch)
{
    auto* pad = new WalkPad(kViewPadSize, view);
    connect(pad, &WalkPad::changed, &input, &ViewportCameraInput::setWalkPadVector);
    // The view keeps its palette through a change of theme; the pad takes
    // the new theme's.
    connect(&ColorSchemeChanges::instance(), &ColorSchemeChanges::changed, pad,
        [pad] { pad->setPalette(currentColorScheme().palette()); });
    new PadPlacement(pad, view);
    // Starts hidden; only the camera watch below shows it.
    pad->hide();
    container.get(cameraStateProvider).watch(pad, [pad, touch](const CameraState& camera) {
        const bool show = touch && camera.mode == CameraMode::walk;
        // Skips redundant work when visibility already matches; raise keeps the shown pad above
        // the view's other children.
        if (show == pad->isVisibleTo(pad->parentWidget()))
            return;
        pad->setVisible(show);
        if (show)
            pad->raise();
    });
    return pad;
}

bool WalkPad::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        const auto* touch = static_cast<QTouchEvent*>(event);
        // Each point is handled in turn, so with several fingers the last moving one sets the
        // knob; stationary points change nothing.
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::Released)
                letGo();
            else if (point.state() != QEventPoint::Stationary)
                pushTo(point.position());
        }
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        letGo();
        event->accept();
        return true;
    // Repaints so paintEvent picks up the new palette's colours.
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void WalkPad::mousePressEvent(QMouseEvent* event)
{
    m_pushGuard.arm(this);
    pushTo(event->position());
    event->accept();
}

void WalkPad::mouseMoveEvent(QMouseEvent* event)
{
    // Hover moves without a button leave the knob where it is.
    if (event->buttons() != Qt::NoButton)
        pushTo(event->position());
    event->accept();
}

void WalkPad::mouseReleaseEvent(QMouseEvent* event)
{
    // The knob follows the pointer until the last button comes up.
    if (event->buttons() == Qt::NoButton) {
        m_pushGuard.disarm();
        letGo();
    }
    event->accept();
}

void WalkPad::hideEvent(QHideEvent* event)
{
    // A pad that goes away while pushed gets no release.
    if (!m_knob.isNull())
        letGo();
    QWidget::hideEvent(event);
}

void WalkPad::pushTo(QPointF position)
{
    const double half = m_size / 2.0;
    // Maps the pad to [-1, 1] on both axes; with size 132, half = 66 and a press at (66, 0) gives
    // (0, -1), the top edge.
    QPointF v = (position - QPointF(half, half)) / half;
    const double length = std::hypot(v.x(), v.y());
    // A press outside the inscribed circle is pulled onto it: (132, 0) gives (1, -1), length
    // 1.414, scaled to (0.707, -0.707).
    if (length > 1.0)
        v /= length;
    setKnob(v);
}

void WalkPad::letGo()
{
    setKnob(QPointF());
}

void WalkPad::setKnob(QPointF vector)
{
    // A non-finite vector is treated as the centre.
    if (!std::isfinite(vector.x()) || !std::isfinite(vector.y()))
        vector = QPointF();
    if (vector != m_knob) {
        m_knob = vector;
        update();
    }
    // Emitted even when the vector did not change, so every event reports the knob.
    Q_EMIT changed(m_knob);
}

void WalkPad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = width() / 2.0;
    const QPointF centre(r, r);
    // The theme's on-surface and primary colours.
    const QColor base = withAlpha(palette().color(QPalette::WindowText), 0.28);
    const QColor knobColour = withAlpha(palette().color(QPalette::Highlight), 0.85);

    // The disc sits 2 pixels inside the widget, never with a negative radius.
    const double discRadius = std::max(r - 2.0, 0.0);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(base, 0.12));
    p.drawEllipse(centre, discRadius, discRadius);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(base, 1.5));
    p.drawEllipse(centre, discRadius, discRadius);

    QPen tick(base, 2.0);
    tick.setCapStyle(Qt::RoundCap);
    p.setPen(tick);
    // Four ticks, right, down, left and up, from 0.55 r to 0.75 r out from the centre.
    for (const QPointF direction : {QPointF(1, 0), QPointF(0, 1), QPointF(-1, 0), QPointF(0, -1)})
        p.drawLine(centre + direction * (0.55 * r), centre + direction * (0.75 * r));

    p.setPen(Qt::NoPen);
    p.setBrush(knobColour);
    const double knobRadius = 0.3 * r;
    // At full push the knob centre is 0.62 r out; with r = 66 its edge reaches about 60.7, inside
    // the disc radius of 64.
    p.drawEllipse(centre + m_knob * (0.62 * r), knobRadius, knobRadius);
}

} // namespace vellomar
