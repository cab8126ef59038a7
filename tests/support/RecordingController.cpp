/*
 * Makes recording controllers on a scene's request and writes what they receive as text lines.
 * Create journals the request, builds the double for the type id and shows it to the test through
 * onCreate; from then on the double logs into the factory's journal by pointer. The factory must
 * therefore outlive its controllers, whose destructors still write to it.
 */
#include "tests/support/RecordingController.h"

#include <cstdio>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/SceneManager.h"

namespace voktest {

// An entry shorter than the prefix does not match, and an empty prefix returns every entry.
std::vector<std::string> ControllerJournal::With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

namespace {

// "-" stands for no skeleton and "?" for one without a core or a name, so the journal keeps the
// two cases apart.
std::string FileOf(const VokD3D::Skeleton* s) {
    const VokD3D::CoreSkeleton* core = s ? s->GetCoreSkeleton() : nullptr;
    return !s ? "-" : core && core->GetName() ? core->GetName() : "?";
}

std::string FileOf(const VokD3D::SkeletonAnimation* a) {
    const VokD3D::CoreSkeletonAnimation* core = a ? a->GetCoreAnimation() : nullptr;
    return !a ? "-" : core && core->GetName() ? core->GetName() : "?";
}

}  // namespace

void RecordingSkeletonAnimation::SetAnimation(VokD3D::Skeleton* s, VokD3D::SkeletonAnimation* l, float leadInSpeed,
                                              float transition, VokD3D::SkeletonAnimation* m, float mainSpeed,
                                              int32_t loopCount, int32_t startFrame) {
    Log("animation " + FileOf(s) + " " + FileOf(l) + " " + Num(leadInSpeed) + " " + Num(transition) + " " +
        FileOf(m) + " " + Num(mainSpeed) + " " + std::to_string(loopCount) + " " + std::to_string(startFrame));
    // The request is already journalled here, so a held controller shows the call but keeps its
    // earlier state.
    if (hold) return;
    // A null skeleton leaves the previous one in place, while lead-in and main are replaced even
    // by null. A call with only a lead-in therefore ends with playing false.
    if (s) skeleton = s;
    leadIn = l;
    main = m;
    playing = m != nullptr;
    speed = mainSpeed;
    loops = loopCount;
}

void RecordingRump::Attach(VokD3D::Entity* entity, const char* part, unsigned char mode) {
    // A null entity and a null or empty part are written as "-". The mode is printed as a number,
    // not as a character.
    Log("rump attach " + (entity ? std::string(entity->GetNameRef().c_str()) : std::string("-")) + " " +
        (part && *part ? part : "-") + " " + std::to_string(mode));
}

void RecordingRump::Detach(VokD3D::Entity* entity) {
    Log("rump detach " + (entity ? std::string(entity->GetNameRef().c_str()) : std::string("-")));
}

int ControllerJournal::Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : entries) n += e == entry;
    return n;
}

// The type id comes first, so an update of 0.5 on type 5 reads "5 pre 0.5". Without a journal the
// entry is dropped.
void RecordingState::Log(const std::string& what) const {
    if (journal) journal->Add(std::to_string(type) + " " + what);
}

template <class Kind>
std::string RecordingControllerOf<Kind>::Num(float v) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1.0f gives "1" and 0.1f gives
    // "0.1", so tests can compare entries as plain text.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

template class RecordingControllerOf<VokD3D::IController>;
template class RecordingControllerOf<VokD3D::IShadowController>;
template class RecordingControllerOf<VokD3D::IModelOutLine>;
template class RecordingControllerOf<VokD3D::ISkeletonAnimationController>;
template class RecordingControllerOf<VokD3D::ILightMapController>;
template class RecordingControllerOf<VokD3D::ICameraController>;
template class RecordingControllerOf<VokD3D::IFurController>;
template class RecordingControllerOf<VokD3D::IFlashController>;
template class RecordingControllerOf<VokD3D::IAnimationEffController>;
template class RecordingControllerOf<VokD3D::IMaterialController>;
template class RecordingControllerOf<VokD3D::IWaveController>;
template class RecordingControllerOf<VokD3D::ITextureAnimationController>;
template class RecordingControllerOf<VokD3D::IPointLightController>;
template class RecordingControllerOf<VokD3D::IAfterImageController>;
template class RecordingControllerOf<VokD3D::IRumpController>;
template class RecordingControllerOf<VokD3D::IMotionController>;
template class RecordingControllerOf<VokD3D::IWeaponEffController>;
template class RecordingControllerOf<VokD3D::IVertexAnimationController>;
template class RecordingControllerOf<VokD3D::ParticleController>;

