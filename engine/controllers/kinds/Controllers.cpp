/*
 * Maps a controller type number to a newly allocated controller object and hands the scene the
 * factory that does so. InstallControllers registers one shared factory through the scene's seams,
 * and later requests reach Create with a type and an argument. Create builds the object itself or
 * passes the trail and timed-effect types to a helper. What comes back is unbound: attaching it to
 * an object is a separate step.
 */
#include "engine/controllers/kinds/Controllers.h"

#include "engine/controllers/kinds/AfterImageController.h"
#include "engine/controllers/kinds/AnimationEffController.h"
#include "engine/controllers/kinds/CameraController.h"
#include "engine/controllers/kinds/FlashController.h"
#include "engine/controllers/kinds/FurController.h"
#include "engine/controllers/kinds/MaterialController.h"
#include "engine/controllers/kinds/ModelOutLine.h"
#include "engine/controllers/kinds/MotionController.h"
#include "engine/controllers/kinds/LightMapController.h"
#include "engine/controllers/kinds/PointLightController.h"
#include "engine/controllers/kinds/RumpController.h"
#include "engine/controllers/kinds/ShadowController.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/controllers/kinds/VertexAnimationController.h"
#include "engine/controllers/kinds/WaveController.h"
#include "engine/controllers/kinds/WeaponEffController.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/SceneManager.h"

#include <new>

namespace VokD3D {

namespace {

// Trails and timed action effects.
IController* CreateActionEffectKind(unsigned type) {
    // A type has to be listed both here and in the case group of Create that forwards to this
    // helper. With only one of the two entries the request ends in a default branch and yields
    // null.
    switch (type) {
    case CONTROLLER_AFTER_IMAGE:
        return new (std::nothrow) AfterImageController;
    case CONTROLLER_RUMP:
        return new (std::nothrow) RumpController;
    case CONTROLLER_ANIMATION_EFFECT:
        return new (std::nothrow) AnimationEffController;
    default:
        return nullptr;
    }
}

}  // namespace

// The caller receives the only pointer to the new object, since nothing is recorded here. The
// argument matters to the light map and texture animation kinds alone; the others ignore it.
IController* ControllerFactory::Create(unsigned type, int argument) {
    (void)argument;
    switch (type) {
    case CONTROLLER_AFTER_IMAGE:
    case CONTROLLER_RUMP:
    case CONTROLLER_ANIMATION_EFFECT:
        return CreateActionEffectKind(type);
    case CONTROLLER_PARTICLE:
        return new ParticleController;
    case CONTROLLER_CAMERA:
        return new CameraController;
    case CONTROLLER_POINT_LIGHT:
        return new PointLightController;
    case CONTROLLER_LIGHT_MAP:
        return new LightMapController(argument);
    case CONTROLLER_SHADOW:
        return new (std::nothrow) ShadowController;
    case CONTROLLER_SKELETON_ANIMATION:
        // Its effect controllers come from this factory too.
        return new SkeletonAnimationController(this);
    case CONTROLLER_MATERIAL:
        return new MaterialController;
    case CONTROLLER_WAVE:
        return new WaveController;
    case CONTROLLER_TEXTURE_ANIMATION:
        // The entry count is the caller's word: a count past the table is
        // refused rather than allocated.
        if (argument < 0 || argument > TextureAnimationController::kMaxEntries) return nullptr;
        // Here argument lies in 0..kMaxEntries, both ends included.
        return new TextureAnimationController(argument);
    case CONTROLLER_FLASH:
        return new FlashController;
    case CONTROLLER_MOTION:
        return new MotionController;
    case CONTROLLER_VERTEX_ANIMATION:
        return new VertexAnimationController;
    case CONTROLLER_MODEL_OUTLINE:
        return new ModelOutLine;
    case CONTROLLER_FUR:
        return new FurController;
    case CONTROLLER_WEAPON_EFFECT:
        return new WeaponEffController;
    default:
        return nullptr;
    }
}

void InstallControllers(SceneManager& scene) {
    // A function-local static is built on the first call and lives until the process ends, so the
    // pointer given to a scene, and the one passed to skeleton animation controllers, stays valid
    // while they run.
    static ControllerFactory factory;
    scene.Seams().SetControllerFactory(&factory);
}

}  // namespace VokD3D
