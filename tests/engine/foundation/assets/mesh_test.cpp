// Mesh files of every form, read through the resource manager's mesh pool
// from disk and from packages, and hostile files refused whole.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/StockResourceManager.h"

using namespace VokD3D;
using voktest::FromFixture;
using voktest::LogCapture;
using voktest::MakeMesh;
using voktest::MakeZip;
using voktest::StockResourceManager;
using voktest::TempDir;

namespace {

// Each test turns recipes into mesh files under a temporary folder, which the constructor makes
// the manager's resource root, and then loads them by name through the manager. A test therefore
// starts with an empty pool and an empty folder of its own. Within one test the pool keeps what
// was loaded, so reading a changed file again under the same name needs an unload or a refused
// load first.
class MeshTest : public ::testing::Test {
protected:
    MeshTest() { manager.SetResourceRoot(dir.path().c_str()); }

    // Writes a mesh file under the test folder ("m/a.tms" style names).
    void Write(const std::string& relative, const std::string& recipe) {
        // ASSERT_TRUE only leaves this helper, not the test that called it. A recipe that fails to
        // build is recorded as a failure with its text, and the test then goes on to the load.
        std::filesystem::path p = std::filesystem::path(dir.path()) / relative;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(MakeMesh(p.string(), recipe)) << recipe;
    }

    std::string Bytes(const std::string& relative) { return voktest::ReadWholeFile(dir.file(relative)); }

    // The cast relies on the mesh pool making Mesh objects, and a null result stays null. The
    // second argument is how many numbered files to try after the base file: with 2, a.tms is
    // followed by a_1.tms and a_2.tms.
    Mesh* Load(const char* name, int parts = 0) { return static_cast<Mesh*>(manager.LoadMesh(name, parts)); }

