// The engine's controller factory: what it makes today and where it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/controllers/kinds/CameraController.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/controllers/kinds/PointLightController.h"
#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/ShadowController.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/controllers/kinds/FlashController.h"
#include "engine/controllers/kinds/MaterialController.h"
#include "engine/controllers/kinds/MotionController.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/controllers/kinds/VertexAnimationController.h"
#include "engine/controllers/kinds/WaveController.h"
#include "engine/scene/ParticleController.h"
#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/FurController.h"
#include "engine/controllers/kinds/ModelOutLine.h"
#include "engine/controllers/kinds/RumpController.h"
#include "engine/controllers/kinds/WeaponEffController.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"

using namespace VokD3D;

namespace {

// Creates a controller for each type id through the factory and compares the result with a table
// of what should come back, so the table is the statement of which kinds exist. The other two
// tests cover the limit on texture-animation entries and the installation of the factory into a
// scene. Nothing is shared between the tests: each makes its own factory or scenes, and holds the
// controllers it expects to get in a unique_ptr, which deletes them.
TEST(ControllerFactory, MakesTheKindsBuiltAndNullForTheRest) {
    // The kinds built so far, by the name effect files and lookups use.
    struct Built {
        unsigned type;
        const char* name;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own dynamic_cast. This checks the concrete class made, which GetType and GetName
        // alone could not prove.
        bool (*isKind)(IController*);
        // The name the lookup knows it by, where that is not its own.
        const char* lookupName = nullptr;
    };
    // A type with no row here is expected to come back null. A kind newly added to the factory
    // therefore needs a row, or the loop below fails for its id.
    const Built built[] = {
        {CONTROLLER_PARTICLE, "ParticleEff",
         [](IController* c) { return dynamic_cast<ParticleController*>(c) != nullptr; }},
        {CONTROLLER_CAMERA, "Camera", [](IController* c) { return dynamic_cast<CameraController*>(c) != nullptr; }},
        {CONTROLLER_SKELETON_ANIMATION, "Skeleton",
         [](IController* c) { return dynamic_cast<SkeletonAnimationController*>(c) != nullptr; }},
        {CONTROLLER_MATERIAL, "Material",
         [](IController* c) { return dynamic_cast<MaterialController*>(c) != nullptr; }},
        {CONTROLLER_WAVE, "Wave", [](IController* c) { return dynamic_cast<WaveController*>(c) != nullptr; }},
        {CONTROLLER_TEXTURE_ANIMATION, "TextureAnimation",
         [](IController* c) { return dynamic_cast<TextureAnimationController*>(c) != nullptr; }},
        {CONTROLLER_FLASH, "Flash", [](IController* c) { return dynamic_cast<FlashController*>(c) != nullptr; }},
        {CONTROLLER_MOTION, "Motion", [](IController* c) { return dynamic_cast<MotionController*>(c) != nullptr; }},
        {CONTROLLER_VERTEX_ANIMATION, "VertexAnimation",
         [](IController* c) { return dynamic_cast<VertexAnimationController*>(c) != nullptr; }},
        {CONTROLLER_POINT_LIGHT, "PointLight",
         [](IController* c) { return dynamic_cast<PointLightController*>(c) != nullptr; }},
        {CONTROLLER_LIGHT_MAP, "LightMap",
         [](IController* c) { return dynamic_cast<LightMapController*>(c) != nullptr; }},
        {CONTROLLER_SHADOW, "Shadow", [](IController* c) { return dynamic_cast<ShadowController*>(c) != nullptr; }},
        {CONTROLLER_AFTER_IMAGE, "AfterImage",
         [](IController* c) { return dynamic_cast<AfterImageController*>(c) != nullptr; }},
        {CONTROLLER_RUMP, "Rump", [](IController* c) { return dynamic_cast<RumpController*>(c) != nullptr; },
         "Weapon_Rump"},
        {CONTROLLER_ANIMATION_EFFECT, "AnimationEff",
         [](IController* c) { return dynamic_cast<AnimationEffController*>(c) != nullptr; }},
        {CONTROLLER_MODEL_OUTLINE, "ModelOutLine",
         [](IController* c) { return dynamic_cast<ModelOutLine*>(c) != nullptr; }},
        {CONTROLLER_FUR, "Fur", [](IController* c) { return dynamic_cast<FurController*>(c) != nullptr; }},
        {CONTROLLER_WEAPON_EFFECT, "WeaponEff",
         [](IController* c) { return dynamic_cast<WeaponEffController*>(c) != nullptr; }},
    };
    ControllerFactory factory;
    // The bound is inclusive on purpose: kControllerSlots is the first id past the last slot, so
    // the factory is also asked for an id out of range. Id 0 has no row either, and both must give
    // null.
    for (unsigned type = 0; type <= kControllerSlots; ++type) {
        SCOPED_TRACE(type);
        std::unique_ptr<IController> made(factory.Create(type, 0));
        const Built* kind = nullptr;
        // The pointer found refers into the table and stays null when no row matches, which is
        // what tells a kind not built from one that is.
        for (const Built& b : built)
            if (b.type == type) kind = &b;
        if (!kind) {
            // The scene goes on without a kind not built yet.
            EXPECT_EQ(made, nullptr);
            continue;
        }
        // An ASSERT, because the lines below dereference the controller. A failure here ends the
        // whole test, so the later ids are not tried in that run.
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(kind->isKind(made.get()));
        EXPECT_EQ(made->GetType(), type);
        EXPECT_STREQ(made->GetName(), kind->name);
        // The name must lead back to the same id. The rump needs its own lookup name for this: it
        // answers "Rump", which the lookup maps to 0, while "Weapon_Rump" gives its id.
        EXPECT_EQ(GetControllerTypeByName(kind->lookupName ? kind->lookupName : made->GetName()), type);
        // The factory hands a controller out with no reference counted; whoever receives it is
        // responsible for it.
        EXPECT_EQ(made->m_refCount, 0);
    }
}

// The second argument of Create is the entry count for this kind. Counts from 0 to 256 are
// accepted, both ends included; 257, a negative count and a huge one give null instead of a
// controller with a shortened table.
TEST(ControllerFactory, TextureAnimationEntryCountsPastTheTableAreRefused) {
    ControllerFactory factory;
    struct Case {
        int entries;
        bool made;
    } cases[] = {{0, true}, {1, true}, {256, true}, {257, false}, {-1, false}, {1 << 30, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        std::unique_ptr<IController> made(factory.Create(CONTROLLER_TEXTURE_ANIMATION, c.entries));
        ASSERT_EQ(made != nullptr, c.made);
        // The count is kept as asked, so 256 reads back as 256. Refused cases have no controller
        // to ask and are skipped.
        if (made) EXPECT_EQ(ControllerCast<ITextureAnimationController>(made.get())->GetEntryCount(), c.entries);
    }
}

// The factory belongs to a scene and is not global: installing it into one scene leaves a second
// scene, alive at the same time, without one.
TEST(ControllerFactory, InstalledIntoOneSceneOnly) {
    SceneManager installed(nullptr);
    SceneManager other(nullptr);
    InstallControllers(installed);
    std::unique_ptr<IParticleController> particles(
        CreateControllerAs<IParticleController>(&installed, CONTROLLER_PARTICLE));
    EXPECT_NE(particles, nullptr);
    // Creating through a scene without a factory answers null, so callers have to be ready for
    // that even with a type the factory can build.
    EXPECT_EQ(CreateController(&other, CONTROLLER_PARTICLE), nullptr);
    EXPECT_EQ(other.Seams().GetControllerFactory(), nullptr);
}

}  // namespace
