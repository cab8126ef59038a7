// The textures and parts of a display object's model: replacing a part's
// texture, listing the files the model uses, part names and indices, and
// the resource manager's name prefixes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleController.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// Changes textures on a display object's model and answers questions about the files and parts it
// uses. A replacement goes to the entity at once; in web mode it is also kept in a pooled record
// on the object until the model is complete. The listing methods append to the caller's array
// through one shared helper, which advances the caller's count, so several sources can fill one
// list. Part lookups by name or number go to the mesh, either the object's own or the one named by
// an entity definition.
std::string LowerText(const char* text, size_t limit) {
    // Reads at most limit bytes, so a fixed field filled to its last byte without a terminator can
    // be passed; null gives an empty string.
    std::string s(text ? text : "", text ? strnlen(text, limit) : 0);
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void LogTextureError(const char* what, const char* component, const char* resource) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "[Error]::ModifyTexture() %s：部件名[%s] 资源名[%s]", what,
                    component ? component : "", resource ? resource : "");
}

// Whether the name ends in one of the extensions, in any case.
bool EndsWithAny(const char* name, std::initializer_list<const char*> extensions) {
    // Only the name is lowered, so the extensions must be given in lower case: "Tree.TMS" matches
    // ".tms" but would not match ".TMS".
    const std::string lower = LowerText(name, 260);
    for (const char* e : extensions) {
        const size_t n = strlen(e);
        // The size test must come first: for a name shorter than the extension the unsigned
        // subtraction would wrap round and compare would throw.
        if (lower.size() >= n && lower.compare(lower.size() - n, n, e) == 0) return true;
    }
    return false;
}

// Appends names that the entity's resource check finds, while there is room.
class NameList {
public:
    // Requires a non-null entity, which Add uses without a test; the callers check it first.
    NameList(Entity* entity, char (*names)[260], int& count, int capacity)
        : m_entity(entity), m_names(names), m_count(count), m_capacity(capacity) {}
    void Add(const char* name) {
        // A full list ignores further names without an error, so a count equal to the capacity may
        // mean that some were left out.
        if (!name || !*name || m_count < 0 || m_count >= m_capacity) return;
        // The name stored is the one the check returns, not the one asked for. Repeats are not
        // filtered: a texture used by two parts appears twice.
        const String found = m_entity->CheckResFile(name);
        if (found.empty()) return;
        snprintf(m_names[m_count], sizeof m_names[m_count], "%s", found.c_str());
        ++m_count;
    }

private:
    Entity* m_entity;
    char (*m_names)[260];
    // A reference to the caller's counter, so each name added is visible there at once and the
    // list must not outlive it.
    int& m_count;
    int m_capacity;
};

}  // namespace

