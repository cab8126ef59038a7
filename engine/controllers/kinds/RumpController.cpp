/*
 * Leaves a fading trail of copies behind a moving entity. SetControlObject creates the hidden
 * copies and sizes three histories of scale, position and rotation; each PreUpdate records the
 * entity's placement, shifts the histories and places copy i at entry i. m_filled counts how much
 * of the history is valid since the last binding or disabling and so limits how many copies are
 * shown. Attach hangs a further entity on each copy, and UpdateAnimation gives the copies the
 * model's current animation. The copies are held through references that turn null when the scene
 * deletes an entity, so each use checks them.
 */
#include "engine/controllers/kinds/RumpController.h"

#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr E_OBJ_SET kCopyGroup = 3;

// Both bounds are accepted values.
bool FramesAccepted(int frames) { return frames >= RumpController::kMinFrames && frames <= RumpController::kMaxFrames; }

}  // namespace

RumpController::~RumpController() {
    RemoveCopies(m_trail);
    RemoveCopies(m_attach);
}

// Takes the copies that still exist out of the scene, then empties the list, which happens even
// without a scene.
void RumpController::RemoveCopies(std::vector<EntityRef<>>& list) {
    if (m_scene)
        for (EntityRef<>& ref : list)
            if (Entity* e = ref.Get()) m_scene->RemoveEntity(e);
    list.clear();
}

void RumpController::SetParam(bool hasMaterial, int frameCount) {
    m_hasMaterial = hasMaterial;
    m_frames = frameCount;
}

void RumpController::CopyParam(IRumpController* other) const {
    if (other) other->SetParam(m_hasMaterial, m_frames);
}

bool RumpController::ReadParams(const char* file) {
    ParamReader reader;
    if (!OpenControllerParams(reader, SceneResources(m_node.Get()), file)) return false;
    int material = 1, frames = 5;
    reader.GetInt("Weapon_Rump", "HasMaterial", &material, 1);
    reader.GetInt("Weapon_Rump", "Frames", &frames, 5);
    reader.Close();
    // Only the value 1 keeps the texture; any other number counts as no material.
    m_hasMaterial = material == 1;
    m_frames = frames;
    return true;
}

void RumpController::SetControlObject(IObject* object, const char* file) {
    auto* node = dynamic_cast<Entity*>(object);
    if (!node) return;
    IController::SetControlObject(object, file);
    m_node = EntityRef<>(node);
    m_scene = node->GetSceneManager();
    // A second binding starts a new trail.
    RemoveCopies(m_trail);
    RemoveCopies(m_attach);
    m_filled = 0;
    // The node has to be stored before this, as ReadParams finds the resources through it. A file
    // that fails to open ends the binding with no copies, since the old ones are already gone.
    if (file && *file && !ReadParams(file)) return;
    if (!FramesAccepted(m_frames)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "rump of %s: %d frames outside %d..%d, no trail", node->GetNameRef().c_str(),
                        m_frames, kMinFrames, kMaxFrames);
        // PreUpdate takes an empty scale history as the sign that there is no trail to run.
        m_scales.clear();
        m_positions.clear();
        m_rotations.clear();
        return;
    }
    if (m_scene) {
        const unsigned space = static_cast<unsigned>(node->GetSpaceId());
        const auto& meshes = node->GetComponentMeshNames();
        const auto& lists = node->GetComponentPartLists();
        // These pointers lead into the strings of the entity's two lists, which must stay
        // unchanged until the last copy is created.
        std::vector<const char*> meshNames, partLists;
        for (const String& s : meshes) meshNames.push_back(s.c_str());
        for (const String& s : lists) partLists.push_back(s.c_str());
        for (int i = 0; i < m_frames; ++i) {
            Entity* copy = nullptr;
            // An entity built from components is rebuilt from its paired mesh names and part
            // lists. Without such pairs its single mesh is used, and with neither no copy is made,
            // so the trail can hold fewer copies than m_frames.
            if (!meshes.empty() && meshes.size() == lists.size()) {
                copy = m_scene->CreateEntity("RumpEntity", static_cast<unsigned>(meshes.size()), meshNames.data(),
                                             partLists.data(), space, kCopyGroup, 0, false);
            } else if (Mesh* mesh = node->GetMesh()) {
                // The copy gets no model scripts: the weapon's own would give
                // every copy a trail of its own.
                copy = m_scene->CreateEntity("RumpEntity", mesh->GetName(), space, kCopyGroup, 0, false);
            }
            if (!copy) continue;
            if (!m_hasMaterial)
                for (int k = 0; k < copy->GetMaterialCount(); ++k) {
                    // The change is made on a local material and then handed to the copy. Only
                    // texture slot 0 is cleared; the other slots and the colours stay.
                    Material bare = *copy->GetMaterialAt(k);
                    bare.textures[0] = nullptr;
                    bare.textureHandles[0] = nullptr;
                    copy->CopyMaterialCounted(k, bare);
                }
            // Hidden until PreUpdate has a recorded placement for it.
            copy->SetVisible(false, false, nullptr);
            m_trail.emplace_back(copy);
        }
    }
    m_scales.assign(static_cast<size_t>(m_frames), Vector3(1, 1, 1));
    m_positions.assign(static_cast<size_t>(m_frames), Vector3(0, 0, 0));
    m_rotations.assign(static_cast<size_t>(m_frames), Vector3(0, 0, 0));
}

