#pragma once

#include <QStringView>

namespace vellomar {

// The one length rule for a new password, applied alike by the sign-up and
// reset screens and by the development server: at least
// `kMinPasswordCharacters` characters, counted as a person counts them (one
// per code point, so "é" and "😀" are one character each).
inline constexpr qsizetype kMinPasswordCharacters = 8;

// The number of code points in `text`; a lone surrogate counts as one.
qsizetype passwordCharacterCount(QStringView text);

bool isPasswordLongEnough(QStringView text);

} // namespace vellomar
