// Skeletal actions of display objects: the runtime's requests by animation
// index, the scene's by file name, and the frames of what plays. Every
// request goes through the entity's skeleton-animation controller from the
// scene's controller factory; the display names what it makes after its two
// counters and gives back whatever the controller did not take.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

std::string FileText(const char* field) { return std::string(field, strnlen(field, kFileNameBytes)); }

std::string Counted(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return text;
}

ISkeletonAnimationController* ControllerOf(Entity* e) {
    return ControllerCast<ISkeletonAnimationController>(e->GetHostController(CONTROLLER_SKELETON_ANIMATION));
}

// A new controller in the entity's slot, bound to it; null when the factory
// makes none.
ISkeletonAnimationController* AddController(SceneManager* scene, Entity* e) {
    auto* c = CreateControllerAs<ISkeletonAnimationController>(ControllerFactoryOf(scene), CONTROLLER_SKELETON_ANIMATION);
    if (!c) return nullptr;
    if (!e->SetController(c)) {
        delete c;
        return nullptr;
    }
    c->SetControlObject(e, nullptr);
    return c;
}

// What a request made and the controller did not take goes back to the
// scene at once; otherwise every request would leave its objects in the
// scene's lists for the level's life.
void GiveBack(SceneManager* scene, ISkeletonAnimationController* c, Skeleton* skeleton, SkeletonAnimation* leadIn,
              SkeletonAnimation* main) {
    if (skeleton && !c->Keeps(skeleton)) scene->RemoveSkeleton(skeleton);
    if (leadIn && !c->Keeps(leadIn)) scene->RemoveSkeletonAnimation(leadIn);
    if (main && main != leadIn && !c->Keeps(main)) scene->RemoveSkeletonAnimation(main);
}

void FollowWithRump(Entity* e) {
    if (auto* rump = ControllerCast<IRumpController>(e->GetHostController(CONTROLLER_RUMP))) rump->UpdateAnimation();
}

}  // namespace

bool CD3DScense::Animation(SEntityInstance* o, uint32_t from, float leadInSpeed, float transition, uint32_t to,
                           float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame) {
    SceneManager* scene = m_pSceneManager;
    // Web mode handles the whole request: files may still be missing.
    if (scene && scene->IsWebMode())
        return AnimationForWeb(o, from, leadInSpeed, transition, to, speed, loops, leadInEffect, mainEffect,
                               startFrame);
    if (!ClientMode()) return true;
    if (!o || !scene) return false;
    if (o->nLoadState == kLoadQueued) {
        // The loader thread has not made the model yet: the request waits in
        // the creation record and is played when the model arrives.
        RecordQueuedAnimation(o, from, leadInSpeed, transition, to, speed, loops, leadInEffect, mainEffect,
                              startFrame);
        return false;
    }
    Entity* e = o->pcEntity.Get();
    if (!e) return false;
    if (!m_psAnimation || from >= m_nAnimationNum || to >= m_nAnimationNum) return false;
    const SAnimation& main = m_psAnimation[to];
    const SAnimation& lead = m_psAnimation[from];
    const std::string name = Counted(m_nAnimationCount);

    Skeleton* skeleton = nullptr;
    ISkeletonAnimationController* c = ControllerOf(e);
    if (!c) {
        c = AddController(scene, e);
        if (!c) return false;
        skeleton = scene->CreateSkeleton(name, FileText(main.skeletonFile));
    }
    if (c->IsPlaying() && transition == -1.0f && (from == 0 || from == to) &&
        static_cast<int32_t>(to) == o->ndAnimationID && c->GetSpeed() == speed && c->GetLoopCount() == loops)
        return true;

    SkeletonAnimation* leadIn = from ? scene->CreateSkeletonAnimation(name, FileText(lead.animationFile)) : nullptr;
    SkeletonAnimation* action = to ? scene->CreateSkeletonAnimation(name, FileText(main.animationFile)) : nullptr;
    c->SetCurrentEffect(static_cast<int32_t>(leadInEffect), static_cast<int32_t>(mainEffect));
    c->SetAnimation(skeleton, leadIn, leadInSpeed * lead.speed, transition, action, speed * main.speed, loops,
                    startFrame);
    GiveBack(scene, c, skeleton, leadIn, action);
    if (!c->IsHeld()) {
        FollowWithRump(e);
        ++m_nAnimationCount;
        o->ndAnimationID = static_cast<int32_t>(to);
        return true;
    }
    const std::string model = o->psEntity ? FileText(o->psEntity->file2) : std::string();
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "模型[%s]动作[%s]与骨骼[%s]不匹配", model.c_str(),
                    FileText(main.animationFile).c_str(), FileText(main.skeletonFile).c_str());
    e->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
    return false;
}

bool CD3DScense::SetSceneAnimation(SEntityInstance* o, char* animationFile, char* skeletonFile, float speed,
                                   uint32_t effect) {
    SceneManager* scene = m_pSceneManager;
    Entity* e = o ? o->pcEntity.Get() : nullptr;
    if (!e || !scene || !animationFile || !skeletonFile) return false;
    const std::string animation = FileText(animationFile), skeletonName = FileText(skeletonFile);
    if (animation.empty() || skeletonName.empty()) return false;
    const std::string name = Counted(m_nSceneAnimationCount);
    Skeleton* skeleton = nullptr;
    ISkeletonAnimationController* c = ControllerOf(e);
    if (!c) {
        c = AddController(scene, e);
        if (!c) return false;
        skeleton = scene->CreateSkeleton(name, skeletonName);
    }
    SkeletonAnimation* action = scene->CreateSkeletonAnimation(name, animation);
    c->SetCurrentEffect(0, static_cast<int32_t>(effect));
    c->SetAnimation(skeleton, nullptr, 0.0f, 0.0f, action, speed, -1, 0);
    GiveBack(scene, c, skeleton, nullptr, action);
    FollowWithRump(e);
    ++m_nSceneAnimationCount;
    return true;
}

bool CD3DScense::GetSkeletonAnimationData(SEntityInstance* o, int& current, int& total) {
    Entity* e = o ? o->pcEntity.Get() : nullptr;
    ISkeletonAnimationController* c = e ? ControllerOf(e) : nullptr;
    int32_t now = 0, count = 0;
    if (!c || !c->GetFrameData(now, count)) return false;
    current = now;
    total = count;
    return true;
}

}  // namespace VokD3D
