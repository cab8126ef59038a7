// Texture, font, sound and library resources in the resource manager's
// pools, against the recording driver: where textures are looked for on disk
// and in a package, colour keys, what reaches the driver, and what is logged.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/assets/AssetKinds.h"
#include "engine/foundation/assets/DynamicLib.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/io/Pack.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::RecordingDriver;
using voktest::StockResourceManager;

namespace {

// Whether a name is keyed and which key it carries are separate answers. "a.ck00ff80.png" yields
// the key 0xFF00FF80 although it is not keyed, so callers must ask HasColourKey first. The six
// digits fill the low 24 bits below a fixed 0xFF; in "GG00zz" every pair comes to 00, giving
// 0xFF000000.
TEST(ColourKey, TheKeyFollowsTheFirstCkOfTheName) {
    struct Case {
        const char* name;
        bool keyed;
        uint32_t key;
    };
    const Case cases[] = {
        {"TREE.CK.dds", true, 0xFFFF00FF},  // nothing between ".CK" and the next "."
        {"tree.ck.png", true, 0xFFFF00FF},
        {"a.ck00ff80.b.ck.bmp", true, 0xFF00FF80},  // six digits after the first ".CK"
        {"a.ckGG00zz.b.ck.bmp", true, 0xFF000000},  // non-digits count as 0
        {"a.ck1234.b.ck.bmp", true, 0xFFFF00FF},    // four characters: the default
        {"a.ck00ff80.png", false, 0xFF00FF80},      // no ".CK." in the name: no key
        {"trunk.png", false, 0xFFFF00FF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasColourKey(c.name), c.keyed) << c.name;
        EXPECT_EQ(ColourKeyOf(c.name), c.key) << c.name;
    }
}

// Runs the real texture loading against a driver that records its calls instead of decoding
// images. The tests can therefore check which files were tried, in which order, and what became of
// the handles.
class TextureResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.SetMultiMediaDriver(&driver);
        manager.SetResourceRoot(dir.path().c_str());
        InstallMediaResourceKinds(manager);
    }
    // Releases the resources while the driver they hand their textures back to is still alive.
    void TearDown() override { manager.Release(); }

    // The content is no real image. The recording driver accepts it unless the test has named the
    // file with AddMissingTexture.
    void File(const std::string& name) { dir.write(name, "image bytes"); }

    // Names the driver was asked to load, relative to the root.
    std::vector<std::string> Asked(const char* op = "CreateTextureFromFile") const {
        std::vector<std::string> out;
        for (const auto& c : driver.calls) {
            if (c.op != op) continue;
            std::string n = c.texts[0];
            // rfind with position 0 is a test for a prefix. The root and its "/" are cut off;
            // names that do not start with the root, such as package entries, stay whole.
            if (n.rfind(dir.path() + "/", 0) == 0) n = n.substr(dir.path().size() + 1);
            out.push_back(n);
        }
        return out;
    }

    Texture* Load(const char* name, int argument = 0) {
        // Gives null both for a failed load and for a resource that is not a Texture.
        return dynamic_cast<Texture*>(manager.LoadTexture(name, argument));
    }

    // The package is written into the resource root and attached to the texture pool alone. Open
    // reports success as 1. The pool goes on using the pack for later loads, so it must outlive
    // this helper.
    void UsePackage(const std::vector<voktest::ZipEntry>& entries) {
        ASSERT_TRUE(voktest::MakeZip(dir.file("resource.zip"), entries));
        auto* pack = new CPack();
        ASSERT_EQ(pack->Open((dir.path() + "/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);
        manager.GetPool(RESPOOL_TEXTURE).SetPack(pack);
    }

    // dir and driver are declared before the manager and so are destroyed after it.
    voktest::TempDir dir;
    RecordingDriver driver;
    StockResourceManager manager;
};

TEST_F(TextureResourceTest, TransparencyFollowsTheNameAndSizesComeFromTheDriver) {
    for (const char* name : {"tree.png", "TREE.CK.dds", "tree.bmp", "leaf.TGA"}) File(name);
    // Gives this one file a known size; the other files need no entry to load.
    driver.AddTexture(dir.file("tree.png"), 100, 50);
    Texture* png = Load("tree.png", 7);
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(png->IsTransparent());
    EXPECT_EQ(png->GetImageWidth(), 100u);
    EXPECT_EQ(png->GetImageHeight(), 50u);
    EXPECT_TRUE(png->IsLoaded());
    EXPECT_EQ(png->GetLoadArgument(), 7);
    EXPECT_EQ(driver.Last("CreateTextureFromFile")->args[0], 7.0) << "the load argument reaches the driver";
    EXPECT_NE(manager.GetTextureHandle("tree.png"), nullptr);
    // Transparent because of ".CK." in the name, not because of its type; a plain .bmp is not
    // transparent, while .png and .tga are.
    EXPECT_TRUE(Load("TREE.CK.dds")->IsTransparent());
    EXPECT_FALSE(Load("tree.bmp")->IsTransparent());
    EXPECT_TRUE(Load("leaf.TGA")->IsTransparent());
}

TEST_F(TextureResourceTest, AMissingDdsFallsBackToJpgThenPngAndKeepsItsName) {
    File("stone.png");
    File("Rock.JPG");
    File("rock.png");
    Texture* stone = Load("Stone.DDS");
    ASSERT_NE(stone, nullptr);
    // The pool keeps the requested name in lower case, so later lookups for the .dds find the
    // texture. GetSource tells which file was really used.
    EXPECT_STREQ(stone->GetName(), "stone.dds");
    EXPECT_EQ(stone->GetSource(), "stone.png");
    Texture* rock = Load("rock.dds");
    ASSERT_NE(rock, nullptr);
    // Both rock.jpg and rock.png exist, so this shows the order and not merely what was available.
    // The driver gets the spelling found on disk.
    EXPECT_EQ(Asked().back(), "Rock.JPG") << "the JPEG is tried first (letter case does not matter on disk)";
}

TEST_F(TextureResourceTest, ADdsThatDoesNotLoadAlsoFallsBack) {
    File("bad.dds");
    File("bad.png");
    // The file exists but the driver refuses it, which is a different way into the fallback from a
    // missing file.
    driver.AddMissingTexture(dir.file("bad.dds"));
    Texture* t = Load("bad.dds");
    ASSERT_NE(t, nullptr);
    // No bad.jpg appears: that file does not exist, so the driver is not asked for it.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"bad.dds", "bad.png"}));
}

TEST_F(TextureResourceTest, CommonFoldersAboveTheTextureAreSearched) {
    File("a/common/t.png");
    File("common/u.png");
    Texture* t = Load("a\\b\\c\\t.png");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetSource(), "a\\common\\t.png");
    ASSERT_NE(Load("a\\b\\u.png"), nullptr);
    EXPECT_EQ(Asked().back(), "common/u.png");
}

TEST_F(TextureResourceTest, ATextureFoundNowhereIsLoggedAndLeftOut) {
    voktest::LogCapture log(dir);
    EXPECT_EQ(Load("a\\b\\missing.png"), nullptr);
    // The failed load must not leave an entry behind that a later lookup would take for a texture.
    EXPECT_EQ(manager.GetTexture("a\\b\\missing.png"), nullptr);
    EXPECT_TRUE(log.contains("找不到texture资源文件:a\\b\\missing.png"));
    // A file that exists but does not load is logged the same way.
    File("broken.png");
    driver.AddMissingTexture(dir.file("broken.png"));
    EXPECT_EQ(Load("broken.png"), nullptr);
    EXPECT_TRUE(log.contains("找不到texture资源文件:broken.png"));
}

TEST_F(TextureResourceTest, NamesLeavingTheRootAreRefused) {
    voktest::TempDir outside;
    outside.write("secret.png", "x");
    // Builds "../<folder>/secret.png", which leads from the root to the second temporary folder
    // when both share a parent. The file really exists there, so the refusal does not come from a
    // missing file.
    const std::string escape = "../" + std::filesystem::path(outside.path()).filename().string() + "/secret.png";
    EXPECT_EQ(Load(escape.c_str()), nullptr);
    EXPECT_EQ(Load((outside.path() + "/secret.png").c_str()), nullptr);
    // The names are turned down before the driver hears of them.
    EXPECT_TRUE(Asked().empty());
}

TEST_F(TextureResourceTest, UnloadHandsTheTextureBackToTheDriver) {
    File("t.png");
    Texture* t = Load("t.png");
    ASSERT_NE(t, nullptr);
    // Has to be taken before the unload, which sets the texture's handle to null.
    void* handle = t->GetHandle();
    EXPECT_TRUE(manager.UnloadTexture("t.png", false));
    EXPECT_EQ(driver.CountOf("IrrDropTexture"), 1);
    EXPECT_EQ(driver.Last("IrrDropTexture")->handles[0], handle);
    EXPECT_FALSE(t->IsLoaded());
    EXPECT_EQ(t->GetHandle(), nullptr);
    // The unloaded texture loads again under its name.
    EXPECT_EQ(Load("t.png"), t);
    EXPECT_TRUE(t->IsLoaded());
}

TEST_F(TextureResourceTest, NoDriverNoTexture) {
    File("t.png");
    // The file is there, so the missing driver is the sole reason for the null.
    manager.SetMultiMediaDriver(nullptr);
    EXPECT_EQ(Load("t.png"), nullptr);
}

TEST_F(TextureResourceTest, PackagedTexturesComeFromTheirEntry) {
    // ui.1.png lies both in the package and on disk, so the calls recorded at the driver tell
    // which copy was used.
    UsePackage({{"Tex\\Wall.PNG", "png bytes"}, {"ui.1.png", "old"}});
    File("ui.1.png");
    Texture* wall = Load("tex\\wall.png");
    ASSERT_NE(wall, nullptr);
    const auto* call = driver.Last("CreateTextureFromMemoryFile");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->texts[0], "tex\\wall.png");
    // "png bytes" is 9 characters long, so the driver received the whole entry.
    EXPECT_EQ(call->args[0], 9.0) << "the entry's bytes";
    // Names marked .0 or .1 never come from the package.
    ASSERT_NE(Load("ui.1.png"), nullptr);
    // Lists loads from disk only; the wall texture went through CreateTextureFromMemoryFile and
    // does not show up here.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"ui.1.png"}));
}

