#pragma once

#include <QMap>
#include <QString>

#include "core/routing/router.h"
#include "core/state/provider_container.h"

namespace vellomar {

// The router of the application, made once and kept for the run. Core knows
// none of the screens: the composition root defines this provider with the
// application's routes and redirect (app_routes.cpp).
extern const Provider<Router> appRouterProvider;

// Navigates by route name: replaces the stack, or pushes when `push` is set.
void navigate(ProviderContainer& container, const QString& routeName, const QMap<QString, QString>& pathParameters = {},
              const QMap<QString, QString>& queryParameters = {}, bool push = false);

} // namespace vellomar
