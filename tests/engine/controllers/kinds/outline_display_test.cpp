// The model outline on the real driver in a window (Xvfb in CI): a rim of
// the outline colour round the crate's silhouette, the crate's own pixels
// the same in every frame after, and its parts where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/ModelOutLine.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/GlState.h"
#include "tests/engine/scene/DriverWindow.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// The bits of i pick the corner: 1 for x, 2 for y, 4 for z, so corner 5 is (half, -half, half).
// Colours are asked for because the test writes blue into the array they create.
voktest::PartRecipe Box(const char* name, float half) {
    voktest::PartRecipe r;
    r.name = name;
    for (int i = 0; i < 8; ++i)
        r.vertices.push_back(Vector3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    r.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    r.colours = true;
    return r;
}

struct Frame {
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * kWidth + size_t(x)) * 4]; }
    // The gap between 80 and 150 leaves blended edge pixels counted as neither red nor blue.
    bool Red(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] > 150 && p[1] < 80 && p[2] < 80;
    }
    bool Blue(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[2] > 150 && p[0] < 80 && p[1] < 80;
    }
};

TEST(OutlineDisplay, ARimOfTheOutlineColourAndTheCrateItselfUnchanged) {
    VOK_NEED_DISPLAY();
    voktest::DriverWindow w;
    std::string error;
    ASSERT_TRUE(w.Open("outline test", kWidth, kHeight, error)) << error;
    voktest::StockResourceManager resources;
    resources.SetMultiMediaDriver(w.driver);
    // A blue crate of two parts (the lid a part apart, standing on the
    // body); the outline is red.
    std::unique_ptr<Mesh> mesh = voktest::BuildMesh({"m"}, {Box("body", 5.0f), Box("lid", 1.0f)}, "crate.tms");
    for (int p = 0; p < 2; ++p)
        for (int v = 0; v < 8; ++v) mesh->GetSubMesh(p)->m_geometry.colours[v] = 0xFF0000FFu;

    // Declared before the scene, as are the mesh and the resource manager: the scene uses them by
    // plain pointer, and locals are destroyed in reverse order.
    FlatTerrainFactory flat{64, 1.0f};
    SceneManager scene{nullptr};
    InstallControllers(scene);
    scene.SetDriver(w.driver);
    scene.SetResourceManager(&resources);
    scene.ToggleRendering(true);
    scene.SetModelOutLienColor(Color4(1, 0, 0, 1), Vector3::ZERO);
    Viewport* viewport = scene.CreateViewport(0, 0, 0, kWidth, kHeight, 0);
    Camera* camera = scene.CreateCamera(0, "eye");
    camera->SetSpaceId(0);
    camera->SetViewportIndex(0);
    camera->SetAspect(float(kWidth) / float(kHeight));
    // The small z keeps the view from running exactly along the y axis, where a look-at built on a
    // y up axis has no sideways direction.
    camera->SetPosition(Vector3(0, 25, 0.01f));
    camera->LookAt(Vector3(0, 5, 0));
    scene.Seams().SetTerrainFactory(&flat);
    ASSERT_NE(scene.CreateTerrain("ground", "flat", 0), nullptr);
    w.driver->AmbientLight(1, 1, 1, 1);

    auto* crate = new Entity(&scene, "crate.tms", mesh.get(), 0, 0, 7, 7, true);
    crate->SetObjectSet(7);
    crate->GetMaterialAt(0)->lighting = 1;
    crate->GetMaterialAt(0)->cullMode = 1;
    // The body now spans y 0 to 10. Its outline is pushed from 5 down to 4.2 and reaches up to 4.2
    // + 5.4 = 9.6, below the crate's top, yet from an eye at 25 it looks wider: 5.4 / 15.4 against
    // 5 / 15. That difference is the rim.
    crate->Translate(0, 5, 0);
    SubEntity* lid = crate->GetSubEntity(1);
    lid->Translate(Vector3(0, 10.5f, 0));
    // An entity built directly is in no space list, so the test enters it by hand, in space 0, the
    // one the camera looks at.
    const_cast<std::list<Entity*>&>(scene.GetSpaceList(0)).push_back(crate);
    scene.RegisterAddtion(crate);

    // The back buffer is read before EndScene finishes the frame. EndScene stands first in the
    // return so that it runs even when the read failed.
    auto draw = [&](Frame& f) {
        w.driver->ClearColor(0, 0, 0, 1);
        if (!w.driver->BeginScene()) return false;
        scene.RenderPerspectiveScene(camera, viewport, false, 0.0f);
        const bool read = vokplat::ReadBackBuffer(kWidth, kHeight, f.rgba);
        return w.driver->EndScene() && read;
    };
    Frame plain, first, second;
    ASSERT_TRUE(draw(plain));
    // The colour arguments are zero and the rim is still expected red: a bound outline takes the
    // scene's colour.
    crate->SetEffectMethod(6, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(crate->GetController(CONTROLLER_MODEL_OUTLINE, false), nullptr);
    const Matrix4 bodyBefore = crate->GetSubEntity(0)->GetTransform(), lidBefore = lid->GetTransform();
    ASSERT_TRUE(draw(first));
    // A second outlined frame shows whether the first one left a part moved or recoloured.
    ASSERT_TRUE(draw(second));
    EXPECT_EQ(crate->GetSubEntity(0)->GetTransform(), bodyBefore);
    EXPECT_EQ(lid->GetTransform(), lidBefore);
    EXPECT_EQ(lid->GetTranslate(), Vector3(0, 10.5f, 0));

    // The bounds start inside out, so the first blue pixel sets all four; with no blue at all the
    // count check below stops the test before they are used.
    int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1, crateCount = 0, redBefore = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            redBefore += plain.Red(x, y);
            if (!plain.Blue(x, y)) continue;
            ++crateCount;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            // The crate's own pixels, in both frames after.
            for (const Frame* f : {&first, &second})
                ASSERT_EQ(std::memcmp(f->At(x, y), plain.At(x, y), 3), 0) << "crate pixel " << x << ", " << y;
        }
    ASSERT_GT(crateCount, 200) << "the crate shows";
    ASSERT_TRUE(x0 > 4 && x1 < kWidth - 5 && y0 > 4 && y1 < kHeight - 5) << "the crate lies inside the view";
    EXPECT_EQ(redBefore, 0);
    // The rim: red pixels hug the silhouette on all four sides and nowhere
    // else.
    int left = 0, right = 0, top = 0, bottom = 0, far = 0;
    // Red was absent from the plain frame, so any red here comes from the outline. A pixel off a
    // corner counts for two sides. Far means more than 8 pixels outside the crate's box: with x0
    // at 40, a red pixel at x = 31 is far and one at 32 is not.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!first.Red(x, y)) continue;
            EXPECT_TRUE(second.Red(x, y));
            if (x < x0) ++left;
            if (x > x1) ++right;
            if (y < y0) ++top;
            if (y > y1) ++bottom;
            if (x < x0 - 8 || x > x1 + 8 || y < y0 - 8 || y > y1 + 8) ++far;
        }
    EXPECT_GT(left, 5);
    EXPECT_GT(right, 5);
    EXPECT_GT(top, 5);
    EXPECT_GT(bottom, 5);
    EXPECT_EQ(far, 0);
    // Empties the scene while the mesh, the resources and the driver's window still exist.
    scene.Reset();
}

}  // namespace
