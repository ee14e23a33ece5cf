#pragma once

// A large picture's pixels, framebuffers and encodings take hundreds of
// megabytes for a moment; once they are freed, what the allocator keeps of
// them goes back to the system, so that the program's memory is what it was
// before.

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
