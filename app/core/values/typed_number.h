#pragma once

// How a number typed into any of the program's number fields is read, so
// that every field takes and refuses the same texts.

#include <QString>

#include <optional>

namespace vellomar {

// The trimmed text as a plain decimal number: digits, of any script the
// keyboard types them in ("12", "١٢", "１２"), with at most one decimal point
// or decimal comma ("2.5", "2,5", ".5", "5."; a comma is never a thousands
// separator) and at most one sign in front ("+" or "-"). None for anything
// else: an empty text, letters, exponents ("1e2"), "nan" and "inf", a lone
// sign or point, "1.2.3", "5-". A number too large for a double reads as
// infinity of its sign, so that it falls outside every range; minus zero
// reads as zero.
std::optional<double> readTypedNumber(const QString& text);

} // namespace vellomar