bool CD3DScense::ModifyTexture(SEntityInstance* o, const char* component, float du, float dv, float rotation,
                               float su, float sv, const char* resource, uint32_t index) {
    if (!ClientMode() || !o) return false;
    Entity* entity = o->pcEntity.Get();
    if (!entity) return false;
    entity->ModifyTexture(component, du, dv, rotation, su, sv, resource, static_cast<int>(index));
    // Outside web mode nothing has to be remembered, and the change made above is the whole job.
    if (!m_bWeb) return true;

    // Web mode remembers the replacement for when the model is rebuilt after
    // its downloads, one slot per (part, texture index).
    // A texture file that is missing went to the entity's list (its third
    // flag set): the comparison registers it for download.
    const bool registering = entity->m_webTexturePending;
    const int compared = registering ? CompareEntityForWeb(entity, o) : 0;
    // After a comparison only the result 1 counts as complete; without one, the entity must have
    // nothing pending. A placeholder model is incomplete in either case.
    const bool complete = (registering ? compared == 1 : !entity->m_webPending) && !entity->m_webPlaceholder;
    const std::string wanted = LowerText(component, kFileNameBytes);
    // A record with the same index and part name wins over an empty slot, even one before it: with
    // slot 0 empty and a match in slot 1, slot 1 is reused.
    int slot = -1, empty = -1;
    for (int i = 0; i < kMdyTextureSlots && slot < 0; ++i) {
        const SMdyTextureData* t = o->psMdyTexture[i];
        if (!t) {
            if (empty < 0) empty = i;
            continue;
        }
        if (t->ndIndex == index && LowerText(t->szComponent, sizeof t->szComponent) == wanted) slot = i;
    }
    if (slot < 0) slot = empty;
    // The entity has already taken the texture by now; what finds no room is the record for a
    // later rebuild.
    if (slot < 0) {
        LogTextureError("显示实体替换的贴图数量过多", component, resource);
        return false;
    }
    // A reference to the array element, so the allocation and the reset below change the object's
    // own slot.
    SMdyTextureData*& record = o->psMdyTexture[slot];
    if (complete) {
        if (record) m_texturePool.Free(record);
        // Without this reset the next search would read a record that has gone back to the pool.
        record = nullptr;
        return true;
    }
    // An existing record is overwritten in place, so the latest replacement for a part and index
    // is the one kept.
    if (!record) {
        record = m_texturePool.Alloc();
        if (!record) {
            LogTextureError("new SMdyTextureData()失败", component, resource);
            return false;
        }
        record->Clear();
    }
    // The order du, dv, rotation, su, sv is the layout of the record's values; whoever reads
    // fValue relies on it.
    const float values[5] = {du, dv, rotation, su, sv};
    std::memcpy(record->fValue, values, sizeof values);
    record->ndIndex = index;
    snprintf(record->szResName, sizeof record->szResName, "%s", resource ? resource : "");
    snprintf(record->szComponent, sizeof record->szComponent, "%s", component ? component : "");
    // The replacements are applied again once the object is complete.
    if (SDownloadEntity* entry = GetDownloadEntityByEntInsForWeb(o))
        if (entry->nState[2] != kListPending) entry->nState[2] = kListReady;
    // For an incomplete object, true means that a comparison ran and did not return 0; a record
    // kept without one gives false.
    return registering && compared != 0;
}

void CD3DScense::GetEntityTextureRes(SEntityInstance* o, char (*names)[260], int& count, int capacity) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity || !names) return;
    // Starts at the count passed in, so earlier entries are preserved; set it to 0 for a fresh
    // list.
    NameList list(entity, names, count, capacity);
    // Shared by the main mesh and the animation's frame meshes. Parts without a material are
    // skipped, and parts sharing one list its textures again.
    auto partTextures = [&list](Mesh* mesh) {
        if (!mesh) return;
        for (int i = 0; i < mesh->GetCurrentSubMeshCount(); ++i) {
            SubMesh* part = mesh->GetSubMesh(i);
            MeshMaterial* material = part ? mesh->GetMaterial(part->m_nMaterial) : nullptr;
            if (!material) continue;
            for (const String& texture : material->m_textureNames) list.Add(texture.c_str());
        }
    };
    partTextures(entity->GetMesh());
    if (auto* flash = ControllerCast<IFlashController>(entity->GetHostController(CONTROLLER_FLASH))) {
        for (int i = 0; i < flash->GetFrameNameCount(); ++i) list.Add(flash->GetFrameName(i));
        for (int layer = 0; layer < 2; ++layer)
            for (int i = 0; i < flash->GetLayerFrameCount(layer); ++i) list.Add(flash->GetLayerFrameName(layer, i));
    }
    if (auto* lightMap = ControllerCast<ILightMapController>(entity->GetHostController(CONTROLLER_LIGHT_MAP))) {
        for (int i = 0; i < lightMap->GetNameCount(); ++i) list.Add(lightMap->GetLightName(i));
    }
    if (auto* morph =
            ControllerCast<IVertexAnimationController>(entity->GetHostController(CONTROLLER_VERTEX_ANIMATION))) {
        for (int i = 0; i < morph->GetFrameCount(); ++i) {
            Mesh* mesh = morph->GetFrameMesh(i);
            if (!mesh) continue;
            // The frame's own file is listed only with one of these extensions, but its textures
            // are collected whatever its name is.
            if (EndsWithAny(mesh->GetName(), {".tms", ".cmh"})) list.Add(mesh->GetName());
            partTextures(mesh);
        }
    }
    if (auto* particles = ControllerCast<ParticleController>(entity->GetHostController(CONTROLLER_PARTICLE))) {
        for (int i = 0; i < particles->GetParticleCount(); ++i) {
            ParticleEntity* p = particles->GetParticleEntity(i);
            if (!p) continue;
            const String& file = p->GetCreationName();
            // Particle models may also be .cce files, which the frame meshes above do not accept.
            if (EndsWithAny(file.c_str(), {".tms", ".cmh", ".cce"})) list.Add(file.c_str());
            for (int m = 0; m < p->GetMaterialCount(); ++m)
                for (Texture* t : p->GetMaterialAt(m)->textures)
                    if (t) list.Add(t->GetName());
        }
    }
}

