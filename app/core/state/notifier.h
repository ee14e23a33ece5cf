#pragma once

#include <QObject>

#include <utility>

namespace vellomar {

// Signal carrier for Notifier<T>; templates cannot be Q_OBJECTs.
class NotifierBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted after every replacement of the state.
    void changed();
};

// Owns one state value and announces each replacement. Listeners connect to
// `changed` with a context object so they stop when the context goes.
template <class T>
class Notifier : public NotifierBase {
public:
    explicit Notifier(T initial = T{}) : m_state(std::move(initial)) {}

    const T& state() const { return m_state; }

    void setState(T value)
    {
        m_state = std::move(value);
        Q_EMIT changed();
    }

    // Calls `f(state)` now and after every change while `context` lives.
    template <class F>
    QMetaObject::Connection watch(QObject* context, F f)
    {
        f(m_state);
        return listen(context, std::move(f));
    }

    // Calls `f(state)` after every change while `context` lives.
    template <class F>
    QMetaObject::Connection listen(QObject* context, F f)
    {
        return QObject::connect(this, &NotifierBase::changed, context, [this, f = std::move(f)]() { f(m_state); });
    }

private:
    T m_state;
};

// A mutable state cell: a notifier whose state anyone may set.
template <class T>
using StateCell = Notifier<T>;

} // namespace vellomar
