#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace vellomar {

class Clock;

// Shows `text` as a short notice at the bottom of `from`'s window for
// `durationMs`, timed by `clock`. The notice belongs to the window, so it
// stays while the screen that showed it is replaced; a newer notice replaces
// an older one.
void showShortNotice(QWidget* from, const QString& text, int durationMs, std::shared_ptr<Clock> clock);

// The notice shown on `window` now, or an empty text.
QString currentShortNotice(const QWidget* window);

} // namespace vellomar
