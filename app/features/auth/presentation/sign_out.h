#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "core/state/provider_container.h"

namespace vellomar {

// Signs out (the session is cleared whatever the server answers), then goes
// to the sign-in screen if `screen` is still shown.
QCoro::Task<void> signOutToLogin(ProviderContainer& container, QPointer<QWidget> screen);

} // namespace vellomar
