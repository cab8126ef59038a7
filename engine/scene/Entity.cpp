/*
 * Builds a drawable or server-side model out of a mesh: one part per sub-mesh, with materials
 * whose textures are counted references in the scene's resource manager. Scripts and special parts
 * are only noted by name while parts are made; LoadModelScripts runs them later, once no texture
 * from the network is awaited. Picking, height and intersection queries ask the parts and merge
 * their answers. Parts point into the entity's material list, and attached entities list each
 * other on both sides, so teardown has to undo those links before the storage goes. Changes of
 * state travel on to child nodes.
 */
#include "engine/scene/Entity.h"
#include "engine/scene/ResourceList.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ResourcePaths.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/math/Math.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {
String Lower(String s) { return s.toLowerCase(); }

// The text after the last '.', or empty.
size_t LastDot(const String& s) { return s.rfind('.'); }

// Removes every occurrence, not just the first: RecordAttach does not look for duplicates, so one
// entity can stand in a list twice.
void EraseEntity(std::vector<Entity*>& list, Entity* e) {
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
}
}  // namespace

// The check for names taken from model data before they are loaded or queued as scripts: not
// empty, at most 259 characters, and relative within the resource folders.
bool IsConfinedResourceName(const String& name) {
    return !name.empty() && name.size() < 260 && vokplat::IsConfinedRelative(name);
}

// Without a scene the entity counts as drawing. On a scene that is not a client it gets its parts
// and boxes but no materials, since only picking and heights are needed there. Without a mesh it
// stays an empty node that can be filled later, for example by AddMeshParts.
Entity::Entity(SceneManager* scene, const String& name, Mesh* mesh, int spaceId, int cutType, int creationGroup,
               int objectGroup, bool classifyParts)
    : m_classifyParts(classifyParts), m_scene(scene), m_creationGroup(creationGroup) {
    m_kind = RO_KIND_ENTITY;
    m_drawing = scene ? scene->IsClient() : true;
    SetName(name);
    m_spaceId = spaceId;
    m_cutType = cutType;
    m_objectGroup = objectGroup;
    m_transformDirty = m_axisDirty = true;
    m_mesh = mesh;
    if (!mesh) return;

    const int materialCount = mesh->GetMaterialCount();
    if (m_drawing && materialCount > 0) {
        // The list takes its full size before any part is made, because parts are given pointers
        // to its entries. It keeps the mesh's own numbering, so a material the mesh lacks leaves a
        // default entry and the later indices still fit.
        m_materials.resize(materialCount);
        m_materialCount = static_cast<uint16_t>(materialCount);
        for (int i = 0; i < materialCount; ++i)
            if (MeshMaterial* mm = mesh->GetMaterial(i)) FillMaterial(m_materials[i], *mm);
        // The name rules run after all materials are filled, as they start from the type the
        // textures set. A material shared by several sub-meshes goes through the rules once for
        // each of them.
        for (int i = 0; i < mesh->GetCurrentSubMeshCount(); ++i) {
            SubMesh* sm = mesh->GetSubMesh(i);
            if (sm && sm->m_nMaterial >= 0 && sm->m_nMaterial < materialCount)
                ApplyNameRules(m_materials[sm->m_nMaterial], *sm, mesh->GetMaterial(sm->m_nMaterial)->m_name);
        }
    }
    // Sub-mesh i of set k is detail level k of part i. The cap keeps k inside the levels array.
    const int sets = std::min(mesh->GetSetsRead(), kDetailLevels);
    for (int i = 0; i < mesh->GetCurrentSubMeshCount(); ++i) {
        SubMesh* sm = mesh->GetSubMesh(i);
        if (!sm) continue;
        SubMesh* levels[kDetailLevels] = {nullptr, nullptr, nullptr};
        int levelCount = 0;
        for (int k = 0; k < sets; ++k) {
            SubMesh* set = mesh->GetSubMeshSet(k);
            levels[k] = set && i < mesh->GetSetSubMeshCount(k) ? &set[i] : nullptr;
            // The count follows the set number even when the entry is null, so levels keep their
            // place: with three sets and a middle one too short, a part gets first, null, third
            // and a count of 3.
            levelCount = k + 1;
        }
        // A mesh with no sets read has just its current sub-meshes, so each one serves as its
        // part's only level.
        if (levelCount == 0) {
            levels[0] = sm;
            levelCount = 1;
        }
        // MakePart has already appended the part, which is why the parent test below uses the size
        // minus one: for the fifth part the size is 5 and parents 0 to 3 are accepted, never the
        // part itself.
        SubEntity* part = MakePart(sm, levels, levelCount);
        if (!part) continue;
        if (m_drawing)
            part->SetMaterial(sm->m_nMaterial >= 0 && sm->m_nMaterial < m_materialCount ? &m_materials[sm->m_nMaterial]
                                                                                        : nullptr);
        // Re-parent under an earlier part the sub-mesh names.
        if (sm->m_nParent >= 0 && sm->m_nParent < static_cast<int>(m_parts.size()) - 1)
            m_parts[sm->m_nParent]->AttachChild(part);
        ClassifyPart(part);
    }
    if (AxisAlignedBox* box = mesh->GetBoundingBox()) {
        SetOrigBox(*box);
        SetBox(*box);
    }
}

// Makes a part, appends it to the part list and hangs it directly under the entity; the
// constructor may then move it under another part. The list only refers to parts: ReleaseResources
// clears it without deleting them. Setting the material is left to the caller.
SubEntity* Entity::MakePart(SubMesh* sm, SubMesh* const* levels, int levelCount) {
    auto* part = new SubEntity(this, sm);
    part->SetLevelSubMeshes(levels, levelCount);
    part->SetName(sm->m_name);
    part->SetLinkMode(sm->m_nNodeOnly);
    // A part starts in its entity's group: it is what the queue buckets and
    // the searcher index, and an entity made in a group the passes do not
    // draw (a text's quads, group 0) must not have its parts drawn.
    part->SetObjectSet(m_objectGroup);
    m_parts.push_back(part);
    part->SetOrigBox(sm->m_box);
    part->SetBox(sm->m_box);
    AttachChild(part);
    return part;
}

