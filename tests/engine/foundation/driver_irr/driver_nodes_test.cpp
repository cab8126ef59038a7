// The driver's operations on the 3-D library's own objects, on the null
// device (no display): entity nodes and their material-name rules, units,
// cameras and viewports, picking, light nodes and particle systems.
#include <gtest/gtest.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/NodeLevels.h"
#include "engine/foundation/driver_irr/internal/Particles.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/MediaFixtures.h"

using namespace VokD3D;
using namespace irr;

namespace {

// A 2 x 2 x 2 box around the origin whose two halves use two materials.
const char* kObj =
    "mtllib box.mtl\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "usemtl first\n"
    "f 1 2 3\nf 1 3 4\nf 5 6 7\nf 5 7 8\nf 1 5 8\nf 1 8 4\n"
    "usemtl second\n"
    "f 2 6 7\nf 2 7 3\nf 4 3 7\nf 4 7 8\nf 1 2 6\nf 1 6 5\n";
// The .obj text names this library in its mtllib line, so both must be written to the same
// directory under these names. The two usemtl groups of six triangles each become the mesh's two
// buffers.
const char* kMtl = "newmtl first\nKd 1 0 0\nnewmtl second\nKd 0 1 0\n";

// The fixture keeps one two-material mesh, from which the tests make their nodes through Entity.
// Nodes, meshes and cameras cross the driver's interface as untyped pointers, so the tests cast
// them back to library types to inspect the result.
class DriverNodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver = std::make_unique<CMultiMediaDriverIrr>(64, 64);
        ASSERT_TRUE(driver->InitializeNullDevice());
        dir.write("box.obj", kObj);
        dir.write("box.mtl", kMtl);
        mesh = driver->IrrCreateMesh(dir.file("box.obj").c_str());
        ASSERT_NE(mesh, nullptr);
        // The tests index materials 0 and 1 freely, which is only valid while the loader splits
        // the mesh into two buffers.
        ASSERT_EQ(static_cast<scene::IAnimatedMesh*>(mesh)->getMesh(0)->getMeshBufferCount(), 2u);
    }

    // The names must be on the mesh before the node is made, because the blending rules are
    // applied to the node's materials at creation. The mesh is shared, so each call overwrites the
    // names of the call before. A null name leaves the material unnamed.
    scene::ISceneNode* Entity(int kind, const char* first = nullptr, const char* second = nullptr) {
        driver->SetMaterialNames(mesh, 0, first, "missing.dds", "other.dds");
        driver->SetMaterialNames(mesh, 1, second, nullptr, nullptr);
        return static_cast<scene::ISceneNode*>(driver->IrrCreateEntity(mesh, kind, nullptr));
    }
    // addTexture builds a texture from the image's pixels, so the reference from createImage is
    // released here. The texture belongs to the video driver, and callers must not drop it.
    video::ITexture* Texture(const char* name) {
        video::IVideoDriver* video = driver->GetVideoDriver();
        video::IImage* image = video->createImage(video::ECF_A8R8G8B8, core::dimension2du(4, 4));
        video::ITexture* t = video->addTexture(name, image);
        image->drop();
        return t;
    }
    scene::ISceneManager* Scene() { return driver->GetIrrSceneManager(); }

    // Declared before the driver, so it is destroyed after it: the files remain in place for as
    // long as the device exists.
    voktest::TempDir dir;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    // Held by the library's mesh cache, not by the fixture.
    void* mesh = nullptr;
};

TEST_F(DriverNodesTest, AMissingMeshIsLoggedAndGivesNull) {
    // The capture has to exist before the failing load, or the message would be missed.
    voktest::LogCapture log(dir);
    EXPECT_EQ(driver->IrrCreateMesh(dir.file("none.x").c_str()), nullptr);
    EXPECT_TRUE(log.contains("[zede] -- 找不到模型资源 -- File:" + dir.file("none.x")));
    // Empty data gives null, like a missing file. The length is passed separately, so the text
    // that follows is handed over without its terminating zero.
    EXPECT_EQ(driver->IrrCreateMeshFromMemoryFile("junk.obj", "", 0), nullptr);
    const std::string obj = kObj;
    void* fromMemory = driver->IrrCreateMeshFromMemoryFile("mem.obj", obj.data(), static_cast<int>(obj.size()));
    EXPECT_NE(fromMemory, nullptr);
}

