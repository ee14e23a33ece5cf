// Waiting for a signal of an object that may go while the wait runs: the
// wait always ends, also when the object is deleted before its queued
// resume would have run (WA_DeleteOnClose, deleteLater).

#include <gtest/gtest.h>

#include <QTimer>

#include "core/state/signal_wait.h"
#include "support/task_helpers.h"

namespace vellomar {
namespace {

class Sender : public QObject {
    Q_OBJECT
public:
    Q_SIGNAL void fired(int value);
};

TEST(SignalOrDestroyed, EndsWhicheverComesFirst)
{
    const struct {
        const char* name;
        // What happens to the sender on the next turn of the event loop.
        std::function<void(Sender*)> then;
        bool signalled;
    } cases[] = {
        {"signal", [](Sender* s) { Q_EMIT s->fired(1); }, true},
        // A dialog that deletes itself on closing does this: deleteLater,
        // then the signal.
        {"deleteLater, then signal", [](Sender* s) { s->deleteLater(); Q_EMIT s->fired(2); }, true},
        {"signal, then deleted at once", [](Sender* s) { Q_EMIT s->fired(3); delete s; }, true},
        {"deleted without the signal", [](Sender* s) { delete s; }, false},
        {"deleteLater without the signal", [](Sender* s) { s->deleteLater(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* sender = new Sender;
        QPointer<Sender> alive(sender);
        QTimer::singleShot(0, [sender, &c] { c.then(sender); });
        EXPECT_EQ(test::runTask(signalOrDestroyed(sender, &Sender::fired)), c.signalled);
        delete alive.data();
    }
    EXPECT_FALSE(test::runTask(signalOrDestroyed(static_cast<Sender*>(nullptr), &Sender::fired)));
}

} // namespace
} // namespace vellomar

#include "signal_wait_test.moc"
