// Material names of .x meshes: the parser alone, then beside the library's
// own X loader (the names must land on the buffers the loader made).
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <string>
#include <vector>

#include "engine/foundation/driver_irr/internal/MaterialNames.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/XMaterialNames.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
namespace scene = irr::scene;

namespace {

// Four buffers: two materials of mesh "First" (a reference to a top-level
// material and an inline one), the default material of a mesh without a
// list inside a child frame, and the unnamed inline material of "Last".
const char* kMeshFile = R"(xof 0302txt 0032
// comment
# another comment
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}

Material Wall_TransparentAlpha {
 1.000000;0.000000;0.000000;1.000000;;
 10.000000;
 0.000000;0.000000;0.000000;;
 0.000000;0.000000;0.000000;;
 TextureFilename {
  "textures\\present.png";
 }
}

Frame Root {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
 Mesh First {
  4;
  0.0;0.0;0.0;,
  1.0;0.0;0.0;,
  0.0;1.0;0.0;,
  1.0;1.0;0.0;;
  2;
  3;0,1,2;,
  3;1,3,2;;
  MeshMaterialList {
   2;
   2;
   0,
   1;;
   { Wall_TransparentAlpha }
   Material Blue_level1 {
    0.000000;0.000000;1.000000;1.000000;;
    1.000000;
    0.000000;0.000000;0.000000;;
    0.000000;0.000000;0.000000;;
    TextureFilename { "missing_one.png"; }
    TextureFilename { "sub\\missing_two.tga"; }
    TextureFileName { "c:\\art\\missing_three.bmp"; }
   }
  }
 }
 Frame Child {
  Mesh {
   3;
   0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
   1;
   3;0,1,2;;
  }
 }
}
Mesh Last {
 3;
 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;
 1;
 3;0,1,2;;
 MeshMaterialList {
  1; 1; 0;;
  Material { 0.000000;1.000000;0.000000;1.000000;; 1.000000; 0.000000;0.000000;0.000000;; 0.000000;0.000000;0.000000;; }
 }
}
)";

// A refusal is recorded with EXPECT, not ASSERT, so the entries gathered so far still come back.
// Callers therefore check the size with ASSERT_EQ before they index the result.
std::vector<XMaterialEntry> Parse(const std::string& text) {
    std::vector<XMaterialEntry> out;
    EXPECT_TRUE(ParseXMaterialNames(text.data(), text.size(), out));
    return out;
}

// The order is the point: entries are later matched to mesh buffers by position, so a mesh must
// add one entry per material it uses, and one default entry if it has none. Here "First" gives 0
// and 1, the mesh in the child frame gives 2 and "Last" gives 3.
TEST(XMaterialNames, BuffersInLoaderOrder) {
    auto b = Parse(kMeshFile);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].name, "Wall_TransparentAlpha");
    // Both this literal and the mesh file are raw strings, so the path holds two backslash
    // characters in each. The parser must hand them on without unescaping.
    EXPECT_EQ(b[0].textures, std::vector<std::string>{R"(textures\\present.png)"}) << "as the file writes it";
    EXPECT_EQ(b[1].name, "Blue_level1");
    // The third entry is spelled TextureFileName in the mesh, so a count of three also shows that
    // both spellings are accepted.
    EXPECT_EQ(b[1].textures.size(), 3u);
    EXPECT_EQ(b[2].name, "null") << "a mesh without materials gets the default one";
    EXPECT_TRUE(b[2].textures.empty());
    EXPECT_EQ(b[3].name, "null") << "an unnamed inline material";
}

// Mesh A names Later before it is declared and Nowhere is never declared, so neither reference
// adds an entry and A gets a single default one. By the time mesh B is read Later is known, which
// makes two entries in all, not three or four.
TEST(XMaterialNames, ReferencesResolveToEarlierTopLevelMaterialsOnly) {
    const std::string text =
        "xof 0302txt 0032\n"
        "Mesh A { 1; 0;0;0;; 0;; MeshMaterialList { 2; 0;; { Later } { Nowhere } } }\n"
        "Material Later { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; }\n"
        "Mesh B { 1; 0;0;0;; 0;; MeshMaterialList { 1; 0;; { Later } } }\n";
    auto b = Parse(text);
    ASSERT_EQ(b.size(), 2u) << "A resolves nothing and falls back to the default material";
    EXPECT_EQ(b[0].name, "null");
    EXPECT_EQ(b[1].name, "Later");
}

TEST(XMaterialNames, RefusesWhatItCannotRead) {
    // The same vector is passed to each call; only the return value is checked here, not what a
    // refused text leaves in it.
    std::vector<XMaterialEntry> out;
    const std::vector<std::string> bad = {
        "",
        "xof 0302bin 0032\x01\x02\x03",
        "xof 0303tzip0032 compressed",
        "not an x file at all, really",
        "xof 0302txt 0032\nMesh A { 1; 0;0;0;; ",      // cut short
        "xof 0302txt 0032\nMesh A { } }",              // stray brace
        "xof 0302txt 0032\n" + std::string(200, '{'),  // nesting past the limit
    };
    for (const std::string& text : bad) EXPECT_FALSE(ParseXMaterialNames(text.data(), text.size(), out)) << text;
    // The size is nonzero on purpose, so the refusal has to come from the null pointer and not
    // from an empty length.
    EXPECT_FALSE(ParseXMaterialNames(nullptr, 100, out));
    // Reaches a depth of 100 through named frames with proper headers, where the table above uses
    // bare braces.
    std::string deep = "xof 0302txt 0032\n";
    for (int i = 0; i < 100; ++i) deep += "Frame F" + std::to_string(i) + " {\n";
    EXPECT_FALSE(ParseXMaterialNames(deep.data(), deep.size(), out));
}

