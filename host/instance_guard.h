#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace vellomar::host {

// One copy of the program per user and documents folder: two copies on one
// folder would each save their own copy of a stage over the other's, and
// their synchronisation runs would each create the unsynchronised stages on
// the server.
//
// The first copy holds a lock file beside the stages
// ("<documents>/vellomar/instance.lock"; a lock left by a copy that ended
// without releasing it, whose process is gone, is taken over) and listens
// on a local socket in the user's private runtime folder, named after the
// documents folder. Only the same user can reach it: the folder is the
// user's alone, the socket is made for the user only, and a peer of another
// user is dropped unheard. A later copy asks the running one to come
// forward and ends; when the running copy does not answer (it hangs, or it
// runs for another user or on another computer sharing the folder), the
// later copy ends too, without touching the stages.
class InstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This is the running copy now.
        first,
        // The running copy was asked to come forward: end this one.
        handedOver,
        // Another copy holds the folder and did not answer: end this one.
        unreachable,
        // No lock could be made (the folder cannot be written): run without
        // the guard; `problem` says why.
        unguarded,
    };

    struct Options {
        // The folder whose "vellomar/" the lock guards.
        QString documentsFolder;
        // The user's private runtime folder; empty for the platform's.
        QString runtimeFolder;
        // How long a later copy waits for the running one to answer.
        int answerTimeoutMs = 5000;
    };

    explicit InstanceGuard(Options options, QObject* parent = nullptr);
    ~InstanceGuard() override;

    Outcome start();

    // Why the running copy could not be reached (for a copy on another
    // computer sharing the folder: that computer and the lock file), or the
    // lock not made.
    QString problem() const { return m_problem; }
    QString socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // A later copy asked this one to come forward.
    void activationRequested();

private:
    bool listen();
    bool askRunningCopy(const QDeadlineTimer& deadline);
    void onConnection();

    Options m_options;
    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_problem;
};

} // namespace vellomar::host
