// Action effect files (".ECE"): the bytes are read as an effect file, bound
// as the effects of a sword's action (after-image, rump, point light,
// particles, sounds, light maps, ranges), driven frame by frame through a
// wrap, copied to a second sword, asked for their files into a few rows and
// bound by a second effect controller that takes the slots of the first;
// the sword then goes before its effects. No read may leave the parser's
// buffer, no row be written past the caller's, and nothing be used after
// the scene or a slot let it go.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/AnimationEffectFile.h"
#include "engine/controllers/kinds/Controllers.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using vokfuzz::Require;

namespace {

// 25 keys over one second: 24 frames a second.
struct Clock {
    Clock() : coreSkeleton(nullptr, "", "c.csf"), core(nullptr, "", "swing.caf") {
        auto* bone = new CoreBone;
        bone->m_pCoreSkeleton = &coreSkeleton;
        coreSkeleton.AddBone(bone);
        coreSkeleton.CalculateState();
        skeleton = std::make_unique<Skeleton>(nullptr, "s", &coreSkeleton);
        core.SetDuration(1.0f);
        CoreTrack* track = core.NewTrack();
        track->SetBoneId(0);
        for (int i = 0; i <= 24; ++i) {
            CoreKeyframe* key = core.NewKeyframe();
            key->m_fTime = static_cast<float>(i) / 24.0f;
            key->m_rotation = Quaternion(0, 0, 0, 1);
            track->AddKeyframe(key);
        }
        core.AddTrack(track);
        animation = std::make_unique<SkeletonAnimation>(nullptr, "swing.caf", &core);
        list.push_back(animation.get());
        mixer.Create(skeleton.get(), &list);
        mixer.SetCycleWeight(0, 1.0f, 0.0f);
        mixer.m_fDuration = 1.0f;
    }
    CoreSkeleton coreSkeleton;
    std::unique_ptr<Skeleton> skeleton;
    CoreSkeletonAnimation core;
    std::unique_ptr<SkeletonAnimation> animation;
    std::vector<SkeletonAnimation*> list;
    SkeletonAnimationMixer mixer;
};

voktest::PartRecipe Part(const char* name) {
    voktest::PartRecipe r;
    r.name = name;
    r.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    r.faces = {{0, 1, 2}};
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("action_effect");
    if (!vokfuzz::WriteFile(folder.path + "/fx.ece", data, size)) return 0;
    static Clock clock;
    static std::unique_ptr<Mesh> mesh =
        voktest::BuildMesh({"m"}, {Part("blade"), Part("weapon_helper"), Part("weapon1_helper")}, "sword.tms");

    for (bool web : {false, true}) {
        voktest::RecordingDriver driver;
        voktest::StockResourceManager resources;
        resources.SetMultiMediaDriver(&driver);
        resources.SetResourceRoot(folder.path.c_str());
        SceneManager scene(nullptr);
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
        scene.SetWebMode(web);
        InstallControllers(scene);
        scene.CreateCamera(0, "c")->SetSpaceId(0);

        auto* parser = static_cast<CEffectParamterParser*>(resources.LoadEffectParamterParser("fx.ece", 0));
        Require(parser != nullptr);
        EffectFile file;
        if (ReadEffectFile(*parser, file)) {
            Require(file.records.size() <= size_t(EffectFile::kMaxParts));
            Require(file.ranges.size() <= size_t(EffectFile::kMaxRanges));
        } else {
            Require(file.records.empty() && file.ranges.empty());
        }
        resources.UnloadEffectParamterParser("fx.ece", false);

        Entity* swords[2];
        for (Entity*& sword : swords) {
            sword = scene.CreateEntity("sword", 0u, 1, 0);
            Require(sword != nullptr);
            sword->AddMeshParts(mesh.get(), "blade^weapon_helper^weapon1_helper", 1);
            auto* trail = new AfterImageController;
            trail->SetControlObject(sword, nullptr);
            sword->SetController(trail);
        }
        auto first = std::make_unique<AnimationEffController>();
        first->Setup("fx.ece", 1.0f, 1.0f, 1, swords[0]);
        first->SetMixer(&clock.mixer);
        Require(first->GetPartCount() <= AnimationEffController::kMaxParts);
        Require(first->GetRangeCount() <= AnimationEffController::kMaxRanges);
        for (int frame : {0, 1, 2, 3, 5, 8, 13, 21, 24, 2, 30}) {
            clock.mixer.m_fTime = (static_cast<float>(frame) + 0.5f) / 24.0f;
            first->PreUpdate(1.0f / 24);
            swords[0]->PreUpdate(1.0f / 24);
        }
        for (float t : {-1.0f, 0.0f, 0.5f, 0.97f, 1.0f, 2.5f}) {
            first->GetAnimationAt(t);
            first->GetRangeStart(t);
            first->GetRangeEnd(t);
        }
        std::unique_ptr<IController> copy(first->Clone(swords[1]));
        char rows[3][260];
        int count = 1;
        first->AppendResFiles(rows, count, 3);
        Require(count >= 1 && count <= 3);

        // A second controller takes the slots of the first one's parts.
        AnimationEffController second;
        second.SetControlObject(swords[0], "fx.ece");
        second.SetMixer(&clock.mixer);
        for (int i = 0; i < first->GetPartCount(); ++i) {
            first->StartPart(i);
            first->StopPart(i);
            second.StartPart(i);
        }
        // The sword first, then its effects.
        scene.RemoveEntity(swords[0]);
        scene.FinalProcess();
        first->PreUpdate(0.0f);
        second.PreUpdate(0.0f);
        first.reset();
        copy.reset();
        scene.Reset();
    }
    return 0;
}
