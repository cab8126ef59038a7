// Effect entity files: the bytes are read as an effect (part count, rate,
// then particle, sound, light-map and flip-book parts), played on its clock,
// asked for its resource names into a few rows, compared with a second copy
// in web mode, bound to a carrier and released with the scene. No read may
// leave the parser's buffer, no row may be written past the caller's, and
// every part (entities and sounds) must go with the scene.
#include <cstdint>
#include <filesystem>

#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;
using vokfuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("effect_entity");
    static ResourceManager manager(nullptr);
    static voktest::RecordingDriver driver;
    static voktest::RecordingControllerFactory factory;
    static SceneManager scene(nullptr);
    static bool configured = false;
    if (!configured) {
        RegisterEngineResourceKinds(manager);
        configured = true;
        std::filesystem::create_directories(folder.path + "/fx");
        const uint8_t riff[] = {'R', 'I', 'F', 'F'};
        vokfuzz::WriteFile(folder.path + "/fx/boom.wav", riff, sizeof riff);
        manager.SetResourceRoot(folder.path.c_str());
        manager.SetMultiMediaDriver(&driver);
        InstallModelEffects(scene);
        scene.Seams().SetControllerFactory(&factory);
    }
    factory.journal.entries.clear();
    driver.ClearLog();
    if (!vokfuzz::WriteFile(folder.path + "/fx/e.oce", data, size)) return 0;
    for (bool web : {false, true}) {
        scene.SetResourceManager(&manager);
        scene.SetDriver(&driver);
        scene.SetWebMode(web);
        scene.CreateCamera(0, "c")->SetSpaceId(0);
        EffEntity* e = scene.CreateEffEntity("fuzzed", 0, 3, 0);
        EffEntity* other = scene.CreateEffEntity("other", 0, 3, 0);
        Require(e && other);
        e->Create(0, "fx\\e.oce", "x.y", 0);
        other->Create(0, "fx\\e.oce", "x.y", 0);
        Require(e->GetPartCount() <= EffEntity::kMaxParts);
        e->IsReadyPlayForWeb(other);
        e->SetScaleForWeb(other);
        e->SetRotateOwnForWeb(other);
        e->SetDoTranslateForWeb(other, nullptr);
        char rows[3][260];
        int count = 1;
        e->GetEffeTextureResFile(rows, count, 3);
        Require(count >= 1 && count <= 3);
        for (int i = 0; i < 4; ++i) e->PreUpdate(0.5f);
        e->Reset();
        e->PreUpdate(1.0f);
        e->Stop();
        Entity* carrier = scene.CreateEntity("carrier", 0, 7, 0);
        Require(carrier != nullptr);
        scene.Attach(carrier, other, nullptr, 0, true);
        // The sounds first, then the entities: the effects must not touch
        // the sounds they lost.
        scene.RemoveAllSoundObjects();
        e->PreUpdate(10.0f);
        scene.Reset();
        Require(scene.GetSoundObjects().empty());
    }
    scene.SetDriver(nullptr);
    // The effect files stay cached, released; the sounds are given back.
    Require(manager.GetPool(RESPOOL_SOUND).Count() == 0);
    return 0;
}