TEST_F(TextureResourceTest, PackagedTexturesTryCommonFoldersThenJpgAndPng) {
    UsePackage({{"a/common/t.dds", "1"}, {"common/u.dds", "22"}, {"v.png", "333"}, {"w.jpg", "4444"}});
    ASSERT_NE(Load("a\\b\\c\\t.dds"), nullptr);
    ASSERT_NE(Load("a\\b\\u.dds"), nullptr);
    ASSERT_NE(Load("V.DDS"), nullptr);
    ASSERT_NE(Load("w.dds"), nullptr);
    EXPECT_EQ(Asked("CreateTextureFromMemoryFile"),
              (std::vector<std::string>{"a\\common\\t.dds", "common\\u.dds", "v.png", "w.jpg"}));
}

TEST_F(TextureResourceTest, APackageWithoutTheEntryFallsBackToDiskAndADriverRefusalFails) {
    voktest::LogCapture log(dir);
    UsePackage({{"other.png", "x"}, {"refused.png", "y"}});
    File("loose.png");
    ASSERT_NE(Load("loose.png"), nullptr);
    EXPECT_TRUE(log.contains("Texture loose.png Extract fail"));
    EXPECT_EQ(Asked(), (std::vector<std::string>{"loose.png"}));
    // Package textures are known to the driver by their entry name, so the bare name is given
    // here, where disk textures need dir.file(). The entry is found this time, and the log
    // therefore says "Create" instead of "Extract".
    driver.AddMissingTexture("refused.png");
    EXPECT_EQ(Load("refused.png"), nullptr);
    EXPECT_TRUE(log.contains("Texture refused.png Create fail"));
}

