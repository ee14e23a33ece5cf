/*
 * Keeps the signed-in session as separate keychain entries through SecureStore, with an epoch
 * counter that marks each new or cleared session so slow work begun for an older one can notice
 * and stop. Each writing operation holds a ChangedOnExit guard, so the changed signal fires when
 * the coroutine ends, by success or by exception. CurrentUserName listens to that signal and
 * rereads the display name or e-mail, keeping only its newest result. The providers wire the
 * storage to the platform registry and expose it as the core token source.
 */
#include "features/auth/data/auth_token_storage.h"

#include "core/log/error_text.h"

#include <QPointer>

#include <exception>

namespace vellomar {

namespace {

// Announces a change of the stored session when the operation ends, however
// it ends.
class ChangedOnExit {
public:
    explicit ChangedOnExit(AuthTokenStorage* storage) : m_storage(storage) {}
    ~ChangedOnExit()
    {
        // QPointer becomes null once the storage object is destroyed, so a guard that ends after
        // that emits nothing.
        if (m_storage)
            Q_EMIT m_storage->changed();
    }
    ChangedOnExit(const ChangedOnExit&) = delete;
    ChangedOnExit& operator=(const ChangedOnExit&) = delete;

private:
    QPointer<AuthTokenStorage> m_storage;
};

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AuthTokenStorage::AuthTokenStorage(std::shared_ptr<SecureStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
}

QCoro::Task<void> AuthTokenStorage::save(QString accessToken, QString refreshToken, QString userId, QString email,
                                         std::optional<QString> displayName, std::optional<bool> emailVerified)
{
    // The epoch and known id change before the first await, so a refresh running against the old
    // session sees the change at once, even while these writes are pending.
    ++m_epoch;
    m_knownUserId = userId;
    ChangedOnExit notify(this);
    auto store = m_store;
    co_await store->write(accessTokenKey, accessToken);
    co_await store->write(refreshTokenKey, refreshToken);
    co_await store->write(userIdKey, userId);
    co_await store->write(emailKey, email);
    if (displayName && !displayName->isEmpty())
        co_await store->write(displayNameKey, *displayName);
    if (emailVerified)
        co_await store->write(emailVerifiedKey, flagText(*emailVerified));
}

QCoro::Task<bool> AuthTokenStorage::saveRefreshed(quint64 epoch, QString accessToken, QString refreshToken,
                                                  QString userId, QString email)
{
    // A session replaced or cleared before this call writes nothing and emits no changed signal,
    // since the guard is not yet created.
    if (m_epoch != epoch)
        co_return false;
    ChangedOnExit notify(this);
    QPointer<AuthTokenStorage> self(this);
    auto store = m_store;
    const std::pair<const QString*, const QString*> writes[] = {
        {&accessTokenKey, &accessToken}, {&refreshTokenKey, &refreshToken}, {&userIdKey, &userId}, {&emailKey, &email}};
    for (const auto& [key, value] : writes) {
        // Example: a refresh started at epoch 3; a clear during the refresh-token write moves the
        // epoch to 4, so this check stops the loop and userId and email stay unwritten.
        if (!self || self->m_epoch != epoch)
            co_return false;
        co_await store->write(*key, *value);
    }
    // Checked again after the last write because a clear may have run during it; false then
    // reports that the session changed.
    co_return bool(self) && self->m_epoch == epoch;
}

QCoro::Task<void> AuthTokenStorage::setEmailVerified(bool value)
{
    ChangedOnExit notify(this);
    auto store = m_store;
    co_await store->write(emailVerifiedKey, flagText(value));
}

QCoro::Task<std::optional<QString>> AuthTokenStorage::accessToken()
{
    auto store = m_store;
    co_return co_await store->read(accessTokenKey);
}

QCoro::Task<std::optional<QString>> AuthTokenStorage::refreshToken()
{
    auto store = m_store;
    co_return co_await store->read(refreshTokenKey);
}

QCoro::Task<std::optional<QString>> AuthTokenStorage::userId()
{
    QPointer<AuthTokenStorage> self(this);
    const quint64 epoch = m_epoch;
    auto store = m_store;
    std::optional<QString> id = co_await store->read(userIdKey);
    // Only what this session holds: a session written or cleared meanwhile
    // has set its own.
    if (self && self->m_epoch == epoch)
        self->m_knownUserId = id;
    co_return id;
}

QCoro::Task<std::optional<QString>> AuthTokenStorage::email()
{
    auto store = m_store;
    co_return co_await store->read(emailKey);
}

QCoro::Task<std::optional<QString>> AuthTokenStorage::displayName()
{
    auto store = m_store;
    co_return co_await store->read(displayNameKey);
}

QCoro::Task<bool> AuthTokenStorage::emailVerified()
{
    auto store = m_store;
    const std::optional<QString> flag = co_await store->read(emailVerifiedKey);
    // Any other stored text, including "True", or a missing entry yields false.
    co_return flag && *flag == QLatin1String("true");
}

QCoro::Task<void> AuthTokenStorage::clear()
{
    // Bumped before anything is removed, so a refresh in progress sees the new epoch at its next
    // check and writes no further entries.
    ++m_epoch;
    m_knownUserId.reset();
    ChangedOnExit notify(this);
    auto store = m_store;
    co_await store->remove(accessTokenKey);
    co_await store->remove(refreshTokenKey);
    co_await store->remove(userIdKey);
    co_await store->remove(emailKey);
    co_await store->remove(displayNameKey);
    co_await store->remove(emailVerifiedKey);
}

void AuthTokenStorage::sessionRefused()
{
    Q_EMIT refused();
}

const Provider<AuthTokenStorage> authTokenStorageProvider{
    "authTokenStorageProvider", [](ProviderContainer& c) {
        auto registry = c.read(platformRegistryProvider);
        // The store keeps a reference to the registry; share its lifetime.
        auto store = std::shared_ptr<SecureStore>(new SecureStore(*registry), [registry](SecureStore* s) { delete s; });
        return std::make_shared<AuthTokenStorage>(std::move(store));
    }};

CurrentUserName::CurrentUserName(std::shared_ptr<AuthTokenStorage> storage) : m_storage(std::move(storage))
{
    // Every changed signal, including one from a failed partial write, starts a fresh
    // recomputation; the constructor also runs one so the state is filled from the start.
    QObject::connect(m_storage.get(), &AuthTokenStorage::changed, this, [this] { recompute(); });
    recompute();
}

QCoro::Task<QString> CurrentUserName::read()
{
    auto storage = m_storage;
    const std::optional<QString> name = co_await storage->displayName();
    if (name && !name->isEmpty())
        co_return *name;
    const std::optional<QString> email = co_await storage->email();
    co_return email.value_or(QString());
}

QCoro::Task<void> CurrentUserName::recompute()
{
    // Only the latest of overlapping recomputations may set the state.
    const quint64 generation = ++m_generation;
    QPointer<NotifierBase> self(this);
    AsyncValue<QString> next;
    // A keychain failure becomes an error state holding the exception's text instead of escaping
    // the coroutine.
    try {
        next = AsyncValue<QString>::data(co_await read());
    } catch (const std::exception& e) {
        next = AsyncValue<QString>::error(errorText(e));
    }
    // Example: changes start generations 1 and 2; if read 1 finishes after read 2, m_generation is
    // 2, so result 1 is dropped and the newer name stays.
    if (self && m_generation == generation)
        setState(std::move(next));
}

// Declared by core, which needs a token source but names no feature.
const Provider<TokenSource> tokenSourceProvider{"tokenSourceProvider",
                                                [](ProviderContainer& c) -> std::shared_ptr<TokenSource> {
                                                    // Resolves to the auth token storage, so the API
                                                    // client reads and refreshes tokens through it.
                                                    return c.read(authTokenStorageProvider);
                                                }};

const Provider<CurrentUserName> currentUserNameProvider{
    "currentUserNameProvider",
    [](ProviderContainer& c) { return std::make_shared<CurrentUserName>(c.read(authTokenStorageProvider)); }};

} // namespace vellomar
