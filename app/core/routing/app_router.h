#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "core/routing/router.h"
#include "core/state/notifier.h"
#include "core/state/provider_container.h"

namespace vellomar {

class AuthTokenStorage;

// The paths of the sign-in routes, which a signed-out user may see.
const QStringList& signInRoutePaths();

// What the redirect needs to know of the prop catalogue: its fetch time, or
// nullopt when no catalogue was ever stored.
struct CatalogueCheck {
    std::function<QCoro::Task<std::optional<QString>>()> fetchedAt;
};
extern const Provider<CatalogueCheck> catalogueCheckProvider;

// A message for the sign-in screen when the session had to be treated as
// signed out (the keychain could not be read); empty when there is none.
extern const Provider<StateCell<QString>> sessionNoticeProvider;

// The text the sign-in screen shows when the keychain could not be read.
QString keychainUnavailableNotice();

// The redirect run before every navigation: the licence is open to all;
// without a token only the sign-in routes; a token leaves the sign-in
// routes for the stage list; an unverified address is held on
// "/verify-email"; a catalogue never fetched holds the user on "/first-run".
// A keychain that cannot be read counts as signed out.
QCoro::Task<std::optional<QString>> appRedirect(ProviderContainer& container, AuthTokenStorage& storage,
                                                const RouteMatch& match);

// The application's routes, their screens built from `container`.
std::vector<RouteDefinition> appRoutes(ProviderContainer& container);

// The router of the application, made once and kept for the run.
extern const Provider<Router> appRouterProvider;

// Navigates by route name: replaces the stack, or pushes when `push` is set.
void navigate(ProviderContainer& container, const QString& routeName, const QMap<QString, QString>& pathParameters = {},
              const QMap<QString, QString>& queryParameters = {}, bool push = false);

} // namespace vellomar
