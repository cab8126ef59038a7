// Texture files through the image check and the 3-D library's loaders (on its
// null video driver): [extension selector][file bytes]. Whatever the bytes,
// loading must refuse or succeed, never read or write outside a buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "platform/DebugSink.h"

using namespace VokD3D;

namespace {

CMultiMediaDriverIrr* Driver() {
    static CMultiMediaDriverIrr* driver = [] {
        // Refused inputs log a lot: no log file, nothing on the debug output.
        PLog(0)->SetPrjName("", false);
        vokplat::SetDebugOutputSilenced(true);
        auto* d = new CMultiMediaDriverIrr(64, 64);
        if (!d->InitializeNullDevice()) abort();
        return d;
    }();
    return driver;
}

}  // namespace

// The library's JPEG loader leaks its copy of the file when libjpeg gives up
// on damaged data (its error exit jumps over the delete); nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:CImageLoaderJPG\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* kExtensions[] = {".png", ".jpg", ".bmp", ".tga", ".dds", ".TGA", ".pcx", ""};
    static unsigned serial = 0;
    // A fresh name each time: the library caches textures by name.
    const std::string name = "input" + std::to_string(serial++) + kExtensions[data[0] % 8];
    unsigned long w = 0, h = 0;
    E_MATERIAL_TYPE kind = EMT_ENGINE_SOLID;
    void* texture =
        Driver()->CreateTextureFromMemoryFile(name.c_str(), data + 1, static_cast<int>(size - 1), w, h, kind, 0);
    // The null video driver's textures have no size; what counts is that the
    // loader got through the bytes.
    if (texture != CMultiMediaDriverBase::kFailedTexture) Driver()->IrrDropTexture(texture);
    return 0;
}
