#include "engine/foundation/render/MultiMediaDriverBase.h"

#include <algorithm>
#include <new>

namespace VokD3D {

namespace {
const ADAPTERINFO g_adapterInfo{};
const DEVICEINFO g_deviceInfo{};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

unsigned long ColorFromHexText(const char* text) {
    if (!text || !*text) return 0xFFFFFFFFUL;
    unsigned long value = 0;
    for (int i = 0; i < 6; ++i) {
        // A shorter text ends in its terminator, which is no digit.
        int d = HexDigit(text[i]);
        if (d < 0) return 0xFFFFFFFFUL;
        value = value << 4 | static_cast<unsigned long>(d);
    }
    return value;
}

CMultiMediaDriverBase::~CMultiMediaDriverBase() { FreeContexts(); }

void CMultiMediaDriverBase::FreeContexts() {
    for (D3DContext* c : m_contexts) delete c;
    m_contexts.clear();
}

// The engine root asks for a context on every display change and never
// deletes one it did not get back from GetCurrentContext (which answers
// null); the driver keeps what it hands out and frees it on destruction.
void* CMultiMediaDriverBase::CreateContext(HWND) {
    auto* context = new (std::nothrow) D3DContext();
    if (context) m_contexts.push_back(context);
    return context;
}

bool CMultiMediaDriverBase::DeleteContext(void** context) {
    if (context && *context) {
        auto it = std::find(m_contexts.begin(), m_contexts.end(), static_cast<D3DContext*>(*context));
        if (it != m_contexts.end()) {
            delete *it;
            m_contexts.erase(it);
            *context = nullptr;
        }
    }
    return true;
}

const ADAPTERINFO& CMultiMediaDriverBase::GetAdapterInfo(unsigned int) const { return g_adapterInfo; }
const DEVICEINFO& CMultiMediaDriverBase::GetDeviceInfo(unsigned int, unsigned int) const { return g_deviceInfo; }
unsigned long CMultiMediaDriverBase::GetColorFromStr(char* text) { return ColorFromHexText(text); }
int CMultiMediaDriverBase::GetVolume() { return 100; }
char* CMultiMediaDriverBase::GetMouseStr(int) {
    m_emptyText[0] = 0;
    return m_emptyText;
}
namespace {
// Engine matrix (column vectors, rows in order) to the row-vector layout the
// device works in: the transpose.
void ToRowVector(const float* m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m[c * 4 + r];
}

// General 4x4 inverse by cofactors; false when the matrix is singular.
bool Invert(const float m[16], float out[16]) {
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}
}  // namespace

// The ray through a screen point, in world coordinates: origin at the eye,
// direction (not normalised) through the point. The view is taken as the
// device takes it (row-vector layout, z flipped to look down +z).
void CMultiMediaDriverBase::PickRay(int x, int y, int width, int height, float* origin, float* direction,
                                    float* projection, float* view) {
    if (!origin || !direction || !projection || !view || width == 0 || height == 0) return;
    float p[16], v[16], inv[16];
    ToRowVector(projection, p);
    ToRowVector(view, v);
    v[2] = -v[2];
    v[6] = -v[6];
    v[10] = -v[10];
    v[14] = -v[14];
    if (p[0] == 0.0f || p[5] == 0.0f) return;
    const float vx = (2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f) / p[0];
    const float vy = -(2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f) / p[5];
    if (!Invert(v, inv)) {
        for (int i = 0; i < 16; ++i) inv[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
    for (int i = 0; i < 3; ++i) {
        direction[i] = vx * inv[i] + vy * inv[4 + i] + inv[8 + i];
        origin[i] = inv[12 + i];
    }
}

void CMultiMediaDriverBase::SetJNIEnv(void* environment, void* object) {
    m_environment[0] = environment;
    m_environment[1] = object;
}

bool CMultiMediaDriverBase::Initialize(HWND) { return false; }
void CMultiMediaDriverBase::Release() {}
int CMultiMediaDriverBase::Check() { return 0; }
unsigned long CMultiMediaDriverBase::QueryFeature(E_VIDEO_DRIVER_FEATURE) { return 1; }
int CMultiMediaDriverBase::Reset() { return 0; }
unsigned int CMultiMediaDriverBase::GetAdapterCount() const { return 1; }
unsigned int CMultiMediaDriverBase::GetDeviceCount(unsigned int) const { return 1; }
bool CMultiMediaDriverBase::SelectAdapterDevice(unsigned int, unsigned int) { return true; }
bool CMultiMediaDriverBase::SetDisplayMode(HWND, unsigned int, unsigned int, bool, unsigned int, bool) { return false; }
bool CMultiMediaDriverBase::GetDisplayMode(HWND, unsigned long*, unsigned long*, bool*, unsigned long*, bool*) {
    return false;
}
void* CMultiMediaDriverBase::GetCurrentContext() { return nullptr; }
bool CMultiMediaDriverBase::SetCurrentContext(void*) { return true; }
HWND CMultiMediaDriverBase::GetCurrentWindow() { return nullptr; }
bool CMultiMediaDriverBase::BeginScene() { return false; }
bool CMultiMediaDriverBase::EndScene() { return false; }
bool CMultiMediaDriverBase::BeginBloom() { return true; }
bool CMultiMediaDriverBase::EndBloom() { return true; }
bool CMultiMediaDriverBase::IsRendering() { return true; }
bool CMultiMediaDriverBase::PresentScene(bool) { return true; }
void CMultiMediaDriverBase::PlayMedia(char*, int, double, void*&, long&, long&) {}
const char* CMultiMediaDriverBase::GetErrorString() { return nullptr; }
void CMultiMediaDriverBase::SetMipMap(unsigned int) {}
void CMultiMediaDriverBase::SetTextureFilter(unsigned int) {}
bool CMultiMediaDriverBase::CheckTextureHollow(void*, int, int) { return false; }
void CMultiMediaDriverBase::SetMaterial(Material&) {}
void CMultiMediaDriverBase::SetCameraPosition(float, float, float) {}
void CMultiMediaDriverBase::AlphaFunc(unsigned int, float) {}
void CMultiMediaDriverBase::AmbientLight(float, float, float, float) {}
void CMultiMediaDriverBase::AntiAlias(bool) {}
void CMultiMediaDriverBase::Begin(unsigned int) {}
void CMultiMediaDriverBase::BlendFunc(unsigned int, unsigned int) {}
void CMultiMediaDriverBase::BeginStat() {}
void CMultiMediaDriverBase::Clear(unsigned int) {}
void CMultiMediaDriverBase::ClearAccum(float, float, float, float) {}
void CMultiMediaDriverBase::ClearColor(float, float, float, float) {}
void CMultiMediaDriverBase::ClearDepth(float) {}
void CMultiMediaDriverBase::ClearStencil(int) {}
void CMultiMediaDriverBase::ClipPlane(unsigned int, const float*) {}
void CMultiMediaDriverBase::ColorMaterial(unsigned int) {}
void* CMultiMediaDriverBase::CreateFontA(char*, unsigned int, unsigned int, unsigned int) { return nullptr; }
void* CMultiMediaDriverBase::CreateFontA(const char*, const char*, unsigned int, unsigned int, unsigned int) {
    return nullptr;
}
void CMultiMediaDriverBase::SetTextLayerTextrue(void*) {}
void* CMultiMediaDriverBase::GetFont() { return nullptr; }
void CMultiMediaDriverBase::SetIrrFont(void*) {}
void* CMultiMediaDriverBase::GetFontTexture() { return nullptr; }
void* CMultiMediaDriverBase::CreateTextureFromFile(const char*, unsigned long&, unsigned long&, E_MATERIAL_TYPE&,
                                                   unsigned int) {
    return kFailedTexture;
}
void* CMultiMediaDriverBase::CreateTextureFromFiles(const char*, const char (*)[512], unsigned int, int, int, int*, int,
                                                    int, int, unsigned long, unsigned int, const char*) {
    return nullptr;
}
void* CMultiMediaDriverBase::CreateTextureFromMemoryFile(const char*, const void*, int, unsigned long&, unsigned long&,
                                                         E_MATERIAL_TYPE&, unsigned int) {
    return kFailedTexture;
}
void* CMultiMediaDriverBase::CreateTextureFromMemoryFiles(const void**, const int*, unsigned int, int, int, int*, int,
                                                          int, int, const char*) {
    return nullptr;
}
void* CMultiMediaDriverBase::CreateTexture(unsigned int, unsigned int, unsigned int) { return nullptr; }
void* CMultiMediaDriverBase::CreateTexture(unsigned int, unsigned int, unsigned long, unsigned int) { return nullptr; }
bool CMultiMediaDriverBase::SaveTexturetoFile(const char*, void*) { return true; }
bool CMultiMediaDriverBase::FillLightMapTex(Color4*, void*) { return true; }
void* CMultiMediaDriverBase::ComputeNormalMap(void*, unsigned long) { return nullptr; }
bool CMultiMediaDriverBase::GetLightMapTex(Color4*, void*) { return true; }
bool CMultiMediaDriverBase::AddDirtyRectToTexture(void*, long, long, long, long) { return true; }
bool CMultiMediaDriverBase::UpdateTexture(void*, void*) { return true; }
void CMultiMediaDriverBase::DeleteD9Font(void**) {}
void CMultiMediaDriverBase::DeleteTexture(void**) {}
void CMultiMediaDriverBase::DepthFunc(unsigned int) {}
void CMultiMediaDriverBase::Disable(unsigned int) {}
void CMultiMediaDriverBase::DisableClipPlane(unsigned int) {}
void CMultiMediaDriverBase::DisableLight(unsigned int) {}
void CMultiMediaDriverBase::SetCursorPoint(POINT) {}
bool CMultiMediaDriverBase::DrawTextImage(RECT, float) { return false; }
bool CMultiMediaDriverBase::GetFrontWH(unsigned long&, unsigned long&) { return false; }
bool CMultiMediaDriverBase::GetTextScale(float&) { return false; }
bool CMultiMediaDriverBase::GetTextureWH(unsigned long&, unsigned long&) { return false; }
bool CMultiMediaDriverBase::Char2Texture(char*, unsigned short, int&, int&) { return false; }
bool CMultiMediaDriverBase::SetTextVertices(float&, float&, float, int, int, int, float, RECT, unsigned long,
                                            unsigned long, unsigned long, bool, bool, bool) {
    return false;
}
bool CMultiMediaDriverBase::GetIconIDFromFile(const char*, int&, int&) { return false; }
bool CMultiMediaDriverBase::GetTextSize(const char*, int, SIZE*) { return false; }
int CMultiMediaDriverBase::GetIconSize() { return 0; }
void CMultiMediaDriverBase::CalcIconVertices(int, float, float, float, int, int, float, RECT) {}
unsigned long CMultiMediaDriverBase::GetDefaulTextColor() { return 0xFF000000UL; }
void CMultiMediaDriverBase::BeginDrawText() {}
void CMultiMediaDriverBase::EndDrawText() {}
void CMultiMediaDriverBase::Enable(unsigned int) {}
void CMultiMediaDriverBase::EnableClipPlane(unsigned int) {}
void CMultiMediaDriverBase::EnableLight(unsigned int) {}
void CMultiMediaDriverBase::End() {}
void CMultiMediaDriverBase::Fog(unsigned int, float, float, float, float, float, float, float) {}
void CMultiMediaDriverBase::Fog(unsigned int, const float*, float, float, float) {}
void CMultiMediaDriverBase::Frustum(float, float, float, float, float, float) {}
float* CMultiMediaDriverBase::GetMatrix(unsigned int) { return nullptr; }
unsigned long CMultiMediaDriverBase::GetNumFaces() { return 0; }
unsigned long CMultiMediaDriverBase::GetNumTextureUnits() { return 0; }
unsigned long CMultiMediaDriverBase::GetNumVertices() { return 0; }
void CMultiMediaDriverBase::GetTextureInfo(void*, unsigned long*, unsigned long*) {}
int CMultiMediaDriverBase::GetFreeLight() { return -1; }
void CMultiMediaDriverBase::LineWidth(float) {}
void CMultiMediaDriverBase::LoadIdentity() {}
void CMultiMediaDriverBase::LoadMatrix(const float*) {}
void CMultiMediaDriverBase::LookAt(float, float, float, float, float, float, float, float, float) {}
void CMultiMediaDriverBase::Materials(const float*, const float*, const float*, const float*, float) {}
void CMultiMediaDriverBase::MatrixMode(unsigned int) {}
void CMultiMediaDriverBase::MultMatrix(const float*) {}
void CMultiMediaDriverBase::Ortho(float, float, float, float, float, float) {}
void CMultiMediaDriverBase::Perspective(float, float, float, float) {}

void CMultiMediaDriverBase::PickRay(int, int, float*, float*) {}
void CMultiMediaDriverBase::Pick(int, int, float*, float*, float*) {}
void CMultiMediaDriverBase::PointSize(float) {}
void CMultiMediaDriverBase::PopMatrix() {}
void CMultiMediaDriverBase::PushMatrix() {}
void CMultiMediaDriverBase::SetViewPort(float, float, float, float) {}
void CMultiMediaDriverBase::StartRender() {}
void CMultiMediaDriverBase::Render(RenderOperation&, Material*, float*) {}
void CMultiMediaDriverBase::EndRender() {}
void CMultiMediaDriverBase::RenderPrimitive(RenderOperation&) {}
bool CMultiMediaDriverBase::BeginStencilShadow(bool) { return true; }
void CMultiMediaDriverBase::EndStencilShadow(bool) {}
void CMultiMediaDriverBase::SetRenderStateBeforeTerrain(bool) {}
void CMultiMediaDriverBase::SetRenderSide(bool) {}
void CMultiMediaDriverBase::ScreenShot(const char*) {}
bool CMultiMediaDriverBase::SetCursor(const char*, unsigned long, unsigned int, unsigned int) { return true; }
bool CMultiMediaDriverBase::SetCursorPosition(unsigned int, unsigned int) { return true; }
bool CMultiMediaDriverBase::SetFont(void*) { return false; }
void CMultiMediaDriverBase::SetLight(unsigned int, unsigned int, const float*, const float*, const float*, const float*,
                                     const float*, float, float, float, float, float, float, float) {}
void CMultiMediaDriverBase::SetLight(unsigned int, S_LIGHT&) {}
void CMultiMediaDriverBase::SetMatrix(unsigned int, const float*) {}
void CMultiMediaDriverBase::SetTexture(unsigned int, void*) {}
void CMultiMediaDriverBase::SetTextureMatrix(unsigned int, const float*) {}
bool CMultiMediaDriverBase::ShowCursor(bool) { return true; }
void CMultiMediaDriverBase::StencilFunc(unsigned int, int, unsigned int) {}
void CMultiMediaDriverBase::StencilMask(unsigned int) {}
void CMultiMediaDriverBase::StencilOp(unsigned int, unsigned int, unsigned int) {}
bool CMultiMediaDriverBase::UnProject(float, float, float, const float*, const float*, const int*, float*, float*,
                                      float*) {
    return true;
}
void CMultiMediaDriverBase::Viewport(int, int, int, int, float, float) {}
void CMultiMediaDriverBase::GetMaxTextureSize(int&, int&) {}
bool CMultiMediaDriverBase::TranslateText(char*, const char*) { return true; }
bool CMultiMediaDriverBase::MoveCaret(STextInfo*, int, int&, bool) { return false; }
bool CMultiMediaDriverBase::SetActive(bool) { return true; }
bool CMultiMediaDriverBase::SetEnable(bool) { return true; }
bool CMultiMediaDriverBase::SetMipmap(bool) { return false; }
bool CMultiMediaDriverBase::IsActive() { return true; }
bool CMultiMediaDriverBase::IsEnable() { return true; }
bool CMultiMediaDriverBase::IsMipMap() { return true; }
void CMultiMediaDriverBase::SetVolume(int) {}
void CMultiMediaDriverBase::SetEffeVolume(int) {}
void CMultiMediaDriverBase::SetListenerPos(float, float, float) {}
void CMultiMediaDriverBase::SetListenerVelocity(float, float, float) {}
void CMultiMediaDriverBase::SetListenerOrient(float, float, float, float, float, float) {}
void CMultiMediaDriverBase::SetListenerFactor(float, float, float) {}
void CMultiMediaDriverBase::ApplyListenerChange() {}
void CMultiMediaDriverBase::SetSoundConeAngles(void*, float, float) {}
void CMultiMediaDriverBase::SetSoundConeOrientation(void*, float, float, float) {}
void CMultiMediaDriverBase::SetSoundConeOutsideVolume(void*, long) {}
void CMultiMediaDriverBase::SetSoundDistances(void*, float, float) {}
void CMultiMediaDriverBase::SetSoundPosition(void*, float, float, float) {}
void CMultiMediaDriverBase::SetSoundVelocity(void*, float, float, float) {}
void CMultiMediaDriverBase::ApplySoundChange(void*) {}
void CMultiMediaDriverBase::Tick() {}
void* CMultiMediaDriverBase::CreateSound(const char*, bool, int) { return nullptr; }
void CMultiMediaDriverBase::DeleteSound(void**) {}
void CMultiMediaDriverBase::Play(const char*, long, bool, bool) {}
void CMultiMediaDriverBase::Stop(void*) {}
void CMultiMediaDriverBase::StopAll() {}
bool CMultiMediaDriverBase::IsPlaying(void*) { return true; }
int CMultiMediaDriverBase::GetSoundState(void*) { return 0; }
void CMultiMediaDriverBase::SetAudioAmbient(int) {}
bool CMultiMediaDriverBase::D3DCoInitialize() { return true; }
void CMultiMediaDriverBase::D3DCoUninitialize() {}
void CMultiMediaDriverBase::AddIrrLight(unsigned int, S_LIGHT&) {}
void CMultiMediaDriverBase::RemoveIrrLight(unsigned int) {}
bool CMultiMediaDriverBase::Render2DEntity(void*, float, float, float, float, float, float, int, int, int, int, float) {
    return false;
}
void* CMultiMediaDriverBase::IrrCreateMesh(const char*) { return nullptr; }
void* CMultiMediaDriverBase::IrrCreateMeshFromMemoryFile(const char*, const void*, int) { return nullptr; }
void* CMultiMediaDriverBase::IrrCreateEntity(void*, int, void*) { return nullptr; }
void* CMultiMediaDriverBase::IrrSkyEntity(void*, int, void*, int) { return nullptr; }
void* CMultiMediaDriverBase::IrrSkyBoxEntity(void*, void*, void*, void*, void*, void*, int, void*) { return nullptr; }
int CMultiMediaDriverBase::GetMatrixCount(void*) { return -1; }
bool CMultiMediaDriverBase::GetMatrixName(void*, int, char*) { return false; }
bool CMultiMediaDriverBase::GetMatrixTextureName(void*, int, int, char*, int) { return false; }
bool CMultiMediaDriverBase::SetMatrixTexture(void*, void*, int, int) { return false; }
bool CMultiMediaDriverBase::SetFlashTexture(void*, void**, int, int) { return false; }
bool CMultiMediaDriverBase::SetMateriaBackface(void*, bool) { return false; }
bool CMultiMediaDriverBase::setIrrMeshTranslate(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::setIrrMeshScale(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::setIrrMeshRotate(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::setIrrMaterialTexture(wchar_t*, void*) { return false; }
bool CMultiMediaDriverBase::setIrrMeshAnimation(int, int, int, float, void*) { return false; }
bool CMultiMediaDriverBase::getIrrMeshAnimationEndFrame(void*) { return false; }
bool CMultiMediaDriverBase::IrrNodedrop(void*) { return false; }
bool CMultiMediaDriverBase::IrrMeshDrop(void*) { return false; }
bool CMultiMediaDriverBase::IrrCameradrop(void*, int) { return false; }
void* CMultiMediaDriverBase::IrrCreateCamera(int) { return nullptr; }
bool CMultiMediaDriverBase::SetIrrCameraPosition(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrLKRender(RenderOperation&, Material*, float*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraRotation(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraTarget(float, float, float, void*) { return false; }
bool CMultiMediaDriverBase::GetIrrCameraTarget(float&, float&, float&, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraAspectRatio(float, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraFOV(float, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraNearValue(float, void*) { return false; }
bool CMultiMediaDriverBase::SetIrrCameraFarValue(float, void*) { return false; }
bool CMultiMediaDriverBase::RemoveCameraCollision() { return false; }
void* CMultiMediaDriverBase::IrrPick(int, int, float&, float&, float&, int&, int, int) { return nullptr; }
void* CMultiMediaDriverBase::GetSceneNodeCollisionPointFromRay(float, float, float, float, float, float, float&, float&,
                                                               float&, int, int) {
    return nullptr;
}
void CMultiMediaDriverBase::WorldToScreen(float, float, float, int&, int&, void*) {}
bool CMultiMediaDriverBase::RenderScene(int) { return false; }
bool CMultiMediaDriverBase::RenderScene() { return false; }
void* CMultiMediaDriverBase::CreateIrrEffentity(float, const char*, bool, int, float, float, float, float, float, float,
                                                float, float, float) {
    return nullptr;
}
void* CMultiMediaDriverBase::CreateIrrEffentityFromFile(void*, float, const char*, bool, int, float, float, float,
                                                        float, float, float, float, float, float) {
    return nullptr;
}
void CMultiMediaDriverBase::IrrDropTexture(void*) {}
bool CMultiMediaDriverBase::CreateBoxEmitter(void*, float, float, float, float, float, float, float, float, float,
                                             float, float, float, float, float, float, float, float, float, Color4) {
    return false;
}
bool CMultiMediaDriverBase::IrrScaleParticleAffector(void*, float, float) { return false; }
bool CMultiMediaDriverBase::IrrCreateFadeOutParticleAffector(void*, int, int, int, int, int) { return false; }
bool CMultiMediaDriverBase::IrrCreateGravityParticleAffector(void*, float, float, float, int) { return false; }
bool CMultiMediaDriverBase::SetIrrSceneNodePosition(void*, float, float, float) { return false; }
bool CMultiMediaDriverBase::SetIrrSceneNodeScale(void*, float, float, float) { return false; }
bool CMultiMediaDriverBase::SetIrrSceneNodeRotation(void*, float, float, float) { return false; }
bool CMultiMediaDriverBase::SetIrrParitcleStartSize(void*, float, float) { return false; }
bool CMultiMediaDriverBase::SetIrrParitcleEndSize(void*, float, float) { return false; }
void CMultiMediaDriverBase::IrrParitcleReset(void*) {}
void* CMultiMediaDriverBase::GetIrrSubMesh(const char*, void*) { return nullptr; }
bool CMultiMediaDriverBase::IrrAttach(void*, void*) { return false; }
bool CMultiMediaDriverBase::DeleteIrrAttach(void*, void*) { return false; }
bool CMultiMediaDriverBase::IrrModifyTexture(void*, void*, const char*, int, float, float) { return false; }
void CMultiMediaDriverBase::IrrAddViewport(void*, int, int, float, float, float, float) {}
bool CMultiMediaDriverBase::GetBoundingBox(void*, float&, float&, float&, float&, float&, float&) { return false; }
bool CMultiMediaDriverBase::SetNodeVisible(void*, bool) { return false; }
bool CMultiMediaDriverBase::ShowBoundingBox(void*, bool) { return false; }
bool CMultiMediaDriverBase::SetBillboardSize(void*, float, float) { return false; }
void CMultiMediaDriverBase::SetBillboarSkyData(void*, float, float) {}
void CMultiMediaDriverBase::UpdataAnimationUV(void*, const char*, float, float, float, float, float) {}
int CMultiMediaDriverBase::GetFPS() { return 0; }

}  // namespace VokD3D
