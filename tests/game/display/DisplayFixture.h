// A display object over the recording driver with a small game: its ini in a
// temporary folder, its view, space and camera tables, and the flat test
// terrain. The tests of one program share it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/EnvironmentStateEditing.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "game/display/D3DScense.h"
#include "platform/Platform.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// A recording driver whose device state and reset answer are steered.
class SteeredDriver : public RecordingDriver {
public:
    using RecordingDriver::RecordingDriver;
    int Check() override {
        RecordingDriver::Check();
        return checkAnswer;
    }
    int Reset() override {
        RecordingDriver::Reset();
        return resetAnswer;
    }
    int checkAnswer = 0;
    int resetAnswer = 0;
};

// The flat test terrain over data whose environment states can be added and
// removed, as the editable terrain's can: at most 19, the last one stays.
class EditableFlatData : public VokD3D::FlatTerrainData, public VokD3D::IEnvironmentStateEditing {
public:
    using FlatTerrainData::FlatTerrainData;
    bool AddEnvironmentState() override {
        if (GetEnvironmentStateCount() >= 19) return false;
        m_states.push_back(VokD3D::NewTerrainEnvironmentState());
        return true;
    }
    bool DeleteEnvironmentState(int i) override {
        if (i < 0 || i >= GetEnvironmentStateCount() || GetEnvironmentStateCount() <= 1) return false;
        m_states.erase(m_states.begin() + i);
        return true;
    }
};

class EditableFlatTerrain : public VokD3D::FlatTerrain {
public:
    EditableFlatTerrain(VokD3D::SceneManager* scene, const VokD3D::String& name)
        : FlatTerrain(scene, name, 16, 4.0f) {}
    VokD3D::ITerrainData* GetData() override { return &m_editable; }

private:
    EditableFlatData m_editable{16, 4.0f};
};

class EditableFlatFactory : public VokD3D::ITerrainFactory {
public:
    VokD3D::ITerrain* CreateTerrain(VokD3D::SceneManager* scene, VokD3D::ETerrainKind, const VokD3D::String& name,
                                    const VokD3D::String&, unsigned long) override {
        return new EditableFlatTerrain(scene, name);
    }
};

// The game's tables as the game data would hand them over.
struct GameTables {
    VokD3D::SRenderer renderer;
    std::vector<VokD3D::SDIView> views;
    std::vector<VokD3D::SSpace> spaces;
    std::vector<VokD3D::SCamera> cameras;
    GameTables() {
        renderer.width = 800;
        renderer.height = 600;
        renderer.value5 = 32;
        views.push_back(View(2, 0, 0, 0, 0, 0));
        spaces.resize(2);
        cameras.push_back(Perspective(0.0f, 10.0f, -20.0f, 0.0f, 0.0f, 0.0f));
        VokD3D::SCamera ortho;
        ortho.kind = 183;
        ortho.farPlane = 60.0f;
        ortho.nearPlane = 0.3f;
        ortho.fov = 45.0f;
        ortho.target[2] = -1.0f;
        ortho.value = 1;
        cameras.push_back(ortho);
    }
    static VokD3D::SDIView View(uint32_t kind, uint16_t order, uint16_t left, uint16_t top, uint16_t width,
                                uint16_t height) {
        VokD3D::SDIView v;
        v.kind = kind;
        v.value = 1;
        v.order = order;
        v.left = left;
        v.top = top;
        v.width = width;
        v.height = height;
        return v;
    }
    static VokD3D::SCamera Perspective(float px, float py, float pz, float tx, float ty, float tz) {
        VokD3D::SCamera c;
        c.kind = 184;
        c.farPlane = 100.0f;
        c.nearPlane = 0.5f;
        c.fov = 45.0f;
        c.position[0] = px;
        c.position[1] = py;
        c.position[2] = pz;
        c.target[0] = tx;
        c.target[1] = ty;
        c.target[2] = tz;
        c.value = 0;
        return c;
    }
};

class DisplayFixture : public ::testing::Test {
protected:
    DisplayFixture() {
        VokD3D::CEngine::ResetFirstDisplayFlag();
        vokplat::SetTickSource([this] { return now; });
    }
    ~DisplayFixture() override {
        Drop();
        vokplat::SetTickSource(nullptr);
    }
    // The scene's cameras hold controllers that report to the journal, and
    // the journal's factory puts the scene's own back when it goes: the
    // scene is emptied, then the factory goes, then the display.
    void Drop() {
        if (display && display->GetSceneManager()) display->GetSceneManager()->Reset();
        controllers.reset();
        display.reset();
    }

    // A display configured from the ini text and the tables, up to Init.
    VokD3D::CD3DScense& Configure(const std::string& ini, int mode = 0) {
        dir.write("game/client.ini", ini);
        Drop();
        display = std::make_unique<VokD3D::CD3DScense>();
        display->SetMultiMediaDriverCreator(&DisplayFixture::MakeDriver);
        EXPECT_TRUE(display->SetIniFile(dir.file("game/client.ini").c_str()));
        display->SetMem(static_cast<VokD3D::ENetType>(mode), &tables.renderer);
        char path[260] = "";
        display->Init(window(), path, static_cast<uint16_t>(tables.views.size()), tables.views.data(),
                      static_cast<uint16_t>(tables.spaces.size()), tables.spaces.data(), 0, nullptr,
                      static_cast<uint16_t>(tables.cameras.size()), tables.cameras.data(), 0, nullptr, 0, nullptr,
                      10000, 0, nullptr, 0, nullptr, false, false);
        return *display;
    }

    // Configured and viewed, with a recording controller factory and the flat
    // terrain installed in the new scene.
    VokD3D::CD3DScense& Viewed(const std::string& ini = "[Video]\nbloom = 0\n", int mode = 0) {
        VokD3D::CD3DScense& d = Configure(ini, mode);
        EXPECT_TRUE(d.CreateView());
        if (VokD3D::SceneManager* scene = d.GetSceneManager()) {
            controllers = std::make_unique<RecordingControllerFactory>(*scene);
            scene->Seams().SetTerrainFactory(&flat);
        }
        return d;
    }

    SteeredDriver* driver() const { return dynamic_cast<SteeredDriver*>(display->GetMultiMediaDriver()); }
    VokD3D::SceneManager* scene() const { return display->GetSceneManager(); }
    static VokD3D::HWND window() { return reinterpret_cast<VokD3D::HWND>(0x5eed); }

    static VokD3D::IMultiMediaDriver* MakeDriver(int width, int height) { return new SteeredDriver(width, height); }

    uint32_t now = 1000;
    TempDir dir;
    GameTables tables;
    VokD3D::FlatTerrainFactory flat{16, 4.0f};
    EditableFlatFactory editable;
    std::unique_ptr<VokD3D::CD3DScense> display;
    std::unique_ptr<RecordingControllerFactory> controllers;
};

}  // namespace voktest
