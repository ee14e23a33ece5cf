#include "features/auth/presentation/sign_out.h"

#include "core/log/dev_log.h"
#include "core/routing/app_router.h"
#include "core/ui/failure_text.h"
#include "features/auth/data/auth_repository.h"

namespace vellomar {

QCoro::Task<void> signOutToLogin(ProviderContainer& container, QPointer<QWidget> screen)
{
    auto repository = container.read(authRepositoryProvider);
    try {
        co_await repository->logout();
    } catch (...) {
        // Only a keychain that cannot be cleared gets here; the sign-in
        // screen is still the right place to go.
        devLog(QStringLiteral("[Vellomar] sign out failed: ") + describeFailure(std::current_exception()).detail);
    }
    if (screen)
        navigate(container, QStringLiteral("login"));
}

} // namespace vellomar
