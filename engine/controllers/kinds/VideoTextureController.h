// Shows a moving picture on a scene object: the first texture of the
// object's material is replaced by a texture of the picture's size, into
// which the driver copies a caller-owned 32-bit bitmap every enabled frame.
// Its user (the display's media operation) makes it with the driver and
// binds it; the factory never makes it and no effect name reaches it.
#pragma once
#include "engine/controllers/IController.h"

namespace VokD3D {

class IMultiMediaDriver;
class RenderObject;
class ResourceManager;
class Texture;
struct Material;

class CVideoTextureController : public IController {
public:
    explicit CVideoTextureController(IMultiMediaDriver* driver);
    ~CVideoTextureController() override;

    unsigned GetType() const override { return CONTROLLER_VIDEO_TEXTURE; }
    // The bitmap (width x height 0xAARRGGBB words) stays the caller's; false
    // and nothing stored when it, the size or the driver is missing.
    bool Initialization(void* bitmap, int width, int height);
    // Binds to the object's material (the text is not used). Needs
    // Initialization first; a failed texture creation leaves the material
    // as it was.
    void SetControlObject(IObject* object, const char* text) override;
    void PreUpdate(float dt) override;
    bool SetDirtyRegion(const long (&rect)[4]);
    bool SetDirtyRegion(long left, long top, long right, long bottom);
    // Puts back the material's texture from before the binding (none
    // included) and deletes the one made; false when nothing is bound.
    bool Release();

    void* GetTexture() const { return m_texture; }
    const long* GetDirtyRect() const { return m_dirty; }

private:
    IMultiMediaDriver* m_driver;
    void* m_texture = nullptr;
    void* m_bitmap = nullptr;
    int m_width = 0, m_height = 0;
    void* m_oldHandle = nullptr;
    Texture* m_oldTexture = nullptr;
    long m_dirty[4] = {0, 0, 0, 0};
    RenderObject* m_node = nullptr;
    Material* m_material = nullptr;
    // The made texture as a texture resource, when the object's scene has a
    // resource manager: the frame takes an entity's texture handles from
    // its texture resources.
    ResourceManager* m_resources = nullptr;
    Texture* m_resource = nullptr;
};

}  // namespace VokD3D
