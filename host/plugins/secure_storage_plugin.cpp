/*
 * Runs the secure storage channel's read, write and delete methods as keychain jobs under one
 * service name. Each method starts a job and waits for its finished signal, then reads the job's
 * error. Every job has automatic deletion and the insecure fallback turned off. When its owning
 * pointer goes, the job is handed to deleteLater. Keychain errors leave as PlatformException,
 * coded either keychain-unreachable or keychain- followed by the error number.
 */
#include "host_plugins.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace vellomar::host {

namespace {

// Hands the job to the event loop for deletion instead of deleting it at once.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <class JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobT, JobDeleter> job(new JobT(service));
    // With auto-delete off, the unique_ptr decides when the job goes, so error() and textData()
    // can still be read after finished has fired.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Every error other than the two unreachable ones is coded by its number, so an error value of 5
// gives "keychain-5".
[[noreturn]] void fail(const QKeychain::Job& job)
{
    // Without a keychain service, or with one that went away (its session is
    // gone), the error is the generic one.
    const bool unreachable = job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::OtherError;
    // The error text describes the keychain, never the secret.
    throw PlatformException(channels::secureStorage,
                            unreachable ? platformCodes::keychainUnreachable
                                        : QStringLiteral("keychain-%1").arg(int(job.error())),
                            job.errorString());
}

} // namespace

QCoro::Task<QVariant> SecureStoragePlugin::invoke(const QString& method, const QVariantMap& args)
{
    const QString key = args.value(QStringLiteral("key")).toString();
    // The key is checked before the method name. An unknown method called without a key therefore
    // reports bad-args, not unknown-method.
    if (key.isEmpty())
        throw PlatformException(channels::secureStorage, QStringLiteral("bad-args"), QStringLiteral("a key is required"));

    if (method == QLatin1String("read")) {
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        // A missing entry is not a failure here: read returns a null QVariant for it.
        if (job->error() == QKeychain::EntryNotFound)
            co_return QVariant();
        if (job->error() != QKeychain::NoError)
            fail(*job);
        co_return job->textData();
    }
    if (method == QLatin1String("write")) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(args.value(QStringLiteral("value")).toString());
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        if (job->error() != QKeychain::NoError)
            fail(*job);
        co_return QVariant(true);
    }
    if (method == QLatin1String("delete")) {
        auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
        job->start();
        co_await qCoro(job.get(), &QKeychain::Job::finished);
        // Deleting a key that is not there also returns true, so delete can be repeated without
        // error.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            fail(*job);
        co_return QVariant(true);
    }
    throw PlatformException(channels::secureStorage, QStringLiteral("unknown-method"), method);
}

} // namespace vellomar::host
