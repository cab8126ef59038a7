// Scene text: fonts, the pooled records kept per frame, their text entities
// with the owned texture over the glyph page, retirement and the blink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/scene/SubEntity.h"
#include "platform/Platform.h"
#include "tests/engine/scene/PanelCamera.h"
#include "tests/engine/scene/TextScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::MakeText;
using voktest::TextScene;

namespace {

// Drives the tick the scene reads, restored on destruction.
struct ManualClock {
    uint32_t now = 1000;
    ManualClock() {
        vokplat::SetTickSource([this] { return now; });
    }
    ~ManualClock() { vokplat::SetTickSource({}); }
};

int TextEntities(SceneManager& scene) {
    int n = 0;
    for (Entity* e : scene.GetSpaceList(1)) n += e->IsTextEntity();
    return n;
}

size_t Meshes(voktest::StockResourceManager& resources) { return resources.GetPool(RESPOOL_MESH).Count(); }

}  // namespace

TEST(SceneText, FontsAndTheTextsThatAreRefused) {
    TextScene t;
    EXPECT_NE(t.scene.GetVokFont(0), nullptr);
    EXPECT_NE(t.scene.GetTextLayout(), nullptr);
    CVokFont* first = t.scene.GetVokFont(0);
    t.scene.AddFont(0, "other", 30, 0, 0);
    EXPECT_EQ(t.scene.GetVokFont(0), first) << "a filled entry keeps its font";
    t.scene.AddFont(32, "face", 16, 0, 0);
    EXPECT_EQ(t.driver.CountOf("CreateFontA"), 1);

    // The adapt factor scales the size the font is made with.
    t.scene.SetAdapt(1.5f);
    t.scene.AddFont(3, "face", 16, 0, 0);
    ASSERT_NE(t.driver.Last("CreateFontA"), nullptr);
    EXPECT_EQ(t.driver.Last("CreateFontA")->args[0], 24);

    STextInfo font32 = MakeText("x");
    font32.fontId = 32;
    STextInfo unregistered = MakeText("x");
    unregistered.fontId = 5;
    STextInfo empty = MakeText("");
    for (STextInfo* text : {&font32, &unregistered, &empty, static_cast<STextInfo*>(nullptr)}) t.scene.RenderText(text);
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);

    t.scene.DelAllFont();
    EXPECT_EQ(t.scene.GetVokFont(0), nullptr);
    STextInfo x = MakeText("x");
    t.scene.RenderText(&x);
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);
}

TEST(SceneText, ARecordIsKeptWhileTheTextIsHandedInEveryFrame) {
    TextScene t;
    STextInfo text = MakeText("score 10");
    text.callerValue = 42;
    std::strcpy(text.callerName, "hud");
    t.scene.RenderText(&text);
    t.scene.RenderText(&text);
    ASSERT_EQ(t.scene.GetActiveTextCount(), 1) << "twice in one frame is one record";
    STextInfo* r = t.scene.GetFirstActiveText();
    Entity* entity = r->entity;
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(r->callerValue, 42);
    EXPECT_STREQ(r->callerName, "hud");
    EXPECT_EQ(entity->GetName(), "text");
    EXPECT_EQ(entity->GetSubEntityCount(), 8 + 2) << "a quad per byte, the caret's and a spare";
    EXPECT_FLOAT_EQ(entity->GetTranslate().x, -10000) << "out of sight until laid out";
    const size_t meshes = Meshes(t.resources);

    for (int frame = 0; frame < 5; ++frame) {
        t.scene.RenderText(&text);
        t.scene.UpdateTexts();
        t.scene.ResetText();
    }
    EXPECT_EQ(t.scene.GetActiveTextCount(), 1);
    EXPECT_EQ(t.scene.GetFirstActiveText()->entity, entity) << "no new entity while the text stays";
    EXPECT_EQ(Meshes(t.resources), meshes);
    EXPECT_FLOAT_EQ(entity->GetTranslate().z, 0);
}

