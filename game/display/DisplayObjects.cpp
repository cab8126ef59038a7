// Display objects of instances: finding, making and removing them, the
// resource kind of an entity definition and the creation of its engine
// object, and the two small parsers of the display's operations.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/Searcher.h"
#include "engine/scene/SoundObject.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

constexpr uint32_t kCameraOrtho = 183;

// A file name of a definition as a lower-cased text that ends inside its
// field, whatever the field holds.
std::string Lowered(const char* field) {
    std::string s(field, strnlen(field, kFileNameBytes));
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Plain(const char* field) { return std::string(field, strnlen(field, kFileNameBytes)); }

bool IsFolder(const std::string& name) { return !name.empty() && name.back() == '\\'; }

bool Has(const std::string& name, const char* text) { return name.find(text) != std::string::npos; }

// The text after the last "." (lower-cased), "" without one.
std::string Extension(const std::string& lowered) {
    const size_t dot = lowered.rfind('.');
    return dot == std::string::npos ? std::string() : lowered.substr(dot + 1);
}

void LogCombinationError(const char* component, const char* model) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                    "[Error]::CreateEntity() new SCombinationData()失败：部件名[%s] 资源名[%s]", component ? component : "",
                    model ? model : "");
}

// What a newly made engine object starts with: unit scale, no rotation and
// the definition's initial position.
void PlaceNew(Entity* e, const SEntity* definition) {
    e->Scale(1.0f, 1.0f, 1.0f);
    e->RotateOwn(0.0f, 0.0f, 0.0f);
    e->Translate(definition->position[0], definition->position[1], definition->position[2]);
}

}  // namespace

// ---- lists and pool records ---------------------------------------------------------------

void LinkAtHead(SEntityInstanceList& list, SEntityInstance* record) {
    record->psPrev = nullptr;
    record->psNext = ListHead(list);
    if (record->psNext) record->psNext->psPrev = record;
    else list.tail = record;
    list.head = record;
    ++list.count;
}

bool Unlink(SEntityInstanceList& list, SEntityInstance* record) {
    // A record is in this list when its neighbours (or the list's ends) name
    // it: one that is not is left alone.
    const bool member = record && (record->psPrev ? record->psPrev->psNext == record : list.head == record) &&
                        (record->psNext ? record->psNext->psPrev == record : list.tail == record);
    if (!member) return false;
    if (record->psPrev) record->psPrev->psNext = record->psNext;
    else list.head = record->psNext;
    if (record->psNext) record->psNext->psPrev = record->psPrev;
    else list.tail = record->psPrev;
    record->psPrev = record->psNext = nullptr;
    --list.count;
    return true;
}

SEntityInstance* FindByKey(const SEntityInstanceList& list, uint32_t key) {
    for (SEntityInstance* r = ListHead(list); r; r = r->psNext)
        if (r->ndAttrKey == key) return r;
    return nullptr;
}

void SCombinationData::Clear() {
    nPartNum = 0;
    std::memset(szComponent, 0, sizeof szComponent);
    for (SEntity*& e : psEntity) e = nullptr;
}

void SMdyTextureData::Clear() {
    fValue[0] = fValue[1] = fValue[2] = 0.0f;
    fValue[3] = fValue[4] = 1.0f;
    ndIndex = 1;
    szResName[0] = szComponent[0] = '\0';
}

// ---- finding and making -------------------------------------------------------------------------

SEntity* CD3DScense::DefinitionOf(uint32_t n) const {
    if (m_psSceneEntity && n >= m_nSceneEntityBase && n - m_nSceneEntityBase < m_nSceneEntityNum)
        return &m_psSceneEntity[n - m_nSceneEntityBase];
    if (m_psEntity && n > 0 && n < m_nEntityNum) return &m_psEntity[n];
    return nullptr;
}

