#pragma once

// What a window manager does to the program's windows, done through the X
// server as a window manager does it: from a connection of its own.

namespace vellomar::host::e2e {

// Sends the window `window` (a native X window) the window manager's
// request to close (WM_DELETE_WINDOW), as the close button of its frame
// does; false when the X server cannot be reached.
bool askWindowToClose(unsigned long window);

} // namespace vellomar::host::e2e