Entity::~Entity() {
    // Holders of the life token keep the shared slot, not the entity; writing null here is how
    // they learn that it is gone. It comes first, so nobody reaches the entity through the token
    // during teardown.
    if (m_lifeToken) *m_lifeToken = nullptr;
    // The attach lists hold no ownership: take this entity off every
    // counterpart's list so none of them keeps a dangling entry.
    for (Entity* child : m_attachedEntities) EraseEntity(child->m_attachParents, this);
    for (Entity* parent : m_attachParents) EraseEntity(parent->m_attachedEntities, this);
    m_attachedEntities.clear();
    m_attachParents.clear();
    if (m_scene) m_scene->ForgetEntity(this);
    // Controllers first (they may still look at the parts), then resources.
    for (unsigned k = 0; k < kControllerSlots; ++k) ReleaseController(k);
    // Needs the scene pointer and the controllers gone: it returns textures and meshes to the
    // scene's resource manager and takes the entity out of the search.
    ReleaseResources();
    m_resFiles.clear();
    m_savedResFiles.clear();
    m_scripts.clear();
    m_specialParts.clear();
    m_geometry.Clear();
}

// ---- materials -------------------------------------------------------------------

bool Entity::FillMaterial(Material& m, const MeshMaterial& from) {
    m.ambient = from.m_ambient;
    m.diffuse = from.m_diffuse;
    m.specular = from.m_specular;
    m.emissive = from.m_emissive;
    m.power = from.m_fPower;
    m.cullMode = from.m_nTwoSided ? 1 : 0;
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    const bool web = m_scene && m_scene->IsWebMode();
    // A material has three texture slots; further names in the mesh are ignored.
    const size_t slots = std::min<size_t>(from.m_textureNames.size(), 3);
    for (size_t i = 0; i < slots; ++i) {
        const String& name = from.m_textureNames[i];
        // An empty name leaves its slot empty without shifting the others: names "a", "", "c" fill
        // slots 0 and 2.
        if (name.empty()) continue;
        auto* texture = resources ? static_cast<Texture*>(resources->LoadTexture(name.c_str(), 0)) : nullptr;
        if (texture) {
            m.textures[i] = texture;
            m.textureHandles[i] = texture->GetHandle();
            // Each loaded texture overwrites the type, so the last slot that loads decides it.
            m.type = static_cast<int32_t>(texture->GetKind());
        } else if (web) {
            // In web mode a texture that is not there yet is listed instead of reported, and the
            // pending flag makes LoadModelScripts return without doing anything.
            if (AddResFile(name.c_str(), "[list1]")) m_webPending = true;
        } else {
            ReportMissingTexture(name.c_str());
        }
    }
    // Answers for the whole entity, not for this material alone: false as long as any resource
    // stands in its list.
    return m_resFiles.empty();
}

// Vertex colours first turn type 0 into 9 and 8 into 10; then the first text found in the material
// name decides, whatever comes later in the name. The match is case sensitive. Order matters for
// COLORKEY: on a sub-mesh with colours type 8 has already become 10, so the change to 17 no longer
// applies.
void Entity::ApplyNameRules(Material& m, const SubMesh& sm, const String& n) {
    if (sm.m_geometry.hasColours) {
        if (m.type == 0) m.type = 9;
        else if (m.type == 8) m.type = 10;
    }
    auto has = [&n](const char* text) { return n.find(text) != std::string::npos; };
    if (has("REFLECTIONPLANE2")) m.type = 23;
    else if (has("REFLECTION2")) m.type = 6;
    else if (has("MIX")) m.type = 24;
    else if (has("BRIGHTEN")) {
        m.type = 13;
        m.fog = MATERIAL_STATE_OFF;
    } else if (has("NORMAL")) m.type = 18;
    else if (has("SPECULAR")) m.type = 19;
    else if (has("NORANDSPE")) m.type = 20;
    else if (has("COLORKEY")) {
        if (m.type == 8) m.type = 17;
    }
    // Independent of the chain above, so it combines with any type. The depth rule after it looks
    // at the sub-mesh name instead, and through a shared material it affects the other parts using
    // that material too.
    if (has("fogoff")) m.fog = MATERIAL_STATE_OFF;
    if (sm.m_name.find(".effect") != std::string::npos) m.depthWrite = MATERIAL_STATE_OFF;
}

// A name of four or more dotted pieces is printed rearranged: "hero.run.2.tms" is reported as
// "hero.tms(run.gsc2)". Shorter names are printed as they are.
void Entity::ReportMissingTexture(const char* texture) const {
    if (!texture) return;
    String lower = Lower(GetName());
    std::vector<String> pieces = lower.split(".");
    if (pieces.size() > 3)
        PLog(0)->Output(5, LOG_3D, "资源[%s.%s(%s.gsc%s)]找不到贴图:%s", pieces[0].c_str(), pieces[3].c_str(),
                        pieces[1].c_str(), pieces[2].c_str(), texture);
    else PLog(0)->Output(5, LOG_3D, "资源[%s]找不到贴图:%s", GetNameRef().c_str(), texture);
}

// Switching off writes back just emissive, specular and power from the saved copy, so textures
// changed in the meantime stay. With nothing saved, switching off does nothing.
void Entity::SetSelfIlluminated(bool on) {
    if (on) {
        // The whole material is saved, so a restore gives back textures and
        // colours as they were, not defaults.
        SaveMaterials();
        for (int i = 0; i < m_materialCount; ++i) {
            m_materials[i].emissive = Color4(1, 1, 1, 1);
            m_materials[i].specular = Color4(0, 0, 0, 0);
            m_materials[i].power = 0.0f;
        }
    } else if (!m_saved.empty()) {
        // Both sizes bound the loop, because the number of materials may have changed since the
        // save.
        for (size_t i = 0; i < m_saved.size() && i < m_materials.size(); ++i) {
            m_materials[i].emissive = m_saved[i].emissive;
            m_materials[i].specular = m_saved[i].specular;
            m_materials[i].power = m_saved[i].power;
        }
    }
}

