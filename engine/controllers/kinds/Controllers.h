// The controllers the engine builds, above the scene they drive, and the
// factory that makes them for a scene. A kind not built yet is answered with
// null, which the scene takes as an allocation failure and goes on without.
#pragma once
#include "engine/controllers/ControllerFactory.h"

namespace VokD3D {

class SceneManager;

class ControllerFactory : public IControllerFactory {
public:
    IController* Create(unsigned type, int argument) override;
};

// Installs the engine's controller factory into the scene. The factory keeps
// no state, so one instance serves every scene of the process.
void InstallControllers(SceneManager& scene);

}  // namespace VokD3D
