// The display objects of instances: what the scene shows for one attribute
// of one game instance (or for the display itself), the records of combined
// models and texture replacements they take from the display's pools, and
// the queued creation request of threaded loading.
//
// A display object never owns its engine objects: the scene manager does,
// and may delete them in any order (its Reset, a terrain replaced by the
// next one, an entity it removes itself). So the record holds them through
// checked references, which read null once the object is gone.
#pragma once
#include <cstdint>

#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SoundObject.h"
#include "engine/scene/TerrainSeam.h"
#include "game/data/Instance.h"
#include "game/data/ResRecords.h"

namespace VokD3D {

struct SCreateEntityAction;
struct SCombinationData;
struct SMdyTextureData;

// Resource kinds of an entity definition (GetResourceType).
enum E_ENTITY_CREATE_TYPE : int32_t {
    ECT_NONE = 0,
    ECT_SOUND = 1,     // from the first file
    ECT_SOUND3D = 2,   // from the second file
    ECT_PANEL = 3,     // from the first file
    ECT_ENTITY = 4,    // from the second file
    ECT_TERRAIN = 5,   // from the second file
    ECT_EFFECT = 6,    // from the second file
};

// Load states of a display object.
constexpr int32_t kLoadNotMade = 0;
constexpr int32_t kLoadQueued = 1;
constexpr int32_t kLoadMade = 2;

constexpr int kMdyTextureSlots = 8;
// A combined model has at most this many parts.
constexpr int kMaxCombinedParts = 16;

struct SEntityInstance {
    int32_t nType = ECT_NONE;
    SInstance* psInstance = nullptr;  // null: the display's own
    uint32_t ndAttrKey = 0;           // without owner: the entity number
    SEntity* psEntity = nullptr;
    int32_t nSpace = -1;
    int32_t nPartNum = 0;
    int32_t ndAnimationID = -1;
    int32_t nLoadState = kLoadNotMade;
    SCreateEntityAction* psCreateAction = nullptr;
    EntityRef<Entity> pcEntity;  // 3-D model or 2-D panel
    // No definition makes one; a host may hang an emitter on the record,
    // and the moves, aims and attachments then drive it.
    EntityRef<ParticleEntity> pcParticleEntity;
    TerrainRef pcTerrain;
    TerrainRef pcClayTerrain;
    SoundObjectRef pcSoundObject;
    EntityRef<EffEntity> pcEffEntity;
    SSceneData* psSceneData = nullptr;
    SCombinationData* psCombination = nullptr;
    SMdyTextureData* psMdyTexture[kMdyTextureSlots] = {};
    SEntityInstance* psPrev = nullptr;
    SEntityInstance* psNext = nullptr;

    // Whether any engine object of the record still exists.
    bool HoldsAny() const {
        return pcEntity.Get() || pcParticleEntity.Get() || pcEffEntity.Get() || pcSoundObject.Get() || pcTerrain.Get() || pcClayTerrain.Get();
    }
};

// A list of display objects: an instance's (its `displayObjects` header,
// which the game data declares without knowing the record type) or the
// display's own. New records go to the head.
using SEntityInstanceList = SListHeader;
inline SEntityInstance* ListHead(const SEntityInstanceList& list) { return static_cast<SEntityInstance*>(list.head); }
void LinkAtHead(SEntityInstanceList& list, SEntityInstance* record);
// False (and nothing changed) when the record is not in the list.
bool Unlink(SEntityInstanceList& list, SEntityInstance* record);
SEntityInstance* FindByKey(const SEntityInstanceList& list, uint32_t key);

// The parts of a combined model waiting for web downloads. The component
// names are copied: the caller's texts do not outlive the tick.
struct SCombinationData {
    int32_t nPartNum = 0;
    char szComponent[kMaxCombinedParts][kFileNameBytes] = {};
    SEntity* psEntity[kMaxCombinedParts] = {};
    SCombinationData* prev = nullptr;
    SCombinationData* next = nullptr;
    // Back to the state a pool record starts in (its links kept).
    void Clear();
};

// A texture replacement to apply again when the object is rebuilt.
struct SMdyTextureData {
    float fValue[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    uint32_t ndIndex = 1;
    char szResName[kFileNameBytes] = {};
    char szComponent[kFileNameBytes] = {};
    SMdyTextureData* prev = nullptr;
    SMdyTextureData* next = nullptr;
    void Clear();
};

// A creation request of threaded loading with the operations that arrived
// while it waited.
struct SCreateEntityAction {
    int32_t nEntityNum = 0;
    SEntity* psEntity[kMaxCombinedParts] = {};
    char szValue[kMaxCombinedParts][256] = {};
    SEntityInstance* psEntityIns = nullptr;
    // The job of the loader thread that reads the files.
    uint64_t jobId = 0;
    // The part name of the last recorded attach; each of translate, rotate
    // and scale keeps its own, so one recording never moves another's part.
    char szPartName[256] = {};
    char szTranslatePart[256] = {};
    char szRotatePart[256] = {};
    char szScalePart[256] = {};
    int32_t nTranslateMode = 0;
    float translate[3] = {0, 0, 0};
    float rotate[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    uint32_t animation = 0, animation2 = 0;
    int32_t animationCount = 0;
    float animationValues[3] = {0, 0, 0};
    uint32_t animationEffects[2] = {0, 0};
    int32_t animationStartFrame = 0;
    SEntityInstance* psAttachFirst = nullptr;
    SEntityInstance* psAttachSecond = nullptr;
    uint8_t attachMode = 0;
    float lightPosition[3] = {0, 0, 0};
    uint32_t lightColours[3] = {0, 0, 0};
    float lightValues[5] = {0, 0, 0, 0, 0};
    bool bTranslate = false, bRotate = false, bScale = false, bAnimation = false, bAttach = false,
         bPointLight = false;
    SCreateEntityAction* psOlder = nullptr;
    SCreateEntityAction* psNewer = nullptr;
};

}  // namespace VokD3D
