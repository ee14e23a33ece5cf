#pragma once

// Threads that read for the window in the background (the stage list's
// files, its thumbnails) run at a lower priority than the window's thread,
// so that on a machine with few cores the window keeps its frames while
// they read.

class QThreadPool;

namespace vellomar {

// Makes `pool` (one of the program's own, which lives as long as it does)
// end its work before the application: as the application ends, what is
// queued on it is dropped and what runs is waited for, so that none of it
// runs on while Qt's own threads and objects are torn down.
void endBeforeTheApplication(QThreadPool* pool);

// Lowers the priority of the calling thread (once; later calls do nothing).
// It cannot be raised again, and threads it starts inherit it.
void lowerThisThreadsPriority();

// Makes every thread of Qt's global pool now, from the calling thread (the
// main thread, at start), and keeps them: Qt's image work and our own side by
// side work start pool threads from whichever thread asks, and a thread made
// by a lowered thread would run the window's work below it for good.
void startSharedThreadsAtNormalPriority();

// Whether the calling thread runs below the application's main thread
// (lowered itself, or started by a lowered thread).
bool thisThreadRunsLowered();

} // namespace vellomar
