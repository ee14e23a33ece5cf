#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/state/provider_container.h"

namespace vellomar {

// What the API client needs of the signed-in session: the bearer token, the
// refresh token and a place for the pair a refresh gives, and a way to end
// the session. The auth feature's token storage is the one implementation.
// Every read and write may throw PlatformException when the store behind it
// fails.
class TokenSource {
public:
    virtual ~TokenSource() = default;

    // The stored tokens, or nullopt when there are none.
    virtual QCoro::Task<std::optional<QString>> accessToken() = 0;
    virtual QCoro::Task<std::optional<QString>> refreshToken() = 0;

    // Stores the tokens of a refresh of the session `epoch` (see
    // sessionEpoch); gives false, writing nothing further, as soon as that
    // session was cleared or replaced meanwhile.
    virtual QCoro::Task<bool> saveRefreshed(quint64 epoch, QString accessToken, QString refreshToken,
                                            QString userId, QString email) = 0;

    // Ends the session: every stored value goes.
    virtual QCoro::Task<void> clear() = 0;

    // Told once the session was cleared because the server refused its
    // refresh token (or none was stored), so the user can be sent to sign in
    // at once rather than at some later navigation.
    virtual void sessionRefused() {}

    // Changes whenever a session begins or ends, so work begun for one
    // session can tell that it is gone.
    virtual quint64 sessionEpoch() const = 0;
};

// The session's token source. Core has none of its own: the auth feature
// defines this provider (its token storage), so core names no feature.
extern const Provider<TokenSource> tokenSourceProvider;

} // namespace vellomar