    // The order of these members matters. The log capture is built from dir, so dir must come
    // first, and destruction runs in reverse, so the manager is gone before the log and the folder
    // are.
    TempDir dir;
    LogCapture log{dir};
    StockResourceManager manager;
};

// Colours go through divisions by 255 and a multiplication by a level, so they are compared with a
// tolerance. 1e-5 is far below one byte step, 1/255 or about 0.0039, so a channel that is off by
// one still fails.
void ExpectColour(const Color4& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

void ExpectXyz(const Vector3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Everything hero.json describes, as the reader must give it back.
void ExpectHero(Mesh* mesh, const char* folder) {
    // The assertions here return from this helper alone. A caller that uses the mesh afterwards
    // has to test it for null again.
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsLoaded());
    ASSERT_EQ(mesh->GetMaterialCount(), 2);

    MeshMaterial* skin = mesh->GetMaterial(0);
    EXPECT_EQ(skin->m_name, "Skin");
    ExpectColour(skin->m_ambient, 1.0f, 128 / 255.0f, 0.0f, 1.0f);
    // This repeats the green channel as a plain number, 128/255 = 0.50196, so the check does not
    // rest only on the same division being written twice.
    EXPECT_NEAR(skin->m_ambient.g, 0.50196f, 1e-5f);
    ExpectColour(skin->m_diffuse, 10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f);
    // 200/255 x 10/5 is above 1: clipped.
    ExpectColour(skin->m_specular, 1.0f, 1.0f, 1.0f, 1.0f);
    ExpectColour(skin->m_emissive, 0.0f, 0.2f, 0.4f, 1.0f);
    EXPECT_FLOAT_EQ(skin->m_fPower, 0.25f * 128);
    EXPECT_FLOAT_EQ(skin->m_fValue, 3.5f);
    EXPECT_EQ(skin->m_nTwoSided, 1);
    // The empty name in the middle counts and keeps its place. It gets no folder in front, and the
    // third name stays at index 2, which matters because texture coordinate streams are matched to
    // names by index.
    ASSERT_EQ(skin->m_nTextureCount, 3);
    ASSERT_EQ(skin->m_textureNames.size(), 3u);
    EXPECT_EQ(skin->m_textureNames[0], std::string(folder) + "\\tex.tga");
    EXPECT_EQ(skin->m_textureNames[1], "");
    EXPECT_EQ(skin->m_textureNames[2], std::string(folder) + "\\detail.tga");

    MeshMaterial* metal = mesh->GetMaterial(1);
    EXPECT_EQ(metal->m_name, "Metal");
    // Below 1 after the level: scaled, not clipped.
    ExpectColour(metal->m_specular, 100 / 255.0f * 0.5f, 50 / 255.0f * 0.5f, 0.0f, 0.5f);
    EXPECT_EQ(metal->m_nTwoSided, 0);
    EXPECT_EQ(metal->m_nTextureCount, 0);

    ASSERT_EQ(mesh->GetSubMeshCount(), 5);
    // At least one set, not exactly one, because the package test also passes a mesh here that was
    // read with a numbered file and so holds two.
    ASSERT_GE(mesh->GetSetsRead(), 1);
    SubMesh* root = mesh->GetSubMesh(0);
    SubMesh* body = mesh->GetSubMesh(1);
    SubMesh* head = mesh->GetSubMesh(2);
    SubMesh* cape = mesh->GetSubMesh(3);
    SubMesh* arm = mesh->GetSubMesh(4);
    ASSERT_TRUE(root && body && head && cape && arm);
    // Five sub-meshes have indexes 0 to 4. The first index past them must give null rather than a
    // pointer beyond the array.
    EXPECT_EQ(mesh->GetSubMesh(5), nullptr);

    EXPECT_EQ(root->m_name, "root");
    // A node-only sub-mesh takes part in the hierarchy without geometry: it has no vertices, and
    // its box stays null instead of becoming a point at the origin. A missing parent shows both as
    // index -1 and as a null pointer.
    EXPECT_EQ(root->m_nNodeOnly, 1);
    EXPECT_EQ(root->m_nParent, -1);
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_EQ(root->m_geometry.vertexCount, 0);
    EXPECT_TRUE(root->m_box.IsNull());

    EXPECT_EQ(body->m_name, "body");
    EXPECT_EQ(body->m_nParent, 0);
    EXPECT_EQ(body->m_pParent, root);
    EXPECT_EQ(body->m_nMaterial, 0);
    EXPECT_EQ(body->m_nValue, 42);
    ExpectXyz(body->m_ownTranslation, 1, 2, 3);
    ExpectXyz(body->m_ownScale, 2, 2, 2);
    EXPECT_FLOAT_EQ(body->m_ownRotation.z, 0.5f);
    EXPECT_FLOAT_EQ(body->m_ownRotation.w, 0.75f);
    ExpectXyz(body->m_axisTranslation, 4, 5, 6);
    ExpectXyz(body->m_axisScale, 3, 3, 3);
    EXPECT_FLOAT_EQ(body->m_axisRotation.x, 0.25f);
    EXPECT_FLOAT_EQ(body->m_axisRotation.w, 1.0f);

    const GeometryRecord& g = body->m_geometry;
    ASSERT_EQ(g.vertexCount, 4);
    ASSERT_NE(g.positions, nullptr);
    // Positions are packed three floats to a vertex, so 3 * 3 + 1 = 10 is the y of vertex 3. Its
    // value of 4 is also the top of the sub-mesh's box checked below.
    EXPECT_FLOAT_EQ(g.positions[3 * 3 + 1], 4.0f);
    EXPECT_EQ(g.hasNormals, 1);
    ASSERT_NE(g.normals, nullptr);
    EXPECT_FLOAT_EQ(g.normals[3 * 2 + 0], 1.0f);
    EXPECT_EQ(g.hasColours, 1);
    ASSERT_NE(g.colours, nullptr);
    EXPECT_EQ(g.colours[0], 0xFFFF0000u);
    // The two checks on vertex 2 together fix the whole word at 0x000000FF. The zero top byte must
    // come through as stored and not be forced to 0xFF.
    EXPECT_EQ(g.colours[2] & 0x00FFFFFFu, 0x0000FFu);
    EXPECT_EQ(g.colours[2] >> 24, 0u);
    EXPECT_EQ(g.colours[3], 0xFFFFFFFFu);
    // One stream per texture name of the material, the empty one included.
    ASSERT_EQ(g.texCoordSetCount, 3);
    // Two floats are stored per vertex here, so index 2 * 3 + 1 = 7 in stream 0 is the second
    // coordinate of vertex 3. The slot after the last of the three streams is null.
    EXPECT_EQ(g.texCoordSizes[0], 2);
    EXPECT_FLOAT_EQ(g.texCoords[1][0], 0.5f);
    EXPECT_FLOAT_EQ(g.texCoords[2][1], 1.0f);
    EXPECT_FLOAT_EQ(g.texCoords[0][2 * 3 + 1], 1.0f);
    EXPECT_EQ(g.texCoords[3], nullptr);
    // Influences are reached through one pointer per vertex. Vertex 1 has none, yet its record
    // still exists with a count of 0 and null pairs, so the count has to be looked at before the
    // pairs.
    ASSERT_NE(g.influences, nullptr);
    EXPECT_EQ(g.skinned, 1);
    EXPECT_EQ(g.influences[0]->count, 1);
    EXPECT_EQ(g.influences[0]->valueA, 7);
    EXPECT_EQ(g.influences[0]->valueB, -3);
    EXPECT_FLOAT_EQ(g.influences[0]->springWeight, 0.5f);
    EXPECT_EQ(g.influences[1]->count, 0);
    EXPECT_EQ(g.influences[1]->pairs, nullptr);
    ASSERT_EQ(g.influences[2]->count, 2);
    EXPECT_EQ(g.influences[2]->pairs[1].boneId, 2);
    EXPECT_FLOAT_EQ(g.influences[2]->pairs[1].weight, 0.75f);
    ASSERT_EQ(g.springCount, 2);
    EXPECT_EQ(g.springs[0].first, 0);
    EXPECT_EQ(g.springs[0].second, 1);
    EXPECT_FLOAT_EQ(g.springs[0].coefficient, 0.5f);
    EXPECT_FLOAT_EQ(g.springs[0].restLength, 2.5f);
    EXPECT_FLOAT_EQ(g.springs[1].restLength, 0.5f);
    // The face count is in triangles, not indices: 2 faces mean 6 entries, here (0, 1, 2) and (2,
    // 3, 0), which share the edge between vertices 0 and 2.
    ASSERT_EQ(body->m_nFaceCount, 2);
    const uint16_t faces[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(body->m_pFaces[i], faces[i]) << i;
    ExpectXyz(body->m_box.GetMin(), -1, 0, -2);
    ExpectXyz(body->m_box.GetMax(), 1, 4, 3);

    // A material without texture names: no streams, no normals, no skinning.
    EXPECT_EQ(head->m_pParent, body);
    EXPECT_EQ(head->m_geometry.texCoordSetCount, 0);
    EXPECT_EQ(head->m_geometry.hasNormals, 0);
    EXPECT_EQ(head->m_geometry.normals, nullptr);
    EXPECT_EQ(head->m_geometry.skinned, 0);
    // Even without skinning the table of influence records is present, and only the pairs inside
    // are null. A non-null table therefore does not mean the sub-mesh is skinned; the skinned
    // field tells that.
    ASSERT_NE(head->m_geometry.influences, nullptr);
    EXPECT_EQ(head->m_geometry.influences[2]->pairs, nullptr);

    // Its own index as parent: no parent.
    EXPECT_EQ(cape->m_nParent, -1);
    EXPECT_EQ(cape->m_pParent, nullptr);
    EXPECT_EQ(arm->m_name, "arm");
    // No faces gives a null index pointer, not an empty array, although the sub-mesh still has
    // vertices and coordinates.
    EXPECT_EQ(arm->m_nFaceCount, 0);
    EXPECT_EQ(arm->m_pFaces, nullptr);
    EXPECT_FLOAT_EQ(arm->m_geometry.texCoords[0][2], 0.75f);

    // The bounds of the whole mesh reach beyond the body. The z range of -2 to 3 equals the body's
    // own, while x from -5 to 5 and y from -1 to 6 must come from other sub-meshes.
    AxisAlignedBox* box = mesh->GetBoundingBox();
    ASSERT_FALSE(box->IsNull());
    ExpectXyz(box->GetMin(), -5, -1, -2);
    ExpectXyz(box->GetMax(), 5, 6, 3);
}

}  // namespace

// One recipe is written in three file forms, and each must come back as the same model. Only the
// version number and the effect offset may differ: the offset is above 0 for version 2 and 0 for
// the other two forms.
TEST_F(MeshTest, EveryFormGivesTheSameModel) {
    struct Case {
        const char* name;
        const char* keys;
        int version;
    } cases[] = {
        {"m\\cmh.cmh", R"("form": "CMH")", 1},
        {"m\\one.tms", R"("form": "TMS_0001")", 1},
        {"m\\two.tms", R"("form": "TMS_0002", "sections": [{"tag": "CCE_", "body_hex": "0100000000000000"}])", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.name;
        // Resource names use backslashes, but the file is created through std::filesystem, which
        // takes a backslash as a separator only on Windows. Forward slashes give real folders
        // everywhere.
        std::replace(file.begin(), file.end(), '\\', '/');
        Write(file, FromFixture("hero.json", c.keys));
        Mesh* mesh = Load(c.name);
        ExpectHero(mesh, "m");
        // ExpectHero has already reported a null mesh but could not end the test. Skipping to the
        // next case avoids the dereferences below and still checks the remaining forms.
        if (!mesh) continue;
        EXPECT_EQ(mesh->GetFormatVersion(), c.version);
        EXPECT_GT(mesh->GetSize(), 0);
        if (c.version == 2) {
            // The effect section begins at V + 4: its tag is there.
            std::string bytes = Bytes(file);
            ASSERT_GT(mesh->GetEffectOffset(), 0);
            EXPECT_EQ(bytes.substr(mesh->GetEffectOffset() + 4, 4), "CCE_");
        } else {
            EXPECT_EQ(mesh->GetEffectOffset(), 0);
        }
    }
}

TEST_F(MeshTest, TextureNamesTakeTheFolderOfTheMeshFile) {
    Write("a.tms", FromFixture("hero.json"));
    Write("deep/er/b.tms", FromFixture("hero.json"));
    Mesh* top = Load("a.tms");
    ASSERT_NE(top, nullptr);
    // A mesh in the resource root has an empty folder, and the separator is still added, so the
    // texture name starts with a backslash.
    EXPECT_EQ(top->GetMaterial(0)->m_textureNames[0], "\\tex.tga");
    Mesh* deep = Load("Deep\\Er\\B.tms");
    ASSERT_NE(deep, nullptr);
    // The pool key is lower-cased, and the name is taken from it.
    EXPECT_EQ(deep->GetMaterial(0)->m_textureNames[2], "deep\\er\\detail.tga");

    // Only the low byte of the stored texture count counts.
    Write("wide.tms", FromFixture("hero.json", R"("set": {"materials/0/texture_count": 259})"));
    Mesh* wide = Load("wide.tms");
    ASSERT_NE(wide, nullptr);
    // The stored count of 259 is 0x103, whose low byte is 3. That equals the number of names the
    // recipe really holds, so the file still reads correctly.
    EXPECT_EQ(wide->GetMaterial(0)->m_nTextureCount, 3);
}

// All cases reuse the name bad.cmh. That works because a refused load leaves no entry in the pool,
// so each pass reads the newly written file.
TEST_F(MeshTest, WrongHeadersAreLoggedAndRefused) {
    const char* headers[] = {
        R"("form": "CMH", "cmh_version": 105)",
        R"("header_hex": "544d535f30303033")",  // TMS_0003
        R"("header_hex": "636d680068000000")",  // lower-case cmh
        R"("truncate": 6)",
    };
    for (const char* keys : headers) {
        SCOPED_TRACE(keys);
        Write("bad.cmh", FromFixture("hero.json", keys));
        EXPECT_EQ(Load("bad.cmh"), nullptr);
        // The literal is the logged message itself, so it and the encoding of this source must
        // keep matching what the loader writes.
        EXPECT_TRUE(log.contains("Mesh文件格式不对: bad.cmh"));
        EXPECT_EQ(manager.GetPool(RESPOOL_MESH).Count(), 0u);
    }
}

TEST_F(MeshTest, OnlyTmsAndCmhNamesAreRead) {
    Write("model.obj", FromFixture("hero.json"));
    Write("model.TMS", FromFixture("hero.json"));
    // The contents of model.obj are sound, so only its extension can be the cause of the refusal.
    // Comparing the whole log before and after shows that neither the wrong extension nor the
    // absent file writes anything.
    std::string before = log.text();
    EXPECT_EQ(Load("model.obj"), nullptr);
    EXPECT_EQ(Load("missing.tms"), nullptr);
    EXPECT_EQ(log.text(), before);  // refused without a message
    EXPECT_NE(Load("MODEL.TMS"), nullptr);
}

// The numbered files differ from the base only in the height of the first vertex of sub-mesh 2, 50
// and 90, so each set can be traced to the file it came from.
TEST_F(MeshTest, NumberedPartFilesAddSets) {
    Write("m/a.tms", FromFixture("hero.json"));
    Write("m/a_1.tms", FromFixture("hero.json", R"("set": {"submeshes/2/vertices/0/pos": [0, 50, 0]})"));
    Write("m/a_2.tms", FromFixture("hero.json", R"("set": {"submeshes/2/vertices/0/pos": [0, 90, 0]})"));

    Mesh* two = Load("m\\a.tms", 2);
    ASSERT_NE(two, nullptr);
    // The base file is set 0 and file n becomes set n, so two numbered files give three sets. The
    // extra part count leaves the base out.
    EXPECT_EQ(two->GetSetsRead(), 3);
    EXPECT_EQ(two->GetExtraPartCount(), 2);
    EXPECT_FLOAT_EQ(two->GetSubMeshSet(1)[2].m_geometry.positions[1], 50.0f);
    EXPECT_FLOAT_EQ(two->GetSubMeshSet(2)[2].m_geometry.positions[1], 90.0f);
    // The file name ends up as that of the last file read, not the name the mesh was asked for.
    EXPECT_EQ(two->GetFileName(), "m\\a_2.tms");
    // The current set stays the base file's, and so do the bounds.
    EXPECT_EQ(two->GetCurrentSubMeshes(), two->GetSubMeshSet(0));
    // The bounds come from set 0 alone: the top stays at 6 although the other sets have vertices
    // at 50 and 90.
    EXPECT_FLOAT_EQ(two->GetBoundingBox()->GetMax().y, 6.0f);
    // Without this unload the next load of the same name would get the pooled mesh with its three
    // sets, and the smaller part count would not be tried.
    manager.UnloadAllMeshs(true);

    Mesh* one = Load("m\\a.tms", 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetSetsRead(), 2);
    manager.UnloadAllMeshs(true);

    // The numbered file is not there: the base file alone.
    std::filesystem::remove(dir.file("m/a_1.tms"));
    Mesh* alone = Load("m\\a.tms", 2);
    ASSERT_NE(alone, nullptr);
    // a_2.tms still exists, yet only the base set is read. Reading stops at the first number that
    // is missing, so a gap hides every later file, and the load itself still succeeds.
    EXPECT_EQ(alone->GetSetsRead(), 1);
    EXPECT_EQ(alone->GetSubMeshSet(1), nullptr);
}

TEST_F(MeshTest, ComponentNamesAndBits) {
    // The component names, parted by '^', have to be set before the load, because the matching
    // sub-meshes are collected while the mesh is read.
    manager.SetSuperString("body^head^arm");
    Write("c.tms", FromFixture("hero.json"));
    Mesh* mesh = Load("c.tms");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetComponentCount(), 3);
    EXPECT_EQ(mesh->GetComponent(0)->name, "body");
    EXPECT_EQ(mesh->GetComponent(1)->subMesh, 2);
    EXPECT_EQ(mesh->GetComponent(2)->subMesh, 4);

    // The bit of a component is its sub-mesh index plus one: body 1 gives 0x04, head 2 gives 0x08
    // and arm 4 gives 0x20, so 0x28 is head and arm. The separator goes before each component but
    // the first of the list, chosen or not, which is why this result begins with '^'.
    EXPECT_EQ(mesh->GetSubMeshNameByID(0x28), "^head^arm");
    EXPECT_EQ(mesh->GetSubMeshNameByID(0x04), "body");
    EXPECT_EQ(mesh->GetSubMeshNameByID(0x2C), "body^head^arm");
    EXPECT_EQ(mesh->GetSubMeshNameByID(0), "");
    // -1 has all bits set but is answered with an empty name, not with all the components.
    EXPECT_EQ(mesh->GetSubMeshNameByID(-1), "");
    // Names are compared without regard to case and their bits are joined: 0x08 | 0x20 = 0x28.
    // Unknown or empty names add no bit, so they cannot be told from a name that was left out.
    EXPECT_EQ(mesh->GetSubMeshIDByName("HEAD^arm"), 0x28);
    EXPECT_EQ(mesh->GetSubMeshIDByName("arm^nothing"), 0x20);
    EXPECT_EQ(mesh->GetSubMeshIDByName("^"), 0);
    EXPECT_EQ(mesh->GetSubMeshIDByName(""), 0);
}

// Components are collected from each file read, so the base and one numbered file give two entries
// for the same sub-mesh index. Both share bit 0x08, and a single bit then returns the name twice.
TEST_F(MeshTest, ComponentsRepeatForEveryNumberedFile) {
    manager.SetSuperString("head");
    Write("r.tms", FromFixture("hero.json"));
    Write("r_1.tms", FromFixture("hero.json"));
    Mesh* mesh = Load("r.tms", 1);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetComponentCount(), 2);
    EXPECT_EQ(mesh->GetSubMeshNameByID(0x08), "head^head");
}

TEST_F(MeshTest, SharedThroughThePoolAndReadAgainAfterUnload) {
    Write("models/hero.cmh", FromFixture("hero.json", R"("form": "CMH")"));
    Mesh* first = Load("Models\\Hero.CMH");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Load("models\\hero.cmh"), first);
    // The count tells the users beyond the first: one load leaves 0 and the second makes it 1. Two
    // unloads are thus needed before the contents are released.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_TRUE(manager.UnloadMesh("models\\hero.cmh", false));
    EXPECT_TRUE(manager.UnloadMesh("models\\hero.cmh", false));
    // Unloading with false drops the contents but keeps the object in the pool, so the old pointer
    // may still be read. It then reports no materials, no sub-meshes and no sets.
    EXPECT_FALSE(first->IsLoaded());
    EXPECT_EQ(first->GetMaterialCount(), 0);
    EXPECT_EQ(first->GetSubMeshCount(), 0);
    EXPECT_EQ(first->GetSetsRead(), 0);
    EXPECT_EQ(first->GetSubMesh(0), nullptr);

