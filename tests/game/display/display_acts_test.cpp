// Operations addressed by (instance, key): resolving the display object on
// first use, the failure values, and how the arguments reach the plain
// operation.
#include <gtest/gtest.h>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/SubEntity.h"
#include "tests/game/display/SceneFixture.h"

using namespace VokD3D;

namespace {

class DisplayActs : public voktest::SceneFixture {
protected:
    // Space 2 is drawn by a flat camera.
    void FlatSpace2() {
        Camera* flat = scene()->CreateCamera(19, "flat");
        ASSERT_NE(flat, nullptr);
        flat->SetMode(Camera::MODE_2D);
        flat->SetSpaceId(2);
    }
    size_t OwnCount() const { return display->OwnList().count; }
};

TEST_F(DisplayActs, TheExamplesOfEachOperation) {
    entities[voktest::kEffect].spaceIndex = 2;
    CD3DScense& d = Start();
    FlatSpace2();
    // An effect under a flat camera counts y from the top of the 600-high
    // window.
    SEntityInstance* effect = d.ActTranslate(nullptr, voktest::kEffect, 10, 100, 5, nullptr, 0);
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->pcEffEntity.Get(), nullptr);
    EXPECT_EQ(effect->pcEffEntity.Get()->GetTranslate(), Vector3(10, 500, 5));
    // A model in the same space is not turned over.
    entities[voktest::kUnseen].spaceIndex = 2;
    SEntityInstance* model = d.ActTranslate(nullptr, voktest::kUnseen, 10, 100, 5, nullptr, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->pcEntity.Get()->GetTranslate().y, 500.0f);
    EXPECT_EQ(d.ActTranslate(nullptr, 999, 1, 2, 3, nullptr, 0), nullptr) << "no definition";

    // ActAttach: the first pair is made, the second has no definition.
    const size_t before = OwnCount();
    EXPECT_FALSE(d.ActAttach(nullptr, voktest::kModel, nullptr, 999, nullptr, 0, false));
    EXPECT_EQ(OwnCount(), before + 1);
    EXPECT_EQ(Own(voktest::kModel)->pcEntity.Get()->GetParent(), nullptr) << "attached to nothing";

    // The always-true operations, resolved or not.
    char noColour[] = "nocolour";
    EXPECT_TRUE(d.ActSetColor(nullptr, voktest::kModel, nullptr, noColour));
    EXPECT_TRUE(d.ActSetColor(nullptr, 999, nullptr, noColour));
    EXPECT_TRUE(d.ActTransparency(nullptr, 999, 50, nullptr));
    EXPECT_TRUE(d.ActSetDisplayMode(nullptr, 999, static_cast<EKeyStr>(195), nullptr));
    EXPECT_EQ(d.LastObjectDisplayMode(), 0) << "nothing resolved, nothing set";
    EXPECT_TRUE(d.ActSetDisplayMode(nullptr, voktest::kModel, static_cast<EKeyStr>(195), nullptr));
    EXPECT_EQ(d.LastObjectDisplayMode(), 1);
    EXPECT_TRUE(d.ActSetDisplayMode(nullptr, voktest::kModel, static_cast<EKeyStr>(194), nullptr));
    EXPECT_EQ(d.LastObjectDisplayMode(), 0);

    // ActPlayMedia with every key bit set never makes a display object.
    const size_t owned = OwnCount();
    char file[] = "sound\\hit.wav";
    d.ActPlayMedia(file, 0, 0, nullptr, 0xFFFFFFFFu);
    d.ActPlayMedia(file, 0, 0, nullptr, 999);
    EXPECT_EQ(OwnCount(), owned);

    // ActGetVisionActionBreak resolves and leaves its out value.
    int out = 1234;
    EXPECT_TRUE(d.ActGetVisionActionBreak(nullptr, voktest::kModel, true, out));
    EXPECT_EQ(out, 1234);
    EXPECT_FALSE(d.ActGetVisionActionBreak(nullptr, 999, true, out));

    // Without a light record: false, and nothing made.
    EXPECT_FALSE(d.ActAddPointLight(nullptr, voktest::kAnimated, nullptr, 1, 2, 3, 4));
    EXPECT_EQ(OwnCount(), owned);
}

TEST_F(DisplayActs, OnAServerAFlatCameraDoesNotTurnY) {
    entities[voktest::kEffect].spaceIndex = 2;
    entities[voktest::kUnseen].spaceIndex = 2;
    CD3DScense& d = Start(1);
    FlatSpace2();
    SEntityInstance* o = d.ActTranslate(nullptr, voktest::kUnseen, 10, 100, 5, nullptr, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->pcEntity.Get()->GetTranslate(), Vector3(10, 100, 5));
    if (SEntityInstance* effect = d.ActTranslate(nullptr, voktest::kEffect, 10, 100, 5, nullptr, 0))
        EXPECT_EQ(effect->pcEffEntity.Get()->GetTranslate(), Vector3(10, 100, 5));
}

