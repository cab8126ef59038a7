// The skeleton file reader. Each input is written as a skeleton file and
// loaded through the resource manager; a skeleton that loads must form a
// tree the live skeleton can pose without leaving its bone array.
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
#include "engine/root/EngineResources.h"

using namespace VokD3D;

namespace {

struct RunFolder {
    RunFolder() {
        RegisterEngineResourceKinds(manager);
        manager.SetResourceRoot(folder.path.c_str());
    }
    ~RunFolder() { manager.Release(); }
    vokfuzz::RunFolder folder{"skeleton"};
    ResourceManager manager{nullptr};
};

RunFolder& Run() {
    static RunFolder run;
    return run;
}

using vokfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunFolder& run = Run();
    // The two extensions alternate so both name checks are used.
    const char* name = size % 2 ? "f.csf" : "f.tsk";
    if (!vokfuzz::WriteFile(run.folder.path + "/" + name, data, size)) return 0;
    auto* core = static_cast<CoreSkeleton*>(run.manager.LoadSkeleton(name));
    if (!core) return 0;

    const auto& bones = core->GetBones();
    const int n = static_cast<int>(bones.size());
    Check(n > 0, "a skeleton without bones loaded");
    int roots = 0;
    for (int id = 0; id < n; ++id) {
        const CoreBone* b = bones[static_cast<size_t>(id)];
        Check(b && b->m_pCoreSkeleton == core, "bone without owner");
        Check(b->m_nParentId >= -1 && b->m_nParentId < n && b->m_nParentId != id, "parent outside the skeleton");
        roots += b->m_nParentId == -1;
        for (int child : b->m_childIds) Check(child >= 0 && child < n, "child outside the skeleton");
    }
    Check(roots == core->GetRootIds().Count() && roots > 0, "root list does not match the parents");

    Skeleton skeleton(nullptr, "fuzz", core);
    Check(static_cast<int>(skeleton.GetBones().size()) == n, "live skeleton misses bones");
    skeleton.ClearState();
    for (int id = 0; id < n; id += 2) skeleton.GetBone(id)->BlendState(0.5f, Vector3(1, 2, 3), Quaternion(0, 0, 0, 1));
    skeleton.LockState();
    skeleton.CalculateState();
    skeleton.HasName(name);

    run.manager.UnloadSkeleton(core, true);
    return 0;
}