    // The released mesh comes back read from set 0 again.
    Mesh* again = Load("models\\hero.cmh");
    ASSERT_EQ(again, first);
    ExpectHero(again, "models");
}

// Only the low 16 bits of the index are used: 65538 is 0x10002 and becomes 2, while -1 becomes
// 65535, which lies past the five sub-meshes.
TEST_F(MeshTest, SubMeshIndexIsTakenAsSixteenBits) {
    Write("i.tms", FromFixture("hero.json"));
    Mesh* mesh = Load("i.tms");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetSubMesh(65536 + 2), mesh->GetSubMesh(2));
    EXPECT_EQ(mesh->GetSubMesh(-1), nullptr);  // 65535
}

TEST_F(MeshTest, CommonFolderFallbackOnDisk) {
    Write("a/common/x.cmh", FromFixture("hero.json", R"("form": "CMH")"));
    // The file lies in a/common, while the name asks for a folder two levels below a. The search
    // must therefore climb past b as well as c.
    Mesh* mesh = Load("a\\b\\c\\x.cmh");
    ASSERT_NE(mesh, nullptr);
    // Texture names follow the name asked for, not where it was found.
    EXPECT_EQ(mesh->GetMaterial(0)->m_textureNames[0], "a\\b\\c\\tex.tga");
}

