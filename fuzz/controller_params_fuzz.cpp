// Controller parameter files: one file handed to every controller that
// reads one (material, wave, texture animation, flip-book, motion, and the
// light map as its ".cce" effect file), each then run for a few frames over
// a small panel, as the scene would. The same bytes are also the texture
// names the fur and the weapon effect get (effect records hand them over
// as they stand), with a weapon mode from the size.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/controllers/kinds/FlashController.h"
#include "engine/controllers/kinds/FurController.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/controllers/kinds/MaterialController.h"
#include "engine/controllers/kinds/MotionController.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/controllers/kinds/WaveController.h"
#include "engine/controllers/kinds/WeaponEffController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Platform.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("controller_params");
    static const std::string path = folder.path + "/params.ini";
    if (!vokfuzz::WriteFile(path, data, size)) return 0;
    if (!vokfuzz::WriteFile(folder.path + "/params.cce", data, size)) return 0;
    // A texture the files may name.
    static const bool image = vokfuzz::WriteFile(folder.path + "/a.tga", data, 0);
    (void)image;

    voktest::RecordingDriver driver;
    voktest::StockResourceManager resources;
    resources.SetMultiMediaDriver(&driver);
    resources.SetResourceRoot(folder.path.c_str());
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    voktest::PartRecipe quad;
    quad.name = "plane";
    quad.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    quad.faces = {{0, 1, 2}, {0, 2, 3}};
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {quad});
    mesh->GetMaterial(0)->m_textureNames = {"a.tga"};
    mesh->GetMaterial(0)->m_nTextureCount = 1;
    uint32_t tick = 1000;
    vokplat::SetTickSource([&tick] { return tick; });
    {
        Entity entity(&scene, "panel", mesh.get(), 0, 0, 1, 0, false);
        auto* material = new MaterialController;
        material->SetResourceManager(&resources);
        material->SetControlObject(&entity, "params.ini");
        entity.SetController(material);
        auto* wave = new WaveController;
        wave->SetControlObject(&entity, "params.ini");
        entity.SetController(wave);
        auto* texture = new TextureAnimationController(1);
        texture->SetControlObject(&entity, "params.ini");
        entity.SetController(texture);
        auto* flash = new FlashController;
        flash->SetResourceManager(&resources);
        flash->SetControlObject(&entity, "params.ini");
        flash->SetHeaderValues(size % 2 ? 0 : 3, 0);
        entity.SetController(flash);
        auto* motion = new MotionController;
        motion->SetControlObject(&entity, "params.ini");
        entity.SetController(motion);
        auto* light = new LightMapController;
        light->SetControlObject(&entity, "params.cce");
        entity.SetController(light);
        light->Enable(true);
        const std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 400));
        auto* fur = new FurController;
        entity.SetController(fur);
        fur->SetControlObject(&entity, name.c_str());
        auto* weapon = new WeaponEffController;
        entity.SetController(weapon);
        weapon->SetParam(int(size % 5), name.c_str(), name.c_str(), 0.5f, 0.25f, -0.5f);
        weapon->SetControlObject(&entity, nullptr);
        material->Enable(true);
        for (int frame = 0; frame < 4; ++frame) {
            tick += 977;
            scene.AdvanceSceneClock(977);
            entity.PreUpdate(0.977f);
        }
        material->Enable(false);
        flash->UnloadFrames();
    }
    vokplat::SetTickSource({});
    resources.Release();
    return 0;
}
