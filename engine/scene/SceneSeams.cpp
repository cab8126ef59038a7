/*
 * Fetches a scene's installed controller factory, giving null when there is no scene.
 */
#include "engine/scene/SceneSeams.h"

#include "engine/scene/SceneManager.h"

namespace VokD3D {

IControllerFactory* ControllerFactoryOf(const SceneManager* scene) {
    return scene ? scene->Seams().GetControllerFactory() : nullptr;
}

}  // namespace VokD3D
