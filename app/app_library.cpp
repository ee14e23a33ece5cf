// The shared library App is made of the layer object libraries; this file
// only gives the library a translation unit of its own.
#include "vellomar/build_config.h"

namespace vellomar {
const char* appLibraryVersion()
{
    return VELLOMAR_VERSION;
}
} // namespace vellomar
