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

#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/foundation/render/RenderRecords.h"

namespace irr {
class IrrlichtDevice;
namespace io {
class IReadFile;
}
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
class CIrrTTFontManager;
class CIrrTTFont;
class CMaterialNameTable;

class CMultiMediaDriverIrr : public CMultiMediaDriverBase {
public:
    CMultiMediaDriverIrr(int width, int height);
    ~CMultiMediaDriverIrr() override;

    // Device
    bool Initialize(HWND window) override;
    void Release() override;
    bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen, unsigned int bits,
                        bool flag) override;
    bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen, unsigned long* bits,
                        bool* flag) override;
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

    // Textures, meshes, nodes, cameras, particles and text
    // (MultiMediaDriverIrrMedia.cpp, MultiMediaDriverIrrNodes.cpp).
    void* CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                                unsigned int flags) override;
    void* CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                      unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) override;
    void GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) override;
    // Textures the engine makes and fills itself (MultiMediaDriverIrrTextures.cpp):
    // 32-bit, without mip maps; null when the device cannot make one.
    void* CreateTexture(unsigned int width, unsigned int height, unsigned int format) override;
    void* CreateTexture(unsigned int width, unsigned int height, unsigned long colour, unsigned int format) override;
    // Writes the texture's pixels, alpha included, to the file through a
    // rename; false when nothing was written.
    bool SaveTexturetoFile(const char* path, void* texture) override;
    // The colours hold one entry per texel of the texture, row by row.
    bool FillLightMapTex(Color4* colours, void* texture) override;
    bool GetLightMapTex(Color4* colours, void* texture) override;
    // The next UpdateTexture of that texture copies only the union of the
    // rectangles marked since the last one (clipped to the texture).
    bool AddDirtyRectToTexture(void* texture, long left, long top, long right, long bottom) override;
    // source: a caller's 0xAARRGGBB bitmap of the texture's own size.
    bool UpdateTexture(void* source, void* destination) override;
    void DeleteTexture(void** texture) override;
    unsigned long QueryFeature(E_VIDEO_DRIVER_FEATURE feature) override;
    // The stencil shadow pass: BeginStencilShadow answers false without a
    // stencil buffer. Between the first EndStencilShadow (true) and the
    // second (false), Render without a material gathers shadow volumes
    // instead of drawing them; the second casts them into the stencil
    // buffer and darkens what they cover, and further volume draws of the
    // pass are dropped until SetRenderSide or the next frame.
    bool BeginStencilShadow(bool twoSided) override;
    void EndStencilShadow(bool twoSided) override;
    void SetRenderSide(bool on) override;
    // The colour the stencil pass darkens shadowed pixels with (0xAARRGGBB).
    void SetStencilShadowColour(uint32_t argb) { m_stencilShadowColour = argb; }
    bool HasStencilBuffer() const;
    void IrrDropTexture(void* texture) override;
    bool Render2DEntity(void* texture, float x, float y, float z, float scaleX, float scaleY, float rotation, int left,
                        int top, int right, int bottom, float alpha) override;
    void* CreateFontA(char* file, unsigned int size, unsigned int exponent, unsigned int style) override;
    void* CreateFontA(const char* face, const char* file, unsigned int size, unsigned int exponent,
                      unsigned int style) override;
    void DeleteD9Font(void** font) override;
    void* GetFont() override;
    void SetIrrFont(void* font) override;
    bool SetFont(void* font) override;
    void* GetFontTexture() override;
    void BeginDrawText() override;
    void EndDrawText() override;
    bool DrawTextImage(RECT rect, float depth) override;
    bool GetFrontWH(unsigned long& width, unsigned long& height) override;
    bool GetTextScale(float& scale) override;
    bool GetTextureWH(unsigned long& width, unsigned long& height) override;
    bool Char2Texture(char* text, unsigned short code, int& x, int& y) override;
    bool SetTextVertices(float& x, float& y, float depth, int cellX, int cellY, int glyphWidth, float scale, RECT rect,
                         unsigned long textColour, unsigned long borderColour, unsigned long shadowColour, bool shadow,
                         bool border, bool newBatch) override;
    bool GetTextSize(const char* text, int length, SIZE* size) override;
    void AddIrrLight(unsigned int index, S_LIGHT& light) override;
    void RemoveIrrLight(unsigned int index) override;
    void* IrrCreateMesh(const char* name) override;
    void* IrrCreateMeshFromMemoryFile(const char* name, const void* data, int size) override;
    void* IrrCreateEntity(void* mesh, int kind, void* reserved) override;
    void* IrrSkyEntity(void* texture, int kind, void* reserved, int flags) override;
    void* IrrSkyBoxEntity(void* left, void* front, void* right, void* back, void* top, void* bottom, int kind,
                          void* reserved) override;
    int GetMatrixCount(void* node) override;
    bool GetMatrixName(void* node, int index, char* out) override;
    bool GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) override;
    bool SetMatrixTexture(void* node, void* texture, int index, int layer) override;
    bool SetFlashTexture(void* node, void** textures, int count, int msPerFrame) override;
    bool SetMateriaBackface(void* node, bool on) override;
    bool setIrrMeshTranslate(float x, float y, float z, void* node) override;
    bool setIrrMeshScale(float x, float y, float z, void* node) override;
    bool setIrrMeshRotate(float x, float y, float z, void* node) override;
    bool setIrrMaterialTexture(wchar_t* name, void* node) override;
    bool setIrrMeshAnimation(int start, int end, int loop, float speed, void* node) override;
    bool getIrrMeshAnimationEndFrame(void* node) override;
    bool IrrNodedrop(void* node) override;
    bool IrrMeshDrop(void* mesh) override;
    bool IrrCameradrop(void* camera, int index) override;
    void* IrrCreateCamera(int kind) override;
    bool SetIrrCameraPosition(float x, float y, float z, void* camera) override;
    bool SetIrrCameraRotation(float x, float y, float z, void* camera) override;
    bool SetIrrCameraTarget(float x, float y, float z, void* camera) override;
    bool GetIrrCameraTarget(float& x, float& y, float& z, void* camera) override;
    bool SetIrrCameraAspectRatio(float ratio, void* camera) override;
    bool SetIrrCameraFOV(float degrees, void* camera) override;
    bool SetIrrCameraNearValue(float value, void* camera) override;
    bool SetIrrCameraFarValue(float value, void* camera) override;
    bool RemoveCameraCollision() override;
    void* IrrPick(int x, int y, float& px, float& py, float& pz, int& hit, int idMask, int index) override;
    void* GetSceneNodeCollisionPointFromRay(float startX, float startY, float startZ, float endX, float endY,
                                            float endZ, float& px, float& py, float& pz, int idMask,
                                            int index) override;
    void WorldToScreen(float x, float y, float z, int& sx, int& sy, void* camera) override;
    bool RenderScene(int index) override;
    void* CreateIrrEffentity(float duration, const char* texture, bool defaultEmitter, int kind, float f1, float f2,
                             float f3, float f4, float f5, float f6, float f7, float f8, float f9) override;
    void* CreateIrrEffentityFromFile(void* texture, float duration, const char* name, bool defaultEmitter, int kind,
                                     float f1, float f2, float f3, float f4, float f5, float f6, float f7, float f8,
                                     float f9) override;
    bool CreateBoxEmitter(void* node, float maxX, float maxY, float maxZ, float minX, float minY, float minZ,
                          float dirX, float dirY, float dirZ, float minPerSecond, float maxPerSecond, float minLife,
                          float maxLife, float maxAngle, float minStartWidth, float minStartHeight, float maxStartWidth,
                          float maxStartHeight, Color4 colour) override;
    bool IrrScaleParticleAffector(void* node, float width, float height) override;
    bool IrrCreateFadeOutParticleAffector(void* node, int a, int r, int g, int b, int timeMs) override;
    bool IrrCreateGravityParticleAffector(void* node, float x, float y, float z, int timeMs) override;
    bool SetIrrSceneNodePosition(void* node, float x, float y, float z) override;
    bool SetIrrSceneNodeScale(void* node, float x, float y, float z) override;
    bool SetIrrSceneNodeRotation(void* node, float x, float y, float z) override;
    bool SetIrrParitcleStartSize(void* node, float width, float height) override;
    bool SetIrrParitcleEndSize(void* node, float width, float height) override;
    void IrrParitcleReset(void* node) override;
    void* GetIrrSubMesh(const char* name, void* node) override;
    bool IrrAttach(void* parent, void* child) override;
    bool DeleteIrrAttach(void* parent, void* child) override;
    bool IrrModifyTexture(void* node, void* texture, const char* name, int layer, float a, float b) override;
    void IrrAddViewport(void* camera, int number, int index, float left, float top, float right, float bottom) override;
    bool GetBoundingBox(void* node, float& minX, float& minY, float& maxZ, float& maxX, float& maxY,
                        float& minZ) override;
    bool SetNodeVisible(void* node, bool visible) override;
    bool ShowBoundingBox(void* node, bool show) override;
    bool SetBillboardSize(void* node, float width, float height) override;
    void SetBillboarSkyData(void* node, float distance, float height) override;
    void UpdataAnimationUV(void* node, const char* key, float scrollU, float scrollV, float scaleU, float scaleV,
                           float rotation) override;
    void UpdateBillboardSky(void* camera);
    void AddFlashTexture(void* node, int count, const char* name);
    // Sets the three names of material `index` of a mesh loaded through the
    // driver (the names the rules of IrrCreateEntity, GetMatrixName,
    // GetMatrixTextureName, IrrModifyTexture and UpdataAnimationUV read).
    // Names of .x meshes are read from their files; other loaders keep none.
    bool SetMaterialNames(void* mesh, int index, const char* first, const char* second, const char* third);
    CIrrTTFontManager* GetFontManager() const { return m_fontManager; }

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
    CMaterialNameTable& MaterialNames() { return *m_materialNames; }
    // The library material a Material draws with (what SetMaterial hands to
    // the video driver); unlit, untextured and solid for the outline draw.
    static void BuildMaterial(const Material& material, bool outline, irr::video::SMaterial& out);
    // Primitives a record of this type and index count draws.
    static uint32_t PrimitiveCount(uint32_t primitiveType, uint32_t indexCount);
    // Caption offset source for SetViewPort (tests stand in for a window with
    // a dialog frame); null restores the platform's answer.
    using CaptionQuery = int (*)(HWND window);
    static void SetCaptionQuery(CaptionQuery query);

    // The material of the records RenderPrimitive draws next (kept, not yet
    // handed to the video driver).
    void SetMaterial(Material& material) override;
    // Draws the record with the material last given to SetMaterial (Material&)
    // under the current transforms: one or two coordinate sets (the second
    // for a blended layer's own texture), unindexed lists of any length.
    // Type 14 is the blended layer: colour of the second texture, alpha of
    // the first, over what is drawn, without writing depth; where the driver
    // has no shaders such layers are not drawn (said once in the log).
    void RenderPrimitive(RenderOperation& op) override;