// Gives back one count per filled slot and clears the slot, so a second call on the same material
// cannot lower the count again. Without a resource manager the pointers are just dropped.
void Entity::ReleaseMaterialTextures(Material& m) {
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    for (int i = 0; i < 3; ++i) {
        if (m.textures[i] && resources) resources->UnloadTexture(m.textures[i], false);
        m.textures[i] = nullptr;
        m.textureHandles[i] = nullptr;
    }
}

// Can be called again: every list is emptied and the mesh pointer cleared, so nothing is given
// back twice. A text entity's textures are not released here.
void Entity::ReleaseResources() {
    if (!m_textEntity)
        for (int i = 0; i < m_materialCount; ++i) ReleaseMaterialTextures(m_materials[i]);
    // Parts point into the material list, so they must let go before it is cleared, or they would
    // keep dangling pointers.
    for (SubEntity* part : m_parts) part->SetMaterial(nullptr);
    m_materials.clear();
    m_materialCount = 0;
    // The saved copies are released on their own, separately from the live materials, and need the
    // same text entity exception.
    if (!m_textEntity)
        for (Material& m : m_saved) ReleaseMaterialTextures(m);
    m_saved.clear();
    ResourceManager* meshes = m_scene ? m_scene->GetResourceManager() : nullptr;
    if (m_mesh) {
        if (meshes) meshes->UnloadMesh(m_mesh, false);
        m_mesh = nullptr;
    }
    for (Mesh* component : m_componentMeshes)
        if (meshes) meshes->UnloadMesh(component, false);
    m_componentMeshes.clear();
    m_parts.clear();
    m_selection.clear();
    RemoveFromSearch();
    m_soundListener = false;
}

// ---- particle and effect entities -----------------------------------------------

const std::shared_ptr<Entity*>& Entity::GetLifeToken() {
    // Made on first request and then shared, so all references to this entity watch the same slot.
    // The slot outlives the entity for as long as somebody holds the token.
    if (!m_lifeToken) m_lifeToken = std::make_shared<Entity*>(this);
    return m_lifeToken;
}

// Sets the number of materials directly, for entities whose materials do not come from a mesh. The
// count is held in 16 bits, so the request is cut to 0 to 65535. Shrinking gives back the textures
// of the dropped entries: from 5 to 3 it releases entries 4 and 3, and the old entries 0 to 2 are
// kept.
void Entity::SetMaterialCount(int count) {
    if (count < 0) count = 0;
    if (count > 0xFFFF) count = 0xFFFF;
    while (m_materialCount > count) ReleaseMaterialTextures(m_materials[--m_materialCount]);
    m_materials.resize(static_cast<size_t>(std::max<int>(count, m_materialCount)));
    // Only new entries get the defaults: going from 2 to 4 sets up entries 2 and 3 and leaves 0
    // and 1 alone.
    for (int i = m_materialCount; i < count; ++i) {
        Material& m = m_materials[static_cast<size_t>(i)];
        m = Material();
        m.depthWrite = 1;
        m.specular = Color4(0, 0, 0, 0);
        m.power = 0.0f;
    }
    m_materialCount = static_cast<uint16_t>(count);
    m_materials.resize(m_materialCount);
}

// Copies a material so that both sides hold a counted reference to each texture. An index out of
// range, or copying an entry onto itself, does nothing.
void Entity::CopyMaterialCounted(int i, const Material& from) {
    if (i < 0 || i >= m_materialCount) return;
    Material& m = m_materials[static_cast<size_t>(i)];
    if (&m == &from) return;
    // The source's counts go up before the target's old textures are released. If both use the
    // same texture, releasing first could drop its last count and unload it before it is copied.
    for (Texture* t : from.textures)
        if (t) ++t->m_nRefCount;
    ReleaseMaterialTextures(m);
    m = from;
    for (int k = 0; k < 3; ++k) {
        m.textures[k] = from.textures[k];
        m.textureHandles[k] = from.textureHandles[k];
    }
}

// ---- combined models --------------------------------------------------------------

bool Entity::AddMeshParts(Mesh* mesh, const char* names, int group) {
    // Adds the sub-meshes of a further mesh whose names contain one of the "^"-separated
    // fragments. An empty list matches nothing, so then just the box is taken over. The result is
    // false for a null mesh alone; true does not mean that a part was added.
    if (!mesh) return false;
    const String list = names ? names : "";
    const std::vector<String> pieces = list.split("^");
    const int sets = std::min(mesh->GetSetsRead(), kDetailLevels);
    for (int i = 0; i < mesh->GetCurrentSubMeshCount(); ++i) {
        SubMesh* collected[kDetailLevels] = {nullptr, nullptr, nullptr};
        int count = 0;
        bool matched = false, skipped = false;
        // Without sets one pass still runs and reads the mesh's current sub-mesh list.
        for (int k = 0; k < std::max(sets, 1); ++k) {
            SubMesh* sm = sets > 0 ? (i < mesh->GetSetSubMeshCount(k) ? &mesh->GetSubMeshSet(k)[i] : nullptr)
                                   : mesh->GetSubMesh(i);
            if (!sm) continue;
            // Levels found are packed together here, unlike in the constructor: if the first set
            // lacks this sub-mesh, the second set's one becomes level 0.
            collected[count++] = sm;
            if (list.empty()) continue;
            // A nameless sub-mesh in any set rules out the whole part, even when another set's
            // name matched.
            if (sm->m_name.empty()) {
                skipped = true;
                continue;
            }
            for (const String& p : pieces)
                if (!p.empty() && sm->m_name.find(p) != std::string::npos) matched = true;
        }
        if (!matched || skipped || !m_drawing || count == 0) continue;
        SubMesh* first = collected[0];
        SubEntity* part = MakePart(first, collected, count);
        if (first->m_nMaterial >= 0 && first->m_nMaterial < mesh->GetMaterialCount()) {
            m_materials.emplace_back();
            Material& m = m_materials.back();
            const MeshMaterial* mm = mesh->GetMaterial(first->m_nMaterial);
            FillMaterial(m, *mm);
            ApplyNameRules(m, *first, mm->m_name);
            part->SetMaterial(&m);
            m_materialCount = static_cast<uint16_t>(m_materials.size());
        } else {
            part->SetMaterial(nullptr);
        }
        // Overrides the entity's own group, which MakePart has given the part.
        part->SetObjectSet(group);
        ClassifyPart(part);
    }
    // The box is replaced, not merged, so after several calls it is that of the last mesh which
    // has one.
    if (AxisAlignedBox* box = mesh->GetBoundingBox()) {
        SetOrigBox(*box);
        SetBox(*box);
    }
    m_transformDirty = true;
    return true;
}

