// Coded and plain data-file images as the loaders receive them: reading must
// refuse bad images cleanly and never hand out bytes past the loaded data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/data/DataFile.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One object for every input, as the game-data loader keeps one per load.
    static CVokDataFile* file = new CVokDataFile;
    for (bool coded : {true, false}) {
        int ok = file->ReadOpenFromMemoryFile(data, uint32_t(size), coded);
        uint32_t n = file->GetSize();
        if (!ok) {
            if (n != 0) std::abort();
            continue;
        }
        // A coded image may decode to a full buffer (the writer makes them).
        if (n == 0 || n > CVokDataFile::kBufferSize) std::abort();
        // Walk the data in the loaders' usual field sizes until it runs out.
        uint8_t field[260];
        static const uint32_t widths[] = {4, 1, 2, 260, 8};
        uint32_t taken = 0;
        for (size_t i = 0;; ++i) {
            uint32_t w = widths[i % 5];
            if (!file->ReadData(field, w, 1)) break;
            taken += w;
        }
        if (taken != file->GetPt() || taken > n) std::abort();
        std::vector<uint8_t> all(n);
        if (file->GetBuf(all.data()) != n) std::abort();
        if (file->GetBufData(n) != 0 || file->GetBufData(n - 1) != char(all[n - 1])) std::abort();
    }
    return 0;
}
