#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace vellomar {

// A document (stage, catalogue entry, summary source) that cannot be read or
// written. The message names the key path ("objects[2].faces[0].heightMeters")
// and what was expected there; it never repeats a long value from the input.
class DocumentFormatError : public std::runtime_error {
public:
    explicit DocumentFormatError(const std::string& message) : std::runtime_error(message) {}

    QString message() const { return QString::fromUtf8(what()); }
};

// A document that would be too large for its file: written, it could not be
// read back.
class DocumentTooLargeError : public DocumentFormatError {
public:
    using DocumentFormatError::DocumentFormatError;
};

} // namespace vellomar
