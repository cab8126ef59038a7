// The debug link's operations of the game-data layer: its settings and the
// block's calls the zone makes through it. The block itself is
// debuglink/VokDebugLink.cpp's; the zone's side is debuglink/hooks/.
#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

}  // namespace

void CVokData::ReadDebugLinkSettings(ConfigFile& ini) {
    ini.GetInt("Debug", "DebugLink", &m_nDebugLink, 0);
    ini.GetInt("Debug", "DebugWaitMs", &m_nDebugWaitMs, 0);
    if (m_nDebugWaitMs < 0) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[Debug] DebugWaitMs=%d: no limit", m_nDebugWaitMs);
        m_nDebugWaitMs = 0;
    }
    m_debugLink.Wait().limitMs = uint32_t(m_nDebugWaitMs);
    ini.GetInt("Debug", "DebugStartWaitMs", &m_nDebugStartWaitMs, 0);
    if (m_nDebugStartWaitMs < 0) {
        PLog(0)->Output(kSinks, LOG_WARNING, "[Debug] DebugStartWaitMs=%d: the game does not wait",
                        m_nDebugStartWaitMs);
        m_nDebugStartWaitMs = 0;
    }
    m_debugLink.Wait().startLimitMs = uint32_t(m_nDebugStartWaitMs);
    if (m_nDebugLink == 1) {
        EngineInit(m_szDebugFile);
        return;
    }
    if (m_nDebugLink != 0)
        PLog(0)->Output(kSinks, LOG_WARNING, "[Debug] DebugLink=%d is neither 0 nor 1: the link stays off",
                        m_nDebugLink);
    m_debugLink.Close();
}

void CVokData::EngineInit(const char* name) { m_debugLink.Create(name); }

void CVokData::EngineDataOK(SGVDebugInfo* snapshot) {
    if (snapshot) m_debugLink.Publish(*snapshot);
}

bool CVokData::EngineWaitForStart() { return m_debugLink.WaitForStart(); }

bool CVokData::EngineIsStoryInt(int first, int second) { return m_debugLink.IsStop(first, second); }

void CVokData::EngineWaitSetNextStoryInt() { m_debugLink.WaitForChoice(); }

void CVokData::EngineStoryIntReset() { m_debugLink.Reset(); }

void CVokData::EngineStoryIntLoop(SInstance* const* bound, size_t count) {
    if (!m_debugLink.Exists()) return;
    // Slot, count, class and attribute come from the debugger: each is
    // checked against what the runtime holds before anything is read.
    auto resolve = [&](uint8_t slot, uint8_t n, uint16_t cls, uint16_t attrib, SDebugValue& out) {
        if (n > 3) return false;
        if (slot == n) {
            // Variables are numbered as the rules number them: rule space
            // 0's first, then the current rule space's own.
            const size_t globals = RuleSpace(0).m_variables.size();
            const SInstance* vars = nullptr;
            uint32_t id = attrib;
            if (id < globals) {
                vars = RuleSpace(0).m_variableInstance;
            } else if (CurRuleSpace() != 0) {
                vars = CurSpace().m_variableInstance;
                id -= uint32_t(globals);
            }
            if (!vars || id >= vars->nwSlotCount || !vars->pndType) return false;
            out = {vars, id, vars->pndType[id]};
            return true;
        }
        if (slot >= n || slot >= count || !bound || !bound[slot]) return false;
        const SInstance* instance = bound[slot];
        // The class must be the instance's own: another class's types over
        // this instance's values would read a number as a text.
        if (cls >= Substances().size() || cls != instance->ndSubID) return false;
        const SSubstance& substance = Substances()[cls];
        if (attrib >= substance.nwAttribNum || attrib >= instance->nwSlotCount) return false;
        out = {instance, attrib, substance.TypeOf(attrib)};
        return true;
    };
    m_debugLink.ServeRequests(resolve);
}

}  // namespace VokD3D
