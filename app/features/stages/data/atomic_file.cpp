/*
 * Passes whole-file writes and size-bounded reads through to the atomic replace and the
 * regular-file read, and rethrows their FileAccessError as StorageError with the same message.
 */
#include "features/stages/data/atomic_file.h"

#include "features/stages/data/storage_error.h"

namespace vellomar {

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    try {
        replaceFileAtomically(path, bytes);
    } catch (const FileAccessError& error) {
        throw StorageError(error.message());
    }
}

QByteArray readWholeFile(const QString& path, qint64 maxBytes)
{
    try {
        return readRegularFile(path, maxBytes);
    } catch (const FileAccessError& error) {
        throw StorageError(error.message());
    }
}

} // namespace vellomar
