/*
 * Builds a row of four crates, gives each a skeleton animation when asked to, and measures the
 * part of the screen the row covers. A crate joins the list as soon as it is placed, so a failed
 * Build can leave part of a row there, and a second Build would append to it. ScreenRect works on
 * whatever the list holds.
 */
#include "apps/vokdemo/SwayingCrates.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"

using namespace VokD3D;

namespace {

constexpr int kCrates = 4;

}  // namespace

bool SwayingCrates::Build(SceneManager* scene, bool sway) {
    for (int i = 0; i < kCrates; ++i) {
        // The last crate of the row carries the spring tail.
        const char* model = i == kCrates - 1 ? "models\\tailcrate.tms" : "models\\swaycrate.tms";
        Entity* crate = scene->CreateEntity("swaycrate", model, 0, 7, 0, false);
        if (!crate) return false;
        crate->Scale(1.2f);
        // Behind the middle crate, left of the sparks, above the fountain.
        crate->Translate(-7.0f + 1.5f * static_cast<float>(i), 0.6f, -3.0f - 0.5f * static_cast<float>(i));
        crate->UpdateBoundingBox();
        crates.push_back(crate);
        if (!sway) continue;
        // The display layer will make these; until it exists the demo asks
        // the scene's controller factory as it will.
        IController* made = CreateController(scene, CONTROLLER_SKELETON_ANIMATION);
        // A controller of another kind is deleted here, since no entity holds it yet.
        auto* animator = dynamic_cast<SkeletonAnimationController*>(made);
        if (!animator) {
            delete made;
            return false;
        }
        animator->SetControlObject(crate, nullptr);
        if (!crate->SetController(animator)) {
            delete animator;
            return false;
        }
        Skeleton* skeleton = scene->CreateSkeleton("swaycrate", "models\\swaycrate.csf");
        SkeletonAnimation* animation = scene->CreateSkeletonAnimation("sway", "models\\sway.caf");
        if (!skeleton || !animation) return false;
        // The factor after the animation grows along the row: 1, 1.15, 1.3, 1.45.
        animator->SetAnimation(skeleton, nullptr, 1.0f, 0.0f, animation, 1.0f + 0.15f * static_cast<float>(i), -1, 0);
        if (animator->IsHeld()) return false;
    }
    return true;
}

bool SwayingCrates::ScreenRect(SceneManager* scene, int rect[4]) const {
    // The rectangle starts inside out, so the first accepted corner sets all four sides. With no
    // corner accepted, left stays greater than right and the last test returns false.
    rect[0] = rect[1] = INT_MAX;
    rect[2] = rect[3] = INT_MIN;
    for (Entity* crate : crates) {
        const Vector3* corners = crate->GetBox().GetAllCorners();
        if (!corners) continue;
        for (int k = 0; k < 8; ++k) {
            int x = 0, y = 0;
            // A corner with negative x is dropped even when it projects, so a crate across the
            // left edge counts only by its other corners.
            if (!scene->WorldToScreen(corners[k].x, corners[k].y, corners[k].z, x, y) || x < 0) continue;
            rect[0] = std::min(rect[0], x);
            rect[1] = std::min(rect[1], y);
            rect[2] = std::max(rect[2], x);
            rect[3] = std::max(rect[3], y);
        }
    }
    return rect[0] <= rect[2];
}