TEST(SceneText, TextsThatDifferInAnyKeyKeepTheirOwnRecords) {
    // Offsets and z are keys too: two texts that differ only there, handed
    // in every frame, keep one record each instead of a new one per frame.
    TextScene t;
    STextInfo a = MakeText("same");
    STextInfo b = a;
    b.offsetX = 4;
    STextInfo c = a;
    c.z = 0.5f;
    STextInfo d = a;
    d.rect.right = 300;
    std::vector<Entity*> first;
    for (int frame = 0; frame < 3; ++frame) {
        for (STextInfo* text : {&a, &b, &c, &d}) t.scene.RenderText(text);
        t.scene.UpdateTexts();
        t.scene.ResetText();
        std::vector<Entity*> entities;
        for (STextInfo* r = t.scene.GetFirstActiveText(); r; r = r->activeNext) entities.push_back(r->entity);
        ASSERT_EQ(entities.size(), 4u);
        if (frame == 0) first = entities;
        EXPECT_EQ(entities, first) << "frame " << frame;
    }
}

TEST(SceneText, ATextNotHandedInIsRetiredAndGivesEverythingBack) {
    TextScene t;
    const size_t meshes = Meshes(t.resources);
    STextInfo text = MakeText("bye");
    t.scene.RenderText(&text);
    STextInfo* r = t.scene.GetFirstActiveText();
    Entity* entity = r->entity;
    Texture* placeholder = r->savedTexture;
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(entity->GetMaterial()->textures[0], r->ownedTexture);
    const int placeholderUsers = placeholder->GetRefCount();

    t.scene.UpdateTexts();
    // The owned texture points at the font's glyph page.
    EXPECT_EQ(r->ownedTexture->GetHandle(), &t.driver.page);
    EXPECT_EQ(entity->GetMaterial()->textureHandles[0], &t.driver.page);
    Material* material = entity->GetSubEntity(0)->GetMaterial();
    EXPECT_EQ(material->lighting, 1);
    EXPECT_EQ(material->fog, 1);
    EXPECT_EQ(material->state10, 1);
    EXPECT_EQ(material->state11, 0);
    EXPECT_EQ(TextEntities(t.scene), 1);

    t.scene.ResetText();
    t.driver.ClearLog();
    t.scene.UpdateTexts();  // not handed in since the reset
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);
    EXPECT_EQ(TextEntities(t.scene), 0);
    // The glyph page belongs to the font: nothing drops or deletes it.
    for (const auto& call : t.driver.calls) {
        if (call.op != "IrrDropTexture" && call.op != "DeleteTexture") continue;
        for (const void* h : call.handles) EXPECT_NE(h, &t.driver.page) << call.op;
    }
    // The placeholder's reference (its only one: it is unloaded) and the
    // entity's mesh went back.
    EXPECT_EQ(placeholderUsers, 0);
    EXPECT_FALSE(placeholder->IsLoaded());
    EXPECT_EQ(Meshes(t.resources), meshes);

    // Texts that come and go do not pile up meshes or records.
    for (int i = 0; i < 50; ++i) {
        STextInfo counter = MakeText("fps " + std::to_string(i));
        t.scene.RenderText(&counter);
        t.scene.UpdateTexts();
        t.scene.ResetText();
    }
    t.scene.UpdateTexts();
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);
    EXPECT_EQ(Meshes(t.resources), meshes);
}

TEST(SceneText, TheTwoDimensionalPassKeepsTheTextsAndDrawsNoneOfTheirQuads) {
    TextScene t;
    Viewport* viewport = nullptr;
    Camera* camera = voktest::PanelCamera(t.scene, 800, 600, viewport);
    ASSERT_NE(camera, nullptr);
    STextInfo text = MakeText("pass");
    text.z = 1.0f;  // within the camera's depths: its quads are queued
    t.scene.RenderText(&text);
    t.driver.ClearLog();
    EXPECT_TRUE(t.scene.Render2DSplitScreen(camera, viewport, false, 0.0f));
    // Laid out and its glyphs queued and drawn by the pass's text upkeep ...
    STextInfo* r = t.scene.GetFirstActiveText();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(t.driver.CountOf("SetTextVertices"), 4);
    EXPECT_EQ(t.driver.CountOf("DrawTextImage"), 1);
    EXPECT_EQ(TextScene::Quads(r).size(), 5u);  // four glyphs and the caret's transparent stand-in
    // ... while its quads, in the text entity's group 0, are queued but not
    // drawn: the glyphs would show twice.
    for (int i = 0; r->entity->GetSubEntity(i); ++i) EXPECT_EQ(r->entity->GetSubEntity(i)->GetObjectSet(), 0);
    EXPECT_GT(t.scene.GetDrawnObjects(), 0u);
    EXPECT_EQ(t.driver.CountOf("Render"), 0);

    // Not handed in since the frame ended: the next pass retires it.
    t.scene.ResetText();
    EXPECT_TRUE(t.scene.Render2DSplitScreen(camera, viewport, false, 0.0f));
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);
    EXPECT_EQ(TextEntities(t.scene), 0);
}