TEST_F(DisplayActs, FailureValuesOfAnUnresolvedPair) {
    CD3DScense& d = Start();
    auto instance = Instance(2, {EDT_INT, EDT_DISPLAY});
    instance->Slot(1)->ndData = 999;  // no such definition
    float value = 7.0f;
    int out = 3;
    char text[] = "x";
    SLight light;
    for (uint32_t key : {0u, 1u, 5u}) {
        SCOPED_TRACE(key);
        SInstance* i = instance.get();
        EXPECT_FALSE(d.ActVisionSoundBond(i, key));
        EXPECT_EQ(d.ActTranslate(i, key, 1, 2, 3, nullptr, 0), nullptr);
        EXPECT_FALSE(d.ActTarget(i, key, 1, 2, 3));
        EXPECT_FALSE(d.ActRotate(i, key, 1, 2, 3, nullptr));
        EXPECT_FALSE(d.RotateUp2Vec(i, key, Vector3(1, 0, 0)));
        EXPECT_FALSE(d.ActScale(i, key, 1, 2, 3, nullptr, 0));
        EXPECT_FALSE(d.ActMirror(i, key, 1, 2, 3, nullptr));
        EXPECT_FALSE(d.ActSetPickMethod(i, key, static_cast<EKeyStr>(0)));
        EXPECT_FALSE(d.ActVisionArea(i, key, 1, 2, 3, 4));
        EXPECT_FALSE(d.ActVisionViewArea(i, key, 1, 2, 3, 4));
        EXPECT_FALSE(d.ActDetach(i, key));
        EXPECT_FALSE(d.ActAnimation(i, key, 1, 0, 1.0f, 0.0f, 2, 0, 1.0f, -1, 0));
        EXPECT_FALSE(d.ActGetValue(i, key, EVF_WIDTH, value));
        EXPECT_EQ(value, 7.0f);
        EXPECT_FALSE(d.ActGetVisionActionBreak(i, key, false, out));
        EXPECT_FALSE(d.ActEffect2DRate(i, key, 1, 2));
        EXPECT_FALSE(d.ActSetVisible(i, key, nullptr, 1));
        EXPECT_FALSE(d.ActSetEffectMethod(i, key, 1, 0, 1, 2, text));
        EXPECT_FALSE(d.ActSetMixColor(i, key, 0x112233, nullptr));
        EXPECT_FALSE(d.ActSetMaterialType(i, key, static_cast<E_MATERIAL_TYPE>(1)));
        EXPECT_FALSE(d.ActAddPointLight(i, key, &light, 1, 2, 3, 4));
        EXPECT_FALSE(d.ActModifyTexture(i, key, "", nullptr, 0, 0, 0, 1, 1, 0));
        EXPECT_TRUE(d.ActSetColor(i, key, nullptr, text));
        EXPECT_TRUE(d.ActTransparency(i, key, 5, nullptr));
        EXPECT_TRUE(d.ActSetDisplayMode(i, key, static_cast<EKeyStr>(195), nullptr));
    }
    EXPECT_EQ(instance->displayObjects.count, 0u);
}

TEST_F(DisplayActs, ResolvedOperationsReachTheirObject) {
    CD3DScense& d = Start();
    auto instance = Instance(1, {EDT_DISPLAY});
    instance->Slot(0)->ndData = voktest::kModel;
    SInstance* i = instance.get();
    ASSERT_TRUE(d.ActRotate(i, 0, 0, 0, 0, nullptr));
    ASSERT_EQ(instance->displayObjects.count, 1u);
    Entity* e = ListHead(instance->displayObjects) ? ListHead(instance->displayObjects)->pcEntity.Get() : nullptr;
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(d.ActScale(i, 0, 2, 3, 4, nullptr, 9));
    EXPECT_EQ(e->GetScale(), Vector3(2, 3, 4));
    EXPECT_EQ(instance->displayObjects.count, 1u) << "the same object again";
    // RotateUp2Vec turns the entity's y axis onto the vector.
    EXPECT_TRUE(d.RotateUp2Vec(i, 0, Vector3(1, 0, 0)));
    const Vector3 up = e->GetRotate() * Vector3(0, 1, 0);
    EXPECT_NEAR(up.x, 1.0f, 1e-5f);
    EXPECT_NEAR(up.y, 0.0f, 1e-5f);
    // The mix colour's lowest byte is red.
    EXPECT_TRUE(d.ActSetMixColor(i, 0, 0x332211, nullptr));
    float value = -1.0f;
    EXPECT_TRUE(d.ActGetValue(i, 0, EVF_HEIGHT, value));
    EXPECT_NE(value, -1.0f);
    EXPECT_TRUE(d.AutoDestroyEntityInstance(i, 0));
}

