#pragma once

// Waiting in a coroutine for a signal of an object that may be deleted while
// the coroutine waits.
//
// QCoro's own signal awaiter queues the resume on the sender itself, so when
// the sender is deleted before that queued call runs (a dialog closed with
// WA_DeleteOnClose, a reply whose manager went, anything gone through
// deleteLater) the coroutine is never resumed: whatever it would have
// released after the wait stays held for good. The wait below resumes
// through an object of its own, which lives as long as the waiting frame.

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace vellomar {

namespace detail {
// Wakes the coroutine that waits in signalOrDestroyed.
class SignalWatch : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    bool signalled = false;

    void settle(bool bySignal)
    {
        if (settled)
            return;
        settled = true;
        signalled = bySignal;
        Q_EMIT woken();
    }

Q_SIGNALS:
    void woken();
};
} // namespace detail

// Completes on a later turn of the event loop once `sender` has emitted
// `signal` or has been destroyed, whichever comes first: true for the
// signal, false when the sender went first (or was null to begin with). What
// the signal carries is for the caller to record with a connection of its
// own, made before this wait so that it runs first.
template <class T, class Signal>
QCoro::Task<bool> signalOrDestroyed(T* sender, Signal signal)
{
    if (!sender)
        co_return false;
    const auto watch = std::make_shared<detail::SignalWatch>();
    detail::SignalWatch* w = watch.get();
    QObject::connect(sender, signal, w, [w] { w->settle(true); });
    QObject::connect(sender, &QObject::destroyed, w, [w] { w->settle(false); });
    co_await qCoro(w, &detail::SignalWatch::woken);
    co_return w->signalled;
}

} // namespace vellomar
