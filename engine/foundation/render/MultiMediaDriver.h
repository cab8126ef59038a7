// The one door through which the engine reaches the screen and the speakers.
// Every scene object, the terrain, the controllers and the display layer hold
// an IMultiMediaDriver pointer; none of them sees the 3-D library underneath.
// Callers rely on the fixed answers of the operations that do no work (see
// driver/MultiMediaDriverBase.h), so they are part of the contract.
#pragma once
#include <cstdint>

#include "engine/foundation/math/Color4.h"

namespace VokD3D {

// The game window as the engine passes it around: an opaque handle made by
// the platform's window layer.
using HWND = void*;

// The small window-system records some operations take, with the members
// their callers fill.
struct POINT {
    // The width of long depends on the platform: four bytes on 64-bit Windows, eight on 64-bit
    // Linux. The size of this record and the two below changes with it, so they must not be stored
    // or exchanged as raw bytes.
    long x = 0, y = 0;
};
// Holds four edges, not a corner and a size: a box 200 wide that starts at x 100 has left 100 and
// right 300.
struct RECT {
    long left = 0, top = 0, right = 0, bottom = 0;
};
struct SIZE {
    long cx = 0, cy = 0;
};

// The engine's material type numbers (the type field of Material). Only the
// numbers the driver maps to its own render states are named.
enum E_MATERIAL_TYPE : int32_t {
    // The underlying type is fixed, so a number without a name here, such as 11, is still a valid
    // value of the enum. Code that switches on the type needs a default branch for the gaps.
    EMT_ENGINE_SOLID = 0,
    EMT_ENGINE_ALPHA_CHANNEL = 8,
    EMT_ENGINE_VERTEX_ALPHA = 9,
    EMT_ENGINE_VERTEX_ALPHA_OVERLAY = 10,
    EMT_ENGINE_ONE_TEXTURE_BLEND = 13,
    EMT_ENGINE_ADD_COLOR = 15,
    EMT_ENGINE_ALPHA_CHANNEL_REF = 17,
};

// Asked of QueryFeature; the driver answers 1 for every feature.
enum E_VIDEO_DRIVER_FEATURE : int32_t {
    EVDF_ENGINE_RENDER_TO_TARGET = 0,
    EVDF_ENGINE_HARDWARE_TL,
    EVDF_ENGINE_MULTITEXTURE,
    EVDF_ENGINE_MIP_MAP,
    EVDF_ENGINE_STENCIL_BUFFER,
    // The values count up from 0, so this is the number of features, now 5. A new feature goes
    // above it, and at the end of the named ones if the existing numbers are to stay the same.
    EVDF_ENGINE_COUNT
};

// An empty context record: CreateContext hands out a new one.
class D3DContext {
public:
    // With no members, the address is all that tells one context from another: DeleteContext in
    // the base class finds the record to free by comparing pointers.
    D3DContext() = default;
};

// Descriptions of a display adapter and device; the driver answers one
// zero-filled record of each for any index and nobody reads the fields.
struct ADAPTERINFO {
    // The initialisers zero the whole record, so a default-made one has an empty description and
    // both numbers 0.
    char description[512] = {};
    uint32_t vendorId = 0, deviceId = 0;
};
struct DEVICEINFO {
    uint32_t type = 0;
    uint32_t caps = 0;
};

// Declared only, because the interface uses these types through pointers and references. A file
// that fills one in, or reads its fields, must include the definition itself.
struct Material;
struct RenderOperation;
struct S_LIGHT;
struct STextInfo;

// CMultiMediaDriverBase implements these operations from DriverOps.inc, so a new one must be added
// here and to that list together. With the list entry missing, the static_assert in
// MultiMediaDriverBase.cpp stops the build; with an entry this class lacks, its override does.
// Fonts, textures, sounds, nodes and cameras travel as void*, so the compiler cannot tell one kind
// of handle from another.
class IMultiMediaDriver {
public:
    // Device
    virtual bool Initialize(HWND window) = 0;
    // ReleaseMultiMediaDriver deletes the driver without calling this first, so clean-up that must
    // happen in either case belongs in the implementation's destructor.
    virtual void Release() = 0;
    virtual int Check() = 0;
    virtual unsigned long QueryFeature(E_VIDEO_DRIVER_FEATURE feature) = 0;
    virtual int Reset() = 0;
    virtual unsigned int GetAdapterCount() const = 0;
    virtual unsigned int GetDeviceCount(unsigned int adapter) const = 0;
    // The answer is a reference, so the record must outlive the call. The base class returns one
    // file-scope constant and ignores the index, which means no index is out of range there.
    virtual const ADAPTERINFO& GetAdapterInfo(unsigned int adapter) const = 0;
    virtual const DEVICEINFO& GetDeviceInfo(unsigned int adapter, unsigned int device) const = 0;
    virtual bool SelectAdapterDevice(unsigned int adapter, unsigned int device) = 0;
    virtual bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen,
                                unsigned int bits, bool flag) = 0;
    // The sizes come back through unsigned long pointers although SetDisplayMode takes unsigned
    // int. The caller's variables must be unsigned long, as a pointer to the other type does not
    // convert.
    virtual bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen,
                                unsigned long* bits, bool* flag) = 0;
    // The base class ignores the window, makes a new record on each call and remembers it in its
    // own list. The driver stays the owner: contexts that are never deleted pile up until the
    // driver is destroyed, which frees them. The answer is null when memory runs out.
    virtual void* CreateContext(HWND window) = 0;
    // Takes the address of the caller's handle. In the base class a handle found in the list is
    // freed and the caller's variable set to null, so a second call with that variable does
    // nothing. A null or unknown handle is left as it is. The answer is true in each of these
    // cases and so does not tell whether anything was freed.
    virtual bool DeleteContext(void** context) = 0;
    virtual void* GetCurrentContext() = 0;
    virtual bool SetCurrentContext(void* context) = 0;
    virtual HWND GetCurrentWindow() = 0;

    // Frame
    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    virtual bool BeginBloom() = 0;
    virtual bool EndBloom() = 0;
    virtual bool IsRendering() = 0;
    virtual bool PresentScene(bool wait) = 0;
    // The last three arguments are references and need variables of exactly these types; for media
    // that is a void*, not a pointer to some other type. The file name is a writable char*, so a
    // string literal does not convert to it.
    virtual void PlayMedia(char* file, int mode, double start, void*& media, long& width, long& height) = 0;
    virtual const char* GetErrorString() = 0;
    virtual void SetMipMap(unsigned int level) = 0;
    virtual void SetTextureFilter(unsigned int filter) = 0;
    virtual bool CheckTextureHollow(void* texture, int x, int y) = 0;
    virtual void SetMaterial(Material& material) = 0;
    virtual void SetCameraPosition(float x, float y, float z) = 0;
    virtual void AlphaFunc(unsigned int func, float reference) = 0;
    virtual void AmbientLight(float r, float g, float b, float a) = 0;
    virtual void AntiAlias(bool on) = 0;
    virtual void Begin(unsigned int mode) = 0;
    virtual void BlendFunc(unsigned int source, unsigned int destination) = 0;
    virtual void BeginStat() = 0;
    virtual void Clear(unsigned int flags) = 0;
    virtual void ClearAccum(float r, float g, float b, float a) = 0;
    virtual void ClearColor(float r, float g, float b, float a) = 0;
    virtual void ClearDepth(float depth) = 0;
    virtual void ClearStencil(int value) = 0;
    virtual void ClipPlane(unsigned int plane, const float* equation) = 0;
    virtual void ColorMaterial(unsigned int mode) = 0;

    // Fonts and textures
    virtual void* CreateFontA(char* face, unsigned int height, unsigned int width, unsigned int weight) = 0;
    // Differs from the overload above by one more leading name. In both, height comes before
    // width, and swapping the two compiles without complaint.
    virtual void* CreateFontA(const char* faceFile, const char* faceName, unsigned int height, unsigned int width,
                              unsigned int weight) = 0;
    virtual void SetTextLayerTextrue(void* texture) = 0;
    virtual void* GetFont() = 0;
    virtual void SetIrrFont(void* font) = 0;
    virtual void* GetFontTexture() = 0;
    // Failure is reported with kFailedTexture of the base class, a pointer with all bits set. A
    // test for null alone does not catch it, and the value must never be dereferenced.
    virtual void* CreateTextureFromFile(const char* name, unsigned long& width, unsigned long& height,
                                        E_MATERIAL_TYPE& type, unsigned int flags) = 0;
    // The names lie in one block of rows of 512 characters each, so name 2 starts at byte 1024 and
    // a name has room for 511 characters and its terminator. An array of char pointers does not
    // match this type.
    virtual void* CreateTextureFromFiles(const char* name, const char (*files)[512], unsigned int count, int a, int b,
                                         int* c, int d, int e, int f, unsigned long g, unsigned int h,
                                         const char* i) = 0;
    virtual void* CreateTextureFromMemoryFile(const char* name, const void* data, int size, unsigned long& width,
                                              unsigned long& height, E_MATERIAL_TYPE& type, unsigned int flags) = 0;
    // Here the first argument is an array of pointers, so the blocks may lie anywhere in memory,
    // unlike the fixed rows of CreateTextureFromFiles.
    virtual void* CreateTextureFromMemoryFiles(const void** data, const int* sizes, unsigned int count, int a, int b,
                                               int* c, int d, int e, int f, const char* g) = 0;
    virtual void* CreateTexture(unsigned int width, unsigned int height, unsigned int format) = 0;
    // The third argument is the colour here but the format in the overload above. Leaving out the
    // format still compiles, with the colour then taken as a format.
    virtual void* CreateTexture(unsigned int width, unsigned int height, unsigned long colour, unsigned int format) = 0;
    virtual bool SaveTexturetoFile(const char* path, void* texture) = 0;
    virtual bool FillLightMapTex(Color4* colours, void* texture) = 0;
    virtual void* ComputeNormalMap(void* texture, unsigned long amplitude) = 0;
    virtual bool GetLightMapTex(Color4* colours, void* texture) = 0;
    virtual bool AddDirtyRectToTexture(void* texture, long left, long top, long right, long bottom) = 0;
    virtual bool UpdateTexture(void* source, void* destination) = 0;
    virtual void DeleteD9Font(void** font) = 0;
    // Takes the address of the handle, which lets an implementation clear the caller's variable as
    // DeleteContext does. Copies of the handle held elsewhere are not reached, so their holders
    // must drop them themselves.
    virtual void DeleteTexture(void** texture) = 0;
    virtual void DepthFunc(unsigned int func) = 0;
    virtual void Disable(unsigned int capability) = 0;
    virtual void DisableClipPlane(unsigned int plane) = 0;
    virtual void DisableLight(unsigned int index) = 0;
    virtual void SetCursorPoint(POINT point) = 0;
    // The base class answers a one-character buffer inside the driver, reset to an empty text on
    // each call whatever the index. The pointer is never null there, is valid only while the
    // driver lives, and has no room for a longer text.
    virtual char* GetMouseStr(int index) = 0;

    // Text
    virtual bool DrawTextImage(RECT rect, float depth) = 0;
    virtual bool GetFrontWH(unsigned long& width, unsigned long& height) = 0;
    virtual bool GetTextScale(float& scale) = 0;
    virtual bool GetTextureWH(unsigned long& width, unsigned long& height) = 0;
    virtual bool Char2Texture(char* text, unsigned short code, int& x, int& y) = 0;
    // x and y are references, so the caller must pass float variables and may find them changed.
    // The three colours run text, shadow, border, and a swapped pair compiles.
    virtual bool SetTextVertices(float& x, float& y, float depth, int a, int b, int c, float scale, RECT rect,
                                 unsigned long colour, unsigned long shadowColour, unsigned long borderColour,
                                 bool shadow, bool border, bool underline) = 0;
    virtual bool GetIconIDFromFile(const char* file, int& id, int& frames) = 0;
    virtual bool GetTextSize(const char* text, int length, SIZE* size) = 0;
    virtual int GetIconSize() = 0;
    virtual void CalcIconVertices(int icon, float x, float y, float depth, int a, int b, float scale, RECT rect) = 0;
    // The base class shifts in six hex digits, four bits each: "FF8000" gives 0xFF8000, and
    // "12345678" gives 0x123456 since the rest is not read. "FFF" ends too early and "#FF0000"
    // starts with a non-digit, so both give 0xFFFFFFFF. A valid colour is at most 0x00FFFFFF, so
    // the two cannot be confused. Compare with 0xFFFFFFFFUL rather than -1, which differs where
    // long has 64 bits.
    virtual unsigned long GetColorFromStr(char* text) = 0;
    virtual unsigned long GetDefaulTextColor() = 0;
    virtual void BeginDrawText() = 0;
    virtual void EndDrawText() = 0;

    // State, transforms, lights
    virtual void Enable(unsigned int capability) = 0;
    virtual void EnableClipPlane(unsigned int plane) = 0;
    virtual void EnableLight(unsigned int index) = 0;
    virtual void End() = 0;
    virtual void Fog(unsigned int mode, float r, float g, float b, float a, float start, float end, float density) = 0;
    // Takes the colour as a bare pointer with no length, so the compiler cannot check how many
    // floats stand behind it.
    virtual void Fog(unsigned int mode, const float* colour, float start, float end, float density) = 0;
    virtual void Frustum(float left, float right, float bottom, float top, float nearZ, float farZ) = 0;
    virtual float* GetMatrix(unsigned int kind) = 0;
    virtual unsigned long GetNumFaces() = 0;
    virtual unsigned long GetNumTextureUnits() = 0;
    virtual unsigned long GetNumVertices() = 0;
    virtual void GetTextureInfo(void* texture, unsigned long* width, unsigned long* height) = 0;
    virtual int GetFreeLight() = 0;
    virtual void LineWidth(float width) = 0;
    virtual void LoadIdentity() = 0;
    virtual void LoadMatrix(const float* m) = 0;
    virtual void LookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                        float upY, float upZ) = 0;
    virtual void Materials(const float* ambient, const float* diffuse, const float* specular, const float* emissive,
                           float power) = 0;
    virtual void MatrixMode(unsigned int mode) = 0;
    virtual void MultMatrix(const float* m) = 0;
    virtual void Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) = 0;
    virtual void Perspective(float fovY, float aspect, float nearZ, float farZ) = 0;
    // The base class maps the pixel to -1..1 and divides by projection entries 0 and 5. At
    // 800x600, pixel (600, 150) gives 0.5 / p[0] and, negated because screen y grows downwards,
    // 0.5 / p[5]. These two and a depth of 1 are then turned by the inverse of the view; its last
    // row is the origin. A null pointer, a zero size or a zero in either projection entry leaves
    // both outputs untouched, so set them beforehand. A view that cannot be inverted is replaced
    // by the identity.
    virtual void PickRay(int x, int y, int width, int height, float* origin, float* direction, float* projection,
                         float* view) = 0;
    // A class that overrides only one of the two PickRay forms hides the other from calls made
    // through its own type; calls through this interface still see both. The same holds for the
    // other overloaded names.
    virtual void PickRay(int x, int y, float* origin, float* direction) = 0;
    virtual void Pick(int x, int y, float* px, float* py, float* pz) = 0;
    virtual void PointSize(float size) = 0;
    virtual void PopMatrix() = 0;
    virtual void PushMatrix() = 0;
    // Takes four edges, whereas Viewport further down takes a corner and a size. The same four
    // numbers therefore describe different rectangles in the two calls.
    virtual void SetViewPort(float left, float top, float right, float bottom) = 0;

    // Drawing
    virtual void StartRender() = 0;
    virtual void Render(RenderOperation& op, Material* material, float* world) = 0;
    virtual void EndRender() = 0;
    virtual void RenderPrimitive(RenderOperation& op) = 0;
    virtual bool BeginStencilShadow(bool twoSided) = 0;
    virtual void EndStencilShadow(bool twoSided) = 0;
    virtual void SetRenderStateBeforeTerrain(bool on) = 0;
    virtual void SetRenderSide(bool on) = 0;
    virtual void ScreenShot(const char* path) = 0;
    virtual bool SetCursor(const char* file, unsigned long colour, unsigned int x, unsigned int y) = 0;
    virtual bool SetCursorPosition(unsigned int x, unsigned int y) = 0;
    virtual bool SetFont(void* font) = 0;
    // The arrays come as bare pointers without a length, and the caller must see to it that each
    // holds enough floats. The overload below takes one S_LIGHT instead, by non-const reference,
    // so a temporary cannot be passed.
    virtual void SetLight(unsigned int index, unsigned int type, const float* diffuse, const float* specular,
                          const float* ambient, const float* position, const float* direction, float range,
                          float falloff, float attenuation0, float attenuation1, float attenuation2, float theta,
                          float phi) = 0;
    virtual void SetLight(unsigned int index, S_LIGHT& light) = 0;
    virtual void SetMatrix(unsigned int kind, const float* m) = 0;
    virtual void SetTexture(unsigned int stage, void* texture) = 0;
    virtual void SetTextureMatrix(unsigned int stage, const float* m) = 0;
    virtual bool ShowCursor(bool show) = 0;
    virtual void StencilFunc(unsigned int func, int reference, unsigned int mask) = 0;
    virtual void StencilMask(unsigned int mask) = 0;
    virtual void StencilOp(unsigned int fail, unsigned int depthFail, unsigned int pass) = 0;
    // The model matrix comes before the projection here, while PickRay takes the projection first
    // and then the view. The matrices are plain float pointers, so a swapped pair compiles.
    virtual bool UnProject(float winX, float winY, float winZ, const float* model, const float* projection,
                           const int* viewport, float* objX, float* objY, float* objZ) = 0;
    virtual void Viewport(int x, int y, int width, int height, float minZ, float maxZ) = 0;
    virtual void GetMaxTextureSize(int& width, int& height) = 0;
    // The size of out is not passed, so the call cannot check it; the caller must provide a buffer
    // large enough for the result.
    virtual bool TranslateText(char* out, const char* text) = 0;
    virtual bool MoveCaret(STextInfo* text, int step, int& caret, bool select) = 0;
    virtual bool SetActive(bool active) = 0;
    virtual bool SetEnable(bool enable) = 0;
    // Differs from SetMipMap, which takes a level, only in the case of one letter. SetMipMap(true)
    // compiles too and asks for level 1.
    virtual bool SetMipmap(bool on) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsEnable() = 0;
    virtual bool IsMipMap() = 0;

    // Sound
    virtual void SetVolume(int volume) = 0;
    virtual void SetEffeVolume(int volume) = 0;
    virtual int GetVolume() = 0;
    virtual void SetListenerPos(float x, float y, float z) = 0;
    virtual void SetListenerVelocity(float x, float y, float z) = 0;
    virtual void SetListenerOrient(float frontX, float frontY, float frontZ, float topX, float topY, float topZ) = 0;
    virtual void SetListenerFactor(float distance, float doppler, float rolloff) = 0;
    virtual void ApplyListenerChange() = 0;
    virtual void SetSoundConeAngles(void* sound, float inside, float outside) = 0;
    virtual void SetSoundConeOrientation(void* sound, float x, float y, float z) = 0;
    virtual void SetSoundConeOutsideVolume(void* sound, long volume) = 0;
    virtual void SetSoundDistances(void* sound, float minDistance, float maxDistance) = 0;
    virtual void SetSoundPosition(void* sound, float x, float y, float z) = 0;
    virtual void SetSoundVelocity(void* sound, float x, float y, float z) = 0;
    virtual void ApplySoundChange(void* sound) = 0;
    virtual void Tick() = 0;
    // The base class counts null among the fixed answers callers rely on, so a null sound is an
    // ordinary result here and not by itself a sign of failure.
    virtual void* CreateSound(const char* file, bool is3D, int flags) = 0;
    virtual void DeleteSound(void** sound) = 0;
    // Starts from a file name and returns no handle, so the caller gets nothing it could pass to
    // Stop or IsPlaying; StopAll is the call that needs no handle.
    virtual void Play(const char* file, long flags, bool loop, bool wait) = 0;
    virtual void Stop(void* sound) = 0;
    virtual void StopAll() = 0;
    virtual bool IsPlaying(void* sound) = 0;
    virtual int GetSoundState(void* sound) = 0;
    virtual void SetAudioAmbient(int volume) = 0;
    virtual bool D3DCoInitialize() = 0;
    virtual void D3DCoUninitialize() = 0;

    // The 3-D library's own objects
    virtual void AddIrrLight(unsigned int index, S_LIGHT& light) = 0;
    virtual void RemoveIrrLight(unsigned int index) = 0;
    virtual bool Render2DEntity(void* texture, float x, float y, float z, float scaleX, float scaleY, float rotation,
                                int left, int top, int right, int bottom, float alpha) = 0;
    virtual void* IrrCreateMesh(const char* name) = 0;
    virtual void* IrrCreateMeshFromMemoryFile(const char* name, const void* data, int size) = 0;
    virtual void* IrrCreateEntity(void* mesh, int kind, void* reserved) = 0;
    virtual void* IrrSkyEntity(void* texture, int kind, void* reserved, int flags) = 0;
    // The six textures go left, front, right, back, top, bottom. All are void*, so a wrong order
    // shows only on the screen.
    virtual void* IrrSkyBoxEntity(void* left, void* front, void* right, void* back, void* top, void* bottom, int kind,
                                  void* reserved) = 0;
    virtual int GetMatrixCount(void* node) = 0;
    // Writes to a caller's buffer whose size is not passed, as does GetMatrixTextureName below;
    // the buffer must have room for the longest name and its terminator.
    virtual bool GetMatrixName(void* node, int index, char* out) = 0;
    virtual bool GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) = 0;
    virtual bool SetMatrixTexture(void* node, void* texture, int index, int layer) = 0;
    virtual bool SetFlashTexture(void* node, void** textures, int count, int msPerFrame) = 0;
    virtual bool SetMateriaBackface(void* node, bool on) = 0;
    virtual bool setIrrMeshTranslate(float x, float y, float z, void* node) = 0;
    virtual bool setIrrMeshScale(float x, float y, float z, void* node) = 0;
    virtual bool setIrrMeshRotate(float x, float y, float z, void* node) = 0;
    // The name is wide text, unlike the char names around it, and wchar_t is two bytes on Windows
    // but four on Linux. It is also non-const, so a wide literal does not convert.
    virtual bool setIrrMaterialTexture(wchar_t* name, void* node) = 0;
    virtual bool setIrrMeshAnimation(int start, int end, int loop, float speed, void* node) = 0;
    // Answers a bool, not a frame number, although the name suggests one.
    virtual bool getIrrMeshAnimationEndFrame(void* node) = 0;
    // Takes the handle by value, unlike DeleteTexture, so it cannot clear the caller's variable.
    // IrrMeshDrop and IrrCameradrop below are the same; the caller has to forget the handle
    // itself.
    virtual bool IrrNodedrop(void* node) = 0;
    virtual bool IrrMeshDrop(void* mesh) = 0;
    virtual bool IrrCameradrop(void* camera, int index) = 0;
    virtual void* IrrCreateCamera(int kind) = 0;
    virtual bool SetIrrCameraPosition(float x, float y, float z, void* camera) = 0;
    virtual bool SetIrrLKRender(RenderOperation& op, Material* material, float* world) = 0;
    virtual bool SetIrrCameraRotation(float x, float y, float z, void* camera) = 0;
    virtual bool SetIrrCameraTarget(float x, float y, float z, void* camera) = 0;
    virtual bool GetIrrCameraTarget(float& x, float& y, float& z, void* camera) = 0;
    virtual bool SetIrrCameraAspectRatio(float ratio, void* camera) = 0;
    virtual bool SetIrrCameraFOV(float degrees, void* camera) = 0;
    virtual bool SetIrrCameraNearValue(float value, void* camera) = 0;
    virtual bool SetIrrCameraFarValue(float value, void* camera) = 0;
    virtual bool RemoveCameraCollision() = 0;
    virtual void* IrrPick(int x, int y, float& px, float& py, float& pz, int& hit, int idMask, int index) = 0;
    virtual void* GetSceneNodeCollisionPointFromRay(float startX, float startY, float startZ, float endX, float endY,
                                                    float endZ, float& px, float& py, float& pz, int idMask,
                                                    int index) = 0;
    // Returns nothing, so the call has no way to report that a point could not be mapped. Give sx
    // and sy a known value beforehand.
    virtual void WorldToScreen(float x, float y, float z, int& sx, int& sy, void* camera) = 0;
    virtual bool RenderScene(int index) = 0;
    virtual bool RenderScene() = 0;
    virtual void* CreateIrrEffentity(float duration, const char* texture, bool defaultEmitter, int kind, float f1,
                                     float f2, float f3, float f4, float f5, float f6, float f7, float f8,
                                     float f9) = 0;
    // Begins with a texture handle and then the duration, while CreateIrrEffentity begins with the
    // duration and then a texture name. The tail from defaultEmitter onwards has the same types in
    // both.
    virtual void* CreateIrrEffentityFromFile(void* texture, float duration, const char* name, bool defaultEmitter,
                                             int kind, float f1, float f2, float f3, float f4, float f5, float f6,
                                             float f7, float f8, float f9) = 0;
    virtual void IrrDropTexture(void* texture) = 0;
    // The box is given with its maximum corner first, but rate, life and start size each go
    // minimum first. All are floats, so only care at the call keeps them in order.
    virtual bool CreateBoxEmitter(void* node, float maxX, float maxY, float maxZ, float minX, float minY, float minZ,
                                  float dirX, float dirY, float dirZ, float minPerSecond, float maxPerSecond,
                                  float minLife, float maxLife, float maxAngle, float minStartWidth,
                                  float minStartHeight, float maxStartWidth, float maxStartHeight, Color4 colour) = 0;
    virtual bool IrrScaleParticleAffector(void* node, float width, float height) = 0;
    // Alpha comes first here, whereas AmbientLight, ClearColor and Fog take it last.
    virtual bool IrrCreateFadeOutParticleAffector(void* node, int a, int r, int g, int b, int timeMs) = 0;
    virtual bool IrrCreateGravityParticleAffector(void* node, float x, float y, float z, int timeMs) = 0;
    // The node comes first in this group and last in the setIrrMesh calls. Mixing them up does not
    // compile, since a pointer does not convert to float.
    virtual bool SetIrrSceneNodePosition(void* node, float x, float y, float z) = 0;
    virtual bool SetIrrSceneNodeScale(void* node, float x, float y, float z) = 0;
    virtual bool SetIrrSceneNodeRotation(void* node, float x, float y, float z) = 0;
    virtual bool SetIrrParitcleStartSize(void* node, float width, float height) = 0;
    virtual bool SetIrrParitcleEndSize(void* node, float width, float height) = 0;
    virtual void IrrParitcleReset(void* node) = 0;
    virtual void* GetIrrSubMesh(const char* name, void* node) = 0;
    virtual bool IrrAttach(void* parent, void* child) = 0;
    virtual bool DeleteIrrAttach(void* parent, void* child) = 0;
    virtual bool IrrModifyTexture(void* node, void* texture, const char* name, int layer, float a, float b) = 0;
    virtual void IrrAddViewport(void* camera, int number, int index, float left, float top, float right,
                                float bottom) = 0;
    // The z bounds are crossed: the first three outputs are minX, minY, maxZ and the next three
    // maxX, maxY, minZ. A box from (0, 0, 0) to (1, 2, 3) comes back as 0, 0, 3, 1, 2, 0.
    virtual bool GetBoundingBox(void* node, float& minX, float& minY, float& maxZ, float& maxX, float& maxY,
                                float& minZ) = 0;
    virtual bool SetNodeVisible(void* node, bool visible) = 0;
    virtual bool ShowBoundingBox(void* node, bool show) = 0;
    virtual bool SetBillboardSize(void* node, float width, float height) = 0;
    virtual void SetBillboarSkyData(void* node, float distance, float height) = 0;
    virtual void UpdataAnimationUV(void* node, const char* key, float scrollU, float scrollV, float scaleU,
                                   float scaleV, float rotation) = 0;
    // The base class only stores the two pointers, and a later call replaces both. It neither
    // reads through them nor frees them, so they stay the caller's to manage.
    virtual void SetJNIEnv(void* environment, void* object) = 0;
    virtual int GetFPS() = 0;

    // Must stay virtual: ReleaseMultiMediaDriver deletes through this interface, and the base
    // class frees its remaining contexts in its own destructor.
    virtual ~IMultiMediaDriver() = default;
};

