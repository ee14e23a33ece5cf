#pragma once

// Threads that read for the window in the background (the stage list's
// files, its thumbnails) run at a lower priority than the window's thread,
// so that on a machine with few cores the window keeps its frames while
// they read.

namespace vellomar {

// Lowers the priority of the calling thread (once; later calls do nothing).
void lowerThisThreadsPriority();

} // namespace vellomar
