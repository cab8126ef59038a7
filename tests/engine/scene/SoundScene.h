// A bare scene over the fixed-metrics text driver and a resource root that
// holds one wave file ("sound/Hit.wav"), for the sound-object tests.
#pragma once
#include "engine/scene/SceneManager.h"
#include "tests/engine/scene/TextDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

namespace voktest {

struct SoundScene {
    SoundScene() {
        dir.write("sound/Hit.wav", "RIFF");
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(&driver);
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
    }
    TempDir dir;
    TextDriver driver;
    StockResourceManager resources;
    VokD3D::SceneManager scene{nullptr};
};

}  // namespace voktest
