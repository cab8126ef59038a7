/*
 * Shows a caller's bitmap on an object by putting a driver texture into the first slot of its
 * material and uploading the bitmap on each enabled update. Initialization must come before
 * SetControlObject, which makes the texture and remembers what the slot held. Release puts that
 * back and gives the texture up. Release also forgets the driver, so a released controller cannot
 * be started again.
 */
#include "engine/controllers/kinds/VideoTextureController.h"

#include "engine/controllers/IObject.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/foundation/render/RenderRecords.h"
#include <string>

#include "engine/foundation/assets/Texture.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderObject.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

CVideoTextureController::CVideoTextureController(IMultiMediaDriver* driver) : m_driver(driver) {}

CVideoTextureController::~CVideoTextureController() { Release(); }

bool CVideoTextureController::Initialization(void* bitmap, int width, int height) {
    if (!m_driver || !bitmap || width <= 0 || height <= 0) return false;
    // Just the pointer is kept, so the bitmap must outlive the updates that read it.
    m_bitmap = bitmap;
    m_width = width;
    m_height = height;
    return true;
}

void CVideoTextureController::SetControlObject(IObject* object, const char*) {
    auto* node = dynamic_cast<RenderObject*>(object);
    // A texture already made blocks a second binding, which would otherwise overwrite the
    // remembered slot contents with this controller's own texture.
    if (!node || !m_driver || !m_bitmap || m_width <= 0 || m_height <= 0 || m_texture) return;
    m_node = node;
    m_object = object;
    Material* material = node->GetMaterial();
    if (!material) return;
    m_material = material;
    void* made = m_driver->CreateTexture(unsigned(m_width), unsigned(m_height), 0u);
    // The driver can report failure by null or by a marker value. m_texture stays null in both
    // cases, so updates and Release do nothing.
    if (!made || made == CMultiMediaDriverBase::kFailedTexture) return;
    // The material's own texture resource leaves it while the picture shows,
    // so no release of the material gives back the texture made here.
    m_oldHandle = material->textureHandles[0];
    m_oldTexture = material->textures[0];
    auto* entity = dynamic_cast<Entity*>(node);
    SceneManager* scene = entity ? entity->GetSceneManager() : nullptr;
    m_resources = scene ? scene->GetResourceManager() : nullptr;
    if (m_resources) {
        // The counter is shared by the controllers, so resource names differ from one texture to
        // the next.
        static unsigned serial = 0;
        const std::string name = "<video texture " + std::to_string(++serial) + ">";
        m_resource = static_cast<Texture*>(m_resources->AddTexture(name.c_str(), made));
    }
    material->textures[0] = m_resource;
    material->textureHandles[0] = made;
    // A set m_texture marks the controller as running; the other methods test it.
    m_texture = made;
}

void CVideoTextureController::PreUpdate(float) {
    if (m_driver && m_texture && m_bitmap && m_enabled) m_driver->UpdateTexture(m_bitmap, m_texture);
}

bool CVideoTextureController::SetDirtyRegion(const long (&rect)[4]) {
    if (!m_bitmap || !m_texture || !m_driver) return false;
    for (int i = 0; i < 4; ++i) m_dirty[i] = rect[i];
    return m_driver->AddDirtyRectToTexture(m_texture, rect[0], rect[1], rect[2], rect[3]);
}

// Unlike the array form, this one leaves the remembered rectangle in m_dirty as it was.
bool CVideoTextureController::SetDirtyRegion(long left, long top, long right, long bottom) {
    if (!m_bitmap || !m_texture || !m_driver) return false;
    return m_driver->AddDirtyRectToTexture(m_texture, left, top, right, bottom);
}

// Returns false if there is nothing to give back, so the destructor may call it after an explicit
// release.
bool CVideoTextureController::Release() {
    if (!m_texture || !m_node || !m_material || !m_driver) return false;
    // The slot is restored just when it still holds this texture; a handle set by someone else
    // meanwhile is kept. This comes before the texture is given up, so the material is not left
    // pointing at it.
    if (m_material->textureHandles[0] == m_texture) {
        m_material->textureHandles[0] = m_oldHandle;
        m_material->textures[0] = m_oldTexture;
    }
    // A texture resource gives the driver's texture back as it goes.
    if (m_resource && m_resources) m_resources->UnloadTexture(m_resource, true);
    else m_driver->DeleteTexture(&m_texture);
    m_resource = nullptr;
    m_resources = nullptr;
    m_texture = nullptr;
    m_bitmap = nullptr;
    m_oldHandle = nullptr;
    m_oldTexture = nullptr;
    for (long& d : m_dirty) d = 0;
    m_node = nullptr;
    m_object = nullptr;
    m_driver = nullptr;
    return true;
}

}  // namespace VokD3D
