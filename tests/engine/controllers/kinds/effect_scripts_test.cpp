// Effect scripts through the engine's own factory: each record makes its
// controller and hands it the record's values in the fields they belong to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/FlashController.h"
#include "engine/controllers/kinds/MaterialController.h"
#include "engine/controllers/kinds/MotionController.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/controllers/kinds/VertexAnimationController.h"
#include "engine/controllers/kinds/WaveController.h"
#include "engine/scene/ModelEffects.h"
#include "tests/engine/controllers/kinds/KindScene.h"
#include "tests/engine/scene/EffectRecipes.h"
#include "tests/support/MeshFixtures.h"

using namespace VokD3D;
using voktest::B;
using voktest::I;
using voktest::KindScene;
using voktest::P;
using voktest::R;
using voktest::Reals;

namespace {

// The fields are pasted in as they are, so they must already be JSON values joined by commas. The
// script holds a single record.
std::string Script(int id, const std::string& fields) {
    return "{\"records\": [{\"id\": " + std::to_string(id) + ", \"fields\": [" + fields + "]}]}";
}

// A scene with one square entity. The effects and controllers are installed first, since a record
// can only make its controller once the scene knows the kinds. The tests build a new Scripted for
// each record, so no earlier controller is left in a slot.
struct Scripted {
    Scripted() {
        InstallModelEffects(s.scene);
        InstallControllers(s.scene);
        e = s.Add({KindScene::Square()}, "base.tga");
    }
    // Writes the same file name each time, so a second call replaces the first script. The result
    // is the loader's own.
    bool Run(int id, const std::string& fields) {
        EXPECT_TRUE(voktest::MakeEffect(s.dir.file("fx.cce"), Script(id, fields)));
        return LoadEffectScript("fx.cce", e, &s.scene, true);
    }
    template <class Kind>
    Kind* Made(unsigned type) {
        // Null when the slot is empty as well as when it holds another class, so callers assert on
        // it before use.
        return dynamic_cast<Kind*>(e->GetHostController(type));
    }
    KindScene s;
    Entity* e;
};

TEST(EffectScripts, RecordsConfigureTheirControllers) {
    {
        Scripted x;
        // The seven numbers all differ, so two fields swapped by the reader would show up below.
        ASSERT_TRUE(
            x.Run(301, R(0.5) + "," + R(0.25) + "," + R(0.1) + "," + R(0.2) + "," + R(3) + "," + R(2) + "," + R(4)));
        auto* c = x.Made<TextureAnimationController>(CONTROLLER_TEXTURE_ANIMATION);
        ASSERT_NE(c, nullptr);
        const auto& e = c->GetEntry(0);
        EXPECT_FLOAT_EQ(e.translateU, 0.5f);
        EXPECT_FLOAT_EQ(e.translateV, 0.25f);
        EXPECT_FLOAT_EQ(e.scaleU, 0.1f);
        EXPECT_FLOAT_EQ(e.scaleV, 0.2f);
        EXPECT_FLOAT_EQ(e.rotate, 3.0f);
        EXPECT_FLOAT_EQ(e.maxScaleU, 2.0f);
        EXPECT_FLOAT_EQ(e.maxScaleV, 4.0f);
    }
    {
        Scripted x;
        ASSERT_TRUE(x.Run(303, R(2) + "," + R(0.5) + "," + R(4)));
        auto* c = x.Made<WaveController>(CONTROLLER_WAVE);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetPeriod(), 2.0f);
        EXPECT_EQ(c->GetHeight(), 0.5f);
        EXPECT_EQ(c->GetWavelength(), 4.0f);
        // The face table is filled when the record is applied, before any update has run.
        EXPECT_FALSE(c->GetFaceTable().empty());
    }
    {
        Scripted x;
        // Of the four groups of reals only the second holds 0.25, and that is the diffuse colour.
        // The 12 after the groups becomes the power.
        ASSERT_TRUE(x.Run(305, I(6) + "," + I(0) + "," + I(1) + "," + P("a.tga") + "," + Reals(4, 0.5) + "," +
                                   Reals(4, 0.25) + "," + Reals(4, 1) + "," + Reals(4, 0) + "," + R(12) + "," + R(2)));
        auto* c = x.Made<MaterialController>(CONTROLLER_MATERIAL);
        ASSERT_NE(c, nullptr);
        // Applied at once.
        EXPECT_EQ(x.e->GetMaterialAt(0)->type, 6);
        EXPECT_FLOAT_EQ(x.e->GetMaterialAt(0)->diffuse.r, 0.25f);
        EXPECT_FLOAT_EQ(x.e->GetMaterialAt(0)->power, 12.0f);
        EXPECT_EQ(x.e->GetMaterialAt(0)->fog, 1);
        // The test never makes a.tga, and the texture name reads back empty.
        EXPECT_EQ(c->GetTextureName(0), "");
        EXPECT_EQ(c->Clone(x.e), nullptr);
    }
    {
        Scripted x;
        // The speed is given in degrees and kept in radians: 90 becomes 1.5707964. The axis (0, 3,
        // 0) is brought to unit length, so its y reads 1.
        ASSERT_TRUE(x.Run(309, R(90) + "," + P("pla") + "," + R(0) + "," + R(3) + "," + R(0)));
        auto* c = x.Made<MotionController>(CONTROLLER_MOTION);
        ASSERT_NE(c, nullptr);
        EXPECT_NEAR(c->GetSpeed(), 1.5707964f, 1e-6f);
        EXPECT_EQ(c->GetAxis().y, 1.0f);
        EXPECT_EQ(c->GetKeyName(), "pla");
    }
    {
        Scripted x;
        ASSERT_TRUE(x.Run(302, I(3) + "," + R(2.7)));
        auto* c = x.Made<FlashController>(CONTROLLER_FLASH);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetLoopLimit(), 3);
        // The step is a whole number and the fraction is cut off, not rounded: 2.7 gives 2.
        EXPECT_EQ(c->GetStep(), 2);
    }
}