// The kind is a bit number and the node's id is that bit: 3 gives 8 and 12 gives 4096. Kind 31
// gives the sign bit, hence the cast to a signed value. Picking later matches these ids against a
// mask.
TEST_F(DriverNodesTest, EntityKindsSetIdAndMaterials) {
    scene::ISceneNode* plain = Entity(3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getID(), 8);
    EXPECT_EQ(plain->getMaterial(0).MaterialType, video::EMT_SOLID);
    EXPECT_TRUE(plain->getMaterial(0).Lighting);
    EXPECT_TRUE(plain->getMaterial(0).FogEnable);
    // 24 frames per second is the base speed, which setIrrMeshAnimation multiplies by its factor.
    EXPECT_EQ(static_cast<scene::IAnimatedMeshSceneNode*>(plain)->getAnimationSpeed(), 24.0f);
    scene::ISceneNode* kind12 = Entity(12);
    EXPECT_EQ(kind12->getID(), 4096);
    // Without any name, kind 12 already defaults to unlit vertex-alpha blending, where kind 3 is
    // solid and lit.
    EXPECT_EQ(kind12->getMaterial(1).MaterialType, video::EMT_TRANSPARENT_VERTEX_ALPHA);
    EXPECT_FALSE(kind12->getMaterial(1).Lighting);
    // Kind 12 gets a triangle selector, which the library needs to test rays against a node's
    // geometry.
    EXPECT_NE(kind12->getTriangleSelector(), nullptr);
    EXPECT_EQ(Entity(31)->getID(), static_cast<s32>(0x80000000u));
    EXPECT_EQ(driver->IrrCreateEntity(nullptr, 3, nullptr), nullptr);
}

// Suffixes are matched without regard to case, and the same suffix can mean different things by
// kind. TransparentAlpha gives kind 5 an alpha-tested material that stays lit and writes depth,
// but gives kind 12 a blended one that does neither. Brighten changes kind 5 and leaves kind 12 at
// its vertex-alpha default.
TEST_F(DriverNodesTest, MaterialNameSuffixesChooseBlendingByKind) {
    struct Case {
        const char* name;
        int kind;
        video::E_MATERIAL_TYPE type;
        bool zwrite, lighting, fog, backface;
        int level;
    };
    // The last two rows combine suffixes in one name. BackFace turns back-face culling off, and
    // fogoff clears the fog on kind 5, while kind 12 keeps its fog. The digit after level becomes
    // the node's level, 0 when there is none.
    const Case cases[] = {
        {"Wall_TransparentAlpha", 5, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF, true, true, true, true, 0},
        {"Wall_TransparentAlpha", 12, video::EMT_TRANSPARENT_ALPHA_CHANNEL, false, false, true, true, 0},
        {"glass_vertexalpha", 5, video::EMT_TRANSPARENT_VERTEX_ALPHA, true, false, true, true, 0},
        {"lamp_Brighten", 5, video::EMT_ONETEXTURE_BLEND, true, true, true, true, 0},
        {"lamp_brighten", 12, video::EMT_TRANSPARENT_VERTEX_ALPHA, true, false, true, true, 0},
        {"x_BackFace_zwrite_fogoff_level2", 5, video::EMT_SOLID, true, true, false, false, 2},
        {"x_fogoff_level1", 12, video::EMT_TRANSPARENT_VERTEX_ALPHA, true, false, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " kind " << c.kind);
        // The second material is left unnamed, so the last check of the loop can show that a
        // suffix affects only its own material.
        scene::ISceneNode* node = Entity(c.kind, c.name);
        const video::SMaterial& m = node->getMaterial(0);
        EXPECT_EQ(m.MaterialType, c.type);
        EXPECT_EQ(m.ZWriteEnable, c.zwrite);
        EXPECT_EQ(m.Lighting, c.lighting);
        EXPECT_EQ(m.FogEnable, c.fog);
        EXPECT_EQ(m.BackfaceCulling, c.backface);
        EXPECT_EQ(driver->NodeLevels().GetLevel(node), c.level);
        // Only the blended type needs the low threshold of 1/255; the alpha-tested type is not
        // checked for a parameter here.
        if (c.type == video::EMT_TRANSPARENT_ALPHA_CHANNEL) {
            EXPECT_FLOAT_EQ(m.MaterialTypeParam, 1.0f / 255.0f);
        }
        // The other material has no name and keeps the kind's own type.
        EXPECT_EQ(node->getMaterial(1).MaterialType,
                  c.kind == 12 ? video::EMT_TRANSPARENT_VERTEX_ALPHA : video::EMT_SOLID);
    }
}

// A .x mesh brings its material names from its file.
TEST_F(DriverNodesTest, NamesOfAnXMeshComeFromItsFile) {
    // Two triangles, each assigned its own material by the list 0, 1. The second material names a
    // texture file that does not exist, so the recorded name can be told apart from a loaded
    // texture.
    dir.write("quad.x",
              "xof 0302txt 0032\n"
              "Mesh Quad {\n 4;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 0.0;1.0;0.0;,\n 1.0;1.0;0.0;;\n"
              " 2;\n 3;0,1,2;,\n 3;1,3,2;;\n"
              " MeshMaterialList {\n  2;\n  2;\n  0,\n  1;;\n"
              "  Material Wall_TransparentAlpha { 1.0;0.0;0.0;1.0;; 10.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
              "  Material Glass_level2 { 0.0;0.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;\n"
              "   TextureFilename { \"nowhere.png\"; } }\n"
              " }\n}\n");
    void* x = driver->IrrCreateMesh(dir.file("quad.x").c_str());
    ASSERT_NE(x, nullptr);
    // The node is made directly and not through Entity, which would replace the names from the
    // file with its own.
    auto* node = static_cast<scene::ISceneNode*>(driver->IrrCreateEntity(x, 5, nullptr));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(driver->GetMatrixCount(node), 2);
    // The name getters receive no buffer size, so the caller has to provide enough room for a
    // whole path.
    char out[260];
    ASSERT_TRUE(driver->GetMatrixName(node, 0, out));
    EXPECT_STREQ(out, "Wall_TransparentAlpha");
    EXPECT_EQ(node->getMaterial(0).MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
    // The level suffix is on the second material, so the level is a property of the whole node
    // even when only one material asks for it.
    EXPECT_EQ(driver->NodeLevels().GetLevel(node), 2);
    // With a last argument of 0 the getter returns the texture name recorded for the material,
    // even if no such texture was loaded. Here that name carries the mesh's directory in front.
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 1, 0, out, 0));
    EXPECT_STREQ(out, (dir.path() + "/nowhere.png").c_str()) << "the texture the loader could not find";
}

