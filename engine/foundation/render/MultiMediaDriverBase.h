// Every operation of the driver interface with the answer callers rely on
// when an implementation has nothing to do: the fixed answers of the
// operations that never do work (Check 0, PresentScene true, CreateSound
// null, ...), and a neutral answer (false, null, 0, the texture failure
// handle) for the operations a real implementation fills in. What needs no
// device is done here for every implementation: contexts, the colour text,
// the stored environment pointers and the pick ray. The Irrlicht driver and
// the recording driver of the tests both build on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"

namespace VokD3D {

class CMultiMediaDriverBase : public IMultiMediaDriver {
public:
    // The handle the texture loaders answer on failure (all bits set).
    static inline void* const kFailedTexture = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

    CMultiMediaDriverBase() = default;
    ~CMultiMediaDriverBase() override;
    CMultiMediaDriverBase(const CMultiMediaDriverBase&) = delete;
    CMultiMediaDriverBase& operator=(const CMultiMediaDriverBase&) = delete;

    bool Initialize(HWND window) override;
    void Release() override;
    int Check() override;
    unsigned long QueryFeature(E_VIDEO_DRIVER_FEATURE feature) override;
    int Reset() override;
    unsigned int GetAdapterCount() const override;
    unsigned int GetDeviceCount(unsigned int adapter) const override;
    const ADAPTERINFO& GetAdapterInfo(unsigned int adapter) const override;
    const DEVICEINFO& GetDeviceInfo(unsigned int adapter, unsigned int device) const override;
    bool SelectAdapterDevice(unsigned int adapter, unsigned int device) override;
    bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen, unsigned int bits,
                        bool flag) override;
    bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen, unsigned long* bits,
                        bool* flag) override;
    void* CreateContext(HWND window) override;
    bool DeleteContext(void** context) override;
    void* GetCurrentContext() override;
    bool SetCurrentContext(void* context) override;
    HWND GetCurrentWindow() override;
    bool BeginScene() override;
    bool EndScene() override;
    bool BeginBloom() override;
    bool EndBloom() override;
    bool IsRendering() override;
    bool PresentScene(bool wait) override;
    void PlayMedia(char* file, int mode, double start, void*& media, long& width, long& height) override;
    const char* GetErrorString() override;
    void SetMipMap(unsigned int level) override;
    void SetTextureFilter(unsigned int filter) override;
    bool CheckTextureHollow(void* texture, int x, int y) override;
    void SetMaterial(Material& material) override;
    void SetCameraPosition(float x, float y, float z) override;
    void AlphaFunc(unsigned int func, float reference) override;
    void AmbientLight(float r, float g, float b, float a) override;
    void AntiAlias(bool on) override;
    void Begin(unsigned int mode) override;
    void BlendFunc(unsigned int source, unsigned int destination) override;
    void BeginStat() override;
    void Clear(unsigned int flags) override;
    void ClearAccum(float r, float g, float b, float a) override;
    void ClearColor(float r, float g, float b, float a) override;
    void ClearDepth(float depth) override;
    void ClearStencil(int value) override;
    void ClipPlane(unsigned int plane, const float* equation) override;
    void ColorMaterial(unsigned int mode) override;
    void* CreateFontA(char* face, unsigned int height, unsigned int width, unsigned int weight) override;
    void* CreateFontA(const char* faceFile, const char* faceName, unsigned int height, unsigned int width,
                      unsigned int weight) override;
    void SetTextLayerTextrue(void* texture) override;
    void* GetFont() override;
    void SetIrrFont(void* font) override;
    void* GetFontTexture() override;
    void* CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                                unsigned int flags) override;
    void* CreateTextureFromFiles(const char* name, const char (*files)[512], unsigned int count, int a, int b, int* c,
                                 int d, int e, int f, unsigned long g, unsigned int h, const char* i) override;
    void* CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                      unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) override;
    void* CreateTextureFromMemoryFiles(const void** data, const int* sizes, unsigned int count, int a, int b, int* c,
                                       int d, int e, int f, const char* g) override;
    void* CreateTexture(unsigned int width, unsigned int height, unsigned int format) override;
    void* CreateTexture(unsigned int width, unsigned int height, unsigned long colour, unsigned int format) override;
    bool SaveTexturetoFile(const char* path, void* texture) override;
    bool FillLightMapTex(Color4* colours, void* texture) override;
    void* ComputeNormalMap(void* texture, unsigned long amplitude) override;
    bool GetLightMapTex(Color4* colours, void* texture) override;
    bool AddDirtyRectToTexture(void* texture, long left, long top, long right, long bottom) override;
    bool UpdateTexture(void* source, void* destination) override;
    void DeleteD9Font(void** font) override;
    void DeleteTexture(void** texture) override;
    void DepthFunc(unsigned int func) override;
    void Disable(unsigned int capability) override;
    void DisableClipPlane(unsigned int plane) override;
    void DisableLight(unsigned int index) override;
    void SetCursorPoint(POINT point) override;
    char* GetMouseStr(int index) override;
    bool DrawTextImage(RECT rect, float depth) override;
    bool GetFrontWH(unsigned long& width, unsigned long& height) override;
    bool GetTextScale(float& scale) override;
    bool GetTextureWH(unsigned long& width, unsigned long& height) override;
    bool Char2Texture(char* text, unsigned short code, int& x, int& y) override;
    bool SetTextVertices(float& x, float& y, float depth, int a, int b, int c, float scale, RECT rect,
                         unsigned long colour, unsigned long shadowColour, unsigned long borderColour, bool shadow,
                         bool border, bool underline) override;
    bool GetIconIDFromFile(const char* file, int& id, int& frames) override;
    bool GetTextSize(const char* text, int length, SIZE* size) override;
    int GetIconSize() override;
    void CalcIconVertices(int icon, float x, float y, float depth, int a, int b, float scale, RECT rect) override;
    unsigned long GetColorFromStr(char* text) override;
    unsigned long GetDefaulTextColor() override;
    void BeginDrawText() override;
    void EndDrawText() override;
    void Enable(unsigned int capability) override;
    void EnableClipPlane(unsigned int plane) override;
    void EnableLight(unsigned int index) override;
    void End() override;
    void Fog(unsigned int mode, float r, float g, float b, float a, float start, float end, float density) override;
    void Fog(unsigned int mode, const float* colour, float start, float end, float density) override;
    void Frustum(float left, float right, float bottom, float top, float nearZ, float farZ) override;
    float* GetMatrix(unsigned int kind) override;
    unsigned long GetNumFaces() override;
    unsigned long GetNumTextureUnits() override;
    unsigned long GetNumVertices() override;
    void GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) override;
    int GetFreeLight() override;
    void LineWidth(float width) override;
    void LoadIdentity() override;
    void LoadMatrix(const float* m) override;
    void LookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX, float upY,
                float upZ) override;
    void Materials(const float* ambient, const float* diffuse, const float* specular, const float* emissive,
                   float power) override;
    void MatrixMode(unsigned int mode) override;
    void MultMatrix(const float* m) override;
    void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) override;
    void Perspective(float fovY, float aspect, float nearZ, float farZ) override;
    void PickRay(int x, int y, int width, int height, float* origin, float* direction, float* projection,
                 float* view) override;
    void PickRay(int x, int y, float* origin, float* direction) override;
    void Pick(int x, int y, float* px, float* py, float* pz) override;
    void PointSize(float size) override;
    void PopMatrix() override;
    void PushMatrix() override;
    void SetViewPort(float left, float top, float right, float bottom) override;
    void StartRender() override;
    void Render(RenderOperation& op, Material* material, float* world) override;
    void EndRender() override;
    void RenderPrimitive(RenderOperation& op) override;
    bool BeginStencilShadow(bool twoSided) override;
    void EndStencilShadow(bool twoSided) override;
    void SetRenderStateBeforeTerrain(bool on) override;
    void SetRenderSide(bool on) override;
    void ScreenShot(const char* path) override;
    bool SetCursor(const char* file, unsigned long colour, unsigned int x, unsigned int y) override;
    bool SetCursorPosition(unsigned int x, unsigned int y) override;
    bool SetFont(void* font) override;
    void SetLight(unsigned int index, unsigned int type, const float* diffuse, const float* specular,
                  const float* ambient, const float* position, const float* direction, float range, float falloff,
                  float attenuation0, float attenuation1, float attenuation2, float theta, float phi) override;
    void SetLight(unsigned int index, S_LIGHT& light) override;
    void SetMatrix(unsigned int kind, const float* m) override;
    void SetTexture(unsigned int stage, void* texture) override;
    void SetTextureMatrix(unsigned int stage, const float* m) override;
    bool ShowCursor(bool show) override;
    void StencilFunc(unsigned int func, int reference, unsigned int mask) override;
    void StencilMask(unsigned int mask) override;
    void StencilOp(unsigned int fail, unsigned int depthFail, unsigned int pass) override;
    bool UnProject(float winX, float winY, float winZ, const float* model, const float* projection, const int* viewport,
                   float* objX, float* objY, float* objZ) override;
    void Viewport(int x, int y, int width, int height, float minZ, float maxZ) override;
    void GetMaxTextureSize(int& width, int& height) override;
    bool TranslateText(char* out, const char* text) override;
    bool MoveCaret(STextInfo* text, int step, int& caret, bool select) override;
    bool SetActive(bool active) override;
    bool SetEnable(bool enable) override;
    bool SetMipmap(bool on) override;
    bool IsActive() override;
    bool IsEnable() override;
    bool IsMipMap() override;
    void SetVolume(int volume) override;
    void SetEffeVolume(int volume) override;
    int GetVolume() override;
    void SetListenerPos(float x, float y, float z) override;
    void SetListenerVelocity(float x, float y, float z) override;
    void SetListenerOrient(float frontX, float frontY, float frontZ, float topX, float topY, float topZ) override;
    void SetListenerFactor(float distance, float doppler, float rolloff) override;
    void ApplyListenerChange() override;
    void SetSoundConeAngles(void* sound, float inside, float outside) override;
    void SetSoundConeOrientation(void* sound, float x, float y, float z) override;
    void SetSoundConeOutsideVolume(void* sound, long volume) override;
    void SetSoundDistances(void* sound, float minDistance, float maxDistance) override;
    void SetSoundPosition(void* sound, float x, float y, float z) override;
    void SetSoundVelocity(void* sound, float x, float y, float z) override;
    void ApplySoundChange(void* sound) override;
    void Tick() override;
    void* CreateSound(const char* file, bool is3D, int flags) override;
    void DeleteSound(void** sound) override;
    void Play(const char* file, long flags, bool loop, bool wait) override;
    void Stop(void* sound) override;
    void StopAll() override;
    bool IsPlaying(void* sound) override;
    int GetSoundState(void* sound) override;
    void SetAudioAmbient(int volume) override;
    bool D3DCoInitialize() override;
    void D3DCoUninitialize() override;
    void AddIrrLight(unsigned int index, S_LIGHT& light) override;
    void RemoveIrrLight(unsigned int index) override;
    bool Render2DEntity(void* texture, float x, float y, float z, float scaleX, float scaleY, float rotation, int left,
                        int top, int right, int bottom, float alpha) override;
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
    bool SetIrrLKRender(RenderOperation& op, Material* material, float* world) override;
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
    bool RenderScene() override;
    void* CreateIrrEffentity(float duration, const char* texture, bool defaultEmitter, int kind, float f1, float f2,
                             float f3, float f4, float f5, float f6, float f7, float f8, float f9) override;
    void* CreateIrrEffentityFromFile(void* texture, float duration, const char* name, bool defaultEmitter, int kind,
                                     float f1, float f2, float f3, float f4, float f5, float f6, float f7, float f8,
                                     float f9) override;
    void IrrDropTexture(void* texture) override;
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
    void SetJNIEnv(void* environment, void* object) override;
    int GetFPS() override;

    // The two pointers SetJNIEnv stored; nothing else reads them.
    void* GetEnvironment(int which) const { return which == 0 ? m_environment[0] : m_environment[1]; }
    // Contexts handed out by CreateContext and not yet deleted.
    size_t ContextCount() const { return m_contexts.size(); }

protected:
    // Frees every context still held (the driver owns what it hands out).
    void FreeContexts();

private:
    void* m_environment[2] = {nullptr, nullptr};
    std::vector<D3DContext*> m_contexts;
    char m_emptyText[1] = {0};
};

// Six hexadecimal digits (red, green, blue) to 0x00RRGGBB; null or empty
// text, or a character outside 0-9/A-F/a-f among the first six, gives
// 0xFFFFFFFF. Only the first six characters are read.
unsigned long ColorFromHexText(const char* text);

}  // namespace VokD3D
