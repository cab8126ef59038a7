/*
 * Runs two props: a sword that takes its rotation from a bone of its animation and carries a
 * trail, and a crate that circles with copies behind it. Build makes both entities first, then
 * attaches a controller for each effect, and adds the animation only when moving is set. Update
 * poses the props before the frame's pass runs the controllers, so the bone rotation and the
 * counts it reads are those the controllers left earlier.
 */
#include "apps/vokdemo/SwordSwing.h"

#include <algorithm>
#include <cmath>

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/RumpController.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"

using namespace VokD3D;

namespace {

// In front of the crate the camera looks at and below it, the crate above
// and right of it: clear of it, of the panel and of the swaying row.
const Vector3 kSwordAt(0.0f, 0.3f, 3.0f);
// This height is used as it stands, while the sword's is added to the ground's.
const Vector3 kCrateCentre(2.0f, 3.0f, 0.0f);
constexpr float kCrateRadius = 0.8f;

// Returns null when the factory gives nothing or another kind, which is deleted here. The caller
// must delete the result itself if an entity refuses it.
template <class Kind>
Kind* Make(SceneManager* scene, unsigned type) {
    IController* made = CreateController(scene, type);
    auto* kind = dynamic_cast<Kind*>(made);
    if (!kind) {
        delete made;
        return nullptr;
    }
    return kind;
}

}  // namespace

bool SwordSwing::Build(SceneManager* scene, bool moving) {
    m_moving = moving;
    sword = scene->CreateEntity("sword", "models\\sword.tms", 0, 7, 0, false);
    crate = scene->CreateEntity("rumpcrate", "models\\crate.tms", 0, 7, 0, false);
    if (!sword || !crate) return false;
    float ground = 0.0f;
    scene->GetTerrainY(kSwordAt.x, kSwordAt.z, ground);
    sword->Translate(kSwordAt.x, ground + kSwordAt.y, kSwordAt.z);
    sword->UpdateBoundingBox();
    crate->Scale(0.6f);
    // This is the place Update gives at t = 0, (2.8, 3, 0), so the crate does not jump when the
    // motion starts.
    crate->Translate(kCrateCentre.x + kCrateRadius, kCrateCentre.y, kCrateCentre.z);
    crate->UpdateBoundingBox();

    // The trail the swing's effect file switches on and off.
    trail = Make<AfterImageController>(scene, CONTROLLER_AFTER_IMAGE);
    if (!trail) return false;
    // The record count sizes the trail's buffers: it is set before binding.
    const float values[8] = {1.0f, 0.0f, 0.8f, 1.0f, 0.8f, 0.7f, 0.9f, 1.0f};
    trail->SetParam(1.0f, AfterImageController::kMaxSaved, values);
    trail->SetControlObject(sword, nullptr);
    // The pointer is cleared after the delete because Update tests trail before reading it; the
    // rump and the animator below are treated the same way.
    if (!sword->SetController(trail)) {
        delete trail;
        trail = nullptr;
        return false;
    }
    trail->Enable(false);

    rump = Make<RumpController>(scene, CONTROLLER_RUMP);
    if (!rump) return false;
    rump->SetParam(true, 6);
    rump->SetControlObject(crate, nullptr);
    if (!crate->SetController(rump)) {
        delete rump;
        rump = nullptr;
        return false;
    }
    // Without moving, animator stays null, so EffectParts returns 0, and Update returns at once.
    if (!moving) return true;

    animator = Make<SkeletonAnimationController>(scene, CONTROLLER_SKELETON_ANIMATION);
    if (!animator) return false;
    animator->SetControlObject(sword, nullptr);
    if (!sword->SetController(animator)) {
        delete animator;
        animator = nullptr;
        return false;
    }
    Skeleton* skeleton = scene->CreateSkeleton("sword", "models\\swaycrate.csf");
    SkeletonAnimation* swing = scene->CreateSkeletonAnimation("swing", "models\\swing.caf");
    if (!skeleton || !swing) return false;
    // Effect id 0: the swing's own effect file, models\swing.ECE.
    animator->SetCurrentEffect(0, 0);
    animator->SetAnimation(skeleton, nullptr, 1.0f, 0.0f, swing, 1.0f, -1, 0);
    // An animator still held after SetAnimation counts as a failed Build.
    return !animator->IsHeld();
}

void SwordSwing::Update(float t) {
    if (!m_moving || !sword || !crate) return;
    // With no skeleton or no bone 1 the sword keeps its last rotation, while the crate still
    // moves.
    if (Skeleton* skeleton = animator ? animator->GetSkeleton() : nullptr)
        if (Bone* hand = skeleton->GetBone(1)) {
            sword->RotateAbs(hand->m_absRotation);
            sword->RegisterUpdate();
        }
    const float a = t * 2.0f;
    crate->Translate(kCrateCentre.x + kCrateRadius * std::cos(a), kCrateCentre.y,
                     kCrateCentre.z + kCrateRadius * std::sin(a));
    // 57.29578 turns radians into degrees, so the crate spins once for each circle, which takes
    // about 3.14 seconds. At t = 1 the angle is 2 radians, or about 114.6 degrees.
    crate->RotateAbs(0.0f, a * 57.29578f, 0.0f);
    crate->RegisterUpdate();
    if (trail) trailTriangles = std::max(trailTriangles, trail->GetTriangleCount());
    int shown = 0;
    if (rump)
        for (int i = 0; i < rump->GetTrailCount(); ++i)
            if (Entity* copy = rump->GetTrailEntity(i); copy && copy->IsVisible()) ++shown;
    // Both totals keep the highest count seen in one call, so they do not fall when a trail fades.
    rumpCopiesShown = std::max(rumpCopiesShown, shown);
}

int SwordSwing::EffectParts() const {
    // The effects must be of the expected kind and loaded before their parts are counted;
    // otherwise the answer is 0.
    auto* effects = animator ? dynamic_cast<AnimationEffController*>(animator->GetCurrentEffects()) : nullptr;
    return effects && effects->IsLoaded() ? effects->GetPartCount() : 0;
}
