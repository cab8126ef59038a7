#include "engine/controllers/kinds/KindSupport.h"

#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

bool OpenControllerParams(ParamReader& reader, ResourceManager* resources, const char* file) {
    if (!resources || !file || !*file) return false;
    return reader.OpenUnder(resources->GetResourceRoot(), file, resources->GetParameterPack(), true) == 0;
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
