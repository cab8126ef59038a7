// The animation file reader. Each input is written as an animation file and
// loaded through the resource manager; an animation that loads must have
// time-sorted tracks, and sampling and mixing it into a small skeleton must
// stay inside the skeleton, whatever bone ids and times the file holds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "fuzz/FuzzSupport.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/root/EngineResources.h"

using namespace VokD3D;

namespace {

constexpr int kBones = 8;

// Shared by all inputs of the run, so the manager and the bone chain are set up once. Members are
// destroyed in reverse order, which leaves the folder on disk until the skeleton and the manager
// are gone.
struct RunFolder {
    RunFolder() : coreSkeleton(nullptr, "", "fuzz.csf") {
        RegisterEngineResourceKinds(manager);
        manager.SetResourceRoot(folder.path.c_str());
        // A chain of eight bones.
        for (int i = 0; i < kBones; ++i) {
            auto* b = new CoreBone;
            // Bone 0 gets parent -1 and is the root; bone 3 gets parent 2 and child 4, and bone 7
            // has no child.
            b->m_nParentId = i - 1;
            b->m_translation = Vector3(0, 1, 0);
            b->m_pCoreSkeleton = &coreSkeleton;
            if (i + 1 < kBones) b->m_childIds.Append(i + 1);
            coreSkeleton.AddBone(b);
        }
        coreSkeleton.CalculateState();
    }
    ~RunFolder() { manager.Release(); }
    vokfuzz::RunFolder folder{"animation"};
    ResourceManager manager{nullptr};
    CoreSkeleton coreSkeleton;
};

// Built on the first call and kept until the program exits.
RunFolder& Run() {
    static RunFolder run;
    return run;
}

using vokfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunFolder& run = Run();
    // The size alone picks the extension, so no input byte is spent on it and an input takes the
    // same path each time: 101 bytes go to f.caf, 100 to f.tan.
    const char* name = size % 2 ? "f.caf" : "f.tan";
    if (!vokfuzz::WriteFile(run.folder.path + "/" + name, data, size)) return 0;
    auto* core = static_cast<CoreSkeletonAnimation*>(run.manager.LoadSkeletonAnimation(name));
    if (!core) return 0;

    const float duration = core->GetDuration();
    // A NaN duration fails the first comparison, infinity the second. The sample times below are
    // multiples of this value.
    Check(duration > 0 && std::isfinite(duration), "duration not positive");
    Check(!core->GetTracks().empty(), "no tracks");
    int keyframes = 0;
    for (const CoreTrack* track : core->GetTracks()) {
        Check(track->GetBoneId() >= 0, "negative bone id");
        int count = 0;
        for (const CoreKeyframe* k = track->GetFirstKeyframe(); k; k = k->m_pNext) {
            ++count;
            // Equal times pass, but a NaN time next to another key fails, since the comparison is
            // then false.
            Check(!k->m_pNext || k->m_fTime <= k->m_pNext->m_fTime, "keyframes out of order");
            Check(k->m_pNext ? k->m_pNext->m_pPrev == k : track->GetLastKeyframe() == k, "broken keyframe links");
        }
        Check(count == track->GetKeyframeCount() && count > 0, "keyframe count does not match");
        keyframes += count;
        Vector3 t;
        Quaternion q;
        for (float at : {-1.0f, 0.0f, duration * 0.37f, duration, duration * 3.0f, NAN, INFINITY})
            track->GetState(at, t, q);
    }
    // Tracks of 3 and 5 keys need exactly 8 used pool entries; more would mean keys that no track
    // reaches.
    Check(core->KeyframePool().UsedCount() == keyframes, "keyframes lost from the pool");

    // Mix it as a cycle and as an action into the chain.
    {
        // The inner block destroys the mixer, the instance and the skeleton before the animation
        // they were built on is unloaded.
        Skeleton skeleton(nullptr, "fuzz", &run.coreSkeleton);
        SkeletonAnimation instance(nullptr, "fuzz", core);
        std::vector<SkeletonAnimation*> set{&instance};
        SkeletonAnimationMixer mixer;
        Check(mixer.Create(&skeleton, &set), "mixer refused its skeleton");
        mixer.SetCycleWeight(0, 1.0f, 0.1f);
        auto* action = new SkeletonAnimationAction(nullptr, "act", core);
        action->m_fDelayIn = 0.1f;
        action->m_fDelayOut = 0.1f;
        mixer.AddAction(action);
        mixer.m_nLoopLimit = 3;
        for (int step = 0; step < 6; ++step) {
            // Runs from 0 to 3.5 durations: with a duration of 2 the steps are 0, 1.4, 2.8 and so
            // on up to 7, well past the end.
            mixer.m_fTotalTime = duration * 0.7f * static_cast<float>(step);
            if (mixer.UpdateAnimations(0.05f) < 0) break;
            mixer.UpdateSkeleton();
            mixer.TimeToFrame(mixer.m_fTime);
            mixer.FrameToTime(step);
        }
        mixer.Clear();
    }
    run.manager.UnloadSkeletonAnimation(core, true);
    return 0;
}