// The driver table: at most 8 drivers at once, shared by the process. The
// device library registers the default creator (RegisterIrrlichtDriver);
// tests and headless tools install their own creator over it (null restores
// the default). With neither, no driver is made. An engine copies the
// creator in effect when it is made and makes its driver with that copy.
using MultiMediaDriverCreator = IMultiMediaDriver* (*)(int width, int height);
// Replaces one pointer and leaves drivers already made alone. The creators and the table are plain
// globals without a lock, so threads that use these functions must take turns.
void SetDefaultMultiMediaDriverCreator(MultiMediaDriverCreator creator);
void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator);
// The installed creator, else the default; null with neither.
MultiMediaDriverCreator GetMultiMediaDriverCreator();
// Looks up the creator in effect at the moment of the call and passes it to the overload below, so
// a creator installed later affects only later calls.
IMultiMediaDriver* CreateMultiMediaDriver(int width, int height);
// A driver made by create in a free table entry; null without a creator or
// a free entry.
IMultiMediaDriver* CreateMultiMediaDriver(MultiMediaDriverCreator create, int width, int height);
// Deletes the driver even if it is not in the table, so it must have been made with new and must
// not be released twice. Null is ignored. Pointers obtained earlier, also from
// GetMultiMediaDriverSlot, are invalid afterwards.
void ReleaseMultiMediaDriver(IMultiMediaDriver* driver);
// The table entry at index 0..7 (null when free or out of range).
IMultiMediaDriver* GetMultiMediaDriverSlot(int index);

}  // namespace VokD3D