protected:
    // Hands the material to the video driver (nothing for null).
    void SetMaterial(Material* material);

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
    Material m_primitiveMaterial;
    bool m_hasPrimitiveMaterial = false;
    int m_layerMaterialType = -2;  // -2 not made yet, -1 not available
    struct SPrimitiveScratch;  // vertices and indices of RenderPrimitive, kept between draws
    std::unique_ptr<SPrimitiveScratch> m_primitiveScratch;
    std::unique_ptr<CNodeLevelTable> m_nodeLevels;
    std::unique_ptr<CMaterialNameTable> m_materialNames;
    CLevelOrderedPass* m_levelPass = nullptr;  // held by the library's scene manager
    std::unique_ptr<CIrrLogForwarder> m_logForwarder;

    // Textures, nodes and text (MultiMediaDriverIrrMedia.cpp).
    void ReleaseMedia();
    void KeepXMaterialNames(irr::scene::IAnimatedMesh* mesh, irr::io::IReadFile* file);
    bool EnsureFontManager();
    CIrrTTFont* CurrentFont() const;
    // Both made on first use and freed by ReleaseMedia.
    CIrrTTFontManager* m_fontManager = nullptr;
    std::vector<CIrrTTFont*> m_fontList;  // fonts of the face-and-file CreateFontA
    struct SBillboardSky {
        irr::scene::ISceneNode* node;
        float distance, height;
    };
    std::vector<SBillboardSky> m_billboardSky;

    // Made textures (MultiMediaDriverIrrTextures.cpp).
    struct SDirtyRect {
        irr::video::ITexture* texture;
        long left, top, right, bottom;
    };
    std::vector<SDirtyRect> m_dirtyRects;
    unsigned m_madeTextureSerial = 0;
    // Stencil pass: 0 off, 1 begun, 2 gathering volumes, 3 volumes cast.
    int m_stencilStage = 0;
    std::vector<float> m_stencilVolume;  // world-space triangles, x, y, z per corner
    uint32_t m_stencilShadowColour = 0x80000000u;
    void GatherShadowVolume(const RenderOperation& op, const float* world);
};

}  // namespace VokD3D
