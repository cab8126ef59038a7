// A display over the recording driver with a game whose entity table names a
// model, a panel, sounds, an effect and two terrains, their files in the
// fixture's folder (the resource root and the game's folder), and instances
// whose slots hold display entity numbers.
#pragma once
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/data/Instance.h"
#include "tests/game/display/DisplayFixture.h"
#include "tests/support/MeshFixtures.h"

namespace voktest {

// Entity numbers of the fixture's table.
enum FixtureEntity : uint32_t {
    kModel = 1,
    kPanel = 2,
    kSound = 3,     // a sound from the first file
    kSound3D = 4,   // a sound from the second file
    kEffect = 5,
    kTerrain = 6,   // editable
    kClay = 7,      // read-only
    kUnseen = 8,    // a model in the space without a view
    kAnimated = 9,  // a model with a default animation
    kMissing = 10,  // a model whose file is not there
    kFolders = 11,  // a definition whose model is a folder
    kEntityCount = 12,
};

inline VokD3D::SEntity Definition(uint16_t space, const char* file1, const char* file2) {
    VokD3D::SEntity e;
    e.spaceIndex = space;
    e.objGroup = 7;
    snprintf(e.file1, sizeof e.file1, "%s", file1);
    snprintf(e.file2, sizeof e.file2, "%s", file2);
    return e;
}

// The model: one part "body" of 2 x 3 x 4 units from the origin, its
// material naming one texture.
inline std::string BoxMeshRecipe() {
    return R"({"form": "TMS_0001", "materials": [{"name": "m", "textures": ["models\\skin.png"]}],
      "submeshes": [{"name": "body", "material": 0, "parent": -1, "flags": 1,
        "vertices": [{"pos": [0, 0, 0]}, {"pos": [2, 0, 0]}, {"pos": [0, 3, 0]}, {"pos": [2, 3, 4]}],
        "faces": [[0, 1, 2], [1, 3, 2]]}]})";
}

class ObjectFixture : public DisplayFixture {
protected:
    ObjectFixture() {
        std::filesystem::create_directories(dir.path() + "/models");
        EXPECT_TRUE(MakeMesh(dir.file("models/box.tms"), BoxMeshRecipe()));
        dir.write("models/skin.png", "x");
        dir.write("ui/back.bmp", "x");
        dir.write("sound/hit.wav", "RIFF");
        dir.write("effects/x.cce", "");
        entities.resize(kEntityCount);
        entities[kModel] = Definition(0, "", "models\\box.tms");
        entities[kPanel] = Definition(1, "ui\\back.bmp", "");
        entities[kSound] = Definition(0, "sound\\hit.wav", "");
        entities[kSound3D] = Definition(0, "sound\\", "sound\\hit.wav");
        entities[kEffect] = Definition(0, "fx\\", "effects\\x.cce");
        entities[kTerrain] = Definition(0, "", "terrain\\a.ter");
        entities[kClay] = Definition(0, "", "terrain\\a.cmp");
        entities[kUnseen] = Definition(2, "", "models\\box.tms");
        entities[kAnimated] = Definition(0, "", "models\\box.tms");
        entities[kAnimated].defaultAnimation = 3;
        entities[kMissing] = Definition(0, "", "models\\none.tms");
        entities[kFolders] = Definition(0, "", "models\\");
        sceneEntities.push_back(Definition(0, "", "models\\box.tms"));
        // Space 0 is shown by view 0, space 1 too (orthographic once camera
        // 1 is bound there), space 2 by no view.
        tables.spaces.assign(3, VokD3D::SSpace());
        tables.spaces[0].value0 = 0;
        tables.spaces[0].value1 = 0;
        tables.spaces[1].value0 = 0;
        tables.spaces[1].value1 = 1;
        fonts.resize(40);
    }

    // The display configured over the game and its view created.
    VokD3D::CD3DScense& Start(int mode = 0) {
        dir.write("game/client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        Drop();
        display = std::make_unique<VokD3D::CD3DScense>();
        display->SetMultiMediaDriverCreator(makeDriver);
        EXPECT_TRUE(display->SetIniFile(dir.file("game/client.ini").c_str()));
        display->SetMem(static_cast<VokD3D::ENetType>(mode), &tables.renderer);
        char path[260];
        snprintf(path, sizeof path, "%s/", dir.path().c_str());
        display->Init(window(), path, static_cast<uint16_t>(tables.views.size()), tables.views.data(),
                      static_cast<uint16_t>(tables.spaces.size()), tables.spaces.data(),
                      static_cast<uint16_t>(animations.size()), animations.data(),
                      static_cast<uint16_t>(tables.cameras.size()), tables.cameras.data(),
                      static_cast<uint16_t>(entities.size()), entities.data(), fontCount, fonts.data(), 10000,
                      static_cast<uint16_t>(sceneEntities.size()), sceneEntities.data(),
                      static_cast<uint16_t>(sceneData.size()), sceneData.data(), false, false);
        EXPECT_TRUE(display->CreateView());
        if (VokD3D::SceneManager* s = display->GetSceneManager()) {
            controllers = std::make_unique<RecordingControllerFactory>(*s);
            s->Seams().SetTerrainFactory(&flat);
        }
        return *display;
    }

    // An instance of `slots` slots; slot i has type types[i] (default int).
    std::unique_ptr<VokD3D::SInstance> Instance(uint16_t slots, std::vector<uint32_t> types = {}) {
        auto i = VokD3D::MakeInstanceRecord(true, slots);
        types.resize(slots, VokD3D::EDT_INT);
        ownedTypes.push_back(types);
        i->pndType = ownedTypes.back().data();
        return i;
    }

    // Makes (or finds) the display object of the display's own list.
    VokD3D::SEntityInstance* Own(uint32_t number) {
        VokD3D::SEntityInstance* r = nullptr;
        return display->GetEntityInstance(r, nullptr, number) ? r : nullptr;
    }

    std::vector<VokD3D::SEntity> entities;
    std::vector<VokD3D::SEntity> sceneEntities;
    std::vector<VokD3D::SAnimation> animations;
    std::vector<VokD3D::SSceneData> sceneData;
    std::vector<VokD3D::SFont> fonts;
    uint16_t fontCount = 2;
    std::vector<std::vector<uint32_t>> ownedTypes;
    // What Start makes the display's driver with.
    VokD3D::IMultiMediaDriver* (*makeDriver)(int, int) = &DisplayFixture::MakeDriver;
};

}  // namespace voktest
