#pragma once

// Whole-file reads and writes for the files the program owns. A write goes to
// a temporary file beside the target, is flushed to disk and then renamed
// over the target, so a crash or a kill at any moment leaves either the old
// or the new content, never a mix or a truncated file.

#include <QByteArray>
#include <QString>

namespace vellomar {

// Replaces the content of `path` with `bytes`. The folder must exist.
// Throws StorageError, naming the file and the system's reason, when the
// file cannot be written; the old content then stays as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The whole content of `path`. Throws StorageError, naming the file and the
// system's reason, when it cannot be opened or read.
QByteArray readWholeFile(const QString& path);

} // namespace vellomar
