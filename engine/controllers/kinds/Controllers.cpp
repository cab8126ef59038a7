#include "engine/controllers/kinds/Controllers.h"

#include "engine/controllers/kinds/CameraController.h"
#include "engine/controllers/kinds/ShadowController.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/SceneManager.h"

#include <new>

namespace VokD3D {

IController* ControllerFactory::Create(unsigned type, int argument) {
    (void)argument;
    switch (type) {
    case CONTROLLER_PARTICLE:
        return new ParticleController;
    case CONTROLLER_CAMERA:
        return new CameraController;
    case CONTROLLER_SHADOW:
        return new (std::nothrow) ShadowController;
    case CONTROLLER_SKELETON_ANIMATION:
        // Its effect controllers come from this factory too.
        return new SkeletonAnimationController(this);
    default:
        return nullptr;
    }
}

void InstallControllers(SceneManager& scene) {
    static ControllerFactory factory;
    scene.Seams().SetControllerFactory(&factory);
}

}  // namespace VokD3D