TEST_F(DriverNodesTest, MaterialNamesAndTexturesCanBeReadAndReplaced) {
    scene::ISceneNode* node = Entity(5, "Body_Skin", nullptr);
    EXPECT_EQ(driver->GetMatrixCount(node), 2);
    // A null node gives -1, which keeps it apart from a node that has no materials.
    EXPECT_EQ(driver->GetMatrixCount(nullptr), -1);
    char out[260] = {};
    ASSERT_TRUE(driver->GetMatrixName(node, 0, out));
    EXPECT_STREQ(out, "Body_Skin");
    ASSERT_TRUE(driver->GetMatrixName(node, 1, out));
    // An unnamed material reads as the text null, not as an empty string or a failure. Only an
    // index past the last material fails.
    EXPECT_STREQ(out, "null");
    EXPECT_FALSE(driver->GetMatrixName(node, 2, out));
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 0, 0, out, 0));
    EXPECT_STREQ(out, "missing.dds");
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 0, 1, out, 0));
    EXPECT_STREQ(out, "other.dds");

    video::ITexture* skin = Texture("skin.png");
    video::ITexture* all = Texture("all.png");
    // The key may be any part of the material name, so skin is found in Body_Skin, and only that
    // material receives the texture. The fourth argument is the texture layer.
    EXPECT_TRUE(driver->IrrModifyTexture(node, skin, "skin", 1, 0, 0));  // matches the lower-cased name
    EXPECT_EQ(node->getMaterial(0).getTexture(1), skin);
    EXPECT_EQ(node->getMaterial(1).getTexture(1), nullptr);
    // The key null in any case is a wildcard: Body_Skin does not contain it, yet both materials
    // get the texture.
    EXPECT_TRUE(driver->IrrModifyTexture(node, all, "NULL", 2, 0, 0));
    EXPECT_EQ(node->getMaterial(0).getTexture(2), all);
    EXPECT_EQ(node->getMaterial(1).getTexture(2), all);
    // A null texture is refused even with the wildcard, so this call cannot be used to clear a
    // layer.
    EXPECT_FALSE(driver->IrrModifyTexture(node, nullptr, "null", 0, 0, 0));
    // The arguments are the material first, then the layer: material 1, layer 3.
    EXPECT_TRUE(driver->SetMatrixTexture(node, skin, 1, 3));
    EXPECT_EQ(node->getMaterial(1).getTexture(3), skin);
    // The marker text reveals whether the getter wrote anything. With a last argument of 1 it
    // reads the name of the texture actually set on the layer. For an empty layer, or layer 4
    // beyond the last, it returns true and writes nothing, so the caller must fill the buffer
    // beforehand.
    strcpy(out, "unchanged");
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 1, 3, out, 1));
    EXPECT_STREQ(out, "skin.png");
    strcpy(out, "unchanged");
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 1, 0, out, 1));
    EXPECT_STREQ(out, "unchanged") << "a layer without a texture leaves the text";
    ASSERT_TRUE(driver->GetMatrixTextureName(node, 1, 4, out, 1));
    EXPECT_STREQ(out, "unchanged");
}

