#pragma once

#include <QString>

#include <stdexcept>

namespace vellomar {

// A file operation on the user's stored data that could not be done: a file
// that cannot be read or written, a folder that cannot be made, a stage id
// that names no stage file, a file whose content forbids the change.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString& message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace vellomar
