/*
 * Keeps a scene's viewports, cameras, skeletons, animations, entities and two terrains, and
 * governs the order in which they come and go. A created entity joins the list of its space and,
 * where the registration rule allows, a waiting list that is later fed to the searcher.
 * RemoveEntity only marks and queues it, FinalProcess deletes the queue, and RemoveEntityNow does
 * both at once. Several lists hold the same raw entity pointers, so an entity has to leave them
 * before it is deleted. Terrain queries such as height and normal try the editable terrain first
 * and then the clay one.
 */
#include "engine/scene/SceneManager.h"

#include <algorithm>
#include <new>

#include "engine/controllers/ControllerFactory.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/PanelMaterial.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Light.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SubEntity.h"
#include "engine/scene/TextLayout.h"

namespace VokD3D {

namespace {
// Handed out by reference for a group out of range, so it has to outlive the call.
const std::vector<std::string> kNoTexts;
}

SceneManager::SceneManager(CEngine* engine) : m_engine(engine) {
    SetFog(0, Color4(1, 1, 1, 0), 0.001f, 0.0f, 1.0f);
    m_showBoxes = false;
    m_webMode = false;
}

// Release has already deleted the editable terrain and nulled its pointer, so DestroyTerrain finds
// only the clay terrain left to free.
SceneManager::~SceneManager() {
    Release(true);
    // A reset keeps the read-only terrain; the scene's end does not.
    DestroyTerrain();
}

int SceneManager::Initialize() {
    // Without an engine the call fails before the lights are touched.
    if (!m_engine) return -1;
    // Lights of an earlier life are freed, not forgotten.
    m_lighting.ForgetAllLights();
    return 0;
}

int SceneManager::Release(bool deleteEntitiesNow) {
    // Texts first: their entities hold textures of their own.
    m_texts.Release();
    m_picker.ClearPickLists();
    RemoveAll2DAttachlist();
    // Entities already queued go now, while the cameras, the terrain and the other entities that
    // their destructors may refer to still exist.
    FinalProcess();
    for (auto& texts : m_flagTexts) texts.clear();
    m_waiting.clear();
    m_updateList.clear();
    m_shadowList.clear();
    m_lighting.ClearShadowLights();
    m_outlineList.clear();
    // Entities (with their controllers) go before anything they may use.
    RemoveAllEntities(deleteEntitiesNow);
    // The searcher is reset only after the entities are gone, because FinalProcess, run inside
    // RemoveAllEntities, still asks it whether a search is running.
    m_searcher.Reset();
    RemoveAllCameras();
    m_currentCamera = nullptr;
    delete m_terrain;
    m_terrain = nullptr;
    DestoryAllViewports();
    RemoveAllLights();
    // Whatever may still use a skeleton or an animation goes first: the
    // animation-effect controllers (inside RemoveAllSkeletonAnimations), then
    // the animations, then the skeletons.
    RemoveAllSkeletonAnimations();
    RemoveAllSkeletons();
    RemoveAllSoundObjects();
    Fog(0, Color4(1, 1, 1, 0), 0.001f, 0.0f, 1.0f);
    m_lighting.ResetSelection();
    return 0;
}

// ---- flag texts -------------------------------------------------------------

void SceneManager::AddRenderObjectFlagString(E_OBJ_SET group, const char* text) {
    // Null or empty texts and groups out of range are dropped without a message. The text is
    // copied into a std::string, so the caller keeps its own buffer.
    if (!text || !*text || !IsObjectGroup(group)) return;
    m_flagTexts[group].push_back(text);
}

const std::vector<std::string>& SceneManager::GetRenderObjectFlagStrings(E_OBJ_SET group) const {
    return IsObjectGroup(group) ? m_flagTexts[group] : kNoTexts;
}

// ---- viewports --------------------------------------------------------------

Viewport* SceneManager::CreateViewport(int n, int x, int y, int width, int height, int mode) {
    if (n < 0 || n >= kViewports) return nullptr;
    // The slot's old viewport is deleted, so pointers to it that a caller kept are dead from here
    // on. If the allocation then fails, the slot is left null.
    delete m_viewports[n];
    m_viewports[n] = new (std::nothrow) Viewport(0, 0, float(x), float(y), float(width), float(height), mode);
    return m_viewports[n];
}

// The index is only checked for range: the stored viewport is neither read nor changed, and the
// rectangle goes straight to the driver. Without a driver the result is still true.
bool SceneManager::UpdateViewport(int n, int x, int y, int width, int height) {
    if (n < 0 || n >= kViewports) return false;
    if (m_driver) {
        m_driver->Clear(0x4000);
        m_driver->Viewport(x, y, width, height, 0.0f, 1.0f);
    }
    return true;
}

bool SceneManager::SetPickTerrainRect(int n, int width, int height) {
    // A slot without a viewport refuses the call before the pick size is stored, so the stored
    // size and the viewport change together.
    Viewport* vp = GetViewport(n);
    if (!vp) return false;
    m_pickRectWidth = width;
    m_pickRectHeight = height;
    vp->SetRect(0, 0, float(width), float(height));
    return true;
}

void SceneManager::SetViewport(Viewport* viewport, Camera* camera) {
    if (!viewport || !camera || !m_driver) return;
    // The driver takes whole numbers, so fractions are cut off: a width of 639.9 becomes 639.
    m_driver->Viewport(static_cast<int>(viewport->GetX()), static_cast<int>(viewport->GetY()),
                       static_cast<int>(viewport->GetWidth()), static_cast<int>(viewport->GetHeight()),
                       camera->GetZNear(), camera->GetZFar());
}

// The pointer is only compared with the slots, so a viewport that is not the scene's is left
// alone. Null matches just the empty slots, where delete does nothing.
void SceneManager::DestroyViewport(Viewport* viewport) {
    for (auto& slot : m_viewports)
        if (slot == viewport) {
            delete slot;
            slot = nullptr;
        }
}

void SceneManager::DestoryAllViewports() {
    for (auto& slot : m_viewports) {
        delete slot;
        slot = nullptr;
    }
}

// ---- cameras ----------------------------------------------------------------

Camera* SceneManager::GetCameraFromSpaceID(int id) const {
    // The first camera with a matching space id wins, in slot order. Null is an ordinary answer,
    // and the callers here treat it as a space without a camera.
    for (Camera* c : m_cameras)
        if (c && c->GetSpaceId() == id) return c;
    return nullptr;
}

Camera* SceneManager::CreateCamera(int index, const String& name) {
    if (index < 0 || index >= kCameras) return nullptr;
    // If the current camera sits in this slot it is about to be deleted, so the current pointer is
    // cleared first. The new camera does not take its place; it has to be selected separately.
    if (m_currentCamera == m_cameras[index]) m_currentCamera = nullptr;
    delete m_cameras[index];
    m_cameras[index] = new (std::nothrow) Camera(this, name);
    return m_cameras[index];
}

void SceneManager::RemoveAllCameras() {
    for (auto& c : m_cameras) {
        delete c;
        c = nullptr;
    }
    m_currentCamera = nullptr;
}

// ---- skeletons and animations -----------------------------------------------

Skeleton* SceneManager::CreateSkeleton(const String& name, const String& file) {
    CoreSkeleton* core = m_resources ? static_cast<CoreSkeleton*>(m_resources->LoadSkeleton(file)) : nullptr;
    // A missing core is an error only outside web mode. In web mode the skeleton is made without
    // one and marked pending below.
    if (!core && !m_webMode) {
        PLog(0)->Output(5, LOG_3D, "找不到Skeleton资源文件:%s", file.c_str());
        return nullptr;
    }
    // The clock starts after LoadSkeleton, so m_skeletonTime counts the building of the instance
    // and not the loading of its file. The mesh CreateEntity starts its clock before the load.
    const unsigned start = OS_GetTick();
    Skeleton* skeleton = new (std::nothrow) Skeleton(m_resources, name, core);
    if (!skeleton) return nullptr;
    if (!core) {
        skeleton->m_bPending = 1;
        // The awaited file is noted among the names behind a tag: for a file "a" the entry is
        // "[list2]a". Unlike a pending animation, a pending skeleton still goes into the scene's
        // list.
        const String entry = String("[list2]") + file;
        if (!skeleton->HasName(entry)) skeleton->AddName(entry);
    }
    m_skeletons.push_back(skeleton);
    m_skeletonTime += OS_GetTick() - start;
    return skeleton;
}

void SceneManager::RemoveSkeleton(Skeleton* skeleton) {
    if (!skeleton) return;
    // Only a skeleton found in the list is deleted, so a pointer the scene does not hold is
    // ignored.
    auto it = std::find(m_skeletons.begin(), m_skeletons.end(), skeleton);
    if (it == m_skeletons.end()) return;
    m_skeletons.erase(it);
    delete skeleton;
}

void SceneManager::RemoveAllSkeletons() {
    while (!m_skeletons.empty()) {
        Skeleton* s = m_skeletons.front();
        // The pointer leaves the list before the delete, so the list holds no dead entry while the
        // destructor runs.
        m_skeletons.pop_front();
        delete s;
    }
}

SkeletonAnimation* SceneManager::CreateSkeletonAnimation(const String& name, const String& file) {
    CoreSkeletonAnimation* core =
        m_resources ? static_cast<CoreSkeletonAnimation*>(m_resources->LoadSkeletonAnimation(file)) : nullptr;
    // As with skeletons, a missing core is accepted in web mode only.
    if (!core && !m_webMode) {
        PLog(0)->Output(5, LOG_3D, "找不到Animation资源文件:%s", file.c_str());
        return nullptr;
    }
    SkeletonAnimation* animation = new (std::nothrow) SkeletonAnimation(m_resources, name, core);
    if (!animation) return nullptr;
    if (!core) {
        animation->m_bPending = 1;
        const String entry = String("[list2]") + file;
        if (!animation->HasName(entry)) {
            // A pending instance waits outside the scene's list: its caller
            // owns it until its file arrives.
            animation->AddName(entry);
            return animation;
        }
    }
    m_animations.push_back(animation);
    return animation;
}

// Works only on animations in the scene's list. A pending one that CreateSkeletonAnimation
// returned outside the list is not found here and stays with its caller.
void SceneManager::RemoveSkeletonAnimation(SkeletonAnimation* animation) {
    if (!animation) return;
    auto it = std::find(m_animations.begin(), m_animations.end(), animation);
    if (it == m_animations.end()) return;
    m_animations.erase(it);
    delete animation;
}

void SceneManager::RemoveAllSkeletonAnimations() {
    while (!m_animationEffects.empty()) {
        IController* c = m_animationEffects.front();
        m_animationEffects.pop_front();
        delete c;
    }
    while (!m_animations.empty()) {
        SkeletonAnimation* a = m_animations.front();
        m_animations.pop_front();
        delete a;
    }
}

IController* SceneManager::CreateAnimationEffController(const String& file, float time, float speed, int mode,
                                                        IObject* node) {
    IAnimationEffController* c = CreateControllerAs<IAnimationEffController>(this, CONTROLLER_ANIMATION_EFFECT);
    if (!c) return nullptr;
    // The file is handed over together with the node, so whether it loaded can be asked only after
    // this call. A controller that failed is deleted before the scene has listed it.
    c->SetControlObject(node, file.c_str());
    if (!c->IsLoaded()) {
        delete c;
        return nullptr;
    }
    // SetSpeed takes the speed first and the time second, the reverse of this method's own
    // parameters.
    c->SetSpeed(speed, time, mode);
    m_animationEffects.push_back(c);
    return c;
}

void SceneManager::RemoveAnimationEffController(IController* controller) {
    if (!controller) return;
    auto it = std::find(m_animationEffects.begin(), m_animationEffects.end(), controller);
    if (it == m_animationEffects.end()) return;
    m_animationEffects.erase(it);
    delete controller;
}

// ---- entity life cycle ------------------------------------------------------------

namespace {
// Drops each occurrence of the pointer and keeps the order of the rest. It compares pointers only,
// so the entity is neither read nor deleted.
template <class List>
void EraseAll(List& list, Entity* e) {
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
}
// One comparison covers both ends of the range: a space of -1 cast to unsigned becomes a huge
// number and fails the test like any other too large value.
bool ValidSpace(unsigned space) { return space < static_cast<unsigned>(SceneManager::kSpaces); }
}  // namespace

const std::list<Entity*>& SceneManager::GetSpaceList(int space) const {
    // A static list, because the reference returned for an invalid space must stay valid after the
    // call.
    static const std::list<Entity*> kNone;
    return space >= 0 && space < kSpaces ? m_spaces[space] : kNone;
}

// Takes the entity out of the working lists only. Its space list, the deletion queue, the marked
// list and the picker are left to the callers, since RemoveEntity needs the entity to stay in its
// space until FinalProcess.
void SceneManager::Purge(Entity* e) {
    EraseAll(m_attachments.TwoDAttached(), e);
    EraseAll(m_updateList, e);
    EraseAll(m_waiting, e);
    EraseAll(m_shadowList, e);
    EraseAll(m_outlineList, e);
}

// Goes further than Purge, to the picker, the faded nodes, the marked list and the deletion queue.
// The space lists are not searched, so an entity still in one has to be taken out separately.
void SceneManager::ForgetEntity(Entity* e) {
    Purge(e);
    m_picker.ForgetEntity(e);
    EraseAll(m_fadedNodes, e);
    EraseAll(m_attachments.MarkedAttached(), e);
    EraseAll(m_deletionQueue, e);
}

// On the client the camera of the entity's space decides and serverTakes is ignored: with no
// camera for that space, or a two-dimensional one, the entity does not wait for the searcher.
// Creating the camera afterwards does not queue it, so the order of the calls matters. Elsewhere
// serverTakes alone decides.
void SceneManager::ApplyRegistrationRule(Entity* e, bool serverTakes) {
    if (m_client) {
        Camera* camera = GetCameraFromSpaceID(e->GetSpaceId());
        if (camera && !camera->IsTwoDimensional()) m_waiting.push_back(e);
    } else if (serverTakes) {
        m_waiting.push_back(e);
    }
}

// Used by both CreateEntity calls; clones, particle, effect and text entities do not pass through
// it. With a bottom of -25 and a top of 25 the head offset is 50. A part named "head" that has a
// sub-mesh replaces the top, so if its original box ends at 40 the offset becomes 65.
void SceneManager::FinishCreation(Entity* e) {
    // Every creator ends here: the box is set again from the current box
    // (model box and box), then the head offset is measured on it.
    const AxisAlignedBox current = e->GetBox();
    e->SetOrigBox(current);
    e->SetBox(current);
    const float bottom = e->GetBox().GetMin().y;
    float top = e->GetBox().GetMax().y;
    if (SubEntity* head = e->FindSubEntity("head"))
        if (head->GetSubMesh()) top = head->GetOrigBox().GetMax().y;
    e->SetHeadOffset(top - bottom);
}

Entity* SceneManager::CreateEntity(const String& name, unsigned space, E_OBJ_SET group, int cutType) {
    if (!ValidSpace(space)) return nullptr;
    auto* e = new (std::nothrow) Entity(this, name, nullptr, int(space), cutType, group, 0, true);
    if (!e) return nullptr;
    // Without a mesh there is nothing to measure, so the entity gets a cube of 50 units centred on
    // its origin.
    const AxisAlignedBox box(-25, -25, -25, 25, 25, 25);
    e->SetOrigBox(box);
    e->SetBox(box);
    m_spaces[space].push_back(e);
    e->SetObjectSet(group);
    // Away from the client only group 1 waits for the searcher here; the overload with a mesh also
    // lets group 12 in.
    ApplyRegistrationRule(e, group == 1);
    FinishCreation(e);
    return e;
}

Entity* SceneManager::CreateEntity(const String& name, const String& meshName, unsigned space, E_OBJ_SET group,
                                   int cutType, bool applyScripts) {
    if (!ValidSpace(space)) return nullptr;
    const unsigned start = OS_GetTick();
    Mesh* mesh = m_resources ? static_cast<Mesh*>(m_resources->LoadMesh(meshName, cutType)) : nullptr;
    if (!mesh && !m_webMode) {
        PLog(0)->Output(5, LOG_3D, "无法创建Mesh资源:%s", meshName.c_str());
        return nullptr;
    }
    auto* e = new (std::nothrow) Entity(this, name, mesh, int(space), cutType, group, 0, true);
    if (!e) {
        // With no entity to hold the mesh, the hold gained by LoadMesh is given back here.
        if (mesh && m_resources) m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    // In web mode a missing mesh is noted as a file to wait for, and any listed file makes the
    // entity pending, even when the mesh itself is there. Outside web mode the list is emptied, as
    // nothing is waited for.
    if (m_webMode) {
        if (!mesh) e->AddResFile(meshName, "[list1]");
        if (!e->GetResFiles().empty()) e->m_webPending = true;
    } else {
        e->ClearResFiles();
    }
    m_spaces[space].push_back(e);
    m_entityTime += OS_GetTick() - start;
    e->SetObjectSet(group);
    ApplyRegistrationRule(e, group == 1 || group == 12);
    // Scripts run before FinishCreation, so if they change the box or the parts, the head offset
    // is measured on the result.
    e->LoadModelScripts(applyScripts);
    FinishCreation(e);
    return e;
}

Entity* SceneManager::CloneEntity(Entity* source) {
    if (!source || !ValidSpace(unsigned(source->GetSpaceId()))) return nullptr;
    Mesh* mesh = source->GetMesh();
    auto* e = new (std::nothrow) Entity(this, "NewEntity", mesh, source->GetSpaceId(), source->GetCutType(),
                                        source->GetCreationGroup(), source->GetObjectSet(), false);
    if (!e) return nullptr;
    e->SetBillBoard(source->IsBillBoard());
    if (mesh) ++mesh->m_nRefCount;  // the clone holds the mesh too
    // The copy stops at the shorter of the two counts: with three materials and two saved ones,
    // the third keeps what the constructor gave it. The values are copied, so later changes to the
    // clone's materials do not reach the saved ones.
    const auto& saved = source->GetSavedMaterials();
    for (int i = 0; i < e->GetMaterialCount() && i < static_cast<int>(saved.size()); ++i)
        *e->GetMaterialAt(i) = saved[i];
    m_spaces[source->GetSpaceId()].push_back(e);
    ApplyRegistrationRule(e, e->GetObjectSet() == 1);
    return e;
}

Entity* SceneManager::CloneEntity(Entity* source, int*) {
    if (!source) return nullptr;
    return new (std::nothrow) Entity(this, "CloneEntity", nullptr, 0, 0, 0, 0, true);
}

// ---- particle and effect entities ------------------------------------------------

ParticleEntity* SceneManager::CreateParticleEntity(const String& name, unsigned space, E_OBJ_SET group, int value) {
    if (!ValidSpace(space)) return nullptr;
    auto* e = new (std::nothrow) ParticleEntity(this, name, int(space), value, group);
    if (!e) return nullptr;
    m_spaces[space].push_back(e);
    // The object set is 3 whatever group was passed; the group goes to the constructor only. The
    // false below means that such an entity waits for the searcher on the client alone.
    e->SetObjectSet(3);
    ApplyRegistrationRule(e, false);
    return e;
}

EffEntity* SceneManager::CreateEffEntity(const String& name, unsigned space, E_OBJ_SET group, int value) {
    if (!ValidSpace(space)) return nullptr;
    auto* e = new (std::nothrow) EffEntity(this, name, int(space), group, value);
    if (!e) return nullptr;
    m_spaces[space].push_back(e);
    // As for particle entities, the set is fixed at 3 and the group only reaches the constructor.
    e->SetObjectSet(3);
    ApplyRegistrationRule(e, false);
    return e;
}

void SceneManager::OnMarkDelete(Entity* e, bool value) {
    if (!e) return;
    std::vector<Entity*>& marked = m_attachments.MarkedAttached();
    // An entity that RemoveEntity has taken carries m_removed and is on its way to the deletion
    // queue, so it is not listed here. The search keeps the list free of duplicates. The Purge
    // below runs whatever the value is.
    if (!e->m_removed && value && std::find(marked.begin(), marked.end(), e) == marked.end()) marked.push_back(e);
    Purge(e);
}

// Queues the entity for FinalProcess; until then the object stays alive and in its space list, so
// pointers held during the frame remain usable. One already marked deleted is not queued, since
// two entries in the same queue would delete it twice.
void SceneManager::RemoveEntity(Entity* e) {
    if (!e) return;
    e->m_removed = true;
    if (e->IsDeleted()) return;
    Purge(e);
    e->Unlink();
    e->MarkDelete(true);
    m_deletionQueue.push_back(e);
}

// For callers that cannot wait for FinalProcess: the entity is gone on return and no pointer to it
// may be used. A running search is finished first, and the entry in the deletion queue is dropped
// because FinalProcess would otherwise delete the entity again.
void SceneManager::RemoveEntityNow(Entity* e) {
    if (!e) return;
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    Purge(e);
    for (auto& space : m_spaces) space.remove(e);
    EraseAll(m_deletionQueue, e);
    EraseAll(m_attachments.MarkedAttached(), e);
    e->Unlink();
    delete e;
}

void SceneManager::RemoveAllEntities(bool deleteNow) {
    // Every space: entities of spaces 2..9 were left behind (and leaked at
    // destruction) when only spaces 0 and 1 were released.
    for (auto& space : m_spaces) {
        std::list<Entity*> entities;
        // The loop walks a private copy, so a destructor or RemoveEntity that changes the space
        // list cannot invalidate the iteration.
        entities.swap(space);
        for (Entity* e : entities) {
            if (deleteNow) {
                Purge(e);
                EraseAll(m_deletionQueue, e);
                EraseAll(m_attachments.MarkedAttached(), e);
                delete e;
            } else {
                // The FinalProcess call below still deletes the queued entities before this method
                // returns. Passing false sends them through the marking and unlinking of
                // RemoveEntity; it does not put the deletion off to a later frame.
                RemoveEntity(e);
            }
        }
    }
    // Also after deleting at once: a destructor may have queued entities it
    // refers to (an effect its parts, a particle entity its billboards),
    // which no list holds any more.
    FinalProcess();
    m_deletionQueue.clear();
    m_waiting.clear();
    m_updateList.clear();
}

void SceneManager::FinalProcess() {
    if (m_searcher.IsSearching()) m_searcher.FinishFind();
    // A destructor may remove further entities: keep going until the queue
    // stays empty instead of losing what it queued.
    while (!m_deletionQueue.empty()) {
        std::vector<Entity*> queue;
        // The swap leaves an empty queue for whatever the destructors add. If A's destructor
        // queues B, this round deletes A and the next one deletes B.
        queue.swap(m_deletionQueue);
        // One pass over each list for the whole queue: removing entity by
        // entity scanned the space list once per entity, quadratic in the
        // number removed in one frame.
        for (Entity* e : queue) e->m_finalPending = true;
        auto pending = [](Entity* e) { return e->m_finalPending; };
        // The lists are cleaned before the first delete because the test reads a flag inside the
        // entity; a dead pointer left in a list would be read in the next round.
        for (auto& space : m_spaces) space.remove_if(pending);
        // The two-dimensional, shadow and outline lists are not in this pass, as the Purge in
        // RemoveEntity cleared them when the entity was queued.
        for (auto* list : {&m_waiting, &m_updateList, &m_attachments.MarkedAttached()})
            list->erase(std::remove_if(list->begin(), list->end(), pending), list->end());
        for (Entity* e : queue) delete e;
    }
    // Marks last only until the next FinalProcess, including those of entities that were not
    // deleted.
    m_attachments.MarkedAttached().clear();
}

// Filters out an entity that waits for deletion, so that a pick does not return one about to
// vanish. Null passes through as null.
Entity* SceneManager::CheckPickDelEntity(Entity* e) const {
    if (std::find(m_deletionQueue.begin(), m_deletionQueue.end(), e) != m_deletionQueue.end()) return nullptr;
    return e;
}

int SceneManager::AddEntitiesForSearching() {
    // Before the searcher is set up the waiting list is kept as it is, so entities made ahead of
    // the terrain are added by a later call.
    if (!m_searcher.IsInitialized()) return -1;
    for (Entity* e : m_waiting) m_searcher.AddObject(e);
    m_waiting.clear();
    return 0;
}

bool SceneManager::SetSearchSet(Entity* e, E_OBJ_SET group, bool) {
    if (!e || e->GetObjectSet() == group) return false;
    // Once the searcher is set up, the change goes through it. Before that there is no entry to
    // move, so recording the set on the entity is enough. False for an entity already in the group
    // means that nothing changed.
    if (m_searcher.IsInitialized()) return m_searcher.ChangeObject(e, group);
    e->SetObjectSet(group);
    return true;
}

bool SceneManager::ShowInGame(Entity* e, E_OBJ_SET group, bool onlyHidden) {
    // The three refused groups are checked first, even when onlyHidden would replace the group
    // anyway.
    if (!e || group == 9 || group == 10 || group == 11) return false;
    if (onlyHidden) {
        // Only set 14 counts as hidden here, and such an entity goes to group 1 whatever group was
        // asked for: a call with group 5 still ends in 1. An entity in another set is left as it
        // is, and the answer is still true.
        if (e->GetObjectSet() != 14) return true;
        group = 1;
    }
    SetSearchSet(e, group, true);
    return true;
}

bool SceneManager::RegisterUpdate(Entity* e) {
    // Refuses entities marked deleted, so that the update list does not take up one that
    // RemoveEntity has just purged.
    if (!e || e->IsDeleted() || e->m_queuedForUpdate) return false;
    Camera* camera = GetCameraFromSpaceID(e->GetSpaceId());
    if (!camera || camera->IsTwoDimensional()) return false;
    m_updateList.push_back(e);
    return true;
}

int SceneManager::UpdateSearchModel(Entity* e) {
    if (!e) return -1;
    return m_searcher.UpdateObject(e) ? 0 : -1;
}

// ---- text entities -------------------------------------------------------------

Entity* SceneManager::CreateTextEntity(const STextInfo& text) {
    // The number keeps the mesh names apart while the texture path stays the same: the first two
    // end in "def_text.png0" and "def_text.png1". It also rises when a later step fails, so
    // numbers may be skipped.
    static unsigned s_textMeshes = 0;  // every text mesh gets a name of its own
    const std::string path = m_texts.GetProjectPath() + "ui/def_text.png";
    const std::string meshName = path + std::to_string(s_textMeshes++);
    if (!m_resources) return nullptr;
    auto* mesh = dynamic_cast<Mesh*>(m_resources->CreateMesh(meshName));
    if (!mesh) return nullptr;
    // A mesh of its own: once the entity lets go it leaves the pool, so
    // texts that come and go do not pile up unused meshes.
    auto dropMesh = [&] {
        // Returning null from here lets each failed step release the mesh and leave in one
        // statement. The mesh pointer must not be used afterwards.
        m_resources->UnloadMesh(mesh, true);
        return nullptr;
    };
    MeshMaterial* m = mesh->CreateMaterials(1);
    if (!m) return dropMesh();
    m->m_ambient = m->m_diffuse = Color4(0.9f, 0.9f, 0.9f, 1.0f);
    m->m_specular = m->m_emissive = Color4(0.0f, 0.0f, 0.0f, 0.0f);
    m->m_fPower = 0.0f;
    m->m_nTwoSided = 0;
    m->m_nTextureCount = 1;
    m->m_textureNames.assign(1, path);

    // A quad for every byte, one for the caret and a spare.
    if (!BuildTextQuads(mesh, static_cast<int>(text.Length()) + 2)) return dropMesh();
    // The mesh is filled in memory and not from a file, so it is marked loaded by hand before an
    // entity is built on it.
    mesh->MarkLoaded();

    auto* entity = new (std::nothrow) Entity(this, "text", mesh, 1, 0, 0, 0, true);
    if (!entity) return dropMesh();
    entity->SetTextEntity(true);
    SubEntity* first = entity->GetSubEntity(0);
    Material* material = first ? first->GetMaterial() : nullptr;
    if (!material || !material->textures[0]) {
        // The placeholder texture is missing; the entity gives its mesh back.
        if (Material* own = entity->GetMaterial(); own && own->textures[0])
            m_resources->UnloadTexture(own->textures[0], false);
        // The entity goes before its mesh, because it still refers to the mesh while it is being
        // destroyed.
        delete entity;
        m_resources->UnloadMesh(mesh, true);
        return nullptr;
    }
    ApplyPanelMaterialWords(*material);
    // A text joins space 1 directly, without the registration rule, so this method does not offer
    // it to the searcher.
    m_spaces[1].push_back(entity);
    entity->Scale(1.0f, 1.0f, 1.0f);
    entity->RotateOwn(0.0f, 0.0f, 0.0f);
    // Until it is given a place, the text stands 10000 units below the origin on each axis.
    entity->Translate(-10000.0f, -10000.0f, -10000.0f);
    return entity;
}

// ---- picking ------------------------------------------------------------------------

Entity* SceneManager::PickEntity(int camera, Vector3& hit, float& distanceSq, String* partName, bool screen) {
    Entity* result = m_picker.PickEntity(camera, hit, distanceSq, partName, screen);
    if (!result) return nullptr;
    // The part that was hit is registered for an update, but its root is returned. If that root
    // waits for deletion the result is null although something was hit, so callers have to go by
    // the pointer and not by hit or distanceSq.
    RegisterUpdate(result);
    return CheckPickDelEntity(result->GetRoot());
}

// ---- terrain ----------------------------------------------------------------

void SceneManager::InitializeSearcherFrom(ITerrain* terrain) {
    // Only the first terrain with data sets up the searcher; later ones leave its area as it is.
    // The area spans the whole grid, border included: 100 cells of size 20 give 2000 units from
    // the origin.
    if (m_searcher.IsInitialized() || !terrain || !terrain->GetData()) return;
    const STerrainGrid g = terrain->GetData()->GetGrid();
    m_searcher.Initialize(g.originX, g.originZ, g.width * g.cellX, g.height * g.cellZ);
}

ITerrain* SceneManager::CreateTerrain(const String& name, const String& fileName, unsigned long flags) {
    ITerrainFactory* factory = m_seams.GetTerrainFactory();
    ITerrain* terrain = factory ? factory->CreateTerrain(this, TERRAIN_EDITABLE, name, fileName, flags) : nullptr;
    // A failure here leaves the current terrain in place, since it is replaced only in
    // StartEditableTerrain.
    if (!terrain) {
        PLog(0)->Output(5, LOG_ERROR, "加载地形文件失败：filename[%s]", fileName.c_str());
        return nullptr;
    }
    return StartEditableTerrain(terrain);
}

ITerrain* SceneManager::CreateNewTerrain(const String& name, const STerrainNewValues& values) {
    ITerrainFactory* factory = m_seams.GetTerrainFactory();
    ITerrain* terrain = factory ? factory->CreateNewTerrain(this, name, values) : nullptr;
    if (!terrain) {
        PLog(0)->Output(5, LOG_ERROR, "new terrain %s of %d x %d cells was not made", name.c_str(), values.width,
                        values.height);
        return nullptr;
    }
    return StartEditableTerrain(terrain);
}

ITerrain* SceneManager::StartEditableTerrain(ITerrain* terrain) {
    const unsigned start = OS_GetTick();
    // The scene owns the new terrain before Create runs, so the terrain is already the current one
    // during its own set-up. If Create fails, SetTerrain(nullptr) deletes it, and the scene is
    // left without an editable terrain because the old one is gone too.
    SetTerrain(terrain);  // the old one goes first
    if (!terrain->Create()) {
        SetTerrain(nullptr);
        return nullptr;
    }
    if (m_client) DoTerrainSetting();
    InitializeSearcherFrom(terrain);
    m_terrainTime += OS_GetTick() - start;
    return terrain;
}

ITerrain* SceneManager::CreateClayTerrain(const String& name, const String& fileName, unsigned long flags) {
    ITerrainFactory* factory = m_seams.GetTerrainFactory();
    ITerrain* terrain = factory ? factory->CreateTerrain(this, TERRAIN_CLAY, name, fileName, flags) : nullptr;
    if (!terrain) {
        PLog(0)->Output(5, LOG_ERROR, "加载地形文件失败：filename[%s]", fileName.c_str());
        return nullptr;
    }
    const unsigned start = OS_GetTick();
    // Same order as for the editable terrain, but in the clay slot, so the two can exist side by
    // side. A clay terrain sets up the searcher only if nothing has done so before.
    SetClayTerrain(terrain);
    if (!terrain->Create()) {
        SetClayTerrain(nullptr);
        return nullptr;
    }
    if (m_client) DoClayTerrainSetting();
    InitializeSearcherFrom(terrain);
    m_terrainTime += OS_GetTick() - start;
    return terrain;
}

// The editable terrain comes first whenever it has data; the clay data answers only in its
// absence.
ITerrainData* SceneManager::QueryData() const {
    if (ITerrainData* d = GetTerrainData()) return d;
    return ClayData();
}

bool SceneManager::GetTerrainParam(int& width, int& height, float& value, float& cellX, float& cellY,
                                   float& cellZ) const {
    ITerrainData* d = QueryData();
    // Without any terrain data the six outputs are left untouched, so callers must check the
    // result before reading them. The width and height include the border, unlike GetTerrainW and
    // GetTerrainH.
    if (!d) return false;
    const STerrainGrid g = d->GetGrid();
    width = g.width;
    height = g.height;
    value = g.value;
    cellX = g.cellX;
    cellY = g.cellY;
    cellZ = g.cellZ;
    return true;
}

short* SceneManager::GetVertexGrads() const {
    ITerrainData* d = QueryData();
    return d ? d->GetVertexGrads() : nullptr;
}

bool SceneManager::GetTerrainY(float x, float z, float& y) const {
    ITerrainData* d = QueryData();
    return d && d->GetTerrainY(x, z, y);
}

bool SceneManager::GetTerrainK(float x, float z, float& k) const {
    ITerrainData* d = QueryData();
    return d && d->GetTerrainK(x, z, k);
}

bool SceneManager::GetTerrainNormal(float x, float z, Vector3& n) const {
    ITerrainData* d = QueryData();
    return d && d->GetTerrainNormal(x, z, n);
}

bool SceneManager::IsInTerrain(float x, float z) const {
    // An editable terrain settles the question even when its answer is false; the clay terrain is
    // not asked as well.
    if (ITerrainData* d = GetTerrainData()) return d->IsInTerrain(x, z, true);
    if (ITerrainData* d = ClayData()) return d->IsInTerrain(x, z, false);
    return false;
}

// Only the editable terrain is asked, so a scene with just a clay terrain gets the default of 0.5.
float SceneManager::GetShadowAlpha() const {
    ITerrainData* d = GetTerrainData();
    return d ? d->GetShadowAlpha() : 0.5f;
}

bool SceneManager::IfSplitClay(int row, int column) const {
    // The vertex lookups are bounded by the data: rows and columns come from
    // scripts.
    if (ITerrainData* d = GetTerrainData()) return d->IsClaySplit() && d->IsVertexSplit(row, column);
    if (ITerrainData* d = ClayData()) return d->IsVertexSplit(row, column);
    return false;
}

// The border lies on both sides, so it is taken off twice: 132 cells with a border of 2 and a cell
// size of 20 give 128 * 20 = 2560. The clay grid is measured in full, and without a terrain the
// width is 0.
float SceneManager::GetTerrainW() const {
    if (ITerrainData* d = GetTerrainData()) {
        const STerrainGrid g = d->GetGrid();
        return float(g.width - 2 * g.border) * g.cellX;
    }
    if (ITerrainData* d = ClayData()) {
        const STerrainGrid g = d->GetGrid();
        return float(g.width) * g.cellX;
    }
    return 0.0f;
}

// The same sum along z, with the grid's height and cellZ.
float SceneManager::GetTerrainH() const {
    if (ITerrainData* d = GetTerrainData()) {
        const STerrainGrid g = d->GetGrid();
        return float(g.height - 2 * g.border) * g.cellZ;
    }
    if (ITerrainData* d = ClayData()) {
        const STerrainGrid g = d->GetGrid();
        return float(g.height) * g.cellZ;
    }
    return 0.0f;
}

// Writing reaches only the editable terrain, while the getter below also reads from the clay one.
// With a clay terrain alone, states can be read but not set.
bool SceneManager::SetEnvironmentStateInfo(int i, SEnvironmentState* state) {
    ITerrainData* d = GetTerrainData();
    return d && d->SetEnvironmentStateInfo(i, state);
}

bool SceneManager::GetEnvironmentStateInfo(int i, SEnvironmentState* state) {
    ITerrainData* d = QueryData();
    return d && d->GetEnvironmentStateInfo(i, state);
}

// Takes ownership and deletes the previous terrain; null just removes it. Setting the current
// terrain again must do nothing, or it would be deleted and then kept as a dead pointer.
void SceneManager::SetTerrain(ITerrain* terrain) {
    if (terrain == m_terrain) return;
    delete m_terrain;
    m_terrain = terrain;
}

void SceneManager::SetClayTerrain(ITerrain* terrain) {
    if (terrain == m_clayTerrain) return;
    delete m_clayTerrain;
    m_clayTerrain = terrain;
}

// Both pointers are nulled after the delete, so a second call does no harm.
void SceneManager::DestroyTerrain() {
    delete m_terrain;
    m_terrain = nullptr;
    delete m_clayTerrain;
    m_clayTerrain = nullptr;
}

// ---- small accessors ------------------------------------------------------------

void SceneManager::SetCursorPoint(POINT p) {
    // The point is stored even without a driver.
    m_cursor = p;
    if (m_driver) m_driver->SetCursorPoint(p);
}

void SceneManager::SetWindows(float width, float height) { m_texts.SetWindows(width, height); }

void SceneManager::SetListenerPosition(float x, float y, float z) {
    // Without a driver the position is lost, as the scene keeps no copy to hand over later.
    if (m_driver) m_driver->SetListenerPos(x, y, z);
}

}  // namespace VokD3D