bool CD3DScense::GetEntityInstance(SEntityInstance*& result, SInstance* instance, uint32_t key) {
    SEntityInstanceList& list = instance ? instance->displayObjects : m_ownObjects;
    if (SEntityInstance* found = FindByKey(list, key)) {
        result = found;
        return true;
    }
    uint32_t number = key;
    if (instance) {
        // The key is a slot of the instance's class; only a slot that holds a
        // display entity number names anything.
        const UVokData* slot = instance->Slot(key);
        if (!slot || !instance->pndType || instance->pndType[key] != EDT_DISPLAY) return false;
        number = slot->ndData;
    }
    SEntity* definition = DefinitionOf(number);
    if (!definition) return false;
    auto* record = new (std::nothrow) SEntityInstance;
    if (!record) return false;
    const bool created = CreateEntityInstance(record, definition, nullptr);
    if (!created && !m_bWeb) {
        DeleteRecord(record);
        result = nullptr;
        return false;
    }
    record->ndAttrKey = key;
    record->psInstance = instance;
    LinkAtHead(list, record);
    result = record;
    return created;
}

bool CD3DScense::CreateEntityInstance(SEntityInstance* record, SEntity* definition, SSceneData* sceneData) {
    if (!record || !definition || definition->spaceIndex >= m_nSpaceNum) return false;
    record->nType = GetResourceType(definition);
    record->psEntity = definition;
    record->nSpace = definition->spaceIndex;
    if (m_bThreadLoading) return QueueCreation(record, 0, &definition, nullptr);
    return CreateEntity(record, definition, sceneData);
}

bool CD3DScense::CreateEntityInstance(SEntityInstance* record, uint32_t count, SEntity** definitions, char** values) {
    if (!record || !definitions || count == 0 || count > kMaxCombinedParts) return false;
    bool anyModel = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!definitions[i]) return false;
        anyModel = anyModel || !IsFolder(Plain(definitions[i]->file2));
    }
    if (definitions[0]->spaceIndex >= m_nSpaceNum || !anyModel) return false;
    record->nSpace = definitions[0]->spaceIndex;
    std::vector<const char*> components(count, "");
    if (values)
        for (uint32_t i = 0; i < count; ++i) components[i] = values[i] ? values[i] : "";
    if (m_bThreadLoading) return QueueCreation(record, count, definitions, components.data());
    return CreateEntity(record, count, definitions, components.data());
}

bool CD3DScense::AutoCreateEntityInstance(SInstance* instance, uint32_t key, uint32_t count, uint32_t* entityNumbers,
                                          char** values) {
    if (!instance || !entityNumbers || !m_psEntity || count > kMaxCombinedParts) return false;
    SEntity* definitions[kMaxCombinedParts] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (entityNumbers[i] >= m_nEntityNum) return false;
        definitions[i] = &m_psEntity[entityNumbers[i]];
    }
    auto* record = new (std::nothrow) SEntityInstance;
    if (!record) return false;
    record->psInstance = instance;
    record->ndAttrKey = key;
    if (!CreateEntityInstance(record, count, definitions, values)) {
        // A record that waits for downloads is linked like GetEntityInstance
        // does, so once its files arrive it can be found and destroyed; any
        // other would never be freed.
        if (m_bWeb && GetDownloadEntityByEntInsForWeb(record)) LinkAtHead(instance->displayObjects, record);
        else DeleteRecord(record);
        return false;
    }
    LinkAtHead(instance->displayObjects, record);
    return true;
}

// ---- removing -------------------------------------------------------------------------------

bool CD3DScense::RemoveEngineObjects(SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    bool any = false;
    for (Entity* e : {static_cast<Entity*>(record->pcEntity.Get()), static_cast<Entity*>(record->pcParticleEntity.Get()),
                      static_cast<Entity*>(record->pcEffEntity.Get())}) {
        if (!e) continue;
        if (e->GetUserData() == record) e->SetUserData(nullptr);
        if (scene) scene->RemoveEntity(e);
        any = true;
    }
    record->pcEntity.Reset();
    record->pcParticleEntity.Reset();
    record->pcEffEntity.Reset();
    // Only the record's own terrain goes: the scene's other one may be
    // another record's.
    if (ITerrain* t = record->pcTerrain.Get()) {
        if (scene && scene->GetTerrain() == t) scene->SetTerrain(nullptr);
        any = true;
    }
    if (ITerrain* t = record->pcClayTerrain.Get()) {
        if (scene && scene->GetClayTerrain() == t) scene->SetClayTerrain(nullptr);
        any = true;
    }
    record->pcTerrain.Reset();
    record->pcClayTerrain.Reset();
    if (SoundObject* s = record->pcSoundObject.Get()) {
        if (scene) scene->RemoveSoundObject(s);
        any = true;
    }
    record->pcSoundObject.Reset();
    return any;
}