TEST_F(DriverNodesTest, PositionsCrossInEngineUnitsAndRotationsFlipY) {
    scene::ISceneNode* node = Entity(5);
    // One engine unit is 100 library units and the z axis points the other way, so (1, 2, 3)
    // becomes (100, 200, -300).
    EXPECT_TRUE(driver->setIrrMeshTranslate(1, 2, 3, node));
    EXPECT_EQ(node->getPosition(), core::vector3df(100, 200, -300));
    // Angles are not scaled, and only the turn about y changes sign.
    EXPECT_TRUE(driver->SetIrrSceneNodeRotation(node, 10, 20, 30));
    EXPECT_EQ(node->getRotation(), core::vector3df(10, -20, 30));
    // Scale factors pass through unchanged, because they have neither a unit nor a direction.
    EXPECT_TRUE(driver->SetIrrSceneNodeScale(node, 2, 3, 4));
    EXPECT_EQ(node->getScale(), core::vector3df(2, 3, 4));
    float minX, minY, maxZ, maxX, maxY, minZ;
    // The output order is unusual: both z values are swapped against their neighbours. The box is
    // the mesh's own, without the node's position or scale, so its edges at -1 and 1 come back as
    // -0.01 and 0.01 although the node was moved and enlarged above.
    ASSERT_TRUE(driver->GetBoundingBox(node, minX, minY, maxZ, maxX, maxY, minZ));
    EXPECT_FLOAT_EQ(minX, -0.01f);
    EXPECT_FLOAT_EQ(maxY, 0.01f);
    EXPECT_FLOAT_EQ(maxZ, -0.01f) << "the library's largest z is the engine's smallest";
    EXPECT_FLOAT_EQ(minZ, 0.01f);
    EXPECT_FALSE(driver->setIrrMeshTranslate(1, 2, 3, nullptr));
    EXPECT_FALSE(driver->GetBoundingBox(nullptr, minX, minY, maxZ, maxX, maxY, minZ));
    // Passing false switches the box on here, because the node starts with it hidden.
    EXPECT_TRUE(driver->ShowBoundingBox(node, false));
    EXPECT_TRUE(node->isDebugDataVisible() & scene::EDS_BBOX);
    EXPECT_TRUE(driver->ShowBoundingBox(node, true));
    EXPECT_FALSE(node->isDebugDataVisible() & scene::EDS_BBOX) << "the flag is not read: it toggles";
    EXPECT_TRUE(driver->SetNodeVisible(node, false));
    EXPECT_FALSE(node->isVisible());
}

TEST_F(DriverNodesTest, AnimationLoopsAndEnds) {
    scene::ISceneNode* node = Entity(5);
    // The factor 0.5 applies to the base speed of 24, giving 12 frames per second.
    EXPECT_TRUE(driver->setIrrMeshAnimation(0, 0, -1, 0.5f, node));
    auto* animated = static_cast<scene::IAnimatedMeshSceneNode*>(node);
    EXPECT_FLOAT_EQ(animated->getAnimationSpeed(), 12.0f);
    // A mesh from an .obj file has a single frame, so its end is already reached.
    EXPECT_TRUE(driver->getIrrMeshAnimationEndFrame(node));
    // A camera is a scene node but has no animated mesh, so it is refused although the pointer is
    // valid.
    EXPECT_FALSE(driver->setIrrMeshAnimation(0, 1, 0, 1, driver->IrrCreateCamera(0)));
}

TEST_F(DriverNodesTest, CamerasTakeEngineUnitsAndDegrees) {
    void* camera = driver->IrrCreateCamera(0);
    ASSERT_NE(camera, nullptr);
    auto* c = static_cast<scene::ICameraSceneNode*>(camera);
    // A new camera's near plane is one engine unit, 100 in the library.
    EXPECT_FLOAT_EQ(c->getNearValue(), 100.0f);
    EXPECT_TRUE(driver->SetIrrCameraTarget(1, 2, 3, camera));
    EXPECT_EQ(c->getTarget(), core::vector3df(100, 200, -300));
    float x, y, z;
    // Reading the target reverses the conversion: -300 is divided by 100 and negated, which gives
    // 3 again.
    ASSERT_TRUE(driver->GetIrrCameraTarget(x, y, z, camera));
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 2);
    EXPECT_FLOAT_EQ(z, 3);
    // The field of view is given in degrees and stored in radians, so 90 becomes half of pi.
    EXPECT_TRUE(driver->SetIrrCameraFOV(90, camera));
    EXPECT_NEAR(c->getFOV(), 1.5707964f, 1e-6);
    // Distances are scaled like positions, 50 to 5000, whereas the aspect ratio below has no unit
    // and is stored as given.
    EXPECT_TRUE(driver->SetIrrCameraFarValue(50, camera));
    EXPECT_FLOAT_EQ(c->getFarValue(), 5000.0f);
    EXPECT_TRUE(driver->SetIrrCameraAspectRatio(2, camera));
    EXPECT_FLOAT_EQ(c->getAspectRatio(), 2.0f);
    EXPECT_TRUE(driver->SetIrrCameraRotation(1, 2, 3, camera));
    EXPECT_FALSE(driver->SetIrrCameraRotation(1, 2, 3, nullptr));
    // A node that is not a camera is no camera.
    EXPECT_FALSE(driver->SetIrrCameraFOV(90, Entity(5)));
    EXPECT_FALSE(driver->SetIrrCameraTarget(1, 2, 3, nullptr));
}

