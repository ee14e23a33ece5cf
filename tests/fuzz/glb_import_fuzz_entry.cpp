// The fuzz entry of the GLB importer. Built with libFuzzer when the project is
// configured with -DVELLOMAR_FUZZ=ON (clang); the unit tests run the same
// entry over the corpus, so CI exercises it too.
#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "render/glb_import.h"

namespace vellomar::fuzz {

// Imports `data` as a GLB model and walks the result. A refused file is fine;
// anything else escaping (another exception, a crash) is a fault.
int glbImportOne(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        auto root = render::importGlb(bytes);
        std::size_t triangles = 0;
        root->forEachDescendant([&triangles](render::SceneNode& n) {
            if (n.mesh()) {
                for (const auto& p : n.mesh()->primitives)
                    triangles += p.geometry->triangleCount();
            }
            return true;
        });
        (void)root->deepClone();
        return triangles > 0 ? 0 : 0;
    } catch (const render::GlbImportError&) {
        return 0;
    }
}

} // namespace vellomar::fuzz

#ifdef VELLOMAR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return vellomar::fuzz::glbImportOne(data, size);
}
#endif