void CD3DScense::DeleteRecord(SEntityInstance* record) {
    if (!record) return;
    // Nothing may point back at a record that is gone.
    RemoveEngineObjects(record);
    if (record->psCombination) m_combinationPool.Free(record->psCombination);
    for (SMdyTextureData*& t : record->psMdyTexture) {
        if (t) m_texturePool.Free(t);
        t = nullptr;
    }
    ForgetCreation(record);
    DetachDownloads(record);
    if (m_sPick.psEntityIns == record) m_sPick.psEntityIns = nullptr;
    delete record;
}

bool CD3DScense::DestroyEntityInstance(SEntityInstance* record) {
    if (!record) return false;
    // A creation still queued goes with it, and no other request's recorded
    // attach may name it any more.
    const bool cancelled = ForgetCreation(record);
    DetachDownloads(record);
    PlayMedia(nullptr, 0, 0, record->pcEntity.Get());
    // Every engine object goes, not only the first: an effect or a sound
    // beside an entity would otherwise stay, pointing back at the record.
    return RemoveEngineObjects(record) || cancelled;
}

bool CD3DScense::AutoDestroyEntityInstance(SInstance* instance, uint32_t key) {
    SEntityInstanceList& list = instance ? instance->displayObjects : m_ownObjects;
    SEntityInstance* record = FindByKey(list, key);
    if (!record) return false;
    DestroyEntityInstance(record);
    Unlink(list, record);
    DeleteRecord(record);
    return true;
}

bool CD3DScense::AutoDestroyEntityNoneInstance(bool terrainOnly) {
    for (SEntityInstance* r = ListHead(m_ownObjects); r;) {
        SEntityInstance* next = r->psNext;
        if (!terrainOnly || r->pcTerrain.Get() || r->pcClayTerrain.Get()) {
            DestroyEntityInstance(r);
            Unlink(m_ownObjects, r);
            DeleteRecord(r);
        }
        r = next;
    }
    if (m_psSceneEntityIns) {
        for (uint16_t i = 0; i < m_nSceneDataNum; ++i) {
            SEntityInstance& r = m_psSceneEntityIns[i];
            DestroyEntityInstance(&r);
            if (r.psCombination) m_combinationPool.Free(r.psCombination);
            for (SMdyTextureData*& t : r.psMdyTexture) {
                if (t) m_texturePool.Free(t);
                t = nullptr;
            }
            delete r.psCreateAction;
            if (m_sPick.psEntityIns == &r) m_sPick.psEntityIns = nullptr;
        }
        delete[] m_psSceneEntityIns;
        m_psSceneEntityIns = nullptr;
    }
    return true;
}

void CD3DScense::ProcessDeletion() {
    SceneManager* scene = m_pSceneManager;
    if (!scene) return;
    // Removing a record's other objects queues them too: walk a copy.
    const std::vector<Entity*> queued = scene->GetDeletionQueue();
    for (Entity* e : queued) {
        auto* record = static_cast<SEntityInstance*>(e->GetUserData());
        if (!record || !record->psInstance) continue;
        Unlink(record->psInstance->displayObjects, record);
        DeleteRecord(record);
    }
    scene->FinalProcess();
}

// ---- resource kinds and creation ---------------------------------------------------------------------