TEST_F(MeshTest, ReadsFromAPackageWithCommonFallback) {
    Write("src/hero.tms", FromFixture("hero.json"));
    Write("src/part1.tms", FromFixture("hero.json", R"("set": {"submeshes/2/vertices/0/pos": [0, 50, 0]})"));
    Write("src/shared.tms", FromFixture("hero.json", R"("form": "CMH")"));
    Write("src/bad.tms", FromFixture("hero.json", R"("set": {"submeshes/1/faces/1": [2, 3, 9]})"));
    std::string zip = dir.file("pk/resource.zip");
    std::filesystem::create_directories(dir.file("pk"));
    // The entries mix letter case and both kinds of slash on purpose, and the lower-case backslash
    // names used below must find them all. The shared entry holds CMH contents under a .tms name,
    // so the form is told by the header and not by the extension.
    ASSERT_TRUE(MakeZip(zip, {{"Models\\Hero.TMS", Bytes("src/hero.tms"), true},
                              {"models/hero_1.tms", Bytes("src/part1.tms"), false},
                              {"Models\\Common\\Shared.tms", Bytes("src/shared.tms"), true},
                              {"models\\bad.tms", Bytes("src/bad.tms"), false}}));
    CPack* pack = new CPack();
    ASSERT_EQ(pack->Open((dir.path() + "/pk/").c_str(), "resource.zip", 1 << 20, 1 << 20, ""), 1);
    manager.GetPool(RESPOOL_MESH).SetPack(pack);

    Mesh* hero = Load("models\\hero.tms", 1);
    ExpectHero(hero, "models");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetSetsRead(), 2);
    EXPECT_FLOAT_EQ(hero->GetSubMeshSet(1)[2].m_geometry.positions[1], 50.0f);

    Mesh* shared = Load("models\\elf\\shared.tms");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetFormatVersion(), 1);

    EXPECT_EQ(Load("models\\bad.tms"), nullptr);
    EXPECT_EQ(Load("models\\absent.tms"), nullptr);
    // Only hero and shared remain. The numbered file belongs to hero and has no entry of its own,
    // and the refused and the absent names leave none.
    EXPECT_EQ(manager.GetPool(RESPOOL_MESH).Count(), 2u);
}

