/*
 * Holds the shared string cell through which a one-time session message reaches the sign-in
 * screen, and the fixed texts that are put in it or shown on the stage list.
 */
#include "features/auth/presentation/session_notice.h"

namespace vellomar {

// The factory makes a new, empty cell, so there is no notice until one is set.
const Provider<StateCell<QString>> sessionNoticeProvider{
    "sessionNoticeProvider", [](ProviderContainer&) { return std::make_shared<StateCell<QString>>(); }};

QString keychainUnavailableNotice()
{
    return QStringLiteral("The keychain is unavailable, so you have been signed out. Unlock it and sign in again.");
}

QString accountUnknownNotice()
{
    return QStringLiteral("The keychain could not be read, so your stages are not shown and nothing is "
                          "synchronised. Unlock it and open Vellomar again.");
}

QString sessionEndedNotice()
{
    return QStringLiteral("Your session has ended, so you have been signed out. Sign in again.");
}

} // namespace vellomar