E_ENTITY_CREATE_TYPE CD3DScense::GetResourceType(const SEntity* entity) const {
    if (!entity) return ECT_NONE;
    const std::string a = Lowered(entity->file1), b = Lowered(entity->file2);
    E_ENTITY_CREATE_TYPE kind;
    if (!a.empty() && !IsFolder(a)) {
        if (!b.empty() && !IsFolder(b)) return ECT_NONE;
        kind = Has(a, ".wav") || Has(a, ".mp3") ? ECT_SOUND : ECT_PANEL;
    } else if (Has(b, ".cmp") || Has(b, ".ter")) {
        kind = ECT_TERRAIN;
    } else if (Has(b, ".cce") || Has(b, ".oce") || Has(b, ".ctl")) {
        kind = ECT_EFFECT;
    } else if (Has(b, ".wav")) {
        kind = ECT_SOUND3D;
    } else {
        kind = ECT_ENTITY;
    }
    // Servers make no sounds, panels or effects.
    if (!ClientMode() && kind != ECT_ENTITY && kind != ECT_TERRAIN) return ECT_NONE;
    return kind;
}

bool CD3DScense::FailCreation(SEntityInstance* record) {
    RemoveEngineObjects(record);
    record->nLoadState = kLoadNotMade;
    return false;
}