TEST(EffectScripts, KeyFrameRecordsFillTheirLists) {
    // Two key frames: move (clamp, base x, base y, speed, angle, length),
    // scale (clamp, base, limit, speed), rotation (clamp, base, limit,
    // speed) of the second make its path at d = 1.
    Scripted x;
    // The picture has to exist before the script is loaded, because both key frames name it.
    x.s.Image("k.tga");
    std::string f = I(2) + "," + I(3) + "," + I(1) + "," + I(0) + "," + R(2) + "," + I(2);
    for (int k = 0; k < 2; ++k) {
        f += "," + I(0) + "," + R(k) + "," + P("k.tga") + "," + P("NULL") + "," + P("") + "," + P("") + "," +
             Reals(4, 0);
        // These path values do not depend on k, so both frames get the same move, scale and
        // rotation.
        f += "," + B(1) + "," + R(1) + "," + R(2) + "," + R(3) + "," + R(0) + "," + R(100);
        f += "," + B(0) + "," + R(1) + "," + R(2) + "," + R(0.5);
        f += "," + B(1) + "," + R(10) + "," + R(45) + "," + R(20);
    }
    ASSERT_TRUE(x.Run(316, f));
    auto* c = x.Made<FlashController>(CONTROLLER_FLASH);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetLoopLimit(), 2);
    EXPECT_EQ(c->GetPlayType(), 3);
    EXPECT_EQ(c->GetLayerCount(), 1);
    EXPECT_EQ(c->GetLayerFrameCount(0), 2);
    // Applies the second frame's path at d = 1. Move: 3 * 1 = 3 at angle 0, so x is 1 + 3 = 4 and
    // y stays 2. Scale: 1 + 0.5 = 1.5. Rotation: 10 + 20 = 30. None reaches its limit of 100, 2 or
    // 45, so the clamp flags change nothing here.
    c->ApplyPath(1, 1.0f);
    EXPECT_FLOAT_EQ(c->GetMoveDistance(), 3.0f);
    EXPECT_FLOAT_EQ(x.e->GetTranslate().x, 1.0f + 3.0f);
    EXPECT_FLOAT_EQ(x.e->GetTranslate().y, 2.0f);
    EXPECT_FLOAT_EQ(c->GetScaleFactor(), 1.5f);
    EXPECT_FLOAT_EQ(c->GetRotation(), 30.0f);
}

TEST(EffectScripts, VertexAnimationRecordsStartWithTheEntitysOwnMesh) {
    Scripted x;
    // The record still loads although its only key names a mesh that does not exist.
    ASSERT_TRUE(x.Run(312, I(-1) + "," + R(0.5) + "," + R(2) + "," + I(1) + "," + P("missing.tms") + "," + R(1)));
    auto* c = x.Made<VertexAnimationController>(CONTROLLER_VERTEX_ANIMATION);
    ASSERT_NE(c, nullptr);
    // The entity's own mesh at 0; the missing key is not taken.
    EXPECT_EQ(c->GetFrameCount(), 1);
}

}  // namespace