// Runs the name table against a real file system and the library's X loader on a null device. The
// file system pointer is borrowed from the device, so it is good only while the driver lives and
// is never dropped here.
class MaterialNameTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver.InitializeNullDevice());
        fs = driver.GetDevice()->getFileSystem();
        dir.write("model.x", kMeshFile);
        // Only the presence of this file matters. Its content cannot be decoded, yet the scan must
        // still count the texture as found.
        dir.write("present.png", "not really an image");
    }
    CMultiMediaDriverIrr driver{64, 64};
    irr::io::IFileSystem* fs = nullptr;
    voktest::TempDir dir;
};

// The loader builds the mesh first, then the scan reads the same file again and assigns names by
// buffer index. The diffuse colours prove which material the loader put in which buffer, so the
// name checks below do not merely compare the parser with itself.
TEST_F(MaterialNameTableTest, NamesLandOnTheLoadersBuffers) {
    const std::string path = dir.file("model.x");
    // The mesh belongs to the scene manager's cache, so this pointer is not dropped.
    scene::IAnimatedMesh* mesh = driver.GetIrrSceneManager()->getMesh(path.c_str());
    ASSERT_NE(mesh, nullptr);
    // Stops the test on a wrong count, because the next checks index buffers up to 3.
    ASSERT_EQ(mesh->getMeshBufferCount(), 4u);
    // The loader's own materials in buffer order: red, blue, default, green.
    EXPECT_EQ(mesh->getMeshBuffer(0)->getMaterial().DiffuseColor.getRed(), 255u);
    EXPECT_EQ(mesh->getMeshBuffer(1)->getMaterial().DiffuseColor.getBlue(), 255u);
    EXPECT_EQ(mesh->getMeshBuffer(3)->getMaterial().DiffuseColor.getGreen(), 255u);

    // Opening the file gives us a reference of our own, which is dropped once the scan is done.
    // The names are read after that, so the table cannot depend on the open file.
    irr::io::IReadFile* file = fs->createAndOpenFile(path.c_str());
    ASSERT_NE(file, nullptr);
    CMaterialNameTable& table = driver.MaterialNames();
    EXPECT_TRUE(table.ScanXFile(mesh, file, fs, driver.GetVideoDriver()));
    file->drop();

    // Copied into a string at once, since the directory is returned as a temporary.
    const std::string folder = fs->getFileDir(path.c_str()).c_str();
    EXPECT_EQ(table.Get(mesh, 0).names[0], "Wall_TransparentAlpha");
    // The mesh asks for the file in a "textures" directory, but it lies beside model.x. The lookup
    // finds it by its bare file name, and a found texture leaves this name at "null".
    EXPECT_EQ(table.Get(mesh, 0).names[1], "null") << "its texture was found in the mesh's folder";
    EXPECT_EQ(table.Get(mesh, 1).names[0], "Blue_level1");
    EXPECT_EQ(table.Get(mesh, 1).names[1], folder + "/missing_one.png") << "the first missing texture";
    // Missing two is stored here first and missing three then replaces it. Its "c:\\art" directory
    // is dropped and the bare file name is joined to the mesh's folder.
    EXPECT_EQ(table.Get(mesh, 1).names[2], folder + "/missing_three.bmp") << "every later one overwrites name 3";
    EXPECT_EQ(table.Get(mesh, 2).names[0], "null");
    EXPECT_EQ(table.Get(mesh, 7).names[0], "null") << "past the buffers";

    scene::IAnimatedMeshSceneNode* node = driver.GetIrrSceneManager()->addAnimatedMeshSceneNode(mesh);
    ASSERT_NE(node, nullptr);
    // The node lookup goes through the node to its mesh, so it must agree with the direct lookup
    // of buffer 1 above.
    EXPECT_EQ(table.GetForNode(node, 1).names[0], "Blue_level1");
    EXPECT_EQ(table.GetForNode(nullptr, 1).names[0], "null");
}

TEST_F(MaterialNameTableTest, AMismatchKeepsNothingAndForgottenMeshesAreReleased) {
    // Created with one reference, ours. The count is followed through the rest of the test.
    scene::SMesh* mesh = new scene::SMesh;  // no buffers: the file's four do not fit
    irr::io::IReadFile* file = fs->createAndOpenFile(dir.file("model.x").c_str());
    ASSERT_NE(file, nullptr);
    CMaterialNameTable table;
    // Four parsed entries against zero buffers cannot be paired by index, so the scan fails as a
    // whole and stores no partial entry.
    EXPECT_FALSE(table.ScanXFile(mesh, file, fs, nullptr));
    file->drop();
    EXPECT_EQ(table.Size(), 0u);

    std::vector<SMaterialNames> names(1);
    names[0].names[0] = "kept";
    // Set takes the names as given: this mesh has no buffers, yet its one entry is stored and can
    // be read back.
    table.Set(mesh, names);
    EXPECT_EQ(mesh->getReferenceCount(), 2) << "held by the table";
    EXPECT_EQ(table.Get(mesh, 0).names[0], "kept");
    // Prune removes entries whose mesh is held by the table alone. With two references the entry
    // stays.
    table.Prune();
    EXPECT_EQ(table.Size(), 1u) << "we still hold it";
    // Leaves the table's reference as the last one, so the next Prune frees the mesh and the
    // pointer must not be used after it.
    mesh->drop();
    table.Prune();
    EXPECT_EQ(table.Size(), 0u) << "only the table held it";
}

}  // namespace
