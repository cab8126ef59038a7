// The calls the zone tick and the rule pass make to the debug link, through
// the game-data layer's operations (data/VokDataDebugLink.cpp).
#include <algorithm>
#include <cstring>
#include <memory>

#include "game/runtime/zone/VokZone.h"

namespace VokD3D {

namespace {

// The name of a path: after its last "/" or "\".
const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

}  // namespace

SGVDebugInfo& CVokZone::DebugFrame() {
    if (!m_debugSnapshot) m_debugSnapshot = std::make_unique<SGVDebugInfo>();
    return *m_debugSnapshot;
}

void CVokZone::DebugStoryStep(int space, int story, SInstanceIndex* const* at, int slots) {
    DebugFrame().AddSecondCount();
    if (story < 0 || !EngineIsStoryInt(space, story)) return;
    SInstance* bound[kMaxSlots] = {};
    const int n = std::min(std::max(slots, 0), kMaxSlots);
    for (int i = 0; i < n; ++i) bound[i] = at && at[i] ? at[i]->instance : nullptr;
    SDebugWait& wait = DebugLink().Wait();
    if (!wait.stopRequested) wait.stopRequested = [this] { return m_bExit.load(); };
    DebugLink().DescribeStep(bound, size_t(n));
    EngineWaitSetNextStoryInt();
    EngineStoryIntLoop(bound, size_t(n));
    EngineStoryIntReset();
}

void CVokZone::DebugAwaitStart() {
    SDebugWait& wait = DebugLink().Wait();
    if (!wait.stopRequested) wait.stopRequested = [this] { return m_bExit.load(); };
    EngineWaitForStart();
}

void CVokZone::DebugPublishFrame() {
    SGVDebugInfo& frame = DebugFrame();
    frame.SetText(FileNameOf(m_szLastUGD[0] ? m_szLastUGD : m_szStartUGD));
    EngineDataOK(&frame);
}

}  // namespace VokD3D