TEST_F(DriverNodesTest, ViewportRecordsRenderPickAndDrop) {
    void* camera = driver->IrrCreateCamera(0);
    // Neither call leaves a usable record. Afterwards record 0 has nothing to draw and still
    // reports success, while number 20 is refused by RenderScene.
    driver->IrrAddViewport(camera, -1, 0, 0, 0, 64, 64);
    driver->IrrAddViewport(camera, 0, 20, 0, 0, 64, 64);
    EXPECT_TRUE(driver->RenderScene(0)) << "no record: nothing to draw, still true";
    EXPECT_FALSE(driver->RenderScene(20));
    float px, py, pz;
    int hit = 0;
    // Without a record there is no ray to cast. The hit output is still written, with -1, so a
    // caller never reads an old value.
    EXPECT_EQ(driver->IrrPick(32, 32, px, py, pz, hit, 8, 0), nullptr);
    EXPECT_EQ(hit, -1);

    scene::ISceneNode* box = Entity(3);  // id 8, bounding-box selector
    // The camera stands at library z = -500 and looks at the origin, so the small box lies exactly
    // behind the middle pixel (32, 32) of the 64 x 64 view.
    driver->SetIrrCameraPosition(0, 0, 5, camera);
    driver->SetIrrCameraTarget(0, 0, 0, camera);
    driver->IrrAddViewport(camera, 1, 2, 0, 0, 64, 64);
    // The scene is drawn before picking, because the library refreshes a camera's view frustum
    // while rendering it.
    EXPECT_TRUE(driver->RenderScene(2));
    EXPECT_EQ(driver->IrrPick(32, 32, px, py, pz, hit, 8, 2), box);
    EXPECT_EQ(hit, 1);
    EXPECT_NEAR(pz, 0.01f, 1e-4) << "the box's face towards the camera, in engine units";
    // Mask 4 shares no bit with the box's id 8, so the ray passes it by. Mask 0 also finds nothing
    // here, although the library itself reads 0 as no filter at all.
    EXPECT_EQ(driver->IrrPick(32, 32, px, py, pz, hit, 4, 2), nullptr);
    EXPECT_EQ(driver->IrrPick(32, 32, px, py, pz, hit, 0, 2), nullptr);
    EXPECT_EQ(hit, -1);

    // The ray runs along z in engine units. Its x of 0.005 is half a library unit, inside the
    // box's half width of 1, and it is not zero so that a missing conversion of px would be
    // noticed.
    EXPECT_EQ(driver->GetSceneNodeCollisionPointFromRay(0.005f, 0, 10, 0.005f, 0, -10, px, py, pz, 8, 2), box);
    EXPECT_NEAR(px, 0.005f, 1e-4);
    EXPECT_NEAR(pz, 0.01f, 1e-4);
    EXPECT_EQ(driver->GetSceneNodeCollisionPointFromRay(5, 5, 10, 5, 5, -10, px, py, pz, 8, 2), nullptr);
    // This ray would hit the box, so the null result comes from record 20 alone.
    EXPECT_EQ(driver->GetSceneNodeCollisionPointFromRay(0, 0, 10, 0, 0, -10, px, py, pz, 8, 20), nullptr);

    int sx = 0, sy = 0;
    // The origin is the camera's target and so projects to the centre of the view. Without a
    // camera there is no projection, and the output is set to -1 to mark that.
    driver->WorldToScreen(0, 0, 0, sx, sy, camera);
    EXPECT_EQ(sx, 32);
    EXPECT_EQ(sy, 32);
    driver->WorldToScreen(0, 0, 0, sx, sy, nullptr);
    EXPECT_EQ(sx, -1);

    // The node keeps its own reference to the animator, so the one from the create call is dropped
    // here. It is a plain motion animator, not a collision one: its removal shows that
    // RemoveCameraCollision clears the camera's whole list.
    auto* animator = Scene()->createFlyStraightAnimator(core::vector3df(), core::vector3df(1, 1, 1), 1000);
    static_cast<scene::ISceneNode*>(camera)->addAnimator(animator);
    animator->drop();
    EXPECT_TRUE(driver->RemoveCameraCollision());
    EXPECT_TRUE(static_cast<scene::ISceneNode*>(camera)->getAnimators().empty());

    // The camera was registered under record 2. Naming record 0 succeeds without doing anything,
    // so the scene's active camera is unchanged until the matching record is given.
    EXPECT_TRUE(driver->IrrCameradrop(camera, 0)) << "another record's camera is left alone";
    EXPECT_EQ(Scene()->getActiveCamera(), camera);
    EXPECT_TRUE(driver->IrrCameradrop(camera, 2));
    EXPECT_EQ(Scene()->getActiveCamera(), nullptr);
    EXPECT_FALSE(driver->IrrCameradrop(nullptr, 2));
}

