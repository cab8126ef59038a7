// A scene for the action effects: files under a temporary resource root
// (meshes written by make_mesh.py, effect files by make_effect.py from their
// byte layouts), the engine's controller factory, a camera showing space 0
// and a sword whose parts "weapon_helper" and "weapon1_helper" mark the
// blade. Everything is made through the scene, which owns it.
#pragma once
#include <string>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

namespace voktest {

class ActionScene {
public:
    ActionScene() {
        resources.SetMultiMediaDriver(&driver);
        resources.SetResourceRoot(dir.path().c_str());
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
        VokD3D::InstallControllers(scene);
        scene.CreateViewport(0, 0, 0, 800, 600, 0);
        VokD3D::Camera* c = scene.CreateCamera(0, "camera");
        c->SetSpaceId(0);
        c->SetViewportIndex(0);
        c->SetPosition(VokD3D::Vector3(0, 5, 20));
        c->LookAt(VokD3D::Vector3(0, 0, 0));
        c->UpdateView();
        scene.SetCurrentCamera(c);
    }
    ~ActionScene() {
        scene.Reset();
        resources.Release();
    }

    // A mesh file of named parts, each a small triangle; a part's axis
    // translation moves its frame (the helpers mark the blade's ends).
    void Mesh(const std::string& file, const std::vector<std::pair<std::string, VokD3D::Vector3>>& parts) {
        std::string recipe = R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": []}], "submeshes": [)";
        for (size_t i = 0; i < parts.size(); ++i) {
            const VokD3D::Vector3& a = parts[i].second;
            recipe +=
                std::string(i ? "," : "") + R"({"name": ")" + parts[i].first +
                R"(", "material": 0, "parent": -1, "axis_translation": [)" + std::to_string(a.x) + ", " +
                std::to_string(a.y) + ", " + std::to_string(a.z) +
                R"(], "vertices": [{"pos": [0, 0, 0]}, {"pos": [1, 0, 0]}, {"pos": [0, 1, 0]}], "faces": [[0, 1, 2]]})";
        }
        recipe += "]}";
        EXPECT_TRUE(MakeMesh(dir.file(file), recipe));
    }
    VokD3D::Entity* Sword(const char* name = "sword") {
        if (!swordWritten) {
            Mesh("sword.tms", {{"blade", {0, 0, 0}}, {"weapon_helper", {0, 0, 0}}, {"weapon1_helper", {0, 2, 0}}});
            swordWritten = true;
        }
        return scene.CreateEntity(name, "sword.tms", 0u, 1, 0, false);
    }
    // An effect file from the parts' JSON (make_effect.py's "ece" form).
    std::string Ece(const std::string& file, const std::string& parts, const std::string& extra = "") {
        EXPECT_TRUE(MakeEffect(dir.file(file), "{\"ece\": {\"parts\": [" + parts + "]" + extra + "}}"));
        return file;
    }
    VokD3D::CEffectParamterParser* Parser(const std::string& file) {
        return static_cast<VokD3D::CEffectParamterParser*>(resources.LoadEffectParamterParser(file.c_str(), 0));
    }

    TempDir dir;
    RecordingDriver driver{800, 600};
    StockResourceManager resources;
    VokD3D::SceneManager scene{nullptr};
    bool swordWritten = false;
};

}  // namespace voktest
