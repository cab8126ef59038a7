// The database server's answer of changed rows (message 60) as any items: it
// is refused whole or taken within its bounds, and what it left reads back
// without reading past anything. Input: see fuzz/DBAnswerFuzz.h.
#include "fuzz/DBAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokfuzz::DBWorld& world = vokfuzz::TheDBWorld("dbchanged_rows");
    world.Reset();
    world.rt.UpdateBackSearch(vokfuzz::DBWorld::Items(60, data, size));
    world.ReadBack();
    return 0;
}
