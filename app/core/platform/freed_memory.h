#pragma once

// What the allocator does with large buffers once they are freed.
//
// A large picture's pixels, framebuffers and encodings take hundreds of
// megabytes for a moment; once they are freed, what the allocator keeps of
// them goes back to the system, so that the program's memory is what it was
// before (handBackFreedMemory).
//
// The window's own buffers are another matter: the copies the window makes
// of its backing store to show it, the 3D view's framebuffers and the
// driver's textures take a few megabytes each and are made again whenever
// the window's content or size changes. Left to itself the allocator maps
// each of them afresh and unmaps it when it is freed, so that every new one
// is faulted in page by page, which costs more than drawing into it; on a
// virtual machine several times more. keepFreedBuffersForReuse has buffers
// of up to 32 MB taken from the heap and up to 64 MB of freed memory kept
// there, so that a new buffer takes the pages of the last one: the state
// the allocator grows into by itself once it has freed a 32 MB buffer.

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vellomar {

inline void handBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Once, at start.
inline void keepFreedBuffersForReuse()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

} // namespace vellomar