TEST(SceneText, TheCaretAndItsBlink) {
    ManualClock clock;
    TextScene t;
    STextInfo text = MakeText("edit");
    text.caret = 2;
    t.scene.RenderText(&text);
    STextInfo* r = t.scene.GetFirstActiveText();
    EXPECT_EQ(r->blink, 1);
    Entity* entity = r->entity;
    t.scene.UpdateTexts();
    t.scene.ResetText();

    struct Step {
        uint32_t advance;
        int caret;
        int blink;
    };
    // A change of caret keeps the record; the blink flips only after more
    // than 300 ms since the last flip.
    const std::vector<Step> steps = {
        {300, 2, 1}, {1, 2, 0}, {300, 2, 0}, {1, 2, 1}, {1000, 3, 1}, {1, 3, 0},
    };
    for (const Step& s : steps) {
        clock.now += s.advance;
        text.caret = s.caret;
        r->layout = 0;
        t.scene.RenderText(&text);
        ASSERT_EQ(t.scene.GetActiveTextCount(), 1);
        EXPECT_EQ(t.scene.GetFirstActiveText()->entity, entity);
        EXPECT_EQ(r->caret, s.caret);
        EXPECT_EQ(r->blink, s.blink) << "at " << clock.now;
        EXPECT_EQ(r->drawn, 1);
        t.scene.ResetText();
    }
    EXPECT_EQ(r->layout, 1) << "a flip lays the record out again";

    // Without a caret the blink stays.
    STextInfo plain = MakeText("plain");
    t.scene.RenderText(&plain);
    STextInfo* p = t.scene.GetFirstActiveText();
    clock.now += 5000;
    t.scene.RenderText(&plain);
    EXPECT_EQ(p->blink, 1);
}

TEST(SceneText, TheTextEntityNeedsItsPlaceholderTexture) {
    voktest::TempDir dir;
    voktest::TextDriver driver;
    voktest::StockResourceManager resources;
    SceneManager scene(nullptr);
    resources.SetResourceRoot(dir.path().c_str());
    resources.SetMultiMediaDriver(&driver);
    scene.SetDriver(&driver);
    scene.SetResourceManager(&resources);
    scene.AddFont(0, "face", 16, 0, 0);
    voktest::LogCapture log(dir);
    STextInfo text = MakeText("lost");
    scene.RenderText(&text);
    EXPECT_EQ(scene.GetActiveTextCount(), 0) << "the record went back to the pool";
    EXPECT_EQ(TextEntities(scene), 0);
    EXPECT_EQ(resources.GetPool(RESPOOL_MESH).Count(), 0u);

    // With a project path the placeholder lies under it.
    dir.write("game/ui/def_text.png", "placeholder");
    scene.SetProjectPath("game/");
    scene.RenderText(&text);
    ASSERT_EQ(scene.GetActiveTextCount(), 1);
    EXPECT_EQ(scene.GetFirstActiveText()->savedTexture->GetSource(), "game/ui/def_text.png");
    scene.Reset();
    EXPECT_EQ(scene.GetActiveTextCount(), 0);
    EXPECT_EQ(scene.GetTextLayout(), nullptr);
}

TEST(SceneText, ThePoolHoldsSixteenHundredTexts) {
    TextScene t;
    static int reports = 0;
    reports = 0;
    SetPoolLimitReport([](const char*, const char*) { ++reports; });
    for (int i = 0; i < 1601; ++i) {
        STextInfo text = MakeText(std::to_string(i));
        t.scene.RenderText(&text);
    }
    SetPoolLimitReport(nullptr);
    EXPECT_EQ(reports, 1) << "the pool says it is full";
    EXPECT_EQ(t.scene.GetActiveTextCount(), 1600);
    EXPECT_EQ(TextEntities(t.scene), 1600);
    // Reset gives every record and entity back (the leak checker watches).
    t.scene.Reset();
    EXPECT_EQ(t.scene.GetActiveTextCount(), 0);
    EXPECT_EQ(TextEntities(t.scene), 0);
}
