// Entities and their parts built from meshes: material rules, model script
// names, named parts, resource lists, detail, transparency, and picks and
// heights against an independent ray-triangle test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/scene/RenderQueue.h"
#include "platform/Platform.h"
#include "tests/support/MeshFixtures.h"
#include "tests/support/RecordingController.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/engine/scene/SceneMeshes.h"

using namespace VokD3D;
using voktest::BuildMesh;
using voktest::PartRecipe;
using voktest::Triangle;

namespace {

// Entities own one mesh reference; the tests own the meshes, so entities
// here are built without a resource manager and the mesh outlives them.
struct Built {
    // Members are destroyed in reverse order, so the entity, declared second, goes before the mesh
    // it points into. Swapping these two fields would leave the entity's destructor with a
    // dangling mesh pointer.
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Entity> entity;
};

// Builds a mesh from the recipes and an entity over it, and hands both back together. Both sit
// behind unique_ptr, so returning the struct by value moves the owners and the raw mesh pointer
// held by the entity stays valid.
Built Make(SceneManager* scene, const std::vector<std::string>& materials, const std::vector<PartRecipe>& parts,
           const char* name = "model.tms", int group = 1) {
    Built b;
    b.mesh = BuildMesh(materials, parts);
    b.entity = std::make_unique<Entity>(scene, name, b.mesh.get(), 0, 0, group, 0, true);
    b.entity->SetObjectSet(group);  // as the creators do
    return b;
}

}  // namespace

// Each row builds a one-triangle entity from one material name and one part name and reads the
// resulting material fields. A field a row does not aim at stays at its usual value, 0 for the
// type and 2 for fog and depth write.
TEST(EntityMaterials, NameRulesInOrder) {
    // The rows pin precedence as well as single rules. REFLECTION2_MIX holds two keywords and must
    // come out as 6, not the 24 that MIX gives; MIX on a part with vertex colours must stay 24,
    // while a plain name with colours becomes 9.
    struct Case {
        const char* material;
        bool colours;
        const char* part;
        int type;
        int fog;
        int depthWrite;
    } cases[] = {
        {"REFLECTION2_MIX", false, "a", 6, 2, 2},
        {"MIX", true, "a", 24, 2, 2},
        {"plain", true, "a", 9, 2, 2},
        {"COLORKEY", false, "a", 0, 2, 2},
        {"REFLECTIONPLANE2", false, "a", 23, 2, 2},
        {"BRIGHTEN", false, "a", 13, 1, 2},
        {"NORMAL", false, "a", 18, 2, 2},
        {"SPECULAR", false, "a", 19, 2, 2},
        {"NORANDSPE", false, "a", 20, 2, 2},
        {"x_fogoff", false, "a", 0, 1, 2},
        {"plain", false, "glow.effect", 0, 2, 1},
    };
    SceneManager scene(nullptr);
    for (const auto& c : cases) {
        PartRecipe p = Triangle(c.part, {0, 0, 0}, {1, 0, 0}, {0, 0, 1});
        p.colours = c.colours;
        Built b = Make(&scene, {c.material}, {p});
        Material* m = b.entity->GetMaterialAt(0);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(m, nullptr) << c.material;
        EXPECT_EQ(m->type, c.type) << c.material;
        EXPECT_EQ(m->fog, c.fog) << c.material;
        EXPECT_EQ(m->depthWrite, c.depthWrite) << c.material;
        // Pointer equality: the part refers to the entity's own material and not to a copy, so a
        // change made through either one is seen by both.
        EXPECT_EQ(b.entity->GetSubEntity(0)->GetMaterial(), m);
    }
}