// ---- model scripts -------------------------------------------------------------

void Entity::LoadModelScripts(bool apply) {
    // Runs the scripts that belong to the model, then builds the special parts. While textures are
    // awaited in web mode it does neither, so it has to be called again when they have arrived. An
    // entity without a mesh is treated as format version 1.
    const bool web = m_scene && m_scene->IsWebMode();
    const ModelScriptLoader load = m_scene ? m_scene->Seams().GetModelScriptLoader() : nullptr;
    if (web && m_webPending) return;
    const bool version1 = !m_mesh || m_mesh->GetFormatVersion() == 1;
    const String name = GetName();
    // Derives script names from the model name: "hero.run.2.tms" adds "hero.run.2.CCE" and
    // "hero.run.2.VCE", then "hero.CCE" and "hero.VCE". For "hero.tms" the first and last dot are
    // the same, so just two are added. They go behind the scripts that ClassifyPart collected from
    // part names.
    if (apply && version1) {
        const size_t last = LastDot(name);
        if (last != std::string::npos && Lower(name.substr(last + 1)).find("tms") != std::string::npos) {
            const String stem = name.substr(0, last + 1);
            m_scripts.push_back(stem + "CCE");
            m_scripts.push_back(stem + "VCE");
            const size_t first = name.find('.');
            if (first != last) {
                const String shortStem = name.substr(0, first + 1);
                if (shortStem + "CCE" != stem + "CCE") m_scripts.push_back(shortStem + "CCE");
                if (shortStem + "VCE" != stem + "VCE") m_scripts.push_back(shortStem + "VCE");
            }
        }
    }
    // The loader is given this entity and may change its resource list, so the list is kept to be
    // put back once a script has loaded with nothing left pending.
    if (web) m_savedResFiles = m_resFiles;
    if (version1) {
        for (const String& script : m_scripts) {
            const bool loaded = load && load(script, this, m_scene, apply);
            // In web mode the first script that loads completely ends the search; otherwise all
            // scripts in the list are run in order.
            if (web && loaded && !m_webScriptPending) {
                m_resFiles = m_savedResFiles;
                break;
            }
        }
    } else if (apply) {
        // Other format versions have a single script, the model name with its last extension
        // replaced: "hero.gsc" and "hero" both give "hero.tms".
        const size_t last = LastDot(name);
        const String script = (last == std::string::npos ? name + "." : name.substr(0, last + 1)) + "tms";
        if (load) load(script, this, m_scene, apply);
        if (web && !m_webScriptPending) m_resFiles = m_savedResFiles;
    }
    BuildSpecialParts();
}

// ---- resource lists ---------------------------------------------------------------

bool Entity::AddResFile(const char* name, const char* tag) { return AddToResourceList(m_resFiles, name, tag); }

// A null or empty name counts as present, so a caller has nothing to add for it.
bool Entity::HasResFile(const char* name) const {
    if (!name || !*name) return true;
    return ResourceListHas(m_resFiles, name);
}

bool Entity::CopyResFiles(const Entity* other, const char* tag) {
    if (!other) return false;
    bool any = false;
    // The combined assignment still calls AddResFile for each entry after one has succeeded; a
    // short-circuit "or" would stop copying there.
    for (const String& e : other->m_resFiles) any |= AddResFile(e.c_str(), tag);
    return any;
}

// ---- texture replacement -------------------------------------------------------------

bool Entity::ModifyTexture(const char* partNames, float du, float dv, float rotation, float su, float sv,
                           const char* file, int slot) {
    // Replaces a texture, sets a texture transform, or both, on the parts picked by name. Outside
    // web mode the result is that of the last part handled; in web mode it tells whether the
    // textures were all there.
    const bool web = m_scene && m_scene->IsWebMode();
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    String path;
    if (file) {
        const String& name = GetNameRef();
        const size_t slash = name.rfind('\\');
        // The file is looked up in the model's own folder: for the entity "char\hero\hero.tms" and
        // the file "red.dds" the path is "char\hero\red.dds". An entity name without a backslash
        // leaves the path empty, and the replacement then fails for each chosen part.
        if (slash != std::string::npos) path = name.substr(0, slash + 1) + file;
        if (!path.empty() && !IsConfinedResourceName(path)) {
            PLog(0)->Output(5, LOG_3D, "model [%s]: texture path [%s] refused: not under the resource folders",
                            name.c_str(), path.c_str());
            return false;
        }
    }
    const String parts = partNames ? partNames : "";
    bool allLoaded = true, result = true;
    for (SubEntity* part : m_parts) {
        // The search is for the part's name inside the given text, not the reverse, so
        // "forearm^leg" also picks a part named "arm". An empty text picks all parts.
        if (!parts.empty() && parts.find(part->GetSubMeshName()) == std::string::npos) continue;
        Material* m = part->GetMaterial();
        if (!m) {
            result = false;
            continue;
        }
        bool replaced = false;
        if (file) {
            Texture* texture = nullptr;
            // Loaded anew for each part, so that each material holds its own count and can release
            // it independently.
            if (!path.empty() && resources) texture = static_cast<Texture*>(resources->LoadTexture(path.c_str(), 0));
            if (texture && slot >= 0 && slot <= 2) {
                if (m->textures[slot]) resources->UnloadTexture(m->textures[slot], false);
                m->textures[slot] = texture;
                m->textureHandles[slot] = texture->GetHandle();
                replaced = true;
            } else {
                // A texture that loaded but has no valid slot to go to is given back at once, or
                // its count would never be released.
                if (texture) resources->UnloadTexture(texture, false);
                if (!web) ReportMissingTexture(path.c_str());
                allLoaded = false;
            }
        }
        // Any value that differs from the identity (no shift, no rotation, scale 1) is stored in
        // the first texture matrix, whichever slot was replaced. The part then counts as a success
        // even if its texture did not load.
        if (du != 0 || dv != 0 || rotation != 0 || su != 1 || sv != 1) {
            m->textureMatrix[0].Make2DTextureTransform(Vector2(du, dv), Vector2(su, sv), rotation);
            result = true;
        } else {
            // The identity is not stored as an identity matrix but as all bits set, which reads as
            // NaN in floats; the matrix must not be used in arithmetic in this state.
            std::memset(&m->textureMatrix[0], 0xFF, sizeof(Matrix4));
            // With an identity transform success depends on the texture alone, and the first part
            // that got none ends the loop, leaving later parts untouched.
            result = replaced;
            if (!replaced) {
                if (!web)
                    PLog(0)->Output(5, LOG_3D, "模型[%s]部件[%s]更换贴图[%s]失败！", GetNameRef().c_str(),
                                    parts.c_str(), file ? file : "");
                break;
            }
        }
    }
    if (!web) return result;
    if (allLoaded && !m_parts.empty()) return true;
    // The missing path is queued for fetching, and the pending flag is set only when the list took
    // it.
    if (!path.empty() && AddResFile(path.c_str(), "[list3]")) m_webTexturePending = true;
    return allLoaded;
}

