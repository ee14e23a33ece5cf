#pragma once

// Gives back to the system what the allocator keeps of memory once freed:
// after a large step it stays the program's otherwise, spread between what
// is still in use, though nothing uses it. Any thread; walks the whole heap.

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

} // namespace vellomar