bool CD3DScense::CreateEntity(SEntityInstance* o, SEntity* e, SSceneData* sceneData) {
    SceneManager* scene = m_pSceneManager;
    if (!o || !e || !scene) return false;
    if (e->cutType == 0 && e->objGroup <= 21) e->cutType = static_cast<uint8_t>(CSearcher::GetCutType(e->objGroup));
    const std::string file1 = Plain(e->file1), file2 = Plain(e->file2);
    const bool first = o->nLoadState != kLoadMade;
    const unsigned space = e->spaceIndex;
    char id[kFileNameBytes + 16];
    const SCamera* viewCamera = ViewCameraOfSpace(e->spaceIndex);
    const bool twoD = viewCamera && viewCamera->kind == kCameraOrtho;
    // Whether the new object is an entity or an effect the record now holds.
    Entity* made = nullptr;
    switch (o->nType) {
    case ECT_SOUND:
    case ECT_SOUND3D: {
        const bool threeD = o->nType == ECT_SOUND3D;
        snprintf(id, sizeof id, "%s%u", (threeD ? file2 : file1).c_str(), m_nCreateCount);
        SoundObject* sound =
            scene->CreateSoundObject(id, threeD ? file2 : file1, threeD, threeD ? 0 : static_cast<int>(e->cutType));
        if (m_bWeb && sound) {
            // Registered for its download; the record keeps what it holds.
            IsCreateEntitySucForWeb(sound, o, nullptr, nullptr);
            sound = o->pcSoundObject.Get();
        } else {
            o->pcSoundObject = SoundObjectRef(sound);
        }
        if (sound) o->nLoadState = kLoadMade;
        break;
    }
    case ECT_PANEL: {
        // The rectangle's whole numbers; the entity's values are 0 while the
        // panel is made and get the whole numbers back afterwards.
        const int rect[4] = {static_cast<int>(e->offset[0]), static_cast<int>(e->offset[1]),
                             static_cast<int>(e->panelWidth), static_cast<int>(e->panelHeight)};
        e->offset[0] = e->offset[1] = e->panelWidth = e->panelHeight = 0.0f;
        const std::string name = Lowered(e->file1);
        const std::string ext = Extension(name);
        Entity* panel = nullptr;
        if (ext == "cce") panel = scene->CreatePanelEntityFromCCE(name, space, 7, e->cutType, 0, true);
        else if (ext != "oce") panel = scene->CreatePanelEntity(name, name, space, 0, 0, 0, 0, nullptr, false);
        if (panel && m_bWeb) {
            // Registered for its downloads; the record may now hold it, a
            // placeholder, or what it held before.
            const bool before = o->pcEntity.Get() != nullptr;
            IsCreateEntitySucForWeb(panel, o, nullptr, nullptr);
            panel = o->pcEntity.Get();
            if (panel && before) o->nLoadState = kLoadMade;
        } else if (panel) {
            o->pcEntity = EntityRef<Entity>(panel);
        }
        if (Entity* held = panel ? panel : o->pcEffEntity.Get()) {
            if (first) {
                PlaceNew(held, e);
                o->nLoadState = kLoadMade;
            }
            held->SetUserData(o);
            held->m_2DMark = twoD;
            if (rect[2] > 0 && rect[3] > 0) ChangeRect(o, rect[0], rect[1], rect[2], rect[3]);
        }
        e->offset[0] = static_cast<float>(rect[0]);
        e->offset[1] = static_cast<float>(rect[1]);
        e->panelWidth = static_cast<float>(rect[2]);
        e->panelHeight = static_cast<float>(rect[3]);
        break;
    }
    case ECT_ENTITY: {
        if (sceneData) o->psSceneData = sceneData;
        snprintf(id, sizeof id, "%s%u", file2.c_str(), m_nCreateCount);
        made = scene->CreateEntity(id, file2, space, e->objGroup, e->cutType, ClientMode());
        if (!made) break;
        if (m_bWeb) {
            // Registered for its downloads; the record may now hold it, a
            // placeholder, or what it held before.
            const bool before = o->pcEntity.Get() != nullptr;
            IsCreateEntitySucForWeb(made, o, nullptr, nullptr);
            made = o->pcEntity.Get();
            if (!made) break;
            if (before) o->nLoadState = kLoadMade;
        }
        o->pcEntity = EntityRef<Entity>(made);
        if (first) {
            PlaceNew(made, e);
            o->nLoadState = kLoadMade;
        }
        made->SetUserData(o);
        made->m_2DMark = twoD;
        if (ClientMode()) {
            Camera* camera = scene->GetCameraFromSpaceID(static_cast<int>(space));
            if (camera && camera->IsTwoDimensional())
                for (int i = 0; i < made->GetMaterialCount(); ++i) {
                    made->GetMaterialAt(i)->fog = 1;
                    made->GetMaterialAt(i)->lighting = 0;
                }
        }
        break;
    }
    case ECT_TERRAIN: {
        snprintf(id, sizeof id, "Terrain%u", m_nCreateCount);
        if (Extension(Lowered(e->file2)) == "cmp") {
            ITerrain* t = CreateClayTerrain(id, file2.c_str(), space);
            o->pcClayTerrain = TerrainRef(t);
            if (t) o->nLoadState = kLoadMade;
        } else {
            ITerrain* t = CreateTerrain(id, file2.c_str(), space);
            o->pcTerrain = TerrainRef(t);
            if (t) o->nLoadState = kLoadMade;
        }
        break;
    }
    case ECT_EFFECT: {
        EffEntity* effect = scene->CreateEffEntity(file2, space, e->objGroup, 0);
        if (!effect) break;
        effect->Create(static_cast<int>(space), file2.c_str(), file1.c_str(), 0);
        if (m_bWeb) {
            // A rebuilt effect carries on the parts of the one it replaces
            // that are ready.
            EffEntity* old = o->pcEffEntity.Get();
            if (old) effect->IsReadyPlayForWeb(old);
            IsCreateEntitySucForWeb(effect, o, nullptr, nullptr);
            effect = o->pcEffEntity.Get();
            if (!effect) break;
            if (old) o->nLoadState = kLoadMade;
        } else {
            o->pcEffEntity = EntityRef<EffEntity>(effect);
        }
        if (first) {
            PlaceNew(effect, e);
            o->nLoadState = kLoadMade;
        }
        effect->SetUserData(o);
        effect->m_2DMark = twoD;
        break;
    }
    default:
        return false;
    }
    if (o->nLoadState != kLoadMade) return FailCreation(o);
    ++m_nCreateCount;
    if (o->ndAnimationID == 0 || o->ndAnimationID == -1) {
        const uint32_t animation = e->defaultAnimation;
        if (animation != 0 && animation != 0xFFFFFFFFu) {
            // A creation that fails here leaves nothing behind that points
            // at the record its caller is about to delete.
            // In web mode a request whose files are still downloading keeps
            // its id: the entry plays it again when they arrive.
            const bool played = Animation(o, 0, 0.0f, 0.0f, animation, 1.0f, -1, 0, 0, 0);
            if (!played && !m_bWeb) return FailCreation(o);
            if (played || !GetDownloadEntityByEntInsForWeb(o)) o->ndAnimationID = -1;
        }
    }
    return true;
}

