// The database server's answer of a deleted actor's name (message 41) as any items: it
// is refused whole or taken within its bounds, and what it left reads back
// without reading past anything. Input: see fuzz/DBAnswerFuzz.h.
#include "fuzz/DBAnswerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vokfuzz::DBWorld& world = vokfuzz::TheDBWorld("dbdeleted_actor");
    world.Reset();
    world.rt.DBDelActorOK(vokfuzz::DBWorld::Items(41, data, size));
    world.ReadBack();
    return 0;
}
