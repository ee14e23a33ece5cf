#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "instance_guard.h"
#include "support/task_helpers.h"

namespace vellomar::host {
namespace {

using Outcome = InstanceGuard::Outcome;

// One user's documents and private runtime folder.
class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(documents.isValid());
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    InstanceGuard::Options options(int timeoutMs = 1500) const
    {
        return InstanceGuard::Options{documents.path(), runtime.path(), timeoutMs};
    }

    // A second start, as another process would make it: its blocking waits
    // run on a thread of their own while this thread serves the first copy.
    Outcome startElsewhere(InstanceGuard::Options o, QString* problem = nullptr, qint64* tookMs = nullptr)
    {
        std::atomic<bool> done = false;
        Outcome outcome = Outcome::first;
        QString why;
        QElapsedTimer clock;
        clock.start();
        QThread* thread = QThread::create([&] {
            InstanceGuard later(o);
            outcome = later.start();
            why = later.problem();
            done = true;
        });
        thread->start();
        test::waitUntil([&] { return done.load(); }, 15000);
        thread->wait();
        delete thread;
        if (problem)
            *problem = why;
        if (tookMs)
            *tookMs = clock.elapsed();
        return outcome;
    }

    QString lockPath() const { return documents.path() + QStringLiteral("/vellomar/instance.lock"); }

    QTemporaryDir documents;
    QTemporaryDir runtime;
};

TEST_F(InstanceGuardTest, ASecondStartHandsOverToTheRunningCopy)
{
    InstanceGuard running(options());
    ASSERT_EQ(running.start(), Outcome::first) << running.problem().toStdString();
    int asked = 0;
    QObject::connect(&running, &InstanceGuard::activationRequested, [&] { ++asked; });
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
    // The socket is this user's alone.
    const QFileInfo socket(running.socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_FALSE(socket.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup));

    EXPECT_EQ(startElsewhere(options()), Outcome::handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }));
    EXPECT_EQ(startElsewhere(options()), Outcome::handedOver);
    ASSERT_TRUE(test::waitUntil([&] { return asked == 2; }));
}

TEST_F(InstanceGuardTest, AnotherDocumentsFolderRunsItsOwnCopy)
{
    InstanceGuard running(options());
    ASSERT_EQ(running.start(), Outcome::first);
    QTemporaryDir otherDocuments;
    InstanceGuard other(InstanceGuard::Options{otherDocuments.path(), runtime.path(), 500});
    EXPECT_EQ(other.start(), Outcome::first);
    EXPECT_NE(other.socketPath(), running.socketPath());
}

// The running copy holds the folder but cannot be reached: the later one
// says so within its wait and is told to end.
TEST_F(InstanceGuardTest, ACopyThatDoesNotAnswerIsReportedUnreachable)
{
    struct Case {
        const char* name;
        bool listens;
    };
    for (const Case c : {Case{"no socket", false}, Case{"a socket that never answers", true}}) {
        QDir(documents.path()).removeRecursively();
        QDir().mkpath(documents.path() + QStringLiteral("/vellomar"));
        // Held by a live process (this one) that is no guard.
        QLockFile held(lockPath());
        ASSERT_TRUE(held.tryLock(0)) << c.name;
        InstanceGuard probe(options());
        QLocalServer silent;
        if (c.listens) {
            QLocalServer::removeServer(probe.socketPath());
            ASSERT_TRUE(silent.listen(probe.socketPath()));
        }
        QString problem;
        qint64 took = 0;
        EXPECT_EQ(startElsewhere(options(800), &problem, &took), Outcome::unreachable) << c.name;
        EXPECT_EQ(problem, QStringLiteral("it does not answer")) << c.name;
        EXPECT_LT(took, 10000) << c.name;
        // The running copy's lock is not taken away.
        EXPECT_TRUE(QFileInfo::exists(lockPath())) << c.name;
        silent.close();
    }
}

// On the first start the documents folder may not exist yet; when it is
// reached through a link, the copy that makes it and a later one must still
// meet at one socket.
TEST_F(InstanceGuardTest, AFolderMadeByTheFirstStartThroughALinkIsMetUnderOneName)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("real")), home.filePath(QStringLiteral("link"))));
    const QString missing = home.filePath(QStringLiteral("link/Documents"));
    ASSERT_FALSE(QFileInfo::exists(missing));
    const InstanceGuard::Options through{missing, runtime.path(), 1500};

    InstanceGuard running(through);
    ASSERT_EQ(running.start(), Outcome::first) << running.problem().toStdString();
    int asked = 0;
    QObject::connect(&running, &InstanceGuard::activationRequested, [&] { ++asked; });
    EXPECT_EQ(InstanceGuard(through).socketPath().toStdString(), running.socketPath().toStdString());
    EXPECT_EQ(startElsewhere(through), Outcome::handedOver);
    EXPECT_TRUE(test::waitUntil([&] { return asked == 1; }));
}

// A documents folder shared with another computer (a network or synced
// folder) can hold a lock that Vellomar there made: no copy here can reach
// it, and its lock never goes stale here, even after that copy is gone. The
// later copy names that computer and the lock, rather than sending the user
// to look for a copy on this one.
TEST_F(InstanceGuardTest, ALockMadeOnAnotherComputerIsNamedAsSuch)
{
    QDir().mkpath(documents.path() + QStringLiteral("/vellomar"));
    QFile lock(lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write("4242\nvellomar\nrange-office-pc\nsome-other-machine-id\nsome-boot-id\n");
    lock.close();

    QString problem;
    EXPECT_EQ(startElsewhere(options(300), &problem), Outcome::unreachable);
    EXPECT_TRUE(problem.contains(QStringLiteral("range-office-pc"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(lockPath()))) << problem.toStdString();
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
}

// A copy that crashed leaves its lock and its socket behind: the next start
// takes both over.
TEST_F(InstanceGuardTest, TheLockAndSocketOfACopyThatEndedAreTakenOver)
{
    QDir().mkpath(documents.path() + QStringLiteral("/vellomar"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(lockPath());
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFileInfo::exists(lockPath()));

    // What a crashed copy's socket leaves: a file in the socket's place.
    InstanceGuard probe(options());
    QFile(probe.socketPath()).open(QIODevice::WriteOnly);

    InstanceGuard next(options());
    ASSERT_EQ(next.start(), Outcome::first) << next.problem().toStdString();
    int asked = 0;
    QObject::connect(&next, &InstanceGuard::activationRequested, [&] { ++asked; });
    EXPECT_EQ(startElsewhere(options()), Outcome::handedOver);
    EXPECT_TRUE(test::waitUntil([&] { return asked == 1; }));
}

// A runtime folder others may enter is no place for the socket: nothing
// listens there, and a later copy is not sent to it.
TEST_F(InstanceGuardTest, ARuntimeFolderOthersMayEnterIsNotUsed)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::WriteOther);
    InstanceGuard running(options());
    EXPECT_TRUE(running.socketPath().isEmpty());
    EXPECT_EQ(running.start(), Outcome::first);
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());
    QString problem;
    EXPECT_EQ(startElsewhere(options(300), &problem), Outcome::unreachable);
    EXPECT_EQ(problem, QStringLiteral("this user has no private runtime folder to reach it through"));
}

} // namespace
} // namespace vellomar::host
