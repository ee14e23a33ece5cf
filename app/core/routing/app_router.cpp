/*
 * Lets code that holds only the provider container navigate by route name; the router's task is
 * started and dropped, so a push's result is not received here.
 */
#include "core/routing/app_router.h"

namespace vellomar {

void navigate(ProviderContainer& container, const QString& routeName, const QMap<QString, QString>& pathParameters,
              const QMap<QString, QString>& queryParameters, bool push)
{
    auto router = container.read(appRouterProvider);
    if (push)
        router->pushNamed(routeName, pathParameters, queryParameters);
    else
        router->goNamed(routeName, pathParameters, queryParameters);
}

} // namespace vellomar
