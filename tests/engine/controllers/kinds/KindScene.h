// A scene for the controllers that dress entities: a resource manager over
// a recording driver and a temporary root (textures load from any file
// written there), entities over meshes built in memory, and the two clocks
// (the scene clock and the tick) driven by hand.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/Platform.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

namespace voktest {

class KindScene {
public:
    KindScene() {
        resources.SetMultiMediaDriver(&driver);
        resources.SetResourceRoot(dir.path().c_str());
        scene.SetResourceManager(&resources);
        vokplat::SetTickSource([this] { return tick; });
    }
    ~KindScene() {
        entities.clear();
        vokplat::SetTickSource({});
        resources.Release();
    }

    // An entity over the parts; material 0 shows the texture named, when
    // one is named (the file is written under the root).
    VokD3D::Entity* Add(const std::vector<PartRecipe>& parts, const std::string& texture = "", int materials = 1,
                        const char* name = "model") {
        std::vector<std::string> names;
        for (int i = 0; i < materials; ++i) names.push_back("m" + std::to_string(i));
        meshes.push_back(BuildMesh(names, parts));
        if (!texture.empty()) {
            Image(texture);
            VokD3D::MeshMaterial* m = meshes.back()->GetMaterial(0);
            m->m_textureNames = {texture};
            m->m_nTextureCount = 1;
        }
        entities.push_back(std::make_unique<VokD3D::Entity>(&scene, name, meshes.back().get(), 0, 0, 1, 0, false));
        return entities.back().get();
    }
    // A square of two triangles in the x-z plane, 2 wide, about the origin.
    static PartRecipe Square(const std::string& name = "plane") {
        PartRecipe r;
        r.name = name;
        r.vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
        r.faces = {{0, 1, 2}, {0, 2, 3}};
        return r;
    }
    void Image(const std::string& name) const { dir.write(name, "image bytes"); }
    // A parameter file under the root; answers its resource name.
    std::string Params(const std::string& name, const std::string& text) const {
        dir.write(name, text);
        return name;
    }
    void* HandleOf(const char* texture) { return resources.GetTextureHandle(texture); }

    TempDir dir;
    RecordingDriver driver;
    StockResourceManager resources;
    VokD3D::SceneManager scene{nullptr};
    uint32_t tick = 0;
    std::vector<std::unique_ptr<VokD3D::Mesh>> meshes;
    std::vector<std::unique_ptr<VokD3D::Entity>> entities;
};

}  // namespace voktest
