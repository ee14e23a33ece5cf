#pragma once

class QPushButton;
class QWidget;

namespace vellomar {

enum class ButtonTone {
    // The main action: filled in the primary colour.
    filled,
    // A destructive main action: filled in the error colour.
    filledError,
    // A secondary action: text in the primary colour, no fill.
    text,
    // The floating action button: the primary container colour, raised.
    floating,
};

// Styles `button` in `tone` from the current colour scheme, and again after
// every change of the application palette.
void styleButton(QPushButton* button, ButtonTone tone);

} // namespace vellomar