TEST_F(TextureResourceTest, CheckHollowAsksOnlyForLoadedTransparentTexelsInside) {
    File("t.png");
    File("t.bmp");
    driver.AddTexture(dir.file("t.png"), 8, 8);
    Texture* png = Load("t.png");
    Texture* bmp = Load("t.bmp");
    ASSERT_TRUE(png && bmp);
    // The image is 8 by 8, and this call is the one that reaches the driver: a coordinate equal to
    // the size is passed on, while 9 and -1 are stopped. The .bmp is not transparent and is not
    // asked about at all.
    png->CheckHollow(8, 8);
    png->CheckHollow(9, 0);
    png->CheckHollow(-1, 0);
    bmp->CheckHollow(1, 1);
    EXPECT_EQ(driver.CountOf("CheckTextureHollow"), 1);
}

// ---- fonts, sounds, libraries ------------------------------------------------------

// A driver whose fonts can be refused.
class FontRefusingDriver : public RecordingDriver {
public:
    bool refuse = false;
    // Calls the recording version first, so a refused request still shows up in calls; only the
    // returned handle turns null. The using declaration below keeps any other CreateFontA
    // overloads visible, which this override would otherwise hide.
    void* CreateFontA(const char* face, const char* file, unsigned size, unsigned exponent, unsigned style) override {
        void* handle = RecordingDriver::CreateFontA(face, file, size, exponent, style);
        return refuse ? nullptr : handle;
    }
    using RecordingDriver::CreateFontA;
};

class OtherResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.SetMultiMediaDriver(&driver);
        manager.SetResourceRoot(dir.path().c_str());
        InstallMediaResourceKinds(manager);
    }
    // The plugin folder is static and would outlast the test, so it is reset here. The library
    // test depends on starting without one.
    void TearDown() override {
        manager.Release();
        DynamicLib::SetPluginFolder("");
    }
    voktest::TempDir dir;
    FontRefusingDriver driver;
    StockResourceManager manager;
};

TEST_F(OtherResourcesTest, AFontAsksTheDriverForItsFaceFileAndSizes) {
    dir.write("Fonts/SimHei.TTF", "face");
    // The name has the form "face^file". The face reaches the driver in lower case, while the file
    // is resolved to its spelling on disk.
    auto* font = dynamic_cast<CVokFont*>(manager.LoadFont("SimHei^fonts\\simhei.ttf", 14, 4, 2));
    ASSERT_NE(font, nullptr);
    const auto* call = driver.Last("CreateFontA");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->texts[0], "simhei");
    EXPECT_EQ(call->texts[1], dir.path() + "/Fonts/SimHei.TTF") << "the file as it lies on disk";
    EXPECT_EQ(call->args, (std::vector<double>{14, 4, 2}));
    EXPECT_TRUE(font->IsLoaded());
    // Looks the font up by the name it reports itself, not by the string given to LoadFont.
    EXPECT_NE(manager.GetFontHandle(font->GetName()), nullptr);
    // Without a file part the file is empty.
    ASSERT_NE(manager.LoadFont("Face", 12, 0, 0), nullptr);
    EXPECT_EQ(driver.Last("CreateFontA")->texts[1], "");
    // Unloading deletes the driver font.
    EXPECT_TRUE(manager.UnloadFont(font, true));
    // Two fonts were loaded, but only the one that was unloaded is deleted.
    EXPECT_EQ(driver.CountOf("DeleteD9Font"), 1);
}

TEST_F(OtherResourcesTest, ARefusedFontIsNotKeptAndAPackageMakesNoFont) {
    driver.refuse = true;
    EXPECT_EQ(manager.LoadFont("Face^f.ttf", 12, 0, 0), nullptr);
    // Built directly, without the pool, so that Load can be called with a package.
    CVokFont font(&manager, "", "face~0");
    CPack pack;
    EXPECT_TRUE(font.Load(&pack, 0));
    // The one call is the refused load above; f.ttf was never written, so the driver was asked
    // without the file existing. Loading from the package reports success yet asks for no font.
    EXPECT_EQ(driver.CountOf("CreateFontA"), 1);
}