TEST_F(DisplayActs, ModifyTextureHandsEachArgumentToItsPlace) {
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Entity* e = o->pcEntity.Get();
    ASSERT_FALSE(e->GetParts().empty());
    Material* m = e->GetParts().front()->GetMaterial();
    ASSERT_NE(m, nullptr);
    // ActModifyTexture(a part, b file, c slot, d, e, f, g, h) reaches the
    // entity as (part, du = d, dv = e, rotation = h, su = f, sv = g, file, slot).
    const struct {
        const char* argument;
        float d, e, f, g;
        int h;
        float du, dv, rotation, su, sv;
    } rows[] = {
        {"d: u offset", 0.25f, 0, 1, 1, 0, 0.25f, 0, 0, 1, 1},
        {"e: v offset", 0, 0.5f, 1, 1, 0, 0, 0.5f, 0, 1, 1},
        {"f: u scale", 0, 0, 2, 1, 0, 0, 0, 0, 2, 1},
        {"g: v scale", 0, 0, 1, 3, 0, 0, 0, 0, 1, 3},
        {"h: the angle, as a number", 0, 0, 1, 1, 2, 0, 0, 2, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.argument);
        m->textureMatrix[0] = Matrix4::IDENTITY;
        d.ActModifyTexture(nullptr, voktest::kModel, "body", nullptr, 0, r.d, r.e, r.f, r.g, r.h);
        Matrix4 expected = Matrix4::IDENTITY;
        expected.Make2DTextureTransform(Vector2(r.du, r.dv), Vector2(r.su, r.sv), r.rotation);
        for (unsigned k = 0; k < 16; ++k) EXPECT_NEAR(m->textureMatrix[0][k / 4][k % 4], expected[k / 4][k % 4], 1e-5f) << k;
    }
    // a: a part the model has not leaves the part alone.
    m->textureMatrix[0] = Matrix4::IDENTITY;
    d.ActModifyTexture(nullptr, voktest::kModel, "wing", nullptr, 0, 0.25f, 0, 1, 1, 0);
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(m->textureMatrix[0][k / 4][k % 4], Matrix4::IDENTITY[k / 4][k % 4]) << k;
}


// The file and the texture slot of ActModifyTexture: the file is named from
// the model's own folder; it takes the slot the argument names and no
// other, and a slot outside 0-2 or a file outside the resource folders
// changes no slot. Outside web mode a resolved object answers true whatever
// the entity made of it. (The recording driver takes any bytes as an image:
// display_texture_window_test.cpp draws the real one.)
TEST_F(DisplayActs, ModifyTextureLoadsTheFileIntoTheNamedSlot) {
    // An 8 x 8 24-bit BMP in the model's folder only.
    std::string bmp = "BM";
    auto put = [&bmp](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(54 + 8 * 8 * 3, 4), put(0, 4), put(54, 4);
    put(40, 4), put(8, 4), put(8, 4), put(1, 2), put(24, 2), put(0, 4), put(8 * 8 * 3, 4);
    put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    for (int i = 0; i < 64; ++i) bmp += std::string("\x20\x80\xF0", 3);
    dir.write("models/paint.bmp", bmp);
    CD3DScense& d = Start();
    SEntityInstance* o = Own(voktest::kModel);
    ASSERT_NE(o, nullptr);
    Material* m = o->pcEntity.Get()->GetParts().front()->GetMaterial();
    ASSERT_NE(m, nullptr);
    const struct {
        const char* file;
        int slot;
        bool replaced;
    } rows[] = {
        {"paint.bmp", 0, true},     {"paint.bmp", 1, true},  {"paint.bmp", 2, true},
        {"paint.bmp", 3, false},    {"paint.bmp", -1, false}, {"..\\..\\paint.bmp", 0, false},  // leaves the root
        {"gone.bmp", 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " into slot " + std::to_string(r.slot));
        Texture* before[3] = {m->textures[0], m->textures[1], m->textures[2]};
        EXPECT_TRUE(d.ActModifyTexture(nullptr, voktest::kModel, "body", r.file, r.slot, 0, 0, 1, 1, 0));
        for (int k = 0; k < 3; ++k) {
            if (r.replaced && k == r.slot) {
                ASSERT_NE(m->textures[k], nullptr);
                EXPECT_NE(std::string(m->textures[k]->GetName()).find("paint.bmp"), std::string::npos)
                    << m->textures[k]->GetName();
                EXPECT_EQ(m->textureHandles[k], m->textures[k]->GetHandle());
            } else {
                EXPECT_EQ(m->textures[k], before[k]) << "slot " << k;
            }
        }
    }
    // A part the model has not keeps every slot.
    Texture* kept = m->textures[1];
    d.ActModifyTexture(nullptr, voktest::kModel, "wing", "paint.bmp", 1, 0, 0, 1, 1, 0);
    EXPECT_EQ(m->textures[1], kept);
}

}  // namespace