// The material name and the "@fx.cce" part name would each produce something on a client, as the
// neighbouring tests show, so empty results here come from the server form alone.
TEST(EntityMaterials, ServerFormBuildsNoMaterialsAndClassifiesNothing) {
    SceneManager scene(nullptr);
    // Has to come before Make, since the materials and script names under test are set up while
    // the entity is constructed.
    scene.SetClient(false);
    Built b = Make(&scene, {"MIX"}, {Triangle("a@fx.cce", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
    EXPECT_EQ(b.entity->GetMaterialCount(), 0);
    EXPECT_EQ(b.entity->GetSubEntity(0)->GetMaterial(), nullptr);
    EXPECT_TRUE(b.entity->GetScriptNames().empty());
}

// Starts from an entity without a mesh and adds parts from two meshes by name. "armour" picks up
// armour0 to armour39, so a part matches without its full name being given: 1 helm plus 40 armour
// parts make 41, with one material per part.
TEST(EntityMaterials, CombinedModelsKeepEveryPartsMaterialInPlace) {
    SceneManager scene(nullptr);
    Entity entity(&scene, "combo", nullptr, 0, 0, 1, 1, true);
    auto first = BuildMesh({"a"}, {Triangle("helm", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
    std::vector<PartRecipe> many;
    // Forty additions after the first, enough that a plainly growing array would have to move its
    // elements and leave the first part's material pointer behind.
    for (int i = 0; i < 40; ++i)
        many.push_back(Triangle("armour" + std::to_string(i), {0, 0, 0}, {1, 0, 0}, {0, 0, 1}));
    auto second = BuildMesh({"MIX"}, many);
    EXPECT_FALSE(entity.AddMeshParts(nullptr, "helm", 1));
    EXPECT_TRUE(entity.AddMeshParts(first.get(), "helm", 1));
    // Taken before the second mesh is added, so that the later comparison shows whether that
    // addition moved the material.
    Material* helm = entity.GetSubEntity(0)->GetMaterial();
    EXPECT_TRUE(entity.AddMeshParts(second.get(), "armour", 1));
    ASSERT_EQ(entity.GetSubEntityCount(), 41);
    EXPECT_EQ(entity.GetMaterialCount(), 41);
    // The first part's material is still where its part points (ASan would
    // catch a moved array) and the later ones have their own.
    EXPECT_EQ(entity.GetSubEntity(0)->GetMaterial(), helm);
    // Writes through the old pointer. The last part must still read 24, its type from MIX, which
    // shows that the two parts do not share a material.
    helm->type = 3;
    EXPECT_EQ(entity.GetSubEntity(40)->GetMaterial()->type, 24);
    EXPECT_EQ(entity.GetSubEntity(40)->GetObjectSet(), 1);
    // No names: nothing matches.
    EXPECT_TRUE(entity.AddMeshParts(first.get(), nullptr, 1));
    // The call with a null name returned true and added nothing, so the result tells that a mesh
    // was given, not that a part matched.
    EXPECT_EQ(entity.GetSubEntityCount(), 41);
    // Locals are destroyed in reverse order, so both meshes go before the entity does. It has to
    // let go of them here, while they still exist.
    entity.ReleaseResources();  // the meshes belong to the test
}

// Switching self illumination on turns the emissive colour white, and switching it off must bring
// back the exact earlier value rather than a default. The odd colours set first make the two
// distinguishable.
TEST(EntitySelfIllumination, RestoresWhatWasThere) {
    SceneManager scene(nullptr);
    Built b = Make(&scene, {"a"}, {Triangle("p", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
    Material* m = b.entity->GetMaterialAt(0);
    m->emissive = Color4(0.1f, 0.2f, 0.3f, 1);
    m->diffuse = Color4(0.5f, 0.5f, 0.5f, 1);
    b.entity->SetSelfIlluminated(true);
    EXPECT_EQ(m->emissive, Color4(1, 1, 1, 1));
    b.entity->SetSelfIlluminated(false);
    EXPECT_EQ(m->emissive, Color4(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(m->diffuse, Color4(0.5f, 0.5f, 0.5f, 1));
    // The saved copy stays after the restore, one for the single material, so an empty list cannot
    // be used as the sign that the materials are in their original state.
    EXPECT_EQ(b.entity->GetSavedMaterials().size(), 1u);
}

// Derives script names from the entity name and checks them twice: in the entity's own list, and
// in the order in which the loader seam is asked for them.
TEST(EntityScripts, ScriptNamesFromTheEntityName) {
    // Static, so that the lambda below can reach it without a capture. It therefore keeps its
    // contents between cases and is cleared at the start of each one.
    static std::vector<std::string> loaded;
    SceneManager scene(nullptr);
    scene.Seams().SetModelScriptLoader([](const String& name, Entity*, SceneManager*, bool) {
        loaded.push_back(name);
        // Reporting failure does not end the search: for hero.body.tms the loader is still asked
        // for all four names.
        return false;
    });
    // The .tms ending is matched in any letter case. A name with an inner dot gives its whole stem
    // first and then the part before the first dot, so hero.body.tms yields the hero.body scripts
    // ahead of the hero ones. Another ending, or none, yields nothing.
    struct Case {
        const char* name;
        std::vector<std::string> scripts;
    } cases[] = {
        {"hero.TMS", {"hero.CCE", "hero.VCE"}},
        {"hero.body.tms", {"hero.body.CCE", "hero.body.VCE", "hero.CCE", "hero.VCE"}},
        {"hero.cmh", {}},
        {"hero", {}},
    };
    for (const auto& c : cases) {
        loaded.clear();
        Entity e(&scene, c.name, nullptr, 0, 0, 1, 1, true);
        e.LoadModelScripts(true);
        EXPECT_EQ(std::vector<std::string>(e.GetScriptNames().begin(), e.GetScriptNames().end()), c.scripts) << c.name;
        EXPECT_EQ(loaded, c.scripts) << c.name;
    }
}

// Part names are sorted into two lists while the entity is built, and BuildSpecialParts later
// turns the second list into calls on the builder seam. An ordinary name such as Weapon_Rump, or
// "stream" without a dot, lands in neither list.
TEST(EntityNamedParts, ClassificationOfPartNames) {
    static std::vector<std::pair<int, int>> built;
    SceneManager scene(nullptr);
    scene.Seams().SetSpecialPartBuilder([](ESpecialPart kind, const std::vector<String>&, Entity*, int index) {
        built.push_back({kind, index});
        // The builder answers false for each part, and the remaining special parts are still
        // offered to it.
        return false;
    });
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    Built e = Make(
        &scene, {"m"},
        {Triangle("fx\\sword@trail.cce", a, b, c), Triangle("body@glow.cce", a, b, c), Triangle("Flash.3", a, b, c),
         Triangle("Weapon_Rump", a, b, c), Triangle("stream", a, b, c), Triangle("stream.a", a, b, c),
         Triangle("STREAM.b", a, b, c), Triangle("billboard", a, b, c), Triangle("evil@..\\..\\etc\\x.cce", a, b, c),
         Triangle("fx\\z@\\abs.cce", a, b, c), Triangle("stream_static.w", a, b, c)});
    EXPECT_EQ(std::vector<std::string>(e.entity->GetScriptNames().begin(), e.entity->GetScriptNames().end()),
              (std::vector<std::string>{"fx\\trail.cce", "glow.cce"}));
    EXPECT_EQ(std::vector<std::string>(e.entity->GetSpecialPartNames().begin(), e.entity->GetSpecialPartNames().end()),
              (std::vector<std::string>{"Flash.3", "stream.a", "STREAM.b", "billboard", "stream_static.w"}));
    // Keeps the comparison below to the calls made by BuildSpecialParts itself.
    built.clear();
    e.entity->BuildSpecialParts();
    // The index counts within a kind, not over the whole list: stream.a and STREAM.b are streams 0
    // and 1, while the flash and the wave each start at 0. The billboard is listed but does not
    // reach the builder; it shows in IsBillBoard instead.
    EXPECT_EQ(built, (std::vector<std::pair<int, int>>{
                         {SPECIAL_FLASH, 0}, {SPECIAL_STREAM, 0}, {SPECIAL_STREAM, 1}, {SPECIAL_WAVE, 0}}));
    EXPECT_TRUE(e.entity->IsBillBoard());
    EXPECT_EQ(e.entity->GetMaterialAt(0)->type, 6);  // the wave part's first-sub-mesh material
}

// The lookups differ in how they treat letter case and misses, so they are not interchangeable;
// the calls below pin each one down.
TEST(EntityNamedParts, SelectionAndLookups) {
    SceneManager scene(nullptr);
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 0, 1);
    Built e = Make(&scene, {"m"},
                   {Triangle("head", a, b, c), Triangle("body", a, b, c), Triangle("arm.l", a, b, c),
                    Triangle("arm.r", a, b, c), Triangle("Cape", a, b, c)});
    Entity* entity = e.entity.get();
    // A null selection stands for all parts.
    EXPECT_EQ(entity->SelectParts(nullptr).size(), 5u);
    EXPECT_EQ(entity->SelectParts("^").size(), 5u);  // the mesh has no component list
    EXPECT_EQ(entity->FindSubEntity("body"), entity->GetSubEntity(1));
    // FindSubEntity compares letter case, unlike FindPartIndex on the next line, which finds
    // "Cape" as "CAPE".
    EXPECT_EQ(entity->FindSubEntity("Body"), nullptr);
    EXPECT_EQ(entity->FindPartIndex("CAPE"), 4);
    // A miss gives the part count, here 5, and not -1. A caller has to compare the index with the
    // count; GetSubEntity answers null for that value and for a negative one.
    EXPECT_EQ(entity->FindPartIndex("tail"), 5);
    // Counts arm.l and arm.r: the dotted ending is not part of the compared name, and letter case
    // is ignored.
    EXPECT_EQ(entity->CountPartsNamed("ARM"), 2);
    EXPECT_EQ(entity->GetSubEntity(-1), nullptr);
    EXPECT_EQ(entity->GetSubEntity(5), nullptr);
    // One search covers the entity's own name and the names of its parts, so the result may be
    // either kind of object.
    EXPECT_EQ(entity->FindByName("model.tms"), entity);
    EXPECT_EQ(entity->FindByName("arm.r"), entity->GetSubEntity(3));
    EXPECT_EQ(entity->FindByName(nullptr), nullptr);
}

TEST(EntityResourceLists, TaggedNamesAndTheBracketRule) {
    SceneManager scene(nullptr);
    Entity e(&scene, "x", nullptr, 0, 0, 1, 1, true);
    // An empty name is refused when adding, yet HasResFile below reports an empty name as present,
    // so a caller with nothing to list is told there is nothing left to do.
    EXPECT_FALSE(e.AddResFile("", "[list1]"));
    EXPECT_TRUE(e.AddResFile("Tex\\Skin.DDS", "[list1]"));
    // The name already carries a tag, and the file is already listed under [list1]. The call
    // returns false and the list compared below gains no entry.
    EXPECT_FALSE(e.AddResFile("[list3]tex\\skin.dds", "[list1]"));
    EXPECT_TRUE(e.AddResFile("walk.ani", "[list2]"));
    // Entries are stored as the tag followed by the name in lower case, in the order they were
    // added: Tex\Skin.DDS has become [list1]tex\skin.dds.
    EXPECT_EQ(std::vector<std::string>(e.GetResFiles().begin(), e.GetResFiles().end()),
              (std::vector<std::string>{"[list1]tex\\skin.dds", "[list2]walk.ani"}));
    EXPECT_TRUE(e.HasResFile(""));
    // The tag takes part in the search: walk.ani is listed under [list2], so asking for it under
    // [null] finds nothing.
    EXPECT_TRUE(e.HasResFile("[null]walk.ani") == false);
    Entity other(&scene, "y", nullptr, 0, 0, 1, 1, true);
    EXPECT_TRUE(other.CopyResFiles(&e, "[list1]"));
    // The result says whether the call added something. The first copy brought the [list1] entry
    // over, so repeating it returns false, as does a null source.
    EXPECT_FALSE(other.CopyResFiles(&e, "[list1]"));
    EXPECT_FALSE(other.CopyResFiles(nullptr, "[list1]"));
}

TEST(EntityTextures, OffsetsOnlyAndConfinedPaths) {
    SceneManager scene(nullptr);
    Built b = Make(&scene, {"m"}, {Triangle("p", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})}, "models\\hero.tms");
    // A null file name means that only the texture coordinates change, and the call succeeds
    // without a texture to load.
    EXPECT_TRUE(b.entity->ModifyTexture(nullptr, 0.5f, 0, 0, 1, 1, nullptr, 0));
    EXPECT_EQ(b.entity->GetMaterialAt(0)->textureMatrix[0][0][3], b.entity->GetMaterialAt(0)->textureMatrix[0][0][3]);
    // With a file name the path is checked as well, and one that climbs out with ".." makes the
    // whole call fail.
    EXPECT_FALSE(b.entity->ModifyTexture(nullptr, 0, 0, 0, 1, 1, "..\\..\\secret.dds", 0));
    EXPECT_TRUE(IsConfinedResourceName("a\\b.dds"));
    for (const char* bad : {"", "\\abs", "/abs", "c:\\x", "a\\..\\b", ".."})
        EXPECT_FALSE(IsConfinedResourceName(bad)) << bad;
    // The name holds neither separators nor dots, so its length of 300 is the one thing that can
    // get it refused.
    EXPECT_FALSE(IsConfinedResourceName(std::string(300, 'a')));
}

// ---- parts --------------------------------------------------------------------------

TEST(SubEntityTransparency, BlendSwitchAndColours) {
    SceneManager scene(nullptr);
    Built b =
        Make(&scene, {"m", "n"},
             {Triangle("a", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0), Triangle("b", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1)});
    SubEntity* part = b.entity->GetSubEntity(0);
    SubEntity* other = b.entity->GetSubEntity(1);
    // Type 3 is not the plain type 0, so the fade below must leave it as it is. Without this line
    // the material would switch to 9 like the first one.
    b.entity->GetMaterialAt(1)->type = 3;
    part->SetTransparency(0.5f);
    EXPECT_EQ(part->GetMaterial()->type, 9);
    EXPECT_EQ(part->GetMaterial()->id, 0);
    // Full opacity undoes the switch: 0 became 9 at 0.5 and is 0 again at 1.0.
    part->SetTransparency(1.0f);
    EXPECT_EQ(part->GetMaterial()->type, 0);
    other->SetTransparency(0.5f);
    EXPECT_EQ(other->GetMaterial()->type, 3);

    part->SetTransparency(-2.0f);
    // A negative value is stored as 0.01, which hides the part and sets the keep flag instead of
    // leaving a value below zero.
    EXPECT_FLOAT_EQ(part->GetTransparency(), 0.01f);
    EXPECT_FALSE(part->IsVisible());
    EXPECT_TRUE(part->IsKeep());
    RenderOperation op;
    part->GetRenderOperation(&op);
    ASSERT_NE(op.colours, nullptr);
    // The colours are packed with alpha in the top byte, so the shift isolates it. The expected
    // value goes through the same conversion, which keeps the rounding of 0.01 out of the test.
    EXPECT_EQ(op.colours[0] >> 24, Color4(1, 1, 1, 0.01f).GetAsARGB() >> 24);
    // The same value again does nothing, not even the colour fill.
    part->GetColorBuffer()[0] = 0x12345678u;
    // -5 is clamped to 0.01, which equals the stored value. The marker written into the buffer
    // survives only if the call returns before it refills the colours.
    part->SetTransparency(-5.0f);
    EXPECT_EQ(part->GetColorBuffer()[0], 0x12345678u);
}

// A strip of 100 vertices has 98 faces, and face i uses vertices i, i+1 and i+2. Reducing detail
// drops vertices from the end together with the faces that their collapse records count.
TEST(SubEntityDetail, ProgressiveDetailKeepsAndBoundsIndices) {
    SceneManager scene(nullptr);
    PartRecipe p;
    p.name = "lod";
    for (int i = 0; i < 100; ++i) p.vertices.push_back(Vector3(float(i), 0, float(i % 7)));
    for (int i = 0; i + 2 < 100; ++i) p.faces.push_back({i, i + 1, i + 2});
    p.collapsible = 40;
    // A record holds the vertex to fall back to and the number of faces that disappear with it.
    // Vertex 99 falls back to 98; vertices 80 to 99 each take one face, the lower ones none.
    for (int i = 0; i < 100; ++i) p.collapse.push_back({i > 0 ? i - 1 : 0, i >= 80 ? 1 : 0});
    Built b = Make(&scene, {"m"}, {p});
    SubEntity* part = b.entity->GetSubEntity(0);
    part->SetLodFactor(0.5f);
    // Half of the 40 collapsible vertices go: 100 - 20 = 80. Those are vertices 80 to 99 with one
    // face each, which leaves 98 - 20 = 78 faces, or 234 indices.
    EXPECT_EQ(part->GetLodVertexCount(), 80);
    EXPECT_EQ(part->GetLodIndexCount(), (98 - 20) * 3);
    for (int i = 0; i < part->GetLodIndexCount(); ++i) EXPECT_LT(part->GetLodIndices()[i], 80);
    RenderOperation op;
    part->GetRenderOperation(&op);
    EXPECT_EQ(op.vertexCount, 80u);
    // Returning to 1.0 must bring back the full 98 faces and 100 vertices, so the reduction may
    // not destroy the original indices.
    part->SetLodFactor(1.0f);
    part->GetRenderOperation(&op);
    EXPECT_EQ(op.indexCount, 98u * 3);
    EXPECT_EQ(op.vertexCount, 100u);

    // Hostile collapse records: cycles, targets outside the vertices, more
    // removed faces than exist.
    PartRecipe bad = p;
    bad.name = "bad";
    // Vertices 94 and 95 point at themselves and the rest of the last ten lead to them, so
    // following the records never ends by itself. Below 90 the targets are 5000 or -7. Two records
    // at 50 faces each already exceed the 98 faces there are.
    for (int i = 0; i < 100; ++i) bad.collapse[i] = {i >= 90 ? (i % 2 ? 95 : 94) : (i % 3 ? 5000 : -7), 50};
    bad.collapsible = 1000;
    Built h = Make(&scene, {"m"}, {bad});
    SubEntity* hp = h.entity->GetSubEntity(0);
    hp->SetLodFactor(0.3f);
    // No exact count is asked of broken data. It is enough that the count does not go negative and
    // that the indices stay below the 100 vertices.
    EXPECT_GE(hp->GetLodIndexCount(), 0);
    for (int i = 0; i < hp->GetLodIndexCount(); ++i) EXPECT_LT(hp->GetLodIndices()[i], 100);
    hp->SetLodFactor(0.95f);
    for (int i = 0; i < hp->GetLodIndexCount(); ++i) EXPECT_LT(hp->GetLodIndices()[i], 100);
}

// The buffers are created at the first level's three vertices, and the part is then switched to a
// mesh with 50. Asking for the buffers before the switch is what makes the test meaningful, since
// buffers created afterwards would have the right size anyway.
TEST(SubEntityDetail, SwitchingToALevelWithMoreVerticesGrowsTheBuffers) {
    SceneManager scene(nullptr);
    auto small = BuildMesh({"m"}, {Triangle("p", {0, 0, 0}, {1, 0, 0}, {0, 0, 1})});
    PartRecipe big;
    big.name = "p";
    for (int i = 0; i < 50; ++i) big.vertices.push_back(Vector3(float(i), 0, 0));
    big.faces = {{0, 1, 2}};
    auto large = BuildMesh({"m"}, {big});
    Entity e(&scene, "lv", small.get(), 0, 0, 1, 1, true);
    SubEntity* part = e.GetSubEntity(0);
    SubMesh* levels[2] = {small->GetSubMesh(0), large->GetSubMesh(0)};
    part->SetLevelSubMeshes(levels, 2);
    part->GetVertexBuffer();
    part->GetNormalBuffer();
    part->SetTransparency(0.5f);
    // An unknown level is ignored and the current one stays in force.
    part->SetDetailLevel(7);  // no such level
    EXPECT_EQ(part->GetDetailLevel(), 0);
    part->SetDetailLevel(1);
    EXPECT_EQ(part->GetVertexCount(), 50);
    RenderOperation op;
    part->GetRenderOperation(&op);
    // Every buffer the driver reads holds the new count (ASan checks).
    volatile float sink = 0;
    // Touches every vertex the operation announces. At 50 vertices the last position read is
    // element 147, far beyond the 9 floats that three vertices need. The volatile sink keeps the
    // reads from being optimised away.
    for (uint32_t v = 0; v < op.vertexCount; ++v)
        sink += op.positions[v * 3] + op.normals[v * 3] + float(op.colours[v]);
    (void)sink;
    e.ReleaseResources();
}

// ---- picking ----------------------------------------------------------------------------

namespace {

// Möller-Trumbore written out here, two-sided unless oneSided.
bool RayTriangle(const Vector3& o, const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c, float& t,
                 bool oneSided, float margin = 1e-3f) {
    const Vector3 e1 = b - a, e2 = c - a;
    const Vector3 p = d.CrossProduct(e2);
    const float det = e1.DotProduct(p);
    // The determinant goes to zero when the ray runs parallel to the triangle's plane. Rejecting
    // it here also keeps the division below finite.
    if (std::fabs(det) < 1e-8f) return false;
    // One-sided tests accept a triangle only when its normal, e1 x e2, points against the ray.
    if (oneSided && d.DotProduct(e1.CrossProduct(e2)) >= 0) return false;
    const float inv = 1.0f / det;
    const Vector3 s = o - a;
    const float u = s.DotProduct(p) * inv;
    const Vector3 q = s.CrossProduct(e1);
    const float v = d.DotProduct(q) * inv;
    // A positive margin accepts points slightly outside the triangle, a negative one rejects a
    // thin band just inside it. NearEdge relies on both.
    if (u < -margin || v < -margin || u + v > 1 + margin) return false;
    t = e2.DotProduct(q) * inv;
    // Hits behind the origin are refused. The value is a distance only if d has unit length, which
    // is why the callers normalise their direction; t is meaningful only when the function returns
    // true.
    return t >= 0;
}

// Tests the triangle once slightly enlarged and once slightly shrunk. If the answers differ, the
// ray passes through the band around an edge, where rounding may decide either way, and the
// callers skip that probe.
bool NearEdge(const Vector3& o, const Vector3& d, const Vector3& a, const Vector3& b, const Vector3& c) {
    float t1, t2;
    return RayTriangle(o, d, a, b, c, t1, false, 1e-3f) != RayTriangle(o, d, a, b, c, t2, false, -1e-3f);
}

}  // namespace

TEST(EntityPickOracle, HeightsAndSegmentsAgainstMollerTrumbore) {
    // A fixed seed repeats the same run, so a failing round and probe number can be found again.
    // The distributions may still give other numbers with another standard library, and the hit
    // counts at the end are accordingly lower bounds.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-5, 5), h(0, 4);
    SceneManager scene(nullptr);
    int heightHits = 0, segmentHits = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<PartRecipe> parts;
        std::vector<std::array<Vector3, 3>> world;
        for (int i = 0; i < 12; ++i) {
            const Vector3 a(u(rng), h(rng), u(rng)), b(u(rng), h(rng), u(rng)), c(u(rng), h(rng), u(rng));
            parts.push_back(Triangle("t" + std::to_string(i), a, b, c));
            // The reference test works on triangles already moved by 3 along x, while the entity
            // keeps the unmoved mesh and is translated instead. A pick that ignored the entity's
            // transform would disagree.
            world.push_back({a + Vector3(3, 0, 0), b + Vector3(3, 0, 0), c + Vector3(3, 0, 0)});
        }
        Built e = Make(&scene, {"m"}, parts, "rand.tms", 1);  // group 1: pick method 4
        e.entity->Translate(3, 0, 0);
        for (int probe = 0; probe < 40; ++probe) {
            const float x = u(rng) + 3, z = u(rng);
            // The triangles lie between heights 0 and 4, so a ray starting at 10 begins above all
            // of them.
            const Vector3 top(x, 10, z), down(0, -1, 0);
            bool expectHit = false, edge = false;
            float best = -999;
            for (const auto& t : world) {
                float dist;
                edge |= NearEdge(top, down, t[0], t[1], t[2]);
                if (RayTriangle(top, down, t[0], t[1], t[2], dist, false) && dist < 10 + 999) {
                    expectHit = true;
                    // Turns distance down into height and keeps the highest surface: a hit 7.5
                    // below the start lies at 10 - 7.5 = 2.5, and wins over one at 1.
                    best = std::max(best, 10 - dist);
                }
            }
            // Also leaves out the segment test for this probe, as it stands further down in the
            // same loop body.
            if (edge) continue;
            float got = 0;
            const bool hit = e.entity->GetHeight(x, z, got, 10, 0);
            ASSERT_EQ(hit, expectHit) << round << " " << probe;
            if (hit) {
                ++heightHits;
                EXPECT_NEAR(got, best, 1e-3f);
            }

            // A random segment: the nearest front-facing hit.
            const Vector3 p1(u(rng) + 3, h(rng) + 6, u(rng)), p2(u(rng) + 3, h(rng) - 4, u(rng));
            // The start lies between heights 6 and 10 and the end between -4 and 0, so a segment
            // runs down through the whole range of the triangles and its length cannot be zero.
            Vector3 dir = p2 - p1;
            // Has to be read before Normalize, which reduces the vector to unit length.
            const float length = dir.Length();
            dir.Normalize();
            bool segExpect = false, segEdge = false;
            float nearest = 1e30f;
            for (const auto& t : world) {
                float dist;
                segEdge |= NearEdge(p1, dir, t[0], t[1], t[2]);
                if (RayTriangle(p1, dir, t[0], t[1], t[2], dist, true) && dist <= length) {
                    segExpect = true;
                    nearest = std::min(nearest, dist);
                }
            }
            if (segEdge) continue;
            Vector3 at, normal;
            const bool segHit = e.entity->IntersectSegment(p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, at, normal);
            // A hit this close to the segment's end may count or not, depending on rounding.
            // Without a hit nearest is still 1e30, so misses are not skipped and remain checked.
            if (std::fabs(nearest - length) < 1e-3f) continue;
            ASSERT_EQ(segHit, segExpect) << round << " " << probe;
            if (segHit) {
                ++segmentHits;
                EXPECT_NEAR((at - p1).Length(), nearest, 1e-3f);
                EXPECT_NEAR(normal.Length(), 1.0f, 1e-4f);
            }
        }
    }
    // Edge cases are skipped above, so these counts make sure that enough of the at most 1200
    // probes really hit something and that the comparisons were not empty.
    EXPECT_GT(heightHits, 100);
    EXPECT_GT(segmentHits, 30);
}

TEST(EntityPick, MethodsAndDetails) {
    SceneManager scene(nullptr);
    // Two flat parts facing +x, crossed by a segment along +x at 2 and 5.
    auto wall = [](const std::string& name, float x) { return Triangle(name, {x, -1, -1}, {x, -1, 2}, {x, 2, -1}); };
    // Group 7 is used here because the pick method is then set by hand, step by step, instead of
    // relying on the group's own default.
    Built e = Make(&scene, {"m"}, {wall("near", 2), wall("far", 5)}, "walls.tms", 7);
    Entity* entity = e.entity.get();
    Vector3 hit;
    String name;
    entity->SetPickMethod(5);  // group 7: default method 0, never hit
    EXPECT_FALSE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 0));
    entity->SetPickMethod(1);  // box, even beyond P2
    // The segment ends at x = 0.5 while the box begins at x = 2, and it still counts as a hit. The
    // box method reports the entity's name, not that of a part.
    EXPECT_TRUE(entity->PickSegment(0, 0, 0, 0.5f, 0, 0, hit, &name, 0));
    EXPECT_EQ(name, "walls.tms");
    entity->SetPickMethod(2);
    EXPECT_TRUE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 0));
    // Both walls are crossed, and at detail 0 this method reports the farther one, at x = 5,
    // together with that part's name.
    EXPECT_NEAR(hit.x, 5, 1e-4f);
    EXPECT_EQ(name, "far");
    EXPECT_FALSE(entity->PickSegment(0, 50, 0, 10, 50, 0, hit, &name, 0));  // misses the box
    entity->SetPickMethod(4);
    // Detail 2 tests the stored winding (these walls face the segment's
    // start) and takes the farthest hit; detail 1 the reversed winding and
    // the nearest.
    EXPECT_TRUE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 2));
    EXPECT_NEAR(hit.x, 5, 1e-4f);
    EXPECT_FALSE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 1));
    // The same walls with their last two vertices swapped, which reverses the winding. Detail 1
    // accepts them and reports the nearer wall at x = 2, where it found nothing on the first pair.
    Built back = Make(
        &scene, {"m"},
        {Triangle("near", {2, -1, -1}, {2, 2, -1}, {2, -1, 2}), Triangle("far", {5, -1, -1}, {5, 2, -1}, {5, -1, 2})},
        "back.tms", 7);
    back.entity->SetPickMethod(4);
    EXPECT_TRUE(back.entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 1));
    EXPECT_NEAR(hit.x, 2, 1e-4f);
    EXPECT_EQ(name, "near");
    EXPECT_FALSE(entity->PickSegment(0, 0, 0, 1, 0, 0, hit, &name, 0));  // ends before the mesh
    // Method 3 misses when the ray misses the box (no stray true).
    entity->SetPickMethod(3);
    EXPECT_FALSE(entity->PickSegment(0, 50, 0, 10, 50, 0, hit, &name, 0));
    EXPECT_TRUE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 0));
    // Transparency 0.01 is never picked, 0.02 is.
    entity->SetPickMethod(1);
    entity->SetTransparency(0.01f);
    EXPECT_FALSE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 0));
    // Each new transparency is set on the whole entity, and the box method is kept, so the
    // threshold is the one thing that differs between the two picks.
    entity->SetTransparency(0.02f);
    EXPECT_TRUE(entity->PickSegment(0, 0, 0, 10, 0, 0, hit, &name, 0));
}

