#pragma once

namespace vellomar::devserver {

class AccountStore;
class Routes;

// Adds sign-in, account creation, refresh, sign-out, e-mail verification,
// password reset and account deletion, answering from `accounts`.
void registerAccountEndpoints(Routes& routes, AccountStore& accounts);

} // namespace vellomar::devserver