// Each case changes one thing of a sound model; the result must be refused
// with a logged reason, leaving nothing in the pool.
TEST_F(MeshTest, HostileFilesAreRefusedWhole) {
    // Many values sit right at a limit. With five sub-meshes, two materials and four body
    // vertices, parent 5, material 2 and spring vertex 4 are the first invalid ones. Material -1
    // means none, so -2 is the first bad value below. A count of 60000 fits in 16 bits and can
    // only be refused against the file's size, while 70000 and 65536 are above 65535.
    struct Case {
        const char* what;
        const char* keys;
    } cases[] = {
        {"material count past the file", R"("material_count": 100000000)"},
        {"negative material count", R"("material_count": -1)"},
        {"sub-mesh count past the file", R"("submesh_count": 60000)"},
        {"sub-mesh count above 16 bits", R"("submesh_count": 70000)"},
        {"negative sub-mesh count", R"("submesh_count": -5)"},
        {"parent past the set", R"("set": {"submeshes/2/parent": 5})"},
        {"parent loop", R"("set": {"submeshes/1/parent": 4})"},
        {"material past the list", R"("set": {"submeshes/2/material": 2})"},
        {"material below -1", R"("set": {"submeshes/3/material": -2})"},
        {"coordinates without a material", R"("set": {"submeshes/2/material": -1, "submeshes/2/flags": 17})"},
        {"face index at the vertex count", R"("set": {"submeshes/2/faces/0": [0, 1, 3]})"},
        {"negative face index", R"("set": {"submeshes/1/faces/1": [0, -1, 2]})"},
        {"face count past the file", R"("set": {"submeshes/2/face_count": 40000})"},
        {"spring vertex past the vertices", R"("set": {"submeshes/1/springs/1": [2, 4, 1.0, 1.0]})"},
        {"negative spring vertex", R"("set": {"submeshes/1/springs/0": [-1, 1, 1.0, 1.0]})"},
        {"spring count past the file", R"("set": {"submeshes/1/spring_count": 30000})"},
        {"vertex count above 16 bits", R"("set": {"submeshes/2/vertex_count": 65536})"},
        {"vertex count past the file", R"("set": {"submeshes/2/vertex_count": 5000})"},
        {"negative vertex count", R"("set": {"submeshes/2/vertex_count": -3})"},
        {"influence count past the file", R"("set": {"submeshes/1/vertices/0/influence_count": 1000000})"},
        {"negative influence count", R"("set": {"submeshes/1/vertices/3/influence_count": -1})"},
        {"name of 256 bytes", R"("set": {"submeshes/2/name": ")"
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                              R"("})"},
        {"cut inside the last sub-mesh", R"("truncate": -3)"},
        {"TMS_0002 without its effect offset", R"("form": "TMS_0002", "truncate": 10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("h.tms", FromFixture("hero.json", c.keys));
        // All cases share one file name, so an earlier refusal would satisfy the search.
        // Remembering the log's length limits it to what this load wrote.
        size_t logged = log.text().size();
        EXPECT_EQ(Load("h.tms"), nullptr);
        EXPECT_EQ(manager.GetPool(RESPOOL_MESH).Count(), 0u);
        EXPECT_NE(log.text().find("mesh h.tms refused", logged), std::string::npos);
    }
}