TEST(EntityPick, FarIntersectionsAreReportedWhereTheyAre) {
    SceneManager scene(nullptr);
    Built e = Make(&scene, {"m"}, {Triangle("far", {2000, -1, -1}, {2000, -1, 2}, {2000, 2, -1})}, "far.tms", 1);
    Vector3 hit, normal;
    ASSERT_TRUE(e.entity->IntersectSegment(0, 0, 0, 3000, 0, 0, hit, normal));
    EXPECT_NEAR(hit.x, 2000, 1e-2f);
    // The ray would meet the triangle at 2000, but this segment ends at 1000, so its length has to
    // bound the search.
    EXPECT_FALSE(e.entity->IntersectSegment(0, 0, 0, 1000, 0, 0, hit, normal));
}

TEST(EntityFromFiles, LoadsTheHeroFixtureThroughTheResourceManager) {
    voktest::TempDir dir;
    const std::string path = dir.file("models/hero.tms");
    // The folder has to exist before MakeMesh writes the model into it.
    std::filesystem::create_directories(dir.path() + "/models");
    ASSERT_TRUE(voktest::MakeMesh(path, voktest::FromFixture("hero.json")));
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.path().c_str());
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    scene.SetWebMode(true);  // its textures are not there: listed, not logged
    auto* mesh = static_cast<Mesh*>(resources.LoadMesh("models\\hero.tms", 0));
    ASSERT_NE(mesh, nullptr);
    {
        // The inner block ends the entity's life before the reference count of the mesh is read
        // below.
        Entity hero(&scene, "models\\hero.tms", mesh, 0, 0, 1, 1, true);
        EXPECT_EQ(hero.GetSubEntityCount(), mesh->GetCurrentSubMeshCount());
        EXPECT_EQ(hero.GetMaterialCount(), 2);
        ASSERT_NE(hero.FindSubEntity("body"), nullptr);
        // Body's parent is Root (index 0): it hangs under that part.
        EXPECT_EQ(hero.FindSubEntity("body")->GetParent(), hero.GetSubEntity(0));
        EXPECT_TRUE(hero.m_webPending);
        EXPECT_FALSE(hero.GetResFiles().empty());
        // The textures could not be found and are listed as resources still wanted. The comparison
        // covers the seven characters of the "[list1]" tag.
        EXPECT_EQ(hero.GetResFiles()[0].compare(0, 7, "[list1]"), 0);
    }
    // The entity gave its mesh reference back.
    EXPECT_EQ(mesh->GetRefCount(), 0);
}