SubEntity* Entity::GetSubEntity(int index) const {
    if (index < 0 || index >= static_cast<int>(m_parts.size())) return nullptr;
    return m_parts[index];
}

// ---- named parts -----------------------------------------------------------------------

void Entity::ClassifyPart(SubEntity* part) {
    // Notes what a part's name asks for; nothing is run or built yet. LoadModelScripts uses the
    // scripts and BuildSpecialParts the special names. A name with "@" is a script reference and
    // is never a special part as well.
    if (!part || !m_classifyParts || !m_drawing || m_classificationOff) return;
    const String name = part->GetName();
    const size_t at = name.find('@');
    if (at != std::string::npos) {
        String script = name.substr(at + 1);
        const size_t slash = name.rfind('\\');
        if (slash != std::string::npos && slash < at) script = name.substr(0, slash + 1) + script;
        if (!IsConfinedResourceName(script)) {
            PLog(0)->Output(5, LOG_3D, "model [%s]: part script [%s] refused: not under the resource folders",
                            GetNameRef().c_str(), script.c_str());
            return;
        }
        m_scripts.push_back(script);
        return;
    }
    const std::vector<String> pieces = name.split(".");
    if (pieces.size() < 2) {
        // Names without a dot must match exactly, including case; for dotted names below, the
        // first piece is compared in lower case.
        if (name == "weapon_helper" || name == "weapon_rump" || name == "billboard") m_specialParts.push_back(name);
        return;
    }
    const String first = Lower(pieces[0]);
    if (first == "stream" || first == "stream_static" || first == "flash") m_specialParts.push_back(name);
}

// Turns the noted names into objects through the scene's builder. Without a builder the material
// type and the billboard flag are still set. The noted names are kept, so a second call builds
// again.
bool Entity::BuildSpecialParts() {
    const SpecialPartBuilder build = m_scene ? m_scene->Seams().GetSpecialPartBuilder() : nullptr;
    int streams = 0;
    for (const String& special : m_specialParts) {
        const String lower = Lower(special);
        const std::vector<String> pieces = lower.split(".");
        if (pieces.size() >= 2) {
            if (pieces[0] == "stream") {
                if (build) build(SPECIAL_STREAM, pieces, this, streams);
                // Streams are numbered in the order noted, and other kinds do not count:
                // "stream.a", "flash.b", "stream.c" gives the streams 0 and 1. The number moves on
                // even without a builder.
                ++streams;
            } else if (pieces[0] == "stream_static") {
                // The type goes to the material of the mesh's first sub-mesh, whichever part
                // carried the name, and replaces what the name rules chose.
                if (m_drawing && m_mesh)
                    if (SubMesh* first = m_mesh->GetSubMesh(0))
                        if (first->m_nMaterial >= 0 && first->m_nMaterial < m_materialCount)
                            m_materials[first->m_nMaterial].type = first->m_geometry.hasColours ? 11 : 6;
                if (build) build(SPECIAL_WAVE, pieces, this, 0);
            } else if (pieces[0] == "flash") {
                if (build) build(SPECIAL_FLASH, pieces, this, 0);
            }
        } else if (lower == "weapon_helper") {
            if (build) build(SPECIAL_AFTER_IMAGE, pieces, this, 0);
        } else if (lower == "weapon_rump") {
            if (build) build(SPECIAL_RUMP, pieces, this, 0);
        } else if (lower == "billboard") {
            SetBillBoard(true);
        }
    }
    return true;
}

// The result refers to a list kept in the entity, which the next call overwrites, so copy it to
// keep it. No names means all parts, a lone "^" means the parts that no mesh component names, and
// other texts are exact names separated by "^".
const std::vector<SubEntity*>& Entity::SelectParts(const char* names) {
    m_selection.clear();
    if (!names || !*names) {
        m_selection = m_parts;
        return m_selection;
    }
    const String text = names;
    if (text == "^") {
        for (SubEntity* part : m_parts) {
            bool named = false;
            if (m_mesh)
                for (int c = 0; c < m_mesh->GetComponentCount() && !named; ++c)
                    named = m_mesh->GetComponent(c)->name == part->GetSubMeshName();
            if (!named) m_selection.push_back(part);
        }
        return m_selection;
    }
    for (const String& piece : text.split("^")) {
        // With a mesh, a name must belong to a component and gives the first part of that name;
        // without one, all parts of that name are taken. The order follows the text, and a name
        // given twice selects twice.
        if (m_mesh) {
            for (int c = 0; c < m_mesh->GetComponentCount(); ++c)
                if (m_mesh->GetComponent(c)->name == piece)
                    if (SubEntity* part = FindSubEntity(piece)) m_selection.push_back(part);
        } else {
            for (SubEntity* part : m_parts)
                if (part->GetSubMeshName() == piece) m_selection.push_back(part);
        }
    }
    return m_selection;
}