TEST_F(MeshTest, MoreThanThirtyTwoComponentsAreRefused) {
    std::string subs;
    // This builds 33 node-only sub-meshes, Part0 to Part32, one more than the limit. The
    // configured name "part" matches them all, so a component name need not be the whole sub-mesh
    // name, and case is ignored.
    for (int i = 0; i < 33; ++i)
        subs += std::string(i ? "," : "") + R"({"name": "Part)" + std::to_string(i) +
                R"(", "node_only": 1, "material": -1})";
    Write("many.tms", R"({"form": "TMS_0001", "submeshes": [)" + subs + "]}");
    EXPECT_NE(Load("many.tms"), nullptr);  // no component names configured
    manager.UnloadAllMeshs(true);
    manager.SetSuperString("part");
    EXPECT_EQ(Load("many.tms"), nullptr);
    EXPECT_TRUE(log.contains("more than 32 component"));

    // 32 is the capacity, and reachable.
    Write("full.tms", R"({"form": "TMS_0001", "submeshes": [)" + subs.substr(0, subs.rfind(",{")) + "]}");
    // The last ",{" marks the start of the final entry, so cutting there drops Part32 and leaves
    // exactly 32 sub-meshes.
    Mesh* full = Load("full.tms");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetComponentCount(), 32);
}

