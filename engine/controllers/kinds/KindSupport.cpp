#include "engine/controllers/kinds/KindSupport.h"

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

bool OpenControllerParams(ParamReader& reader, ResourceManager* resources, const char* file) {
    if (!resources || !file || !*file) return false;
    // A packaged game keeps its controllers' files in the package beside
    // its effect scripts (often the file named is the script itself); the
    // disk under the resource root serves a game without one.
    CPack* pack = resources->GetParameterPack();
    if (!pack) pack = resources->GetPool(RESPOOL_EFFECT_PARAM).GetPack();
    return reader.OpenUnder(resources->GetResourceRoot(), file, pack, true) == 0;
}

ResourceManager* SceneResources(const Entity* entity) {
    SceneManager* scene = entity ? entity->GetSceneManager() : nullptr;
    return scene ? scene->GetResourceManager() : nullptr;
}

Texture* LoadControllerTexture(ResourceManager* resources, Entity* entity, const char* name, int argument) {
    if (!resources || !name || !*name) return nullptr;
    if (auto* texture = static_cast<Texture*>(resources->LoadTexture(name, argument))) return texture;
    if (!entity) return nullptr;
    SceneManager* scene = entity->GetSceneManager();
    if (scene && scene->IsWebMode()) {
        if (entity->AddResFile(name, "[list1]")) entity->m_webPending = true;
    } else {
        entity->ReportMissingTexture(name);
    }
    return nullptr;
}

}  // namespace VokD3D
