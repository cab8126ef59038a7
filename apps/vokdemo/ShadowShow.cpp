/*
 * Sets three floating crates with baked shadows over the terrain, and a panel whose texture comes
 * from a pixel buffer kept here. Build sees to it that the scene has a shadow light before a crate
 * asks for its shadow, and sizes the buffer before giving it to the video controller. Animate
 * writes into that same buffer without checking its size, so it may run only after Build has
 * succeeded.
 */
#include "apps/vokdemo/ShadowShow.h"

#include <algorithm>
#include <string>

#include "engine/controllers/kinds/ShadowController.h"
#include "engine/controllers/kinds/VideoTextureController.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {
constexpr int kCrates = 3;
// Between the crates of the grid, near where the camera looks.
const float kAt[kCrates][2] = {{3.0f, 3.0f}, {-3.0f, 3.0f}, {3.0f, -3.0f}};
}  // namespace

bool ShadowShow::Build(SceneManager* scene, IMultiMediaDriver* driver) {
    // Shadow lights the scene already has are left alone; the sun is added only when there are
    // none.
    if (scene->GetShadowLights().empty()) {
        Vector3 sun(0.35f, 1.0f, 0.25f);
        sun.Normalize();
        scene->AddShadowLight(sun, Color4(0.4f, 0.4f, 0.4f, 0.3f), true);
    }
    for (int i = 0; i < kCrates; ++i) {
        // The model's name gives the image's: "shadowcrate<i>.bmp".
        const std::string name = "shadowcrate" + std::to_string(i) + ".tms";
        Entity* crate = scene->CreateEntity(name.c_str(), "models\\crate.tms", 0, 7, 0, false);
        if (!crate) return false;
        float y = 0.0f;
        scene->GetTerrainY(kAt[i][0], kAt[i][1], y);
        crate->Scale(1.2f);
        // The crates hang 2.2, 2.6 and 3.0 above the ground.
        crate->Translate(kAt[i][0], y + 2.2f + 0.4f * float(i), kAt[i][1]);
        crate->RotateAbs(0.0f, 25.0f * float(i), 0.0f);
        crate->UpdateBoundingBox();
        scene->SetShadow(crate);
        // A shadow counts as baked only when its first material has a texture. A missing one
        // lowers the count but does not fail Build.
        auto* shadow = dynamic_cast<ShadowController*>(crate->GetController(CONTROLLER_SHADOW, false));
        if (shadow && shadow->GetShadowEntity() && shadow->GetShadowEntity()->GetMaterialAt(0) &&
            shadow->GetShadowEntity()->GetMaterialAt(0)->textures[0])
            ++baked;
        crates.push_back(crate);
    }

    screen = scene->CreatePanelEntity("video", "models\\crate.png", 1, 0, 0, 0, 0, nullptr, false);
    if (!screen) return false;
    const AxisAlignedBox& box = screen->GetOrigBox();
    // The width is held to at least 1, so an empty box cannot cause a division by zero. A box 128
    // wide gets the scale 0.5; height takes the same factor, which keeps the proportions.
    const float side = std::max(box.GetMax().x - box.GetMin().x, 1.0f);
    screen->Scale(64.0f / side, 64.0f / side, 1.0f);
    screen->Translate(12.0f + 24.0f, 12.0f + 48.0f + 12.0f + 32.0f, 5.0f);
    picture.assign(size_t(kPicture) * kPicture, 0xFF000000u);
    video = new CVideoTextureController(driver);
    // Failure here still returns true: the panel stays without a video texture, and video is null
    // for callers to check.
    if (!video->Initialization(picture.data(), kPicture, kPicture)) {
        delete video;
        video = nullptr;
        return true;
    }
    video->SetControlObject(screen, nullptr);
    screen->SetController(video);
    return true;
}

void ShadowShow::Animate(uint32_t ms) {
    // Bands of colour rolling down, a white bar sweeping across.
    const int shift = int(ms / 16) % kPicture, bar = int(ms / 40) % kPicture;
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x) {
            const int band = ((y + shift) / 8) % 3;
            uint32_t c = band == 0 ? 0xFFD04020u : band == 1 ? 0xFF20A0D0u : 0xFF30C040u;
            // The bar is two pixels wide and wraps: at bar = 63 it covers columns 63 and 0.
            if (x == bar || x == (bar + 1) % kPicture) c = 0xFFFFFFFFu;
            picture[size_t(y) * kPicture + x] = c;
        }
}
