// A driver that draws nothing and remembers everything: every call with its
// arguments in order, deep copies of the records drawn, and the state a real
// driver keeps (matrices, lights, fog, ambient colour, textures, frames).
// Headless tests of the engine and the scene run against it. Answers are
// those of the real driver where a caller depends on them (the fixed answers
// of the interface, the free hardware lights, the texture failure handle,
// the pick ray) and settable where a test wants to steer them.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"

namespace voktest {

using VokD3D::ADAPTERINFO;
using VokD3D::Color4;
using VokD3D::DEVICEINFO;
using VokD3D::E_MATERIAL_TYPE;
using VokD3D::E_VIDEO_DRIVER_FEATURE;
using VokD3D::HWND;
using VokD3D::Material;
using VokD3D::POINT;
using VokD3D::RECT;
using VokD3D::RenderOperation;
using VokD3D::S_LIGHT;
using VokD3D::SIZE;
using VokD3D::STextInfo;

// One call: the operation's name, its numeric arguments (bools, integers,
// floats and the contents of small float arrays, in order), its texts and
// its handles. Output arguments are not recorded.
struct DriverCall {
    std::string op;
    std::vector<double> args;
    std::vector<std::string> texts;
    std::vector<const void*> handles;
};

// A record handed to Render, SetIrrLKRender or RenderPrimitive, with its
// arrays copied (the caller's may be gone by the time a test looks).
struct DrawnRecord {
    std::string op;         // "Render", "SetIrrLKRender" or "RenderPrimitive"
    bool accepted = false;  // passed the checks a real driver makes
    uint32_t primitiveType = 0;
    uint32_t vertexFormat = 0;
    uint32_t vertexCount = 0;
    std::vector<float> positions, normals, texCoords;  // texture-coordinate set 0
    uint32_t texCoordSize = 0;
    std::vector<uint32_t> colours;
    std::vector<uint16_t> indices;
    bool hasMaterial = false;
    Material material;
    bool hasWorld = false;
    float world[16] = {};
    bool is3D = false;  // a projection was set through SetMatrix, not Ortho
    bool inFrame = false;
};

struct FogState {
    bool set = false;
    unsigned mode = 0;
    float colour[4] = {};
    float start = 0, end = 0, density = 0;
};

class RecordingDriver : public VokD3D::CMultiMediaDriverBase {
public:
    RecordingDriver(int width = 800, int height = 600);
    ~RecordingDriver() override;

    // Installs RecordingDriver as what CreateMultiMediaDriver makes (and
    // restores the default on destruction of the guard).
    struct InstallAsFactory {
        InstallAsFactory();
        ~InstallAsFactory();
    };

    // ---- what happened ----------------------------------------------------
    std::vector<DriverCall> calls;
    std::vector<DrawnRecord> draws;
    std::vector<std::string> screenshots;
    int CountOf(const std::string& op) const;
    const DriverCall* Last(const std::string& op) const;
    std::vector<std::string> OpNames() const;
    void ClearLog();

    // ---- state as a real driver keeps it ------------------------------------
    bool initialized = false;
    bool inFrame = false;
    int framesPresented = 0;
    uint32_t clearColour = 0;
    float matrices[3][16] = {};  // world, projection, view as handed in
    bool matrixSet[3] = {};
    bool is3D = false;
    S_LIGHT lights[8];
    bool lightInUse[8] = {};
    bool lightOn[8] = {};
    Color4 ambient{0, 0, 0, 0};
    FogState fog;
    float viewport[4] = {};
    bool mipmap = true;
    unsigned long lastFrameFaces = 0;

    // ---- steering -----------------------------------------------------------
    bool initializeResult = true;  // what Initialize answers
    bool deviceRunning = true;     // false: frames fail as with a closed window
    int fps = 60;
    int maxTextureSize = 4096;
    // Textures: names registered here load with their size; other names load
    // as 64 x 64 unless unknownTexturesLoad is false (then the failure handle).
    void AddTexture(const std::string& name, unsigned long width, unsigned long height);
    void AddMissingTexture(const std::string& name);
    bool unknownTexturesLoad = true;
    struct FakeTexture {
        std::string name;
        unsigned long width = 0, height = 0;
        bool fromMemory = false;
        bool dropped = false;
    };
    // The texture behind a handle this driver gave out, or null.
    FakeTexture* FindTexture(const void* handle);
    const std::deque<FakeTexture>& Textures() const { return m_textures; }

    bool Initialize(HWND window) override;
    void Release() override;
    int Check() override;
    unsigned long QueryFeature(E_VIDEO_DRIVER_FEATURE feature) override;
    int Reset() override;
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

private:
    DriverCall& Begin(const char* op);
    static void AddFloats(DriverCall& c, const float* values, int n);
    static void AddInts(DriverCall& c, const int* values, int n);
    static void AddRect(DriverCall& c, const RECT& r);
    static void AddLight(DriverCall& c, const S_LIGHT& l);
    bool Capture(RenderOperation& op, Material* material, float* world, bool outline);
    void* LoadTexture(const char* name, unsigned long& width, unsigned long& height, E_MATERIAL_TYPE& type,
                      bool fromMemory);
    void* NewHandle(const char* kind);

    int m_width, m_height;
    HWND m_window = nullptr;
    unsigned long m_frameFaces = 0;
    std::deque<FakeTexture> m_textures;
    struct Registered {
        std::string name;
        unsigned long width = 0, height = 0;
        bool missing = false;
    };
    std::vector<Registered> m_registered;
    std::deque<std::string> m_handles;  // cookies behind font and other handles
};

}  // namespace voktest