TEST_F(DriverNodesTest, LightNodesFollowTheirRecord) {
    S_LIGHT light;
    light.type = LIGHT_DIRECTIONAL;
    light.diffuse = Color4(1, 0.5f, 0, 1);
    light.direction = Vector3(1, 2, 3);
    light.range = 40;
    light.phi = 0.2f;
    light.theta = 0.4f;
    // Lights are counted as children of the root node, so this number shows whether a call
    // created, reused or removed one.
    const size_t before = Scene()->getRootSceneNode()->getChildren().size();
    // Slot 20 is out of range and adds no node.
    driver->AddIrrLight(20, light);
    EXPECT_EQ(Scene()->getRootSceneNode()->getChildren().size(), before);
    driver->AddIrrLight(3, light);
    ASSERT_EQ(Scene()->getRootSceneNode()->getChildren().size(), before + 1);
    // The root appends new children at the end, so the last one is the light just made.
    auto* node = static_cast<scene::ILightSceneNode*>(*Scene()->getRootSceneNode()->getChildren().getLast());
    const video::SLight& data = node->getLightData();
    EXPECT_EQ(data.Type, video::ELT_DIRECTIONAL);
    EXPECT_EQ(data.Direction, core::vector3df(1, 1, -3));
    // Here the colours stay floats and 0.5 comes back exactly, unlike the 8-bit path of SetLight.
    // The range is also passed on unscaled, without the factor of 100 that positions get.
    EXPECT_FLOAT_EQ(data.DiffuseColor.g, 0.5f);
    EXPECT_FLOAT_EQ(data.Radius, 40);
    EXPECT_FLOAT_EQ(data.InnerCone, 0.2f);
    EXPECT_FLOAT_EQ(data.OuterCone, 0.4f);
    light.type = LIGHT_SPOT;
    // Setting a slot again updates its existing node, so the pointer held by this test stays valid
    // until RemoveIrrLight.
    driver->AddIrrLight(3, light);
    EXPECT_EQ(node->getLightData().Type, video::ELT_POINT) << "every type but directional is a point";
    EXPECT_EQ(Scene()->getRootSceneNode()->getChildren().size(), before + 1) << "the slot's node is reused";
    driver->RemoveIrrLight(20);
    driver->RemoveIrrLight(3);
    EXPECT_EQ(Scene()->getRootSceneNode()->getChildren().size(), before);
    // The slot is already empty. Removing it twice must be harmless, as must the removal of slot
    // 20 above.
    driver->RemoveIrrLight(3);
}

