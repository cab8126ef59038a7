// The scene's text records on their own: a text object beside the text
// scene, whose entities it makes through that scene, so pool exhaustion,
// retirement and reuse are seen apart from the scene's own texts.
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/core/Pool.h"
#include "engine/scene/SceneTexts.h"
#include "tests/engine/scene/TextScene.h"

using namespace VokD3D;
using voktest::MakeText;
using voktest::TextScene;

namespace {

int TextEntities(const SceneManager& scene) {
    int n = 0;
    for (Entity* e : scene.GetSpaceList(1)) n += e->IsTextEntity();
    return n;
}

// Hands in the texts "<prefix>0" .. "<prefix>n-1".
void HandIn(SceneTexts& texts, const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i) {
        STextInfo text = MakeText(prefix + std::to_string(i));
        texts.RenderText(&text);
    }
}

struct PoolReports {
    static inline int count = 0;
    PoolReports() {
        count = 0;
        SetPoolLimitReport([](const char*, const char*) { ++count; });
    }
    ~PoolReports() { SetPoolLimitReport(nullptr); }
};

}  // namespace

TEST(SceneTextsAlone, ThePoolRunsOutRetiresWhatIsNotHandedInAndIsReused) {
    constexpr int kPool = SceneTexts::kTextRecordsPerBlock * SceneTexts::kTextBlocks;
    static_assert(kPool == 1600);
    TextScene t;
    const size_t meshesBefore = t.resources.GetPool(RESPOOL_MESH).Count();
    {
        SceneTexts texts(t.scene);
        texts.AddFont(0, "face", 16, 0, 0);
        PoolReports reports;
        HandIn(texts, "a", kPool + 1);
        EXPECT_EQ(reports.count, 1) << "the pool says it is full";
        EXPECT_EQ(texts.GetActiveTextCount(), kPool);
        EXPECT_EQ(t.scene.GetActiveTextCount(), 0) << "the scene's own texts are another set";
        EXPECT_EQ(TextEntities(t.scene), kPool);

        // The same text again takes no record; the end of the frame and one
        // upkeep retire every text not handed in since.
        HandIn(texts, "a", 10);
        EXPECT_EQ(texts.GetActiveTextCount(), kPool);
        texts.ResetText();
        HandIn(texts, "a", 10);
        texts.UpdateTexts();
        EXPECT_EQ(texts.GetActiveTextCount(), 10);
        EXPECT_EQ(TextEntities(t.scene), 10);

        // Retired records go back to the pool: it fills again without
        // growing, and refuses once more at the same size.
        HandIn(texts, "b", kPool - 10);
        EXPECT_EQ(texts.GetActiveTextCount(), kPool);
        EXPECT_EQ(reports.count, 1);
        HandIn(texts, "c", 1);
        EXPECT_EQ(texts.GetActiveTextCount(), kPool);
        EXPECT_EQ(reports.count, 2);
    }
    // The object retires what it still holds: entities and meshes go back.
    EXPECT_EQ(TextEntities(t.scene), 0);
    EXPECT_EQ(t.resources.GetPool(RESPOOL_MESH).Count(), meshesBefore);
}

TEST(SceneTextsAlone, FontsTextsWithoutAFontAndRelease) {
    TextScene t;
    SceneTexts texts(t.scene);
    EXPECT_EQ(texts.GetTextLayout(), nullptr);
    char out[8] = {};
    EXPECT_FALSE(texts.ConversionText(out, sizeof out, "x")) << "no layout object before the first font";
    STextInfo early = MakeText("no font yet");
    texts.RenderText(&early);
    EXPECT_EQ(texts.GetActiveTextCount(), 0);

    texts.AddFont(SceneTexts::kFonts, "face", 16, 0, 0);  // out of range: nothing, not even the layout
    EXPECT_EQ(texts.GetTextLayout(), nullptr);
    texts.AddFont(3, "face", 16, 0, 0);
    ASSERT_NE(texts.GetTextLayout(), nullptr);
    CVokFont* font = texts.GetFont(3);
    ASSERT_NE(font, nullptr);
    texts.AddFont(3, "other", 20, 0, 0);
    EXPECT_EQ(texts.GetFont(3), font) << "the first registration keeps the entry";
    EXPECT_EQ(texts.GetFont(-1), nullptr);
    EXPECT_EQ(texts.GetFont(SceneTexts::kFonts), nullptr);

    STextInfo wrongFont = MakeText("font 0 is not registered here");
    texts.RenderText(&wrongFont);
    EXPECT_EQ(texts.GetActiveTextCount(), 0);
    STextInfo shown = MakeText("font 3");
    shown.fontId = 3;
    texts.RenderText(&shown);
    EXPECT_EQ(texts.GetActiveTextCount(), 1);
    texts.RenderText(nullptr);

    texts.SetProjectPath(nullptr);
    EXPECT_EQ(texts.GetProjectPath(), "");
    texts.Release();
    EXPECT_EQ(texts.GetActiveTextCount(), 0);
    EXPECT_EQ(texts.GetTextLayout(), nullptr);
    EXPECT_EQ(texts.GetFont(3), nullptr);
    EXPECT_EQ(TextEntities(t.scene), 0);
}
