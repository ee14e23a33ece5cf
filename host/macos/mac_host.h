#pragma once

#include <memory>

namespace vellomar::host {

class SharePresenter;

// Gives the toolkit's application delegate the two answers the program
// needs: quit when the last window closes, and support secure restorable
// state. Call once, after the QApplication exists.
void installMacApplicationDelegateAnswers();

// The system share picker (NSSharingServicePicker) for shared files.
std::shared_ptr<SharePresenter> makeMacSharePresenter();

} // namespace vellomar::host