TEST_F(MeshTest, APartFileThatDoesNotRepeatTheListIsRefused) {
    Write("p.tms", FromFixture("hero.json"));
    Write("p_1.tms", FromFixture("hero.json", R"("delete": ["submeshes/4"])"));
    // The part file has four sub-meshes against the five of the base. The sound base file is
    // refused along with it, so a mesh is never left with only some of its sets.
    EXPECT_EQ(Load("p.tms", 1), nullptr);
    EXPECT_EQ(manager.GetPool(RESPOOL_MESH).Count(), 0u);
    // Its materials must still cover what the base file names.
    Write("p_1.tms",
          FromFixture("hero.json",
                      R"("delete": ["materials/1"], "set": {"submeshes/2/material": 0, "submeshes/3/material": 0})"));
    EXPECT_EQ(Load("p.tms", 1), nullptr);
    // The part file is consistent in itself, since its sub-meshes were moved to material 0. The
    // fault lies between the files: the base still names material 1, but only one material is
    // left, so index 1 of 1 is out of range.
    EXPECT_TRUE(log.contains("names material 1 of 1"));
}

TEST_F(MeshTest, EveryCutOfAGoodFileIsRefused) {
    Write("whole.tms", FromFixture("hero.json", R"("form": "TMS_0002")"));
    std::string bytes = Bytes("whole.tms");
    ASSERT_GT(bytes.size(), 100u);
    // Each prefix from 0 bytes to one short of the whole is read into a new mesh, so nothing
    // carries over between lengths. The asserted length is printed on failure and points to the
    // field where the cut was missed.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Mesh mesh(&manager, "", "cut.tms");
        ASSERT_FALSE(mesh.ReadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), n)) << n;
        EXPECT_EQ(mesh.GetSetsRead(), 0);
        EXPECT_EQ(mesh.GetMaterialCount(), 0);
        EXPECT_EQ(mesh.GetSubMesh(0), nullptr);
    }
    // The full length must be accepted, which shows that the refusals above come from the cut and
    // not from the recipe.
    Mesh mesh(&manager, "", "whole.tms");
    EXPECT_TRUE(mesh.ReadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST_F(MeshTest, PlaneIsAQuadWithOneMaterial) {
    SResourceKind texture;
    texture.create = [](ResourceManager* m, const char* folder, const char* name, const SResourceArgs&) -> Resource* {
        struct Tex : Resource {
            using Resource::Resource;
            bool Load(CPack*, int) override { return MarkLoaded(); }
        };
        return new Tex(m, folder, name);
    };
    texture.imageSize = [](const Resource*, unsigned& iw, unsigned& ih, unsigned& tw, unsigned& th) {
        // The image is 100 x 50 inside a texture of 128 x 64. The two differ so that the test can
        // tell which one the plane uses for its size and which for its coordinates.
        iw = 100, ih = 50, tw = 128, th = 64;
        return true;
    };
    manager.SetResourceKind(RESPOOL_TEXTURE, texture);
    Mesh* plane = static_cast<Mesh*>(manager.CreatePlane("ui\\panel.png"));
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->IsLoaded());
    EXPECT_TRUE(plane->OwnsCurrent());
    ASSERT_EQ(plane->GetMaterialCount(), 1);
    EXPECT_EQ(plane->GetMaterial(0)->m_textureNames.at(0), "ui\\panel.png");
    ExpectColour(plane->GetMaterial(0)->m_diffuse, 0.9f, 0.9f, 0.9f, 1.0f);
    ExpectColour(plane->GetMaterial(0)->m_specular, 0, 0, 0, 0);
    SubMesh* quad = plane->GetSubMesh(0);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->m_name, "plane");
    // Four vertices in strip order already describe both triangles, so there is no index list.
    // Code that walks the faces must look at this flag before it uses the null pointer.
    EXPECT_TRUE(quad->m_bStrip);
    EXPECT_EQ(quad->m_pFaces, nullptr);
    EXPECT_EQ(quad->m_geometry.vertexCount, 4);
    // Index 4 is the first coordinate of vertex 2. It stops at 100/128 = 0.78125, where the image
    // ends, so the unused rest of the texture is not shown. The corners lie at half the image
    // size, 50 and 25, around the origin.
    EXPECT_FLOAT_EQ(quad->m_geometry.texCoords[0][4], 100.0f / 128.0f);
    ExpectXyz(plane->GetBoundingBox()->GetMin(), -50, -25, 0);
    ExpectXyz(plane->GetBoundingBox()->GetMax(), 50, 25, 0);
    EXPECT_TRUE(manager.UnloadMesh(plane, true));
}
