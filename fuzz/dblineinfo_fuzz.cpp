// The database server's answer of actor line information (message 47) as any items: it
// is refused whole or taken within its bounds, and what it left reads back
// without reading past anything. Input: see fuzz/DBAnswerFuzz.h.
#include "fuzz/DBAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokfuzz::DBWorld& world = vokfuzz::TheDBWorld("dblineinfo");
    world.Reset();
    world.rt.GetActorLineInfo(vokfuzz::DBWorld::Items(47, data, size));
    world.ReadBack();
    return 0;
}
