// The launcher's hand-over block, as another process left it: any size,
// any bytes. Opening it maps what is there and raises the count in its
// first two bytes by one, or refuses a block too short to hold the count;
// nothing past the block is touched.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/base/SharedMemory.h"
#include "platform/Process.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("shared_block");
    static const std::string name = "/vok_fuzz_block_" + std::to_string(vokplat::CurrentProcessId());
    CSharedMemory launcher;
    // The block holds at least one byte: the system maps no empty block.
    const size_t blockSize = size ? size : 1;
    if (launcher.Create(name.c_str(), blockSize) != 0) return 0;
    if (size) std::memcpy(launcher.GetMem(), data, size);
    CSharedMemory game;
    const uint32_t e = game.Open(name.c_str());
    if (blockSize < sizeof(uint16_t)) {
        Check(e != 0, "a block shorter than its count was opened");
        return 0;
    }
    Check(e == 0, "a block of the launcher's did not open");
    Check(game.GetSize() >= blockSize, "the mapping is shorter than the block");
    const auto* bytes = static_cast<const uint8_t*>(game.GetMem());
    const uint16_t before = static_cast<uint16_t>(data[0] | data[1] << 8);
    const uint16_t after = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    Check(after == static_cast<uint16_t>(before + 1), "the open count did not rise by one");
    Check(std::memcmp(bytes + 2, data + 2, blockSize - 2) == 0, "opening changed the block's contents");
    return 0;
}
