/*
 * Wraps the file-access helpers for the program's own files, turning each FileAccessError into a
 * StorageError with the same message, so callers catch a single storage failure type.
 */
#include "core/files/atomic_file.h"

#include "core/files/storage_error.h"

namespace vellomar {

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    try {
        replaceFileAtomically(path, bytes);
    } catch (const FileAccessError& error) {
        throw StorageError(error.message());
    }
}

QByteArray readWholeFile(const QString& path, qint64 maxBytes, FileIdentity* identity)
{
    try {
        return readRegularFile(path, maxBytes, identity);
    } catch (const FileAccessError& error) {
        throw StorageError(error.message());
    }
}

} // namespace vellomar
