// Asset packages as they arrive: any bytes as the package file, a few entry
// names extracted; nothing may be read past the pack's buffer.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/data/AssetPack.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("assetpack");
    static const std::string path = folder.path + "/game.zip";
    if (!vokfuzz::WriteFile(path, data, size)) return 0;
    CAssetPack pack;
    if (pack.Open(path.c_str(), 4096) <= 0) return 0;
    for (const char* name : {"x.ugr", "\\data\\game.ugs", "A.TXT", "..\\..\\x"}) {
        int got = pack.Extract(name);
        vokfuzz::Check(got <= CAssetPack::kMaxEntrySize && got <= pack.GetCapacity(), "an entry past the buffer");
        if (got > 0) {
            volatile uint8_t sum = 0;
            for (int i = 0; i < got; ++i) sum = uint8_t(sum + pack.GetBuffer()[i]);
        }
    }
    return 0;
}
