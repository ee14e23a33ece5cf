#include "core/ui/gesture_guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace vellomar {

GestureGuard::GestureGuard(std::function<void()> lost, QObject* parent) : QObject(parent), m_lost(std::move(lost)) {}

GestureGuard::~GestureGuard()
{
    disarm();
}

void GestureGuard::arm(QWidget* widget)
{
    disarm();
    m_widget = widget;
    m_armed = true;
    ++m_press;
    // Only while a press lasts: the filter sees every event of the
    // application.
    qApp->installEventFilter(this);
}

void GestureGuard::disarm()
{
    if (!m_armed)
        return;
    m_armed = false;
    m_widget = nullptr;
    m_lossQueued = false;
    qApp->removeEventFilter(this);
}

bool GestureGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_armed || m_lossQueued)
        return false;
    bool lost = false;
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationDeactivate:
        // The press itself moved the focus before it started; any later move
        // is the keyboard's, a popup's or another window's.
        lost = true;
        break;
    case QEvent::Show: {
        // A menu, a drop-down list or a dialog takes the pointer; a tooltip
        // does not.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        lost = widget && widget->isWindow() && (widget->windowType() == Qt::Popup || widget->isModal());
        break;
    }
    case QEvent::Hide:
        lost = watched == m_widget;
        break;
    default:
        break;
    }
    if (lost) {
        m_lossQueued = true;
        QMetaObject::invokeMethod(this, [this, press = m_press] {
            if (m_armed && m_press == press)
                lose();
        }, Qt::QueuedConnection);
    }
    return false;
}

void GestureGuard::lose()
{
    disarm();
    if (m_lost)
        m_lost();
}

} // namespace vellomar