// This body runs before the base destructor, so the meshes are unloaded before "destroy" is
// journalled. A mesh without a manager is skipped.
RecordingVertexAnimation::~RecordingVertexAnimation() {
    for (VokD3D::Mesh* mesh : released)
        if (mesh->GetManager()) mesh->GetManager()->UnloadMesh(mesh, true);
}

void RecordingVertexAnimation::AddFrame(VokD3D::Mesh* mesh, float time, bool release) {
    Log("vertex frame " + std::string(mesh ? mesh->GetName() : "null") + " " + Num(time));
    // A null mesh still takes a frame slot and counts in GetFrameCount; it is only kept out of the
    // list to unload.
    meshes.push_back(mesh);
    if (release && mesh) released.push_back(mesh);
}

RecordingControllerFactory::RecordingControllerFactory(VokD3D::SceneManager& scene)
    : m_scene(&scene), m_previous(scene.Seams().SetControllerFactory(this)) {}

// Puts back the factory found at construction, so factories nested on one scene have to be
// destroyed in reverse order.
RecordingControllerFactory::~RecordingControllerFactory() {
    if (m_scene) m_scene->Seams().SetControllerFactory(m_previous);
}

VokD3D::IController* RecordingControllerFactory::Create(unsigned type, int argument) {
    using namespace VokD3D;
    // Written before the failing test, so a refused request is journalled too, while made and
    // onCreate get only real controllers.
    journal.Add(std::to_string(type) + " create " + std::to_string(argument));
    if (failing.count(type)) return nullptr;
    IController* c = nullptr;
    RecordingState* state = nullptr;
    // Converts to both bases while the concrete type is still known; IController and
    // RecordingState are unrelated, so neither pointer could be had from the other by a static
    // cast.
    auto make = [&](auto* made) {
        c = made;
        state = made;
    };
    switch (type) {
    case CONTROLLER_SHADOW: make(new RecordingShadow(&journal, type)); break;
    case CONTROLLER_MODEL_OUTLINE: make(new RecordingOutline(&journal, type)); break;
    case CONTROLLER_SKELETON_ANIMATION: make(new RecordingSkeletonAnimation(&journal, type)); break;
    case CONTROLLER_LIGHT_MAP: make(new RecordingLightMap(&journal, type)); break;
    case CONTROLLER_CAMERA: make(new RecordingCameraController(&journal, type)); break;
    case CONTROLLER_FUR: make(new RecordingFur(&journal, type)); break;
    case CONTROLLER_FLASH: make(new RecordingFlash(&journal, type)); break;
    // effectsLoad is read at this moment; changing it later affects only controllers made
    // afterwards.
    case CONTROLLER_ANIMATION_EFFECT: make(new RecordingAnimationEff(&journal, type, effectsLoad)); break;
    case CONTROLLER_MATERIAL: make(new RecordingMaterial(&journal, type)); break;
    case CONTROLLER_WAVE: make(new RecordingWave(&journal, type)); break;
    case CONTROLLER_TEXTURE_ANIMATION: make(new RecordingTextureAnimation(&journal, type, argument)); break;
    case CONTROLLER_POINT_LIGHT: make(new RecordingPointLight(&journal, type)); break;
    case CONTROLLER_AFTER_IMAGE: make(new RecordingAfterImage(&journal, type)); break;
    case CONTROLLER_RUMP: make(new RecordingRump(&journal, type)); break;
    case CONTROLLER_MOTION: make(new RecordingMotion(&journal, type)); break;
    case CONTROLLER_WEAPON_EFFECT: make(new RecordingWeaponEff(&journal, type)); break;
    case CONTROLLER_VERTEX_ANIMATION: make(new RecordingVertexAnimation(&journal, type)); break;
    // The particle controller is the scene's own: it really reads its records
    // and makes particle entities, and records its calls beside.
    case CONTROLLER_PARTICLE: make(new RecordingParticles(&journal, type)); break;
    // An id without a case gets the plain controller, so null comes only from the failing set.
    default: make(new RecordingController(&journal, type)); break;
    }
    // Added before the callback, which can therefore find its controller at the back of made.
    made.push_back(c);
    if (onCreate) onCreate(c, state);
    return c;
}

}  // namespace voktest
