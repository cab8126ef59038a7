// What other subsystems install into one scene manager: where its
// controllers and terrains come from, and the effect loaders its entities
// call. Each scene manager holds its own, so the several engines of one
// process (server roles, tests) never reach each other's. Nothing here is
// owned: whoever installs keeps the object alive while the scene may use it.
#pragma once
#include <utility>
#include <vector>

#include "engine/controllers/ControllerFactory.h"
#include "engine/foundation/core/EngineString.h"

namespace VokD3D {

class Entity;
class ITerrainFactory;
class SceneManager;

// The loaders of what the effect subsystem builds: the model effect script
// loader and the builders of special parts. Until they are installed a
// script loads nothing and a special part builds nothing.
enum ESpecialPart { SPECIAL_STREAM, SPECIAL_WAVE, SPECIAL_FLASH, SPECIAL_AFTER_IMAGE, SPECIAL_RUMP };
using ModelScriptLoader = bool (*)(const String& name, Entity* entity, SceneManager* scene, bool apply);
using SpecialPartBuilder = bool (*)(ESpecialPart kind, const std::vector<String>& pieces, Entity* entity, int index);

class SceneSeams {
public:
    // Each setter installs (null removes) and answers what was installed.
    IControllerFactory* SetControllerFactory(IControllerFactory* f) { return std::exchange(m_controllers, f); }
    ITerrainFactory* SetTerrainFactory(ITerrainFactory* f) { return std::exchange(m_terrains, f); }
    ModelScriptLoader SetModelScriptLoader(ModelScriptLoader f) { return std::exchange(m_scriptLoader, f); }
    SpecialPartBuilder SetSpecialPartBuilder(SpecialPartBuilder f) { return std::exchange(m_partBuilder, f); }

    IControllerFactory* GetControllerFactory() const { return m_controllers; }
    ITerrainFactory* GetTerrainFactory() const { return m_terrains; }
    ModelScriptLoader GetModelScriptLoader() const { return m_scriptLoader; }
    SpecialPartBuilder GetSpecialPartBuilder() const { return m_partBuilder; }

private:
    IControllerFactory* m_controllers = nullptr;
    ITerrainFactory* m_terrains = nullptr;
    ModelScriptLoader m_scriptLoader = nullptr;
    SpecialPartBuilder m_partBuilder = nullptr;
};

// The scene's controller factory; none without a scene.
IControllerFactory* ControllerFactoryOf(const SceneManager* scene);

// A controller from the scene's factory: null without a scene or a factory.
inline IController* CreateController(const SceneManager* scene, unsigned type, int argument = 0) {
    return CreateController(ControllerFactoryOf(scene), type, argument);
}
template <class Kind>
Kind* CreateControllerAs(const SceneManager* scene, unsigned type, int argument = 0) {
    return CreateControllerAs<Kind>(ControllerFactoryOf(scene), type, argument);
}

}  // namespace VokD3D
