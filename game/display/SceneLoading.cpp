// The level's scene: the terrain and one display object per record of the
// game's scene data, placed and animated, with a frame drawn every 200 ms of
// the work so the window stays alive; resizing the array of the scene's
// display objects; the sound track of a definition.
//
// The scene data come from a file: a record that names no definition, a
// space the game has not, or a position, rotation or scale that is not a
// number is refused and logged, and the others load.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

constexpr uint32_t kLoadFrameMs = 200;
constexpr uint8_t kPlacementBackground = 9;
constexpr uint8_t kPlacementSpace = 11;

std::string LoweredFile(const char* field) {
    std::string s(field, strnlen(field, kFileNameBytes));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsTerrainFile(const std::string& lowered) {
    return lowered.find(".cmp") != std::string::npos || lowered.find(".ter") != std::string::npos;
}

bool AllFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Groups a reset leaves as they are.
bool KeepsGroup(uint8_t group) {
    return group == 9 || group == 10 || group == 11 || group == 14 || group == 15;
}

void LogRefused(uint16_t j, const char* why) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "StartLoadScene: scene record %u refused: %s",
                    static_cast<unsigned>(j), why);
}

// Frees what a scene display object holds beside its engine objects.
void FreePoolRecords(SEntityInstance& r, TPool<SCombinationData>& combinations, TPool<SMdyTextureData>& textures) {
    if (r.psCombination) combinations.Free(r.psCombination);
    r.psCombination = nullptr;
    for (SMdyTextureData*& t : r.psMdyTexture) {
        if (t) textures.Free(t);
        t = nullptr;
    }
    delete r.psCreateAction;
    r.psCreateAction = nullptr;
}

}  // namespace

void CD3DScense::SetLoadClock(uint32_t (*clock)(void*), void* context) {
    m_loadClock = clock;
    m_loadClockContext = context;
}

uint32_t CD3DScense::LoadTick() { return m_loadClock ? m_loadClock(m_loadClockContext) : OS_GetTick(); }

void CD3DScense::ReleaseSceneObjects() {
    if (!m_psSceneEntityIns) return;
    for (uint16_t i = 0; i < m_nSceneDataNum; ++i) {
        SEntityInstance& r = m_psSceneEntityIns[i];
        DestroyEntityInstance(&r);
        FreePoolRecords(r, m_combinationPool, m_texturePool);
        if (m_sPick.psEntityIns == &r) m_sPick.psEntityIns = nullptr;
    }
    delete[] m_psSceneEntityIns;
    m_psSceneEntityIns = nullptr;
}

void CD3DScense::StartLoadScene(int, float, float, float, bool resetGroups) {
    // A second level start must not leave the first one's objects in the
    // scene pointing at an array that is gone.
    ReleaseSceneObjects();
    m_nLoadFrames = 0;
    m_nSceneRefused = 0;
    if (!m_psSceneData) m_nSceneDataNum = 0;
    if (m_nSceneDataNum) {
        m_psSceneEntityIns = new (std::nothrow) SEntityInstance[m_nSceneDataNum];
        if (!m_psSceneEntityIns) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "StartLoadScene: no memory for %u records",
                            static_cast<unsigned>(m_nSceneDataNum));
            m_nSceneDataNum = 0;
        }
    }
    ToggleRendering(false);
    if (m_psSceneEntity) {
        for (uint16_t i = 0; i < m_nSceneEntityNum; ++i) {
            if (!IsTerrainFile(LoweredFile(m_psSceneEntity[i].file2))) continue;
            ActTranslate(nullptr, static_cast<uint32_t>(m_nSceneEntityBase) + i, 0.0f, 0.0f, 0.0f, nullptr, 0);
            break;
        }
    }
    uint32_t noted = LoadTick();
    const uint16_t records = std::min(m_nSceneDataNum, m_nSceneDataRecords);
    for (uint16_t j = 0; j < records; ++j) {
        LoadSceneRecord(j, resetGroups);
        if (LoadTick() - noted > kLoadFrameMs) {
            Render();
            ++m_nLoadFrames;
            noted = LoadTick();
        }
    }
    ToggleRendering(true);
    if (!ClientMode()) {
        if (m_pSceneManager) m_pSceneManager->AddEntitiesForSearching();
    } else {
        SetEnvironmentState(0, 0, 1.0f);
        Render();
    }
}

