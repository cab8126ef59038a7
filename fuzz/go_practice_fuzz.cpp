// Problem practice over a problem as a collection holds it: byte 0 picks the
// play mode, the next 761 bytes are the problem record, the rest are clicks
// (column, row). Whatever the record, it is refused or followed: the state
// stays one of the practice's, the cursor and the answer start inside the
// stream, and replies and refreshes keep them there.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/functions/go/GoEditor.h"

using namespace VokGo;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("go_practice");
    static const std::string ini = [] {
        const std::string path = folder.path + "/go.ini";
        const std::string text = "[Go]\nPubpath=" + folder.path + "/\n";
        vokfuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return path;
    }();
    if (size < 1 + size_t(CChessData::kProblemSize)) return 0;
    // Level 1 of play mode 0 is type 1, index 0; level 0 of play mode 1 is
    // type 2, index 0.
    const int mode = data[0] & 1;
    const char* name = mode ? "/Pendrix_Go_TIME.obj" : "/Pendrix.UAT";
    Check(vokfuzz::WriteFile(folder.path + name, data + 1, CChessData::kProblemSize), "not written");
    auto v = std::make_unique<CChessView>();
    v->SetIniPath(ini.c_str());
    bool sets = false;
    v->PlayMode(mode, 0, mode ? 0 : 1, 1, &sets);
    auto sound = [&] {
        const int s = v->problemState;
        Check(s == 0 || s == 2 || s == 3 || s == 4 || s == 5 || s == 7, "a state the practice does not have");
        Check(v->Cursor() >= 0 && v->Cursor() <= v->Count(), "cursor outside the stream");
        Check(v->StartOverride() < v->Count() || v->StartOverride() < 0, "answer start outside the stream");
    };
    sound();
    // A few clicks reach every state; more only repeat them.
    const size_t end = std::min(size, 1 + size_t(CChessData::kProblemSize) + 32);
    for (size_t i = 1 + size_t(CChessData::kProblemSize); i + 1 < end; i += 2) {
        v->ClickAt(data[i] % 21, data[i + 1] % 21);
        sound();
        if (v->problemState == CChessOperate::PROBLEM_REPLY_TO_COME)
            for (int t = 0; t < 10; ++t) v->TimedStep(t);
        v->Recompute();
        sound();
    }
    return 0;
}
