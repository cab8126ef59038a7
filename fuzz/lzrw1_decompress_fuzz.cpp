// LZRW1 streams arrive from files and from the network: the decompressor must
// stay inside its output limit whatever it is fed, and what it accepts must
// survive a round trip through the compressor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/data/Lzrw1.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // Exactly sized heap blocks, so a write past the limit is caught.
    const uint32_t caps[] = {uint32_t(size) * 8 + 64, size ? uint32_t(data[size - 1]) : 0u};
    for (uint32_t cap : caps) {
        std::vector<uint8_t> out(cap);
        uint32_t len = 0;
        if (!Lzrw1Decompress(data, uint32_t(size), out.data(), cap, &len)) {
            if (len != 0) std::abort();
            continue;
        }
        if (len > cap) std::abort();
        std::vector<uint8_t> z(Lzrw1CompressBound(len));
        uint32_t zlen = 0;
        if (!Lzrw1Compress(out.data(), len, z.data(), uint32_t(z.size()), &zlen)) std::abort();
        if (zlen > len + kLzrw1FlagBytes) std::abort();
        std::vector<uint8_t> back(len);
        uint32_t blen = 0;
        if (!Lzrw1Decompress(z.data(), zlen, back.data(), len, &blen)) std::abort();
        if (blen != len || (len && std::memcmp(back.data(), out.data(), len) != 0)) std::abort();
    }
    return 0;
}