void CD3DScense::LoadSceneRecord(uint16_t j, bool resetGroups) {
    SSceneData& d = m_psSceneData[j];
    if (!ClientMode() && d.placement != 1 && d.placement != 12) return;
    SEntity* definition = nullptr;
    const uint32_t n = d.entity;
    if (m_psSceneEntity && n >= m_nSceneEntityBase && n - m_nSceneEntityBase < m_nSceneEntityNum)
        definition = &m_psSceneEntity[n - m_nSceneEntityBase];
    else if (m_psEntity && n > 0 && n < m_nEntityNum)
        definition = &m_psEntity[n];
    if (!definition) {
        if (n != 0) {
            ++m_nSceneRefused;
            LogRefused(j, "its entity number names no definition");
        }
        return;
    }
    const std::string model = LoweredFile(definition->file2);
    if (IsTerrainFile(model) || model.find(".ctl") != std::string::npos) return;
    if (definition->spaceIndex >= m_nSpaceNum) {
        ++m_nSceneRefused;
        LogRefused(j, "its definition's space is not the game's");
        return;
    }
    if (!AllFinite(d.position, 3) || !AllFinite(d.rotation, 3) || !AllFinite(d.scale, 3) ||
        !std::isfinite(d.animationSpeed)) {
        ++m_nSceneRefused;
        LogRefused(j, "a position, rotation, scale or speed is not a number");
        return;
    }
    definition->objGroupCopy = definition->objGroup = d.objGroup;
    if (resetGroups && !KeepsGroup(d.objGroup)) definition->objGroup = 1;

    SEntityInstance& o = m_psSceneEntityIns[j];
    o.psSceneData = &d;
    if (CreateEntityInstance(&o, definition, &d)) {
        o.psInstance = nullptr;
        Entity* e = o.pcEntity.Get();
        if (d.placement == kPlacementBackground) {
            ResetBkgndEntity(e, d.scale[0], d.position[1]);
        } else if (d.placement == kPlacementSpace) {
            ResetSpaceEntity(e, d.position[0], d.position[2], d.position[1], d.rotation[0], d.rotation[1],
                             d.rotation[2], d.scale[0], d.scale[1], d.scale[2]);
        } else {
            Translate(&o, d.position[0], d.position[1], d.position[2], nullptr, 0);
            Rotate(&o, d.rotation[0], d.rotation[1], d.rotation[2], nullptr);
            Scale(&o, d.scale[0], d.scale[1], d.scale[2], nullptr);
            // The world box of a placed model is wanted by the first picks.
            if (ClientMode() && d.placement == 1 && e) e->GetBox();
        }
    }
    SetSceneAnimation(&o, d.animationFile, d.skeletonFile, d.animationSpeed, d.animationEffect);
}

void CD3DScense::ModifySceneEntityInsSize(uint16_t count) {
    SEntityInstance* old = m_psSceneEntityIns;
    const uint16_t oldCount = old ? m_nSceneDataNum : 0;
    // A record the loader thread still works for is named by its request:
    // moving it would leave the request pointing at freed memory.
    for (uint16_t i = 0; i < oldCount; ++i) {
        if (old[i].psCreateAction || old[i].nLoadState == kLoadQueued) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                            "ModifySceneEntityInsSize: scene record %u still loads; the size stays %u",
                            static_cast<unsigned>(i), static_cast<unsigned>(oldCount));
            return;
        }
    }
    SEntityInstance* made = count ? new (std::nothrow) SEntityInstance[count] : nullptr;
    if (count && !made) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "ModifySceneEntityInsSize: no memory for %u records",
                        static_cast<unsigned>(count));
        return;
    }
    const uint16_t kept = std::min(oldCount, count);
    for (uint16_t i = 0; i < kept; ++i) {
        made[i] = old[i];
        SEntityInstance& r = made[i];
        // Everything that named the old record names the new one.
        if (Entity* e = r.pcEntity.Get(); e && e->GetUserData() == &old[i]) SetEntityIns(e, &r);
        if (Entity* e = r.pcEffEntity.Get(); e && e->GetUserData() == &old[i]) SetEntityIns(e, &r);
        if (Entity* e = r.pcParticleEntity.Get(); e && e->GetUserData() == &old[i]) SetEntityIns(e, &r);
        if (m_sPick.psEntityIns == &old[i]) m_sPick.psEntityIns = &r;
        old[i].psCombination = nullptr;
        for (SMdyTextureData*& t : old[i].psMdyTexture) t = nullptr;
    }
    // The dropped records' objects go with them.
    for (uint16_t i = kept; i < oldCount; ++i) {
        DestroyEntityInstance(&old[i]);
        FreePoolRecords(old[i], m_combinationPool, m_texturePool);
        if (m_sPick.psEntityIns == &old[i]) m_sPick.psEntityIns = nullptr;
    }
    delete[] old;
    m_psSceneEntityIns = made;
    m_nSceneDataNum = count;
}

bool CD3DScense::SetSoundEntityTrackID(uint32_t number, int track) {
    SEntity* definition = nullptr;
    if (m_psSceneEntity && number >= m_nSceneEntityBase && number - m_nSceneEntityBase < m_nSceneEntityNum)
        definition = &m_psSceneEntity[number - m_nSceneEntityBase];
    else if (m_psEntity && number > 0 && number < m_nEntityNum)
        definition = &m_psEntity[number];
    if (!definition) return false;
    definition->cutType = static_cast<uint8_t>(track);
    return true;
}

}  // namespace VokD3D
