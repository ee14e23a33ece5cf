#pragma once

// The application's route table and its redirect: the one place that knows
// every feature's screens. Core's router knows none of them; core declares
// appRouterProvider and this file defines it.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/routing/router.h"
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

// The redirect run before every navigation: the licence is open to all;
// without a token only the sign-in routes; a token leaves the sign-in
// routes for the stage list; an unverified address is held on
// "/verify-email"; a catalogue never fetched holds the user on "/first-run".
// A keychain that cannot be read counts as signed out, and leaves the
// session notice for the sign-in screen.
QCoro::Task<std::optional<QString>> appRedirect(ProviderContainer& container, AuthTokenStorage& storage,
                                                const RouteMatch& match);

// The application's routes, their screens built from `container`.
std::vector<RouteDefinition> appRoutes(ProviderContainer& container);

} // namespace vellomar
