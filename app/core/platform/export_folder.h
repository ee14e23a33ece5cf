#pragma once

// Where export files (the stage's JPEG and PDF) are made before they are
// handed to the share services: a folder of the user's own, never a name in
// the shared temporary folder, where another user could create the file
// first or plant a link under its name.
//
// Every export gets a new folder of its own, which nothing in the program
// touches again while it runs: a file handed to the clipboard or to a
// viewer stays the export it was, whatever is exported after it. The
// folders of a run live in that run's folder, locked while the run lasts;
// runs that ended are cleared at a later start, and those of a copy still
// running are left alone.

#include <QString>

#include <stdexcept>

namespace vellomar {

class ExportFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "exports" in the program's cache folder.
QString exportFolder();

// A new, empty, owner-only (0700) folder for one export, inside this run's
// folder in `root` (created where missing, owner-only). When `root` cannot
// be used (a link or a file in its place, another user's folder, one that
// cannot be made or made private), the folder is made in a fresh private
// folder in the temporary folder instead, so that exporting still works.
// Throws ExportFolderError with the reason only when neither can be made.
// Safe off the user interface thread.
QString newExportFolder(const QString& root);

// Removes what runs that have ended left in `root` and in the temporary
// folder: their run folders (links are removed, never followed) and loose
// files of earlier versions in `root`. The folders of runs still going, this
// one's and another copy's, stay. Never throws. Safe off the user interface
// thread.
void clearEndedExports(const QString& root);

} // namespace vellomar