TEST_F(OtherResourcesTest, SoundsCarryTheirFlagAndValueToTheDriver) {
    dir.write("sound/hit.wav", "wave");
    Resource* sound = manager.LoadSound("Sound\\Hit.WAV", true, 3);
    ASSERT_NE(sound, nullptr);
    const auto* call = driver.Last("CreateSound");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->texts[0], dir.path() + "/sound/hit.wav") << "the driver gets the file as it lies under the root";
    // The flag true arrives as 1, followed by the value 3.
    EXPECT_EQ(call->args, (std::vector<double>{1, 3}));
    EXPECT_FALSE(sound->IsLoaded()) << "a sound resource is never marked loaded";
    EXPECT_TRUE(manager.UnloadSound("sound\\hit.wav", true));
    // The sound is deleted at the driver although IsLoaded was false, so that flag must not decide
    // whether an unload has work to do.
    EXPECT_EQ(driver.CountOf("DeleteSound"), 1);
}

TEST_F(OtherResourcesTest, FontFilesAndSoundsFromGameDataStayUnderTheRoot) {
    voktest::LogCapture log(dir);
    EXPECT_EQ(manager.LoadFont("Face^..\\..\\etc\\fonts\\x.ttf", 12, 0, 0), nullptr);
    EXPECT_EQ(driver.CountOf("CreateFontA"), 0) << "a refused file never reaches the driver";
    EXPECT_TRUE(log.contains("font file ..\\..\\etc\\fonts\\x.ttf is refused"));
    EXPECT_EQ(manager.LoadSound("..\\outside.wav", false, 0), nullptr);
    EXPECT_EQ(driver.CountOf("CreateSound"), 0);
    // A leading separator names the root, as everywhere in game data: the
    // driver is handed a file under the root, never the system's own.
    manager.LoadFont("Face^/usr/share/fonts/x.ttf", 12, 0, 0);
    // The results of these two loads are not looked at; what matters is the path handed to the
    // driver, checked below.
    manager.LoadSound("/tmp/outside.wav", false, 0);
    for (const auto& call : driver.calls) {
        if (call.op != "CreateFontA" && call.op != "CreateSound") continue;
        for (const std::string& text : call.texts) {
            // Skips texts that are not paths, such as the face name, so that the prefix check
            // applies to file names alone.
            if (text.find('/') == std::string::npos) continue;
            EXPECT_EQ(text.rfind(dir.path() + "/", 0), 0u) << call.op << " " << text;
        }
    }
}

TEST_F(OtherResourcesTest, LibrariesLoadOnlyFromThePluginFolder) {
    voktest::LogCapture log(dir);
    EXPECT_EQ(manager.LoadDynamicLib("plugin.so"), nullptr);
    EXPECT_TRUE(log.contains("no plugin folder is set"));

    // Any real shared library serves as a plugin.
    std::string zlib;
    // Takes the last of the two paths that exists; with neither present the test fails at the
    // check below instead of being skipped.
    for (const char* p : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
        if (std::filesystem::exists(p)) zlib = p;
    ASSERT_FALSE(zlib.empty());
    std::filesystem::create_directories(dir.file("plugins"));
    // copy_file follows a symbolic link, so the plugin folder gets the library itself. The copy is
    // named "Plugin.so" but loaded as "plugin.so", so letter case does not matter here either.
    std::filesystem::copy_file(zlib, dir.file("plugins/Plugin.so"));
    DynamicLib::SetPluginFolder(dir.file("plugins").c_str());
    auto* lib = dynamic_cast<DynamicLib*>(manager.LoadDynamicLib("plugin.so"));
    ASSERT_NE(lib, nullptr);
    // zlibVersion is a function that zlib exports, so finding it proves the library was really
    // opened.
    EXPECT_NE(lib->GetSymbol("zlibVersion"), nullptr);
    EXPECT_TRUE(manager.UnloadDynamicLib(lib, true));

    dir.write("outside.so", "not a library");
    EXPECT_EQ(manager.LoadDynamicLib("..\\outside.so"), nullptr);
    // This is the real, loadable library under its absolute path, so its location and not its
    // content is what gets it refused.
    EXPECT_EQ(manager.LoadDynamicLib(zlib.c_str()), nullptr);
    EXPECT_TRUE(log.contains("outside the plugin folder"));
    EXPECT_EQ(manager.LoadDynamicLib("missing.so"), nullptr);
}

}  // namespace
