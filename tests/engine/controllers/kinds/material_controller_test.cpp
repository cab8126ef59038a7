// The material controller: its parameter file read in order, the fog
// conversion, applying and restoring the entity's materials, and the
// textures it loads once and gives back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/MaterialController.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/render/RenderRecords.h"
#include "tests/engine/controllers/kinds/KindScene.h"
#include "tests/support/ResourceFixtures.h"

using namespace VokD3D;
using voktest::KindScene;

namespace {

struct Dressed {
    explicit Dressed(const std::string& texture = "base.tga", int materials = 1) {
        e = s.Add({KindScene::Square()}, texture, materials);
        c = new MaterialController;
        c->SetResourceManager(&s.resources);
    }
    // Binds with the file (when given) and puts the controller into its slot.
    void Bind(const std::string& text = "") {
        const std::string file = text.empty() ? "" : s.Params("material.ini", text);
        c->SetControlObject(e, file.empty() ? nullptr : file.c_str());
        EXPECT_TRUE(e->SetController(c));
    }
    Material& M(int i = 0) { return *e->GetMaterialAt(i); }

    KindScene s;
    Entity* e;
    MaterialController* c;
};

TEST(MaterialController, ParameterFilesAreReadInOrder) {
    struct Case {
        const char* what;
        std::string text;
        int type;
        float ambientR, diffuseR, shininess;
        int fog;
        int frames;
        const char* names[3];
    } cases[] = {
        {"a file starting at DiffuseR", "[Material]\nDiffuseR=0.5\n", 0, 1.0f, 0.5f, 10.0f, 2, 0, {"", "", ""}},
        {"all keys",
         "[Material]\nType=7\nTextureFrames=2\nTexture0=a.tga\nTexture1=b.tga\nAmbientR=0.25\n"
         "DiffuseR=0.5\nShinnes=3\nFogEnable=1\n",
         7,
         0.25f,
         0.5f,
         3.0f,
         0,
         2,
         {"a.tga", "b.tga", ""}},
        {"fog 2 switches fog off", "[Material]\nFogEnable=2\n", 0, 1.0f, 1.0f, 10.0f, 1, 0, {"", "", ""}},
        {"the shininess key is Shinnes", "[Material]\nShininess=3\n", 0, 1.0f, 1.0f, 10.0f, 2, 0, {"", "", ""}},
        {"keys out of order take defaults",
         "[Material]\nDiffuseR=0.5\nType=4\n",
         0,
         1.0f,
         0.5f,
         10.0f,
         2,
         0,
         {"", "", ""}},
        {"names past the third are dropped",
         "[Material]\nTextureFrames=5\nTexture0=a\nTexture1=b\nTexture2=c\nTexture3=d\nTexture4=e\nDiffuseR=0.5\n",
         0,
         1.0f,
         0.5f,
         10.0f,
         2,
         5,
         {"a", "b", "c"}},
        // Far more names asked for than lines: the requests stop at 256.
        {"a huge frame count",
         "[Material]\nTextureFrames=2147483647\nTexture0=a\n",
         0,
         1.0f,
         1.0f,
         10.0f,
         2,
         2147483647,
         {"a", "", ""}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Dressed d;
        d.Bind(k.text);
        EXPECT_EQ(d.c->GetMaterialType(), k.type);
        EXPECT_FLOAT_EQ(d.c->GetAmbient().r, k.ambientR);
        EXPECT_FLOAT_EQ(d.c->GetDiffuse().r, k.diffuseR);
        EXPECT_FLOAT_EQ(d.c->GetShininess(), k.shininess);
        EXPECT_EQ(d.c->GetFogMode(), k.fog);
        EXPECT_EQ(d.c->GetTextureFrameCount(), k.frames);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(d.c->GetTextureName(j), k.names[j]);
    }
}

TEST(MaterialController, FogValuesConvert) {
    struct Case {
        double value;
        int mode;
    } cases[] = {{0, 2}, {1, 0}, {2, 1}, {0.5, 1}, {-1, 1}};
    for (const Case& k : cases) EXPECT_EQ(MaterialController::FogModeOf(k.value), k.mode) << k.value;
}

TEST(MaterialController, ApplyTwiceThenRestore) {
    Dressed d;
    d.s.Image("over.tga");
    d.Bind("[Material]\nType=5\nTextureFrames=1\nTexture0=over.tga\nDiffuseR=0.25\nShinnes=4\nFogEnable=2\n");
    const Material before = d.M();
    d.c->Enable(true);
    d.c->Enable(true);
    EXPECT_EQ(d.M().type, 5);
    EXPECT_FLOAT_EQ(d.M().diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(d.M().power, 4.0f);
    EXPECT_EQ(d.M().fog, 1);
    EXPECT_EQ(d.M().lighting, 0);
    EXPECT_EQ(d.M().textureHandles[0], d.s.HandleOf("over.tga"));
    // Loaded once for both applications: the controller's reference and the
    // material's.
    Texture* over = d.c->GetLoadedTexture(0);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->GetRefCount(), 1);
    d.c->Enable(false);
    EXPECT_EQ(d.M().type, before.type);
    EXPECT_EQ(d.M().diffuse, before.diffuse);
    EXPECT_EQ(d.M().textureHandles[0], before.textureHandles[0]);
    EXPECT_EQ(d.M().textures[0], before.textures[0]);
    // Its users: the material again, and the entity's saved copy, which
    // keeps it for a later restore as long as the entity lives.
    EXPECT_EQ(before.textures[0]->GetRefCount(), 1);
    // The restore gave the texture back.
    EXPECT_EQ(d.c->GetLoadedTexture(0), nullptr);
    EXPECT_EQ(d.s.resources.GetTexture("over.tga"), nullptr);
    // Applying again loads it again.
    d.c->Enable(true);
    EXPECT_EQ(d.M().textureHandles[0], d.s.HandleOf("over.tga"));
}

TEST(MaterialController, EnableCases) {
    struct Case {
        const char* what;
        const char* texture;  // of the entity's material
        int materials;
        bool first;  // the first Enable's argument
        bool applied, saved, textured;
    } cases[] = {
        {"false without a saved copy applies and saves", "base.tga", 1, false, true, true, true},
        {"an empty first slot takes no texture", "", 1, true, true, true, false},
        {"zero materials: nothing, no saved copy", "", 0, true, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Dressed d(k.texture, k.materials);
        d.s.Image("over.tga");
        d.Bind("[Material]\nType=5\nTextureFrames=1\nTexture0=over.tga\n");
        d.c->Enable(k.first);
        EXPECT_EQ(!d.e->GetSavedMaterials().empty(), k.saved);
        if (k.materials == 0) continue;
        EXPECT_EQ(d.M().type == 5, k.applied);
        EXPECT_EQ(d.M().textureHandles[0] == d.s.HandleOf("over.tga") && d.M().textureHandles[0], k.textured);
    }
}

TEST(MaterialController, RestoreCopiesOnlyWhatBothHold) {
    Dressed d("base.tga", 1);
    d.Bind("[Material]\nType=5\n");
    const int own = d.M(0).type;
    d.c->Enable(true);
    // A combined model appends materials after the copy was taken.
    d.e->SetMaterialCount(3);
    d.M(2).type = 9;
    d.c->Enable(false);
    EXPECT_EQ(d.M(0).type, own);
    EXPECT_EQ(d.M(2).type, 9);
}

TEST(MaterialController, TexturesGoBackWhenTheControllerGoes) {
    Dressed d;
    d.s.Image("over.tga");
    d.Bind("[Material]\nTextureFrames=1\nTexture0=over.tga\n");
    Texture* base = d.M().textures[0];
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->GetRefCount(), 0);
    d.c->Enable(true);
    Texture* over = static_cast<Texture*>(d.s.resources.GetTexture("over.tga"));
    ASSERT_NE(over, nullptr);
    // The controller's reference and the material's.
    EXPECT_EQ(over->GetRefCount(), 1);
    EXPECT_EQ(d.M().textures[0], over);
    d.e->ReleaseController(CONTROLLER_MATERIAL);
    // The material keeps showing it with its own reference; the texture it
    // showed before has its reference back.
    EXPECT_EQ(over->GetRefCount(), 0);
    EXPECT_EQ(d.M().textures[0], over);
    EXPECT_EQ(d.M().textureHandles[0], over->GetHandle());
    // The entity's saved copy still holds the texture it showed before, for
    // a later restore, until the entity ends.
    EXPECT_TRUE(base->m_bLoaded);
    EXPECT_EQ(base->GetRefCount(), 0);
}

TEST(MaterialController, MissingTexturesAreReportedOrListed) {
    for (bool web : {false, true}) {
        SCOPED_TRACE(web);
        voktest::TempDir logDir;
        voktest::LogCapture log(logDir);
        Dressed d;
        d.s.scene.SetWebMode(web);
        d.Bind("[Material]\nTextureFrames=1\nTexture0=gone.tga\n");
        d.c->Enable(true);
        EXPECT_EQ(d.e->GetResFiles(), web ? std::vector<String>{"[list1]gone.tga"} : std::vector<String>{});
        EXPECT_EQ(d.e->m_webPending, web);
        EXPECT_EQ(log.contains("找不到贴图:gone.tga"), !web);
    }
}

TEST(MaterialController, Clones) {
    Dressed d;
    d.Bind("[Material]\nType=5\nTextureFrames=2\nTexture0=a.tga\nTexture1=b.tga\nDiffuseR=0.5\n");
    Entity* other = d.s.Add({KindScene::Square()}, "base.tga");
    std::unique_ptr<IController> copy(d.c->Clone(other));
    ASSERT_NE(copy, nullptr);
    auto* m = static_cast<MaterialController*>(copy.get());
    EXPECT_EQ(m->GetMaterialType(), 5);
    EXPECT_FLOAT_EQ(m->GetDiffuse().r, 0.5f);
    // Only names of slots the part's material shows; no frame count.
    EXPECT_EQ(m->GetTextureName(0), "a.tga");
    EXPECT_EQ(m->GetTextureName(1), "");
    EXPECT_EQ(m->GetTextureFrameCount(), 0);
    // Made from an effect record: no resource manager, no copy.
    MaterialController fromRecord;
    fromRecord.SetControlObject(d.e, nullptr);
    EXPECT_EQ(fromRecord.Clone(other), nullptr);
}

}  // namespace
