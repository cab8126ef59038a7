// A recorded lecture as a ".go" record file brings it: every comment that
// holds steps is played, with a clock far past every step's time, so each
// call runs the next step. Whatever the steps name, the playback ends within
// its step count and leaves the cursor inside the stream.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "game/functions/go/GoEditor.h"

using namespace VokGo;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto v = std::make_unique<CChessView>();
    if (!v->ReadRecord(data, size)) return 0;
    v->active = 1;
    for (int i = 0; i < v->CommentCount(); ++i) {
        SGoComment* c = v->Comment(i);
        // The voice is not played: no file of the input is opened.
        c->voice[0] = 0;
        if (!v->StartPlayback(i, 0)) continue;
        // A step (or a step and its value) per call, then the end.
        for (int t = 0; t < c->stepCount + 4 && v->playing; ++t) {
            v->TimedStep(0x7FFFFFFF);
            Check(v->Cursor() >= 0 && v->Cursor() <= v->Count(), "cursor outside the stream");
            Check(v->Depth() >= 0 && v->Depth() < CChessData::kCursorLevels, "depth out of range");
        }
        if (c->mode < 0) Check(!v->playing, "the playback did not end after its last step");
        v->playing = 0;
        v->Recompute();
    }
    return 0;
}
