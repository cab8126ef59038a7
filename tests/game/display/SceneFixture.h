// The object fixture with skeleton and animation files and an animation
// table: index 1 a lead-in, 2 a walk, 3 a run, all on one skeleton, and
// 4 a walk on a skeleton file that is not there.
#pragma once
#include <string>

#include "engine/controllers/kinds/Controllers.h"
#include "tests/game/display/ObjectFixture.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/SkeletonFixtures.h"

namespace voktest {

inline VokD3D::SAnimation AnimationRecord(const char* skeleton, const char* animation, float speed) {
    VokD3D::SAnimation a;
    snprintf(a.skeletonFile, sizeof a.skeletonFile, "%s", skeleton);
    snprintf(a.animationFile, sizeof a.animationFile, "%s", animation);
    a.speed = speed;
    return a;
}

class SceneFixture : public ObjectFixture {
protected:
    SceneFixture() {
        MakeBoneFile(dir, "hero.csf", "csf 1100\ni32 1\nbone root 0 0 0  0 0 0 1  0 0 0  0 0 0 1  -1 0\n");
        const std::string track = "track 0 3\nkey 0 0 0 0 0 0 0 1\nkey 0.5 1 0 0 0 0 0 1\nkey 1 2 0 0 0 0 0 1\n";
        MakeBoneFile(dir, "lead.caf", "caf 1100\nf32 1\ni32 1\n" + track);
        MakeBoneFile(dir, "walk.caf", "caf 1100\nf32 1\ni32 1\n" + track);
        MakeBoneFile(dir, "run.caf", "caf 1100\nf32 1\ni32 1\n" + track);
        animations.push_back(AnimationRecord("", "", 1.0f));
        animations.push_back(AnimationRecord("hero.csf", "lead.caf", 2.0f));
        animations.push_back(AnimationRecord("hero.csf", "walk.caf", 3.0f));
        animations.push_back(AnimationRecord("hero.csf", "run.caf", 1.0f));
        animations.push_back(AnimationRecord("gone.csf", "walk.caf", 1.0f));
    }

    // The skeleton-animation controller of a display object's entity.
    template <class Kind = VokD3D::ISkeletonAnimationController>
    Kind* SkeletonOf(VokD3D::SEntityInstance* o) const {
        VokD3D::Entity* e = o ? o->pcEntity.Get() : nullptr;
        return e ? dynamic_cast<Kind*>(e->GetHostController(VokD3D::CONTROLLER_SKELETON_ANIMATION)) : nullptr;
    }

    // Puts the engine's own controllers in place of the recording ones.
    void UseEngineControllers() {
        controllers.reset();
        VokD3D::InstallControllers(*scene());
    }
};

}  // namespace voktest