SubEntity* Entity::FindSubEntity(const String& name) const {
    for (SubEntity* part : m_parts)
        if (part->GetSubMeshName() == name) return part;
    return nullptr;
}

// Ignores case. A name not found gives the number of parts, not -1; GetSubEntity returns null for
// that index.
int Entity::FindPartIndex(const String& name) const {
    const String wanted = Lower(name);
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (Lower(m_parts[i]->GetName()) == wanted) return static_cast<int>(i);
    return static_cast<int>(m_parts.size());
}

// Compares part names up to their first dot, ignoring case: "Wheel.01", "wheel.02" and "wheel"
// count as 3 for "wheel". A wanted name that contains a dot itself can never match.
int Entity::CountPartsNamed(const String& name) const {
    const String wanted = Lower(name);
    int n = 0;
    for (SubEntity* part : m_parts) {
        String lower = Lower(part->GetName());
        const size_t dot = lower.find('.');
        if (dot != std::string::npos) lower = lower.substr(0, dot);
        n += lower == wanted;
    }
    return n;
}

// ---- render object ------------------------------------------------------------------

void Entity::TransformNormal() {
    if (TNode* c = FirstChildNode()) c->TransformNormal();
    if (TNode* s = NextSiblingNode()) s->TransformNormal();
}

void Entity::SetLodFactor(float factor) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    // Compared after the clamp, so asking for 1.5 while the factor is 1 stops here and the
    // children are not told again.
    if (f == m_lodFactor) return;
    m_lodFactor = f;
    PassOn([&](RenderObject* o) { o->SetLodFactor(f); });
}

namespace {
// 0, 1, 2, ... for every vertex count a geometry record can hold; built once,
// only read afterwards.
uint16_t* VertexSequence() {
    // Holds 65536 entries, 0 to 65535, so any 16-bit vertex count has enough indices without
    // building a list per entity.
    static std::vector<uint16_t> sequence = [] {
        std::vector<uint16_t> s(size_t(UINT16_MAX) + 1);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(i);
        return s;
    }();
    return sequence.data();
}
}  // namespace

// Describes the entity's own geometry, not that of its parts. The output refers to the geometry's
// arrays without copying them, so it is valid only while the geometry is. With no vertices it
// stays a default, empty operation.
void Entity::GetRenderOperation(RenderOperation* out) {
    if (!out) return;
    const GeometryRecord& g = m_geometry;
    *out = RenderOperation();
    if (g.vertexCount == 0) return;
    out->primitiveType = RENDER_TRIANGLE_LIST;
    out->vertexFormat = VERTEX_POSITION;
    out->vertexCount = g.vertexCount;
    out->positions = g.positions;
    // Both the flag and the array are tested, so the format never announces data that has no
    // pointer.
    if (g.hasNormals && g.normals) {
        out->vertexFormat |= VERTEX_NORMAL;
        out->normals = g.normals;
    }
    if (g.hasColours && g.colours) {
        out->vertexFormat |= VERTEX_COLOUR;
        out->colours = g.colours;
    }
    // The driver draws unindexed triangles in opaque white, whatever the
    // material: vertices in turn, through an index list, keep their colours
    // and textures.
    out->indexed = 1;
    // Cut to whole triangles: 10 vertices give 9 indices and the last vertex is not drawn.
    out->indexCount = g.vertexCount - g.vertexCount % 3;
    out->indices = VertexSequence();
    if (g.texCoordSetCount > 0 && g.texCoords[0]) {
        out->vertexFormat |= VERTEX_TEXCOORD;
        out->texCoordSetCount = 1;
        out->texCoordSizes[0] = g.texCoordSizes[0];
        out->texCoords[0] = g.texCoords[0];
    }
}

float Entity::GetCameraDistanceSq(Camera* camera) {
    if (!camera) return 0.0f;
    return (m_translate - camera->GetPosition()).SquaredLength();
}

// Looks in its own table, then through the first child's subtree, then along the siblings. Since
// the sibling step also applies to the entity first asked, the answer may come from beside it and
// not from below. Without askChildren just its own table counts.
IController* Entity::GetController(unsigned type, bool askChildren) {
    if (type < kControllerSlots && m_controllers[type]) return m_controllers[type];
    if (!askChildren) return nullptr;
    if (RenderObject* c = FirstChildObject())
        if (IController* found = c->GetController(type, askChildren)) return found;
    if (RenderObject* s = NextSiblingObject()) return s->GetController(type, askChildren);
    return nullptr;
}

// Same walk as GetController: itself, children, then siblings, so the match can lie outside this
// entity's subtree. The comparison is exact.
RenderObject* Entity::FindByName(const char* name) {
    if (!name) return nullptr;
    if (GetNameRef() == name) return this;
    if (RenderObject* c = FirstChildObject())
        if (RenderObject* found = c->FindByName(name)) return found;
    if (RenderObject* s = NextSiblingObject()) return s->FindByName(name);
    return nullptr;
}

void Entity::RemoveFromSearch() {
    if (m_searchNode && m_scene) {
        CSearcher& searcher = m_scene->GetSearcher();
        // A search still open would keep the record: finish it first.
        if (searcher.IsSearching()) searcher.FinishFind();
        searcher.DeleteNode(m_searchNode);
    }
    // Cleared so that a later call, such as the one from ReleaseResources, does not delete the
    // record twice.
    m_searchNode = nullptr;
    PassOn([&](RenderObject* o) { o->RemoveFromSearch(); });
}

