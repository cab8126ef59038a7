// The multimedia driver over Irrlicht 1.8 with its OpenGL video driver: the
// device inside the game window, the frame, transforms, the draw of a
// RenderOperation, the eight hardware lights, fog, viewport, pick ray and
// screenshots. Irrlicht types are only named here, never included, so this
// header stays usable from every translation unit.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/driver/MultiMediaDriverBase.h"

namespace irr {
class IrrlichtDevice;
class IEventReceiver;
namespace video {
class IVideoDriver;
class ITexture;
class SMaterial;
struct SLight;
}  // namespace video
namespace scene {
class ISceneManager;
class ISceneCollisionManager;
class ILightSceneNode;
class IAnimatedMesh;
class ISceneNode;
}  // namespace scene
namespace gui {
class IGUIEnvironment;
}
}  // namespace irr

namespace VokD3D {

class CVertexStreamDrawer;
class CNodeLevelTable;
class CLevelOrderedPass;
class CIrrLogForwarder;

class CMultiMediaDriverIrr : public CMultiMediaDriverBase {
public:
    CMultiMediaDriverIrr(int width, int height);
    ~CMultiMediaDriverIrr() override;

    // Device
    bool Initialize(HWND window) override;
    void Release() override;
    bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen, unsigned int bits,
                        bool flag) override;
    bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen,
                        unsigned long* bits, bool* flag) override;
    HWND GetCurrentWindow() override { return m_window; }
    bool SetMipmap(bool on) override;
    void GetMaxTextureSize(int& width, int& height) override;
    int GetFPS() override;
    unsigned long GetNumFaces() override;
    void Play(const char* file, long flags, bool loop, bool wait) override;

    // Frame
    void ClearColor(float r, float g, float b, float a) override;
    bool BeginScene() override;
    bool EndScene() override;
    void Clear(unsigned int flags) override;
    void SetViewPort(float left, float top, float right, float bottom) override;

    // Transforms
    void SetMatrix(unsigned int kind, const float* m) override;
    void LookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX, float upY,
                float upZ) override;
    void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) override;

    // Drawing
    void Render(RenderOperation& op, Material* material, float* world) override;
    bool SetIrrLKRender(RenderOperation& op, Material* material, float* world) override;

    // Lights, fog, ambient
    void AmbientLight(float r, float g, float b, float a) override;
    void SetLight(unsigned int index, S_LIGHT& light) override;
    void EnableLight(unsigned int index) override;
    void DisableLight(unsigned int index) override;
    int GetFreeLight() override;
    void Fog(unsigned int mode, const float* colour, float start, float end, float density) override;

    void ScreenShot(const char* path) override;
    bool RenderScene() override;

    // ---- beyond the interface ------------------------------------------
    // A device on Irrlicht's null video driver, for headless use: every
    // operation that needs no pixels works (transforms, lights, materials,
    // the library's scene and particles).
    bool InitializeNullDevice();
    bool IsRunning();
    bool Resize(int width, int height);
    // Offset of SetViewPort: the window's caption height plus 6 when it has
    // a dialog frame; the platform reports it (0 for our X11 child).
    int GetCaptionHeight() const;
    // Device pixels per window unit, applied to every viewport rectangle.
    float GetViewportScale() const;

    // The records below exist for the driver's own tests and tools.
    irr::IrrlichtDevice* GetDevice() const { return m_device; }
    irr::video::IVideoDriver* GetVideoDriver() const { return m_videoDriver; }
    irr::scene::ISceneManager* GetIrrSceneManager() const { return m_sceneManager; }
    const irr::video::SLight& GetHardwareLight(unsigned int index) const;
    bool IsLightInUse(unsigned int index) const { return index < 8 && m_lightInUse[index] != 0; }
    bool IsLightEnabled(unsigned int index) const { return index < 8 && m_lightOn[index]; }
    int GetLightId(unsigned int index) const { return index < 8 ? m_lightIds[index] : -1; }
    int Is3D() const { return m_is3D; }
    uint32_t GetClearColor() const { return m_clearColour; }
    // The rectangle (left, top, right, bottom) of the last SetViewPort.
    const int* LastViewport() const { return m_lastViewport; }
    bool IsInFrame() const { return m_inFrame; }
    CNodeLevelTable& NodeLevels() { return *m_nodeLevels; }
    // The library material a Material draws with (what SetMaterial hands to
    // the video driver); unlit, untextured and solid for the outline draw.
    static void BuildMaterial(const Material& material, bool outline, irr::video::SMaterial& out);
    // Primitives a record of this type and index count draws.
    static uint32_t PrimitiveCount(uint32_t primitiveType, uint32_t indexCount);
    // Caption offset source for SetViewPort (tests stand in for a window with
    // a dialog frame); null restores the platform's answer.
    using CaptionQuery = int (*)(HWND window);
    static void SetCaptionQuery(CaptionQuery query);

protected:
    // Hands the material to the video driver (nothing for null).
    void SetMaterial(Material* material);
    using CMultiMediaDriverBase::SetMaterial;

private:
    bool FinishDeviceSetup();
    bool DrawRecord(RenderOperation& op);
    void SyncLights();
    bool WriteBackBuffer(const char* path);

    irr::IrrlichtDevice* m_device = nullptr;
    irr::video::IVideoDriver* m_videoDriver = nullptr;
    irr::scene::ISceneManager* m_sceneManager = nullptr;
    irr::gui::IGUIEnvironment* m_gui = nullptr;
    irr::scene::ISceneCollisionManager* m_collision = nullptr;
    irr::scene::ILightSceneNode* m_lightNodes[20] = {};
    int m_width, m_height;
    HWND m_window = nullptr;
    void* m_viewports[20] = {};
    uint32_t m_clearColour = 0;
    bool m_mipmap = true;
    bool m_displayFullScreen = false, m_displayFlag = false;
    uint32_t m_displayWidth = 0, m_displayHeight = 0, m_displayBits = 0;
    int m_maxTextureWidth = 0, m_maxTextureHeight = 0;
    std::vector<irr::scene::IAnimatedMesh*> m_meshes;
    std::vector<irr::scene::ISceneNode*> m_nodes;
    std::vector<irr::video::ITexture*> m_textures;
    std::unique_ptr<irr::video::SLight[]> m_hardwareLights;
    int m_lightInUse[8] = {};
    int m_lightIds[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool m_lightOn[8] = {};
    // The video driver's lights no longer match the slots (a slot changed,
    // or the library's own scene pass replaced the driver's light list).
    bool m_lightsDirty = false;
    int m_is3D = 0;
    int m_lastViewport[4] = {0, 0, 0, 0};

    bool m_inFrame = false;
    std::vector<std::string> m_pendingShots;
    std::unique_ptr<CVertexStreamDrawer> m_streamDrawer;
    std::unique_ptr<CNodeLevelTable> m_nodeLevels;
    CLevelOrderedPass* m_levelPass = nullptr;  // held by the library's scene manager
    std::unique_ptr<CIrrLogForwarder> m_logForwarder;
};

}  // namespace VokD3D