Entity* RumpController::GetTrailEntity(int i) const {
    return i >= 0 && i < GetTrailCount() ? m_trail[static_cast<size_t>(i)].Get() : nullptr;
}

Entity* RumpController::GetAttachEntity(int i) const {
    return i >= 0 && i < GetAttachCount() ? m_attach[static_cast<size_t>(i)].Get() : nullptr;
}

void RumpController::HideCopies() {
    for (auto* list : {&m_trail, &m_attach})
        for (EntityRef<>& ref : *list)
            if (Entity* e = ref.Get()) e->SetVisible(false, false, nullptr);
}

void RumpController::Enable(bool on) {
    IController::Enable(on);
    if (on) return;
    // The host stops updating a disabled trail: left shown, its copies would
    // stand frozen where the model was.
    HideCopies();
    // Makes the trail grow anew after the next enable, so placements recorded before the pause are
    // not shown.
    m_filled = 0;
}

void RumpController::PreUpdate(float dt) {
    (void)dt;
    Entity* node = m_node.Get();
    if (!node || m_scales.empty()) return;
    const size_t n = m_scales.size();
    const float* angles = node->GetOwnAngles();
    m_scales[0] = node->GetScale();
    m_positions[0] = node->GetTransform().getTrans();
    m_rotations[0] = Vector3(angles[0], angles[1], angles[2]);
    // Runs from the oldest entry down, so each one takes its neighbour's value before that is
    // overwritten. The loop stops at 1, which keeps the unsigned index from wrapping below zero.
    for (size_t i = n - 1; i >= 1; --i) {
        m_scales[i] = m_scales[i - 1];
        m_positions[i] = m_positions[i - 1];
        m_rotations[i] = m_rotations[i - 1];
    }
    if (m_filled < m_frames) ++m_filled;
    // The first update after a start only records; copies appear from the second one on.
    if (GetTrailCount() < m_filled || m_filled < 2) return;
    for (int i = 0; i < m_filled; ++i) {
        Entity* copy = GetTrailEntity(i);
        // Fades from the newest entry to the oldest: with five filled entries the values are 1.0,
        // 0.8, 0.6, 0.4 and 0.2, with two they are 1.0 and 0.5.
        const float alpha = static_cast<float>(m_filled - i) / static_cast<float>(m_filled);
        if (Entity* attach = GetAttachEntity(i)) attach->SetTransparency(alpha);
        if (!copy) continue;
        const size_t k = static_cast<size_t>(i);
        // The placement is set before the copy is made visible, so it does not show up where it
        // was last left.
        copy->Scale(m_scales[k]);
        copy->Translate(m_positions[k]);
        copy->RotateOwn(m_rotations[k].x, m_rotations[k].y, m_rotations[k].z);
        copy->SetTransparency(alpha);
        copy->SetVisible(true, false, nullptr);
        copy->TransformNormal();
        copy->RegisterUpdate();
    }
}

