// The database server's answer of an inserted row (message 59) as any items: it
// is refused whole or taken within its bounds, and what it left reads back
// without reading past anything. Input: see fuzz/DBAnswerFuzz.h.
#include "fuzz/DBAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokfuzz::DBWorld& world = vokfuzz::TheDBWorld("dbinserted_row");
    world.Reset();
    world.rt.InsertBackSearch(vokfuzz::DBWorld::Items(59, data, size));
    world.ReadBack();
    return 0;
}
