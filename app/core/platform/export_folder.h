#pragma once

// Where export files (the stage's JPEG and PDF) are made before they are
// handed to the share services: a folder of the user's own, never the shared
// temporary folder, where another user could create the file first or plant
// a link under its name.

#include <QString>

#include <stdexcept>

namespace vellomar {

class ExportFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "exports" in the program's cache folder.
QString exportFolder();

// Readies `folder` for a new export: creates it (owner-only access, 0700)
// when missing, refuses it when it is a link, not a folder or not the user's
// own, takes any access of others away, and removes everything an earlier
// export left in it (a link is removed, never followed). Gives the folder's
// path. Throws ExportFolderError with the reason when the folder cannot be
// used. Safe off the user interface thread.
QString prepareExportFolder(const QString& folder);

} // namespace vellomar