TEST_F(DriverNodesTest, ParticleSystemsTakeTheirMaterialFromTheTextureName) {
    // The texture name is required when no texture is given, because it also decides the material.
    EXPECT_EQ(driver->CreateIrrEffentity(1, nullptr, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
    auto* png = static_cast<scene::IParticleSystemSceneNode*>(
        driver->CreateIrrEffentity(2.0f, "fx\\spark.png", true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_NE(png, nullptr);
    // A name ending in .png selects the alpha-tested material; other names get additive colour.
    // Particles are unlit and do not write depth, so they cannot hide one another.
    EXPECT_EQ(png->getMaterial(0).MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
    EXPECT_FALSE(png->getMaterial(0).Lighting);
    EXPECT_FALSE(png->getMaterial(0).ZWriteEnable);
    ASSERT_NE(DurationEmitterOf(png), nullptr);
    // The first argument is the emission time. It is kept by a wrapper around the real emitter,
    // which DurationEmitterOf finds from the node.
    EXPECT_FLOAT_EQ(DurationEmitterOf(png)->getEmissionDuration(), 2.0f);
    // Only the last extension counts: the .PNG in the middle of this name does not make it a png.
    auto* tga = static_cast<scene::IParticleSystemSceneNode*>(
        driver->CreateIrrEffentity(0, "fx.PNG.tga", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(tga->getMaterial(0).MaterialType, video::EMT_TRANSPARENT_ADD_COLOR);
    // The texture itself is called given.png, but the name argument below is null. The additive
    // result shows that the argument decides and not the texture's own name.
    video::ITexture* t = Texture("given.png");
    auto* given = static_cast<scene::IParticleSystemSceneNode*>(
        driver->CreateIrrEffentityFromFile(t, -1, nullptr, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(given->getMaterial(0).getTexture(0), t);
    EXPECT_EQ(given->getMaterial(0).MaterialType, video::EMT_TRANSPARENT_ADD_COLOR);
}

TEST_F(DriverNodesTest, BoxEmitterColoursAreRawChannels) {
    auto* node = static_cast<scene::IParticleSystemSceneNode*>(
        driver->CreateIrrEffentity(0, "p.png", false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    struct Case {
        Color4 colour;
        uint32_t packed;
    };
    // Channels are taken as 0 to 255 and truncated, not scaled up from 0 to 1. So 128 becomes 80
    // in hex, while the usual white-style value 1 becomes 01 and 0.5 becomes 00.
    const Case cases[] = {{Color4(255, 128, 0, 255), 0xFFFF8000u}, {Color4(1, 0.5f, 0, 1), 0x01010000u}};
    for (const Case& c : cases) {
        // The second round replaces the first emitter, so the box emitter is looked up again each
        // time. The larger corner comes first in the arguments and the smaller second, and neither
        // is scaled or mirrored as node positions are.
        ASSERT_TRUE(
            driver->CreateBoxEmitter(node, 1, 2, 3, -1, -2, -3, 0, 1, 0, 10, 20, 100, 200, 30, 1, 2, 3, 4, c.colour));
        // The box emitter sits inside the duration wrapper and has to be reached through getInner.
        auto* box = dynamic_cast<scene::IParticleBoxEmitter*>(DurationEmitterOf(node)->getInner());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getMinStartColor().color, c.packed);
        EXPECT_EQ(box->getMaxStartColor().color, c.packed);
        EXPECT_EQ(box->getBox().MinEdge, core::vector3df(-1, -2, -3));
        EXPECT_EQ(box->getMinParticlesPerSecond(), 10u);
        EXPECT_EQ(box->getMaxLifeTime(), 200u);
        EXPECT_EQ(box->getMaxStartSize(), core::dimension2df(3, 4));
    }
    // An ordinary mesh node has no emitter, so the call must recognise the type and refuse.
    EXPECT_FALSE(driver->CreateBoxEmitter(Entity(5), 1, 2, 3, -1, -2, -3, 0, 1, 0, 10, 20, 100, 200, 30, 1, 2, 3, 4,
                                          Color4(1, 1, 1, 1)));
    // The order matters to the test: the scale affector is added first and is therefore the first
    // in the list read below.
    EXPECT_TRUE(driver->IrrScaleParticleAffector(node, 5, 6));
    EXPECT_TRUE(driver->IrrCreateFadeOutParticleAffector(node, 0, 255, 0, 0, 500));
    EXPECT_TRUE(driver->IrrCreateGravityParticleAffector(node, 0, -1, 0, 300));
    EXPECT_EQ(node->getAffectors().size(), 3u);
    // The end size is held by the scale affector. The call changes its target from 5 x 6 to 7 x 8
    // in place.
    EXPECT_TRUE(driver->SetIrrParitcleEndSize(node, 7, 8));
    auto* scale = dynamic_cast<CTargetScaleAffector*>(*node->getAffectors().begin());
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->getTargetSize(), core::dimension2df(7, 8));
    EXPECT_TRUE(driver->SetIrrParitcleStartSize(node, 3, 3));
    EXPECT_FALSE(driver->IrrScaleParticleAffector(nullptr, 1, 1));
    driver->IrrParitcleReset(node);
    // A null node is ignored. Neither reset has a result to check, so the test only requires that
    // both return.
    driver->IrrParitcleReset(nullptr);
}

TEST_F(DriverNodesTest, FlashTexturesAndUvAnimation) {
    scene::ISceneNode* node = Entity(5, "water_surface");
    // The texture list is null, so a count of 1 must not lead to reading it.
    EXPECT_TRUE(driver->SetFlashTexture(node, nullptr, 1, 100));
    EXPECT_EQ(node->getAnimators().size(), 1u) << "count 1 adds an animator without textures";
    EXPECT_FALSE(driver->SetFlashTexture(nullptr, nullptr, 3, 100));

    video::ITexture* t = Texture("layer.png");
    // All four layers get a texture, so that layer 3 staying unchanged cannot be explained by its
    // being empty.
    for (int layer = 0; layer < 4; ++layer) driver->SetMatrixTexture(node, t, 0, layer);
    // The key water is part of water_surface and so selects material 0. The numbers are the
    // offset, the scale and an angle in radians.
    driver->UpdataAnimationUV(node, "water", 0.25f, 0.5f, 2.0f, 3.0f, 0.5f);
    for (u32 layer = 0; layer < 3; ++layer) {
        const core::matrix4& m = node->getMaterial(0).getTextureMatrix(layer);
        // The scales stand on the diagonal without a cosine factor, the sines beside them are not
        // scaled, and the offset goes to elements 8 and 9, where the library keeps a texture's
        // translation.
        EXPECT_FLOAT_EQ(m[0], 2.0f);
        EXPECT_FLOAT_EQ(m[1], std::sin(0.5f));
        EXPECT_FLOAT_EQ(m[4], -std::sin(0.5f));
        EXPECT_FLOAT_EQ(m[5], 3.0f);
        EXPECT_FLOAT_EQ(m[8], 0.25f);
        EXPECT_FLOAT_EQ(m[9], 0.5f);
    }
    EXPECT_TRUE(node->getMaterial(0).getTextureMatrix(3).isIdentity()) << "layer 3 is left alone";
    EXPECT_TRUE(node->getMaterial(1).getTextureMatrix(0).isIdentity())
        << "the other material's name does not hold the key";
}

TEST_F(DriverNodesTest, DroppingNodesAndMeshes) {
    scene::ISceneNode* node = Entity(5, "a_level1");
    const size_t before = Scene()->getRootSceneNode()->getChildren().size();
    EXPECT_TRUE(driver->IrrNodedrop(node));
    EXPECT_EQ(Scene()->getRootSceneNode()->getChildren().size(), before - 1);
    // The pointer is only a key here, as the node is gone. Its level must be forgotten, or a later
    // node at the same address would inherit it.
    EXPECT_EQ(driver->NodeLevels().GetLevel(node), 0);
    // The driver has to find out that the node is gone without dereferencing the handle. It
    // reports success, so dropping twice is allowed, and only null fails.
    EXPECT_TRUE(driver->IrrNodedrop(node)) << "a handle already gone is not touched";
    EXPECT_FALSE(driver->IrrNodedrop(nullptr));

    scene::IMeshCache* cache = Scene()->getMeshCache();
    const u32 meshes = cache->getMeshCount();
    // Dropping a mesh takes it out of the cache at once. As with nodes, repeating the call
    // succeeds and changes nothing.
    EXPECT_TRUE(driver->IrrMeshDrop(mesh));
    EXPECT_EQ(cache->getMeshCount(), meshes - 1);
    EXPECT_TRUE(driver->IrrMeshDrop(mesh));
    EXPECT_FALSE(driver->IrrMeshDrop(nullptr));
}

TEST_F(DriverNodesTest, AttachAndDetachKeepTheChildAlive) {
    scene::ISceneNode* parent = Entity(5);
    scene::ISceneNode* child = Entity(6);
    child->setName("hand");
    EXPECT_TRUE(driver->IrrAttach(parent, child));
    EXPECT_EQ(child->getParent(), parent);
    EXPECT_FALSE(driver->IrrAttach(parent, nullptr));
    // The name exists in the scene, but not beneath the camera that is searched here.
    EXPECT_EQ(driver->GetIrrSubMesh("hand", driver->IrrCreateCamera(0)), nullptr);
    // Detaching moves the child back under the scene root and does not delete it. The parent held
    // a reference, so the move must not release the last one before the root has taken its own.
    EXPECT_TRUE(driver->DeleteIrrAttach(parent, child));
    EXPECT_EQ(child->getParent(), Scene()->getRootSceneNode());
    EXPECT_FALSE(driver->DeleteIrrAttach(parent, child)) << "no longer its child";
    child->setPosition(core::vector3df(1, 2, 3));  // still alive
}

TEST_F(DriverNodesTest, TexturesNamedToTheLibraryPassTheImageCheck) {
    ASSERT_TRUE(voktest::MakeImages(dir.path()));
    std::string bad = voktest::ReadWholeFile(dir.file("quad.bmp"));
    // Byte 22 is the low byte of the height in a BMP header. The header now claims 100 rows while
    // the file keeps its few, so a decoder that believed it would read past the data.
    bad[22] = 100;  // taller than its rows
    dir.write("bad.bmp", bad);
    scene::ISceneNode* node = Entity(5);
    const std::string goodPath = dir.file("quad.bmp"), badPath = dir.file("bad.bmp");
    // The paths are widened byte by byte, which is right only for plain ASCII. The cast below is
    // needed because the driver takes a non-const pointer.
    const std::wstring good(goodPath.begin(), goodPath.end());
    ASSERT_TRUE(driver->setIrrMaterialTexture(const_cast<wchar_t*>(good.c_str()), node));
    EXPECT_NE(node->getMaterial(0).getTexture(0), nullptr);
    // One call sets the texture on every material of the node, here both.
    EXPECT_EQ(node->getMaterial(1).getTexture(0), node->getMaterial(0).getTexture(0));
    const std::wstring damaged(badPath.begin(), badPath.end());
    // The call succeeds even though the image is rejected, and the good texture set before is
    // replaced by none. The return value therefore says nothing about the image.
    ASSERT_TRUE(driver->setIrrMaterialTexture(const_cast<wchar_t*>(damaged.c_str()), node));
    EXPECT_EQ(node->getMaterial(0).getTexture(0), nullptr);
    auto* ps = static_cast<scene::ISceneNode*>(
        driver->CreateIrrEffentity(0, dir.file("bad.bmp").c_str(), false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // A rejected image does not prevent the particle system: the node is made and merely has no
    // texture.
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->getMaterial(0).getTexture(0), nullptr);
}

TEST_F(DriverNodesTest, SkiesNeedATextureAndKindNine) {
    video::ITexture* t = Texture("sky.png");
    // Both conditions are tried separately: a good texture with the wrong kind, then the right
    // kind without a texture.
    EXPECT_EQ(driver->IrrSkyEntity(t, 8, nullptr, 0), nullptr);
    EXPECT_EQ(driver->IrrSkyEntity(nullptr, 9, nullptr, 0), nullptr);
    auto* dome = static_cast<scene::ISceneNode*>(driver->IrrSkyEntity(t, 9, nullptr, 0));
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(dome->getType(), scene::ESNT_SKY_DOME);
    EXPECT_TRUE(dome->getMaterial(0).FogEnable);
    // The flag belongs to the whole video driver. If building the sky left it off, textures loaded
    // later would have no mip maps.
    EXPECT_TRUE(driver->GetVideoDriver()->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS));
    // One missing face is enough to refuse the box, even when the other five are present.
    EXPECT_EQ(driver->IrrSkyBoxEntity(nullptr, t, t, t, t, t, 9, nullptr), nullptr);
    auto* box = static_cast<scene::ISceneNode*>(driver->IrrSkyBoxEntity(t, t, t, t, t, t, 9, nullptr));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getType(), scene::ESNT_SKY_BOX);
}

}  // namespace