void Entity::SetObjectSet(E_OBJ_SET group) {
    m_objectGroup = group;
    // With link mode 1 the group stays with this entity and its parts; entities hung below keep
    // their own.
    if (m_linkMode != 1) {
        PassOn([&](RenderObject* o) { o->SetObjectSet(group); });
    }
    for (SubEntity* part : m_parts) part->SetObjectSet(group);
}

void Entity::UpdateBoundingBox() {
    if (m_parts.empty()) return;
    // Called for its effect, as the result is dropped: the transform should be current before the
    // parts' boxes are read. An entity without parts keeps the box it has.
    GetTransform();
    m_box.Reset();
    for (SubEntity* part : m_parts) m_box.Merge(part->GetBox());
}

void Entity::MarkDelete(bool on) {
    // The scene is told before the flag changes, so during that call the entity still shows its
    // old state.
    if (m_scene) m_scene->OnMarkDelete(this, on);
    m_deleted = on;
    PassOn([&](RenderObject* o) { o->MarkDelete(on); });
}

// A deleted entity stops the call for its children too. The queued flag prevents a second entry in
// the scene's queue, but children are passed the call either way, as they may not be queued yet.
// An entity that is not drawn has its search record updated at once.
void Entity::RegisterUpdate() {
    if (m_deleted) return;
    if (!m_queuedForUpdate && m_scene) {
        if (m_drawing) m_queuedForUpdate = m_scene->RegisterUpdate(this);
        else m_scene->UpdateSearchModel(this);
    }
    PassOn([&](RenderObject* o) { o->RegisterUpdate(); });
}

void Entity::SetPickMode(int mode) {
    m_pickMode = mode;
    PassOn([&](RenderObject* o) { o->SetPickMode(mode); });
}

void Entity::SetPickMethod(int method) {
    m_pickMethod = method;
    PassOn([&](RenderObject* o) { o->SetPickMethod(method); });
}

void Entity::SetDeformedGeometry(bool on) {
    m_deformed = on;
    PassOn([&](RenderObject* o) { o->SetDeformedGeometry(on); });
}

void Entity::SetDetailLevel(int level) {
    level = ClampDetailLevel(level);
    if (level == m_detailLevel) return;
    for (SubEntity* part : m_parts) part->SetDetailLevel(level);
    m_detailLevel = level;
}

String Entity::FindResFile(const char* path, const char* folder) {
    // The namespace qualifier is needed: without it the name would find this member function,
    // which would call itself.
    const char* found = VokD3D::FindResFile(path, folder);
    return found ? String(found) : String();
}

// The name comes from effect data: it is looked up under the resource root
// like every other game-data name, never opened as it stands.
String Entity::CheckResFile(const char* name) {
    if (!name || !*name) return String();
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    const char* root = resources ? resources->GetResourceRoot() : "";
    std::string path;
    if (!ResolveResourcePath(root, name, path)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "effect file %s is refused: it lies outside %s", name,
                        *root ? root : "the current folder");
        return String();
    }
    // Returns the name as given, not the resolved path; the resolved path serves only for the
    // test. An empty result means refused or not found.
    if (vokplat::FileExists(path.c_str())) return String(name);
    return FindResFile(name, root);
}

// ---- picking and heights -------------------------------------------------------------

bool Entity::PickSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit, String* partName,
                         int pickDetail) {
    // Invisible and nearly transparent entities cannot be picked. The method picks between a box
    // test and a test of the parts, and method 5 stands for the default of the entity's group. The
    // output values are written only for an accepted hit.
    if (!m_visible || m_transparency <= 0.01f) return false;
    const Vector3 p1(x1, y1, z1), p2(x2, y2, z2);
    Vector3 dir = p2 - p1;
    // Taken before the direction is normalised, as its length would be 1 afterwards.
    const float segmentSq = dir.SquaredLength();
    dir.Normalize();
    const int method = m_pickMethod == 5 ? DefaultPickMethod(m_objectGroup) : m_pickMethod;
    auto boxTest = [&](const AxisAlignedBox& box, Vector3& at) { return box.Pick(p1, dir, at, -1.0f); };
    // Keeps the hit with the greatest distance from one end, so the end chosen decides which hit
    // wins. On a segment of length 10 with hits 2 and 7 from its start, measuring from the far end
    // gives 64 and 9 and keeps the near hit; measuring from the start gives 4 and 49 and keeps the
    // far one. Hits a full segment length or more away are rejected.
    auto partsFarthest = [&](int detail, bool nearestToP1) {
        float best = 0.0f;
        bool any = false;
        for (SubEntity* part : m_parts) {
            Vector3 h;
            String name;
            if (!part->PickSegment(x1, y1, z1, x2, y2, z2, h, &name, detail)) continue;
            const float d = nearestToP1 ? (h - p2).SquaredLength() : (h - p1).SquaredLength();
            if (d < segmentSq && d > best) {
                best = d;
                hit = h;
                if (partName) *partName = name;
                any = true;
            }
        }
        return any;
    };
    Vector3 at;
    switch (method) {
    case 1:
        if (!boxTest(GetBox(), at)) return false;
        hit = at;
        if (partName) *partName = GetNameRef();
        return true;
    case 2:
        if (!boxTest(GetBox(), at)) return false;
        return partsFarthest(pickDetail, false);
    case 3: {
        AxisAlignedBox box = GetBox();
        // With a part named "body" the box is narrowed in x and z to that part plus 0.3 on each
        // side, while the height stays that of the whole entity. A body from -0.2 to 0.2 gives
        // -0.5 to 0.5, so things that stick out sideways are not picked.
        if (SubEntity* body = FindSubEntity("body")) {
            const AxisAlignedBox& b = body->GetBox();
            box.SetExtents(Vector3(b.GetMin().x - 0.3f, box.GetMin().y, b.GetMin().z - 0.3f),
                           Vector3(b.GetMax().x + 0.3f, box.GetMax().y, b.GetMax().z + 0.3f));
        }
        // A miss of the box is a miss.
        if (!boxTest(box, at)) return false;
        hit = at;
        if (partName) *partName = GetNameRef();
        return true;
    }
    case 4:
        if (!boxTest(GetBox(), at)) return false;
        // Detail 0 takes the first part in list order that is hit within the segment, which need
        // not be the nearest; detail 1 looks for the nearest hit and detail 2 for the farthest.
        if (pickDetail == 0) {
            for (SubEntity* part : m_parts) {
                Vector3 h;
                String name;
                if (!part->PickSegment(x1, y1, z1, x2, y2, z2, h, &name, 0)) continue;
                if ((h - p1).SquaredLength() < segmentSq) {
                    hit = h;
                    if (partName) *partName = name;
                    return true;
                }
            }
            return false;
        }
        if (pickDetail == 1) return partsFarthest(1, true);
        if (pickDetail == 2) return partsFarthest(2, false);
        return false;
    default: return false;
    }
}