void CD3DScense::GerEffeTextureRes(SEntityInstance* o, char (*names)[260], int& count, int capacity) {
    // A negative count is refused here because the effect receives it directly, before NameList
    // can test it.
    if (!o || !names || count < 0) return;
    // The effect's files come first and are listed even if the object has no entity. From the
    // entity only flash frames and light maps follow, not its mesh, animation or particles.
    if (EffEntity* effect = o->pcEffEntity.Get()) effect->GetEffeTextureResFile(names, count, capacity);
    Entity* entity = o->pcEntity.Get();
    if (!entity) return;
    NameList list(entity, names, count, capacity);
    if (auto* flash = ControllerCast<IFlashController>(entity->GetHostController(CONTROLLER_FLASH))) {
        for (int i = 0; i < flash->GetFrameNameCount(); ++i) list.Add(flash->GetFrameName(i));
        for (int layer = 0; layer < 2; ++layer)
            for (int i = 0; i < flash->GetLayerFrameCount(layer); ++i) list.Add(flash->GetLayerFrameName(layer, i));
    }
    if (auto* lightMap = ControllerCast<ILightMapController>(entity->GetHostController(CONTROLLER_LIGHT_MAP))) {
        for (int i = 0; i < lightMap->GetNameCount(); ++i) list.Add(lightMap->GetLightName(i));
    }
}

void CD3DScense::GetComponentString(SEntityInstance* o, char* out, size_t size, int index) {
    Entity* entity = o ? o->pcEntity.Get() : nullptr;
    if (!entity || !out || size == 0) return;
    Mesh* mesh = entity->GetMesh();
    // An entity without a mesh gives an empty string, whereas a missing entity leaves the buffer
    // untouched.
    const String name = mesh ? mesh->GetSubMeshNameByID(index) : String();
    snprintf(out, size, "%s", name.c_str());
}

uint32_t CD3DScense::GetComponentID(uint16_t number, const char* name) {
    // Definition 0 is refused, so valid numbers run from 1 to m_nEntityNum - 1.
    if (!name || !m_pResourceManager || !m_psEntity || number == 0 || number >= m_nEntityNum) return 0;
    const SEntity& definition = m_psEntity[number];
    // The length is limited to the field's size because a name filling file2 completely has no
    // terminator.
    const std::string model(definition.file2, strnlen(definition.file2, sizeof definition.file2));
    auto* mesh = dynamic_cast<Mesh*>(m_pResourceManager->GetMesh(model.c_str()));
    if (!mesh) return 0;
    // Asks the mesh resource of the definition, so no display object is needed. The conversion is
    // unsigned: an ID of -1 would come out as 4294967295.
    return static_cast<uint32_t>(mesh->GetSubMeshIDByName(name));
}

void CD3DScense::SetSuperString(const char* text) {
    // Empty text is ignored like null, so this call cannot be used to clear a string set earlier.
    if (text && *text && m_pResourceManager) m_pResourceManager->SetSuperString(text);
}

}  // namespace VokD3D
