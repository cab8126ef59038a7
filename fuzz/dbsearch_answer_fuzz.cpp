// The database server's answer of rows a search asked for (message 53) as any items: it
// is refused whole or taken within its bounds, and what it left reads back
// without reading past anything. Input: see fuzz/DBAnswerFuzz.h.
#include "fuzz/DBAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokfuzz::DBWorld& world = vokfuzz::TheDBWorld("dbsearch_answer");
    world.Reset();
    world.rt.FinishSearch(vokfuzz::DBWorld::Items(53, data, size));
    world.ReadBack();
    return 0;
}