// The highest surface of any part at this point. The answer never goes below -999: a single
// surface at -1200 is given as -999. Without a hit the height is left as it was.
bool Entity::GetHeight(float x, float z, float& height, float top, int pickDetail) {
    bool any = false;
    float best = -999.0f;
    for (SubEntity* part : m_parts) {
        float h;
        if (part->GetHeight(x, z, h, top, pickDetail)) {
            if (!any || h > best) best = std::max(best, h);
            any = true;
        }
    }
    if (any) height = best;
    return any;
}

bool Entity::GetHeightNormal(float x, float z, float& height, Vector3& normal, float top) {
    bool any = false;
    float best = -999.0f;
    Vector3 bestNormal(0, 1, 0);
    for (SubEntity* part : m_parts) {
        float h;
        Vector3 n;
        if (!part->GetHeightNormal(x, z, h, n, top)) continue;
        // The first hit is taken whatever its height, so surfaces below the starting value count
        // too. Height and normal change together and always come from the same part.
        if (!any || h > best) {
            best = h;
            bestNormal = n;
        }
        any = true;
    }
    if (any) {
        height = best;
        normal = bestNormal;
    }
    return any;
}

bool Entity::GetHeightSlope(float x, float z, float& height, float& angle) {
    bool any = false;
    float best = -999.0f, bestAngle = 0.0f;
    for (SubEntity* part : m_parts) {
        float h, a;
        if (!part->GetHeightSlope(x, z, h, a)) continue;
        // Same rule as in GetHeightNormal: the angle belongs to the highest surface, and both
        // outputs stay untouched when no part is hit.
        if (!any || h > best) {
            best = h;
            bestAngle = a;
        }
        any = true;
    }
    if (any) {
        height = best;
        angle = bestAngle;
    }
    return any;
}

bool Entity::IntersectSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit,
                              Vector3& normal) {
    // The nearest hit of any part; a hit far away is still a hit (no cap
    // that would answer true with a point that was never found).
    const Vector3 p1(x1, y1, z1);
    bool any = false;
    float best = 0.0f;
    for (SubEntity* part : m_parts) {
        Vector3 h, n;
        if (!part->IntersectSegment(x1, y1, z1, x2, y2, z2, h, n)) continue;
        const float d = Math::Sqrt((h - p1).SquaredLength());
        // Testing for the first hit avoids a starting limit on the distance; point and normal are
        // replaced together so that they describe the same surface.
        if (!any || d < best) {
            best = d;
            hit = h;
            normal = n;
        }
        any = true;
    }
    return any;
}

}  // namespace VokD3D

namespace VokD3D {

// ---- attachment ------------------------------------------------------------------------

Entity* Entity::GetRoot() {
    // Climbs to the topmost node: for an effect on a sword held by a character, the character. If
    // the top is not an entity the answer is this entity, never null.
    INode* n = this;
    while (n->GetParent()) n = n->GetParent();
    // Every node above an attached entity is an entity or one of its parts.
    return dynamic_cast<Entity*>(n) ? static_cast<Entity*>(n) : this;
}

void Entity::SetAttachPartName(const char* name) {
    // Bounded to the 259 bytes the name buffer held: longer names from game
    // data are cut, never copied past it.
    m_attachPartName = name ? String(std::string(name, strnlen(name, 259))) : String();
}

// Writes the link on both sides, which the destructor relies on to remove it whichever of the two
// goes first. It neither moves nodes nor takes ownership.
void Entity::RecordAttach(Entity* child) {
    if (!child) return;
    m_attachedEntities.push_back(child);
    child->m_attachParents.push_back(this);
}

// An entity that is not drawn has no materials from its mesh, so it does not count as a panel even
// when its first sub-mesh is named "plane".
bool Entity::IsPanel() const {
    if (!m_mesh || m_materialCount == 0) return false;
    const SubMesh* first = m_mesh->GetSubMesh(0);
    return first && first->m_name == "plane";
}

// The caller hands over one counted load of the mesh: ReleaseResources unloads each entry once, so
// a mesh held twice must have been loaded twice.
void Entity::HoldComponentMesh(Mesh* mesh) {
    if (mesh) m_componentMeshes.push_back(mesh);
}

// The two lists stay parallel: a null array or a null entry gives an empty string, so index i in
// both means the same component. Earlier components are replaced, not added to.
void Entity::SetComponents(unsigned count, const char** meshNames, const char** partLists) {
    // Each name kept as its 256-byte buffer held it.
    auto bounded = [](const char* text) { return text ? String(std::string(text, strnlen(text, 255))) : String(); };
    m_componentMeshNames.clear();
    m_componentPartLists.clear();
    for (unsigned i = 0; i < count; ++i) {
        m_componentMeshNames.push_back(bounded(meshNames ? meshNames[i] : nullptr));
        m_componentPartLists.push_back(bounded(partLists ? partLists[i] : nullptr));
    }
}

// Asks the first texture of the first part only, with the coordinates cut towards zero. If part,
// material or texture is missing, the point counts as not hollow.
bool Entity::CheckHollow(float x, float y) const {
    SubEntity* part = m_parts.empty() ? nullptr : m_parts.front();
    Material* material = part ? part->GetMaterial() : nullptr;
    Texture* texture = material ? material->textures[0] : nullptr;
    return texture && texture->CheckHollow(int(x), int(y));
}

}  // namespace VokD3D
