// Model effect scripts: the bytes are loaded as an entity's effect file
// (and as an ".OCE" file read part by part by a panel) with a controller of
// every kind available, so each record's reading and its bounds run. No
// read may leave the parser's buffer, no count may grow past its limit, and
// every controller and particle entity made must be released with the scene.
#include <cstdint>
#include <filesystem>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/RecordingController.h"

using namespace VokD3D;
using vokfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("model_script");
    static ResourceManager manager(nullptr);
    static voktest::RecordingControllerFactory factory;
    static SceneManager scene(nullptr);
    static bool configured = false;
    if (!configured) {
        RegisterEngineResourceKinds(manager);
        configured = true;
        std::filesystem::create_directories(folder.path + "/fx");
        manager.SetResourceRoot(folder.path.c_str());
        InstallModelEffects(scene);
        scene.Seams().SetControllerFactory(&factory);
    }
    factory.journal.entries.clear();
    if (!vokfuzz::WriteFile(folder.path + "/fx/s.cce", data, size) ||
        !vokfuzz::WriteFile(folder.path + "/fx/s.OCE", data, size))
        return 0;
    {
        scene.SetResourceManager(&manager);
        scene.CreateCamera(0, "c")->SetSpaceId(0);
        Entity* e = scene.CreateEntity("fuzzed", 0, 1, 0);
        Require(e != nullptr);
        LoadEffectScript("fx\\s.cce", e, &scene, true);
        LoadEffectScript("fx\\s.cce", e, &scene, true);
        // A panel part of an effect file: read at the shared cursor.
        e->m_panelValue = 1;
        LoadEffectScript("fx\\s.OCE", e, &scene, true);
        Require(e->m_panelValue == 0 || e->m_panelValue == 1);
        for (int i = 0; i < 3; ++i) {
            for (Entity* x : std::list<Entity*>(scene.GetSpaceList(0))) x->PreUpdate(0.05f);
        }
        scene.Reset();
    }
    Require(manager.GetPool(RESPOOL_EFFECT_PARAM).Count() == 0);
    return 0;
}
