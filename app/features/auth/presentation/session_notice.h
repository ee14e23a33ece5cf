#pragma once

#include <QString>

#include "core/state/notifier.h"
#include "core/state/provider_container.h"

namespace vellomar {

// A message for the sign-in screen when the session had to be treated as
// signed out (the keychain could not be read, the server refused the
// session); empty when there is none.
// The sign-in screen shows it once and empties it.
extern const Provider<StateCell<QString>> sessionNoticeProvider;

// The text the sign-in screen shows when the keychain could not be read.
QString keychainUnavailableNotice();

// The text the sign-in screen shows when the server refused the session.
QString sessionEndedNotice();

// The text the stage list shows while the keychain does not tell which
// account is signed in: that account's stages are hidden and nothing is
// synchronised.
QString accountUnknownNotice();

} // namespace vellomar
