#pragma once

// Whole-file reads and writes for the files the program owns, over the
// guarded access of core/files/file_access.h: a write goes to a temporary
// file beside the target, is flushed to disk and then renamed over the
// target (a link standing there is replaced, never written through), so a
// crash or a kill at any moment leaves either the old or the new content;
// a read takes only a regular file under a size cap.

#include "core/files/file_access.h"

#include <QByteArray>
#include <QString>

namespace vellomar {

// Replaces the content of `path` with `bytes`. The folder must exist.
// Throws StorageError, naming the file and the system's reason, when the
// file cannot be written; the old content then stays as it was.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The whole content of the regular file `path`. Throws StorageError, naming
// the file and the reason, when it cannot be opened or read, is not a
// regular file (a link, a device, a pipe, a folder) or holds more than
// `maxBytes`. `identity`, when given, receives the identity of the file read.
QByteArray readWholeFile(const QString& path, qint64 maxBytes = fileCaps::stageFile,
                         FileIdentity* identity = nullptr);

} // namespace vellomar