bool CD3DScense::CreateEntity(SEntityInstance* o, uint32_t n, SEntity** entities, const char** components) {
    SceneManager* scene = m_pSceneManager;
    if (!o || !n || !entities || !scene || n > kMaxCombinedParts) return false;
    std::string models[kMaxCombinedParts];
    const char* modelNames[kMaxCombinedParts] = {};
    const char* parts[kMaxCombinedParts] = {};
    for (uint32_t i = 0; i < n; ++i) {
        if (!entities[i]) return false;
        models[i] = Plain(entities[i]->file2);
        modelNames[i] = models[i].c_str();
        parts[i] = components && components[i] ? components[i] : "";
    }
    SEntity* head = entities[0];
    o->nPartNum = static_cast<int32_t>(n);
    o->psEntity = head;
    char id[kFileNameBytes + 16];
    snprintf(id, sizeof id, "%s%u", modelNames[0], m_nCreateCount);
    Entity* made =
        scene->CreateEntity(id, n, modelNames, parts, head->spaceIndex, head->objGroup, head->cutType, false);
    if (!made) {
        LogCombinationError(parts[0], modelNames[0]);
        return FailCreation(o);
    }
    if (m_bWeb) {
        // Rebuilding it later needs its parts: they are kept in a
        // combination record of the display's pool.
        if (!o->psCombination) o->psCombination = m_combinationPool.Alloc();
        if (SCombinationData* c = o->psCombination) {
            c->Clear();
            c->nPartNum = static_cast<int32_t>(n);
            for (uint32_t i = 0; i < n; ++i) {
                c->psEntity[i] = entities[i];
                snprintf(c->szComponent[i], sizeof c->szComponent[i], "%s", parts[i]);
            }
        }
        const bool before = o->pcEntity.Get() != nullptr;
        o->nType = ECT_NONE;
        IsCreateEntitySucForWeb(made, o, parts, entities);
        made = o->pcEntity.Get();
        if (!made) return FailCreation(o);
        if (before) o->nLoadState = kLoadMade;
    }
    o->pcEntity = EntityRef<Entity>(made);
    if (o->nLoadState != kLoadMade) {
        made->Scale(1.0f, 1.0f, 1.0f);
        made->RotateOwn(0.0f, 0.0f, 0.0f);
        o->nLoadState = kLoadMade;
    }
    ++m_nCreateCount;
    made->SetUserData(o);
    if (!made->m_webPlaceholder) o->nType = ECT_ENTITY;
    if (o->ndAnimationID == 0 || o->ndAnimationID == -1) {
        const uint32_t animation = head->defaultAnimation;
        if (animation != 0 && animation != 0xFFFFFFFFu) {
            // In web mode a request whose files are still downloading keeps
            // its id: the entry plays it again when they arrive.
            const bool played = Animation(o, 0, 0.0f, 0.0f, animation, 1.0f, -1, 0, 0, 0);
            if (!played && !m_bWeb) return FailCreation(o);
            if (played || !GetDownloadEntityByEntInsForWeb(o)) o->ndAnimationID = -1;
        }
    }
    return true;
}

// ---- parsers -----------------------------------------------------------------------------------

uint32_t CD3DScense::GetColorFromStr(const char* text) {
    if (!text || !*text) return 0xFFFFFFFFu;
    uint32_t channel[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return 0xFFFFFFFFu;  // also the end of a shorter text
        channel[i / 2] = channel[i / 2] * 16 + static_cast<uint32_t>(digit);
    }
    return channel[2] * 65536u + channel[1] * 256u + channel[0];
}

uint32_t CD3DScense::KeyToClayConst(EKeyStr key) {
    switch (static_cast<int32_t>(key)) {
    case 96:
    case 104:
        return 0;
    case 97:
    case 105:
        return 1;
    case 98:
    case 106:
        return 2;
    case 99:
    case 107:
        return 3;
    case 100:
    case 108:
        return 4;
    case 101:
        return 5;
    case 102:
        return 6;
    case 103:
        return 7;
    default:
        return 0xFFFFFFFFu;
    }
}

}  // namespace VokD3D
