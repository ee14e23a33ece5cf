#include "features/editor/presentation/viewport/view_key_routing.h"

#include "features/editor/presentation/viewport/stage_3d_viewport.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vellomar {

ViewKeyRouting::ViewKeyRouting(QWidget* scope, Stage3DViewport* view, QObject* parent)
    : QObject(parent), m_scope(scope), m_view(view)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Key-ups typed after this go elsewhere (the view's own focus-out
        // covers the focus leaving the view itself).
        if (m_view && routedFocus(old) && !(now && m_scope->isAncestorOf(now))) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            m_view->handleForwardedEvent(out);
        }
    });
}

ViewKeyRouting::~ViewKeyRouting()
{
    qApp->removeEventFilter(this);
}

bool ViewKeyRouting::takesTyping(const QWidget* widget)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           widget->testAttribute(Qt::WA_InputMethodEnabled);
}

QWidget* ViewKeyRouting::routedFocus(QWidget* focus) const
{
    if (!focus || !m_scope || !m_view || focus == m_view || m_view->isAncestorOf(focus) ||
        !m_scope->isAncestorOf(focus))
        return nullptr;
    return focus;
}

bool ViewKeyRouting::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    QWidget* focus = routedFocus(QApplication::focusWidget());
    if (!focus)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    bool offer = false;
    if (type == QEvent::KeyRelease) {
        // The view only takes the release of a key it holds, whose press
        // never reached the focused control.
        offer = watched == focus;
    } else if (watched == focus) {
        // First say: the view's, on a button.
        offer = qobject_cast<QAbstractButton*>(focus) && !takesTyping(focus);
    } else if (watched == m_scope) {
        // Nothing on the way up used the key.
        offer = !takesTyping(focus);
    }
    if (!offer || !m_view->handleForwardedEvent(*key))
        return false;
    key->accept();
    return true;
}

} // namespace vellomar