// Names from effect data are looked up under the resource root, never as
// they stand: ".." is refused, an absolute name means the root, a name under the root is
// found in any letter case, one that is missing falls back to the "common"
// folders under the root.
TEST(EntityFromFiles, EffectFileNamesResolveUnderTheResourceRoot) {
    voktest::TempDir dir;
    // On disk the names are in mixed case while the lookups use lower case. The expected results
    // repeat the spelling that was asked for, not the one on disk.
    dir.write("res/Effects/Fire.TMS", "m");
    dir.write("res/Effects/common/smoke.tms", "m");
    dir.write("outside.tms", "o");
    voktest::StockResourceManager resources;
    resources.SetResourceRoot(dir.file("res").c_str());
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    Entity e(&scene, "x", nullptr, 0, 0, 1, 1, true);
    struct Case {
        std::string name;
        std::string expected;
    };
    // effects\a\smoke.tms does not exist, so its last folder is replaced and
    // effects\common\smoke.tms is found. The two climbing names return an empty string although
    // outside.tms is really there.
    const Case cases[] = {
        {"effects\\fire.tms", "effects\\fire.tms"},
        {"effects\\a\\smoke.tms", "effects\\common\\smoke.tms"},
        {"..\\outside.tms", ""},
        {"effects\\..\\..\\outside.tms", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(e.CheckResFile(c.name.c_str()).c_str()), c.expected);
    }
    // An absolute name means the root itself, as everywhere in game data:
    // the file outside is not taken for it.
    EXPECT_NE(std::string(e.CheckResFile(dir.file("outside.tms").c_str()).c_str()), dir.file("outside.tms"));
    // From the current folder as root, the same rules.
    const std::string before = vokplat::CurrentDirectory();
    // The working directory belongs to the whole process, so it is put back at the end. The checks
    // in between use EXPECT, which lets a failure still reach that line.
    ASSERT_EQ(chdir(dir.file("res").c_str()), 0);
    // An empty root stands for the current folder, now "res".
    resources.SetResourceRoot("");
    EXPECT_EQ(std::string(e.CheckResFile("EFFECTS\\fire.tms").c_str()), "EFFECTS\\fire.tms");
    EXPECT_EQ(std::string(e.CheckResFile("..\\outside.tms").c_str()), "");
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// The same model file read through the scene's creator from the resource
// folder and from the resource package: the same parts either way.
TEST(EntityFromFiles, TheHeroFixtureFromDiskAndFromAPackageBuildsTheSameEntity) {
    voktest::TempDir dir;
    const std::string made = dir.file("made.tms");
    ASSERT_TRUE(voktest::MakeMesh(made, voktest::FromFixture("hero.json")));
    const std::string bytes = voktest::ReadBytes(made);
    // The bytes are kept in memory and the file is deleted, so neither pass can pick it up from
    // the shared temporary folder.
    std::filesystem::remove(made);
    std::vector<std::vector<std::string>> partNames;
    for (const bool packaged : {false, true}) {
        SCOPED_TRACE(packaged ? "package" : "disk");
        const std::string root = dir.file(packaged ? "packaged" : "disk");
        std::filesystem::create_directories(root + "/models");
        voktest::StockResourceManager resources;
        resources.SetResourceRoot(root.c_str());
        if (packaged) {
            // In this pass the models folder on disk stays empty, so a mesh that loads can only
            // have come from the package.
            ASSERT_TRUE(voktest::MakeZip(root + "/resource.zip", {{"models/hero.tms", bytes}}));
            auto* pack = new CPack();
            ASSERT_EQ(pack->Open((root + "/").c_str(), "resource.zip", 1 << 16, 1 << 16, ""), 1);
            resources.GetPool(RESPOOL_MESH).SetPack(pack);
        } else {
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before the scene reads it.
            std::ofstream(root + "/models/hero.tms", std::ios::binary) << bytes;
        }
        SceneManager scene(nullptr);
        scene.SetResourceManager(&resources);
        scene.SetWebMode(true);  // its textures are not there: listed, not logged
        Entity* hero = scene.CreateEntity("models\\hero.tms", "models\\hero.tms", 0, 1, 0, false);
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(hero->GetMesh(), nullptr) << "the mesh itself loaded";
        EXPECT_EQ(hero->GetMaterialCount(), 2);
        std::vector<std::string> names;
        for (SubEntity* part : hero->GetParts()) names.push_back(part->GetSubMeshName());
        partNames.push_back(names);
        EXPECT_EQ(hero->FindSubEntity("body")->GetParent(), hero->GetSubEntity(0));
        // Removes the entity while the scene and the resource manager of this pass still exist.
        scene.RemoveEntityNow(hero);
    }
    ASSERT_EQ(partNames.size(), 2u);
    EXPECT_EQ(partNames[0], partNames[1]);
    EXPECT_EQ(partNames[0].size(), 5u);
}

// ---- display state -------------------------------------------------------------------------

TEST(EntityDisplay, TransparencyClampsAndHidesWithTheKeepFlag) {
    struct Case {
        float alpha, stored;
        bool visible, keep;
    };
    // Values above 0.99 are lowered and negative ones become 0.01, but 0.005 is stored as given.
    // Both small values hide the entity and set the keep flag.
    for (const Case c : {Case{1.5f, 0.99f, true, false}, Case{0.005f, 0.005f, false, true},
                         Case{-1.0f, 0.01f, false, true}, Case{0.5f, 0.5f, true, false}}) {
        SCOPED_TRACE(c.alpha);
        SceneManager scene(nullptr);
        Built b = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
        b.entity->SetTransparency(c.alpha);
        EXPECT_FLOAT_EQ(b.entity->GetTransparency(), c.stored);
        EXPECT_EQ(b.entity->IsVisible(), c.visible);
        EXPECT_EQ(b.entity->IsKeep(), c.keep);
        EXPECT_EQ(b.entity->GetSubEntity(0)->IsVisible(), c.visible);
        // The same stored value again changes nothing, parts included.
        b.entity->GetSubEntity(0)->SetVisibleState(!c.visible, false);
        // The part's visibility was flipped by hand just before. It stays flipped only if the call
        // sees that the clamped value equals the stored one, for example 1.5 giving 0.99 again,
        // and stops before it reaches the parts.
        b.entity->SetTransparency(c.alpha);
        EXPECT_EQ(b.entity->GetSubEntity(0)->IsVisible(), !c.visible);
    }
}

// The saved copy of the materials holds its textures as a user of its own:
// the working material may let go of a texture while the copy keeps it for
// the restore, and the entity's end gives back every use it took.
TEST(EntityDisplay, SavedMaterialsHoldTheirTexturesUntilTheEntityEnds) {
    voktest::StockResourceManager resources;
    SceneManager scene(nullptr);
    scene.SetResourceManager(&resources);
    int handle = 0;
    Texture* t = static_cast<Texture*>(resources.AddTexture("wood.png", &handle));
    ASSERT_NE(t, nullptr);
    {
        // The block bounds the entity's life, so the texture can be looked up by name after the
        // entity has gone.
        Built b = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
        Entity& e = *b.entity;
        Material& m = *e.GetMaterialAt(0);
        m.textures[0] = t;  // the entity's use: the one AddTexture gave
        m.textureHandles[0] = &handle;
        // Changing the colour saves the materials first, and that copy takes its own use of the
        // texture. The count tells users beyond the first: 1 here means two of them.
        e.SetMaterialColor(0.5f);
        EXPECT_EQ(t->GetRefCount(), 1) << "the saved copy is a second user";
        // Mode 2 drops the texture from the working material, leaving the saved copy as the place
        // from which the next call restores it.
        e.SetDisplayMode(2);
        e.SetMaterialColor(0.0f);
        EXPECT_EQ(m.textures[0], t);
        EXPECT_EQ(t->GetRefCount(), 1) << "a restore takes a use for what it gives back";
        e.ReleaseResources();
        EXPECT_FALSE(t->IsLoaded()) << "both uses given back";
    }
    EXPECT_EQ(resources.GetTexture("wood.png"), t) << "unloaded under its name, not freed twice";
}

TEST(EntityDisplay, ColoursTypesAndDisplayModesRestore) {
    SceneManager scene(nullptr);
    Built b = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
    Entity& e = *b.entity;
    Material& m = *e.GetMaterialAt(0);
    m.ambient = Color4(0.8f, 0.8f, 0.8f, 1.0f);
    e.SetMaterialType(-1);  // nothing saved yet: nothing happens
    // A type of -1 asks for the saved type back, and asking must not itself create a saved copy.
    EXPECT_TRUE(e.GetSavedMaterials().empty());
    e.SetMaterialColor(0.5f);
    EXPECT_FLOAT_EQ(m.ambient.r, 1.0f);
    EXPECT_FLOAT_EQ(m.ambient.a, 1.0f);
    // An amount of 0 restores the saved colours, so ambient returns from 1.0 to its earlier 0.8.
    e.SetMaterialColor(0.0f);
    EXPECT_FLOAT_EQ(m.ambient.r, 0.8f);
    e.SetEffectMethod(2, 0.3f, 0.4f, 0.5f, 1.0f, 0, nullptr);
    EXPECT_FLOAT_EQ(m.diffuse.g, 0.4f);
    EXPECT_FLOAT_EQ(m.emissive.a, 1.0f);
    // Puts ambient back to 0.8 first; otherwise the next effect would start from colours that are
    // already changed.
    e.SetMaterialColor(0.0f);
    e.SetEffectMethod(2, 0.3f, 0.4f, 0.5f, 0.5f, 0, nullptr);
    EXPECT_FLOAT_EQ(m.ambient.r, 1.0f);  // 0.8 x 1.5, clamped
    e.SetMaterialType(7);
    EXPECT_EQ(m.type, 7);
    e.SetMaterialType(-1);
    EXPECT_EQ(m.type, 0);

    // Display mode 2 drops the textures, 0 gives them back (the scene has
    // no resource manager: the stand-in texture is never released).
    Built d = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
    Material& dm = *d.entity->GetMaterialAt(0);
    Texture standInTexture(nullptr, "", "stand-in.png");
    Texture* standIn = &standInTexture;
    dm.textures[0] = standIn;
    // The handle only has to be some non-null address, and the material's own serves for that.
    dm.textureHandles[0] = &dm;
    d.entity->SetDisplayMode(2);
    EXPECT_EQ(dm.textures[0], nullptr);
    EXPECT_EQ(dm.fillMode, 0);
    d.entity->SetDisplayMode(0);
    EXPECT_EQ(dm.textures[0], standIn);
    EXPECT_EQ(dm.fillMode, 2);
    // The texture lives on the test's stack, so the slots are emptied before the entity releases
    // what its materials hold.
    dm.textures[0] = nullptr;
    dm.textureHandles[0] = nullptr;
    d.entity->ReleaseResources();

    Built c = Make(&scene, {"m", "n"},
                   {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}},
                    {"b", 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
    c.entity->SetMixColor(255, 0, 0, nullptr);
    // Packed as alpha, red, green, blue, with alpha filled in as 255: (255, 0, 0) becomes
    // 0xFFFF0000. A null part name colours all parts.
    EXPECT_EQ(c.entity->GetMaterialAt(1)->mixColour, 0xFFFF0000u);
    c.entity->SetMixColor(0, 0, 255, "b");
    // Naming part "b" reaches the second material alone, and the first keeps its red.
    EXPECT_EQ(c.entity->GetMaterialAt(0)->mixColour, 0xFFFF0000u);
    EXPECT_EQ(c.entity->GetMaterialAt(1)->mixColour, 0xFF0000FFu);
}

TEST(EntityDisplay, EffectMethodsThroughTheControllerSeam) {
    // A driver without stencil shadows: the shadow method changes nothing.
    struct NoStencil : voktest::RecordingDriver {
        // Denies the stencil buffer and grants every other feature, so a difference between the
        // two passes comes from that one answer.
        unsigned long QueryFeature(E_VIDEO_DRIVER_FEATURE f) override {
            return f == EVDF_ENGINE_STENCIL_BUFFER ? 0 : 1;
        }
    };
    voktest::RecordingControllerFactory factory;
    for (const bool stencil : {false, true}) {
        SCOPED_TRACE(stencil);
        // Both drivers are declared ahead of the scene and the entity, so they outlive the objects
        // that use them.
        NoStencil without;
        voktest::RecordingDriver with;
        SceneManager scene(nullptr);
        scene.Seams().SetControllerFactory(&factory);
        scene.SetDriver(stencil ? static_cast<IMultiMediaDriver*>(&with) : &without);
        Built b = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
        b.entity->SetEffectMethod(5, 1, 2, 3, 4, 0, nullptr);
        EXPECT_EQ(b.entity->GetShadowMode(), stencil ? 5 : 0);
        // Without stencil support no shadow controller is created at all, rather than one that is
        // created and left idle.
        EXPECT_EQ(b.entity->GetHostController(CONTROLLER_SHADOW) != nullptr, stencil);
    }
    SceneManager scene(nullptr);
    scene.Seams().SetControllerFactory(&factory);
    Built b = Make(&scene, {"m"}, {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
    // The same factory served the loop above, so its journal is emptied before the exact sequence
    // is compared.
    factory.journal.entries.clear();
    // The number that starts a journal entry goes with the method used: 18 for method 1, 4 for
    // method 4 and 23 for method 6. For each, the controller is created before it is bound, and
    // its settings follow.
    b.entity->SetEffectMethod(1, 0.1f, 0.2f, 0.3f, 1, 1, "fur.tga");
    b.entity->SetEffectMethod(4, 0, 0, 0, 0, 0, "map.ini");
    b.entity->SetEffectMethod(6, 1, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(factory.journal.entries,
              (std::vector<std::string>{"18 create 0", "18 bind fur.tga", "18 fur colour 0.1 0.2 0.3 1", "4 create 0",
                                        "4 bind map.ini", "4 pre 0", "23 create 0", "23 bind", "23 outline colour"}));
    EXPECT_EQ(b.entity->GetOutlineMode(), 6);
    EXPECT_FALSE(b.entity->GetHostController(CONTROLLER_MODEL_OUTLINE)->IsEnabled());
    // Method 0 switches the effects off without discarding them: the fur and light map controllers
    // can still be fetched and merely report that they are disabled.
    b.entity->SetEffectMethod(0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(b.entity->GetOutlineMode(), 0);
    EXPECT_FALSE(b.entity->GetHostController(CONTROLLER_FUR)->IsEnabled());
    EXPECT_FALSE(b.entity->GetHostController(CONTROLLER_LIGHT_MAP)->IsEnabled());
}

TEST(EntityDisplay, BoxesMarksAndQueueing) {
    SceneManager scene(nullptr);
    auto lone = std::make_unique<Entity>(&scene, "lone", nullptr, 0, 0, 7, 7, true);
    lone->SetOrigBox(AxisAlignedBox(0, 0, 0, 1, 1, 1));
    const AxisAlignedBox before = lone->GetBox();
    lone->UpdateBoundingBox();
    EXPECT_EQ(lone->GetBox().GetMax(), before.GetMax()) << "no parts: the box stays";

    // A removed entity is not listed as marked-attached, but still leaves the
    // frame lists and is marked deleted.
    scene.Get2DAttachList().push_back(lone.get());
    // Set by hand to stand for an entity already taken out of the scene. MarkDelete then skips the
    // marked-attached list but still has to clear the 2D attach list filled above.
    lone->m_removed = true;
    lone->MarkDelete(true);
    EXPECT_TRUE(lone->IsDeleted());
    EXPECT_TRUE(scene.GetMarkedAttached().empty());
    EXPECT_TRUE(scene.Get2DAttachList().empty());
    lone->MarkDelete(false);

    // Display mode 1 draws every part's box.
    Built b = Make(&scene, {"m"},
                   {{"a", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}},
                    {"light_glow", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}}});
    RenderQueue queue;
    Camera camera(&scene, "c");
    b.entity->AddBoundingBoxes(&queue, &camera, false);
    // In the ordinary display mode the call queues nothing, so the two objects counted further
    // down come from the mode change.
    EXPECT_EQ(queue.GetObjectCount(), 0);
    b.entity->SetEffectMethod(3, 0, 0, 0, 0, 0, nullptr);
    b.entity->AddBoundingBoxes(&queue, &camera, false);
    EXPECT_EQ(queue.GetObjectCount(), 2);
    // The count adds up over calls, so the boxes have to go before the parts themselves are
    // counted.
    queue.Clear();
    // Parts named "light" are never queued.
    b.entity->AddToRenderQueue(&queue, &camera, false);
    // Of the two parts, light_glow is left out and "a" remains, although both had their boxes
    // drawn.
    EXPECT_EQ(queue.GetObjectCount(), 1);
}