IController* RumpController::Clone(IObject* owner) {
    if (!owner || !m_scene) return nullptr;
    auto* copy = new (std::nothrow) RumpController;
    if (!copy) return nullptr;
    // The parameters must come before the binding, because SetControlObject creates as many copies
    // as m_frames says. The null file keeps it from reading others over them.
    copy->SetParam(m_hasMaterial, m_frames);
    copy->SetControlObject(owner, nullptr);
    return copy;
}

void RumpController::Attach(Entity* entity, const char* partName, unsigned char mode) {
    if (!entity || !partName || !m_scene) return;
    // A new call replaces the earlier attachments instead of adding to them.
    RemoveCopies(m_attach);
    Mesh* mesh = entity->GetMesh();
    if (!mesh) return;
    // The copies that were made, however many of the frame count that is.
    for (EntityRef<>& ref : m_trail) {
        Entity* copy = ref.Get();
        if (!copy) continue;
        Entity* made = m_scene->CreateEntity("RumpAttach", mesh->GetName(), static_cast<unsigned>(entity->GetSpaceId()),
                                             entity->GetObjectSet(), 0, false);
        if (!made) continue;
        m_attach.emplace_back(made);
        m_scene->Attach(copy, made, partName, mode, false);
    }
}

// The attached entities are separate ones made from the same mesh, so they are matched by mesh
// name, not by pointer. They stay in m_attach and in the scene until RemoveCopies takes them out.
void RumpController::Detach(Entity* entity) {
    if (!entity || !m_scene || !entity->GetMesh()) return;
    const String name = entity->GetMesh()->GetName();
    for (EntityRef<>& ref : m_attach)
        if (Entity* e = ref.Get())
            if (e->GetMesh() && name == e->GetMesh()->GetName()) m_scene->Detach(e);
}

// Gives each copy a skeleton and animation of its own, created from the files the model is using
// now. Neither SetControlObject nor PreUpdate calls this, so it has to be called again when the
// copies are rebuilt or the model plays another file.
void RumpController::UpdateAnimation() {
    Entity* node = m_node.Get();
    if (!node || !m_scene) return;
    auto* model = dynamic_cast<SkeletonAnimationController*>(node->GetHostController(CONTROLLER_SKELETON_ANIMATION));
    if (!model) return;
    const String skeletonFile = model->GetSkeletonFile();
    const String animationFile = model->GetPlayingFile();
    // Checked before any copy is touched, so with nothing playing the copies keep the controllers
    // they have.
    if (skeletonFile.empty() || animationFile.empty()) return;
    for (EntityRef<>& ref : m_trail) {
        Entity* copy = ref.Get();
        if (!copy) continue;
        // The copy's old controller goes with its skeleton and animation.
        copy->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
        Skeleton* skeleton = m_scene->CreateSkeleton("Rump Skeleton", skeletonFile);
        SkeletonAnimation* animation = m_scene->CreateSkeletonAnimation("RumpSkeletonAnimation", animationFile);
        auto* c = CreateControllerAs<SkeletonAnimationController>(m_scene, CONTROLLER_SKELETON_ANIMATION);
        // Any of the three may have failed, so whatever was made is given back and this copy goes
        // on without a skeleton controller; the loop still serves the others.
        if (!skeleton || !animation || !c) {
            delete c;
            m_scene->RemoveSkeleton(skeleton);
            m_scene->RemoveSkeletonAnimation(animation);
            continue;
        }
        c->SetControlObject(copy, nullptr);
        // Until the copy accepts the controller it is still owned here and must be deleted on
        // refusal, along with the skeleton and animation, which it has not been given yet.
        if (!copy->SetController(c)) {
            delete c;
            m_scene->RemoveSkeleton(skeleton);
            m_scene->RemoveSkeletonAnimation(animation);
            continue;
        }
        c->SetAnimation(skeleton, nullptr, 1.0f, 0.0f, animation, model->GetSpeed(), model->GetLoopCount(), 0);
    }
}

}  // namespace VokD3D
