/*
 * Drives the engine's drawing through an Irrlicht device and turns engine matrices, colours,
 * materials, lights and vertex records into the library's own forms. Initialize or
 * InitializeNullDevice must make the device first; both end in FinishDeviceSetup, which fetches
 * the library's managers, and Release undoes that. A frame runs from BeginScene through the draws
 * to EndScene, which also takes the screenshots asked for meanwhile. A draw first checks its
 * record, then brings lights, transforms and material up to date before the vertices go out. Light
 * slots are kept here, and m_lightsDirty makes SyncLights load them again before the next draw.
 */
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/driver_irr/internal/ImageGateLoader.h"
#include "engine/foundation/driver_irr/internal/LayerBlend.h"
#include "engine/foundation/driver_irr/internal/MaterialNames.h"
#include "engine/foundation/driver_irr/internal/NodeLevels.h"
#include "engine/foundation/driver_irr/internal/VertexStream.h"
#include "platform/GameWindow.h"
#include "platform/GlState.h"
#include "platform/Sound.h"

namespace VokD3D {

using namespace irr;

// The library's log goes to the program's log file instead of stdout:
// warnings and errors as engine failures, information as information (the
// library's debug chatter is dropped).
class CIrrLogForwarder : public IEventReceiver {
public:
    // Returning true tells the library's logger that the text is dealt with, so it does not print
    // it as well; that holds for dropped levels too. Other event kinds return false and stay
    // unhandled.
    bool OnEvent(const SEvent& event) override {
        if (event.EventType != EET_LOG_TEXT_EVENT) return false;
        // A null text would be undefined for the "%s" below, so it becomes an empty one.
        const char* text = event.LogEvent.Text ? event.LogEvent.Text : "";
        switch (event.LogEvent.Level) {
        case ELL_WARNING:
        case ELL_ERROR: PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "Irrlicht: %s", text); break;
        case ELL_INFORMATION: PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "Irrlicht: %s", text); break;
        default: break;
        }
        return true;
    }
};

namespace {
CMultiMediaDriverIrr::CaptionQuery g_captionQuery = nullptr;

// Engine matrices act on column vectors; the library's on row vectors.
core::matrix4 ToLibraryMatrix(const float* m) {
    // This constructor leaves the elements unset; the loop below writes the whole matrix.
    core::matrix4 out(core::matrix4::EM4CONST_NOTHING);
    // A transpose: a translation at m[3], m[7], m[11] lands in out[12], out[13], out[14], where
    // row vectors expect it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m[c * 4 + r];
    return out;
}

// A right-handed engine view becomes the library's left-handed one: z of
// every transformed point flips.
core::matrix4 ToLibraryViewMatrix(const float* m) {
    // With row vectors the new z is x*out[2] + y*out[6] + z*out[10] + out[14]. Negating these four
    // elements flips that sum and nothing else: a point the engine sees at z = -5 arrives at z =
    // 5.
    core::matrix4 out = ToLibraryMatrix(m);
    out[2] = -out[2];
    out[6] = -out[6];
    out[10] = -out[10];
    out[14] = -out[14];
    return out;
}

video::SColor Packed(const Color4& c) { return video::SColor(c.GetAsARGB()); }

// Packed to 8 bits per channel and back: what the library's lights and
// ambient colour receive.
video::SColorf Quantised(const Color4& c) { return video::SColorf(Packed(c)); }

// kFailedTexture is a marker and not a texture object, so it must be caught before the cast. A
// failed texture draws like no texture.
video::ITexture* TextureOf(void* handle) {
    if (!handle || handle == CMultiMediaDriverBase::kFailedTexture) return nullptr;
    return static_cast<video::ITexture*>(handle);
}

// Types not listed fall back to triangles, and PrimitiveCount does the same with its division by
// 3. The two switches have to agree, or the library would be given a wrong number of indices to
// read.
scene::E_PRIMITIVE_TYPE LibraryPrimitive(uint32_t type) {
    switch (type) {
    case RENDER_TRIANGLE_FAN: return scene::EPT_TRIANGLE_FAN;
    case RENDER_TRIANGLE_STRIP: return scene::EPT_TRIANGLE_STRIP;
    case RENDER_LINE_LIST: return scene::EPT_LINES;
    case RENDER_LINE_STRIP: return scene::EPT_LINE_STRIP;
    case RENDER_POINT_LIST: return scene::EPT_POINTS;
    default: return scene::EPT_TRIANGLES;
    }
}
}  // namespace

// The query is shared by the whole program and not tied to one driver object; null brings back the
// window's own answer.
void CMultiMediaDriverIrr::SetCaptionQuery(CaptionQuery query) { g_captionQuery = query; }

// Makes no device. The light slots exist from here on, so SetLight works before there is a device,
// and the log forwarder exists before the device is given its address.
CMultiMediaDriverIrr::CMultiMediaDriverIrr(int width, int height)
    : m_width(width),
      m_height(height),
      m_hardwareLights(new video::SLight[8]),
      m_streamDrawer(new CVertexStreamDrawer),
      m_nodeLevels(new CNodeLevelTable),
      m_materialNames(new CMaterialNameTable),
      m_logForwarder(new CIrrLogForwarder) {}

// The device goes in Release, before the members are destroyed, because it still points at the log
// forwarder and may log while it shuts down.
CMultiMediaDriverIrr::~CMultiMediaDriverIrr() { Release(); }

// ---- device ---------------------------------------------------------------

bool CMultiMediaDriverIrr::Initialize(HWND window) {
    // Taken over even when a device exists: a second call changes the window asked for caption and
    // scale but leaves the device in the child window it was made for.
    m_window = window;
    if (!m_device) {
        // The handle is cast to a GameWindow below, so it has to be one.
        if (!vokplat::IsGameWindow(window)) return false;
        SIrrlichtCreationParameters p;
        p.DeviceType = EIDT_BEST;
        p.DriverType = video::EDT_OPENGL;
        // The floor of 1 comes before the cast, since a negative size would turn into a huge
        // unsigned one.
        p.WindowSize =
            core::dimension2du(static_cast<u32>(std::max(m_width, 1)), static_cast<u32>(std::max(m_height, 1)));
        p.Bits = 16;
        p.ZBufferBits = 24;
        p.Fullscreen = false;
        // The shadow volumes that Render gathers are for a stencil pass, which needs this buffer.
        p.Stencilbuffer = true;
        p.Vsync = false;
        p.AntiAlias = 0;
        p.WithAlphaChannel = false;
        p.Doublebuffer = true;
        p.Stereobuffer = false;
        p.HighPrecisionFPU = false;
        // The game window's own layer reads keyboard and mouse.
        p.IgnoreInput = true;
        p.EventReceiver = m_logForwarder.get();
        p.LoggingLevel = ELL_INFORMATION;
        // The library draws into this child and not into the window itself. The child gets the
        // same depth bits as the device, so change the value in p and not here.
        const unsigned long child =
            vokplat::RenderChildWindow(static_cast<vokplat::GameWindow*>(window), p.ZBufferBits, 1);
        if (!child) return false;
        p.WindowId = reinterpret_cast<void*>(child);
        {
            // The device opens a display of its own and makes its context
            // there, which may load more of the driver.
            vokplat::GlDriverLoadScope driverLoad;
            m_device = createDeviceEx(p);
        }
        if (!m_device) return false;
        if (!FinishDeviceSetup()) return false;
    }
    return true;
}

// Shares m_device with Initialize: whichever is called first decides the kind of device, and a
// later call to the other returns true without making a new one.
bool CMultiMediaDriverIrr::InitializeNullDevice() {
    if (!m_device) {
        SIrrlichtCreationParameters p;
        p.DriverType = video::EDT_NULL;
        p.WindowSize =
            core::dimension2du(static_cast<u32>(std::max(m_width, 1)), static_cast<u32>(std::max(m_height, 1)));
        p.EventReceiver = m_logForwarder.get();
        m_device = createDeviceEx(p);
        if (!m_device) return false;
        if (!FinishDeviceSetup()) return false;
    }
    return true;
}

bool CMultiMediaDriverIrr::FinishDeviceSetup() {
    // The managers fetched here belong to the device. No reference is taken on them, so they must
    // not be dropped, and they are invalid once the device is gone.
    m_videoDriver = m_device->getVideoDriver();
    // -2 means "not asked for yet". Material type numbers belong to one video driver, so a number
    // from an earlier device must not survive; RenderPrimitive asks again on first use.
    m_layerMaterialType = -2;  // a material of the new video driver
    m_sceneManager = m_device->getSceneManager();
    m_gui = m_device->getGUIEnvironment();
    if (!m_videoDriver || !m_sceneManager || !m_gui) return false;
    m_collision = m_sceneManager->getSceneCollisionManager();
    // Before anything is loaded: every image the library decodes, whoever
    // names it, passes the image check within the decode budget.
    if (!InstallImageGate(m_device)) return false;
    const core::dimension2du maxSize = m_videoDriver->getMaxTextureSize();
    m_maxTextureWidth = static_cast<int>(maxSize.Width);
    m_maxTextureHeight = static_cast<int>(maxSize.Height);
    m_levelPass = new CLevelOrderedPass(m_sceneManager, m_nodeLevels.get());
    m_sceneManager->setLightManager(m_levelPass);
    m_levelPass->drop();  // the scene manager holds it
    // Light slots filled before the device existed, or kept from an earlier one, are loaded by the
    // first draw.
    m_lightsDirty = true;
    return true;
}

// The order matters: media and node records go while the device still lives, then the device, then
// the pointers borrowed from it. The contents of the light slots stay, so a later device gets the
// same lights again.
void CMultiMediaDriverIrr::Release() {
    ReleaseMedia();
    m_pendingShots.clear();
    m_inFrame = false;
    if (m_levelPass) {
        // Must come before setLightManager(nullptr): the scene manager holds the reference to the
        // pass, and giving it up may delete the pass.
        m_levelPass->Detach();
        if (m_sceneManager) m_sceneManager->setLightManager(nullptr);
        m_levelPass = nullptr;
    }
    if (m_nodeLevels) m_nodeLevels->Clear();
    if (m_materialNames) m_materialNames->Clear();
    // These lists hold plain pointers; clearing them forgets the objects without dropping a
    // reference.
    m_meshes.clear();
    m_nodes.clear();
    m_textures.clear();
    std::fill(std::begin(m_lightNodes), std::end(m_lightNodes), nullptr);
    std::fill(std::begin(m_viewports), std::end(m_viewports), nullptr);
    if (m_device) {
        m_device->drop();
        m_device = nullptr;
    }
    m_videoDriver = nullptr;
    m_sceneManager = nullptr;
    m_gui = nullptr;
    m_collision = nullptr;
    // The ids number lights of the video driver that is gone. Left in place, EnableLight and
    // DisableLight would switch unrelated lights of the next one.
    for (int i = 0; i < 8; ++i) m_lightIds[i] = -1;
}

// run also handles waiting window messages and advances the library's timer, so this is more than
// a query. It turns false once the device is asked to close.
bool CMultiMediaDriverIrr::IsRunning() { return m_device && m_device->run(); }

// The size is kept even without a device, and a later Initialize uses it; the result is false in
// that case. Negative values are raised to 0 before the unsigned cast.
bool CMultiMediaDriverIrr::Resize(int width, int height) {
    m_width = width;
    m_height = height;
    if (!m_device || !m_videoDriver) return false;
    m_videoDriver->OnResize(
        core::dimension2du(static_cast<u32>(std::max(width, 0)), static_cast<u32>(std::max(height, 0))));
    return true;
}

// Records the mode and resizes the drawing area; the display itself is not switched here. A width
// or height of 0 leaves the drawing area as it is.
bool CMultiMediaDriverIrr::SetDisplayMode(HWND, unsigned int width, unsigned int height, bool fullScreen,
                                          unsigned int bits, bool flag) {
    m_displayFullScreen = fullScreen;
    m_displayFlag = flag;
    m_displayWidth = width;
    m_displayHeight = height;
    m_displayBits = bits;
    // The device draws at the mode's size from now on; the size the driver
    // was made with, which GetDisplayMode reports, stays (a return from full
    // screen asks for it).
    if (m_videoDriver && width > 0 && height > 0) m_videoDriver->OnResize(core::dimension2du(width, height));
    return true;
}

// Just the size is filled in. The full-screen, bits and flag outputs are left untouched, so a
// caller must set them beforehand if it reads them.
bool CMultiMediaDriverIrr::GetDisplayMode(HWND, unsigned long* width, unsigned long* height, bool*, unsigned long*,
                                          bool*) {
    if (width) *width = static_cast<unsigned long>(m_width);
    if (height) *height = static_cast<unsigned long>(m_height);
    return true;
}

bool CMultiMediaDriverIrr::SetMipmap(bool on) {
    m_mipmap = on;
    return true;
}

void CMultiMediaDriverIrr::GetMaxTextureSize(int& width, int& height) {
    // Both are 0 until FinishDeviceSetup has asked the video driver.
    width = m_maxTextureWidth;
    height = m_maxTextureHeight;
}

int CMultiMediaDriverIrr::GetFPS() { return m_videoDriver ? m_videoDriver->getFPS() : 0; }

unsigned long CMultiMediaDriverIrr::GetNumFaces() {
    // Counts primitives of whatever kind the last finished frame drew, so lines and points count
    // as well as triangles.
    return m_videoDriver ? static_cast<unsigned long>(m_videoDriver->getPrimitiveCountDrawn()) : 0;
}

// Flags, loop and wait have no effect here; a null or empty name plays nothing.
void CMultiMediaDriverIrr::Play(const char* file, long, bool, bool) {
    if (file && *file) vokplat::PlayWaveFile(file);
}

// ---- frame ----------------------------------------------------------------

void CMultiMediaDriverIrr::ClearColor(float r, float g, float b, float a) {
    // Takes effect at the next BeginScene, which does the clearing.
    m_clearColour = Color4(r, g, b, a).GetAsARGB();
}

bool CMultiMediaDriverIrr::BeginScene() {
    if (!m_videoDriver || !m_device || !m_device->run()) return false;
    m_videoDriver->beginScene(true, true, video::SColor(m_clearColour));
    m_inFrame = true;
    // A stencil pass left open by the last frame must not reach into this one: with a stage of 2
    // or more, Render would swallow draws that come without a material.
    m_stencilStage = 0;
    m_stencilVolume.clear();
    return true;
}

bool CMultiMediaDriverIrr::EndScene() {
    // On failure the frame is not presented. The waiting screenshots are dropped with it, so that
    // they are not taken from some later frame.
    if (!m_videoDriver || !m_device || !m_device->run()) {
        if (!m_pendingShots.empty())
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "screenshot dropped: the frame did not end");
        m_pendingShots.clear();
        m_inFrame = false;
        return false;
    }
    // The finished frame is still in the back buffer: read it before it is
    // presented.
    for (const std::string& path : m_pendingShots) WriteBackBuffer(path.c_str());
    m_pendingShots.clear();
    m_videoDriver->endScene();
    m_inFrame = false;
    return true;
}

void CMultiMediaDriverIrr::Clear(unsigned int) {
    // Whatever the flags say, this clears depth alone; colour is cleared in BeginScene.
    if (m_videoDriver) m_videoDriver->clearZBuffer();
}

int CMultiMediaDriverIrr::GetCaptionHeight() const {
    // An installed query wins even when the window is not a game window.
    if (g_captionQuery) return g_captionQuery(m_window);
    return vokplat::IsGameWindow(m_window)
               ? vokplat::GameWindowCaptionOffset(static_cast<const vokplat::GameWindow*>(m_window))
               : 0;
}

float CMultiMediaDriverIrr::GetViewportScale() const {
    return vokplat::IsGameWindow(m_window)
               ? vokplat::GameWindowViewportScale(static_cast<const vokplat::GameWindow*>(m_window))
               : 1.0f;
}

// The caption offset is added before scaling and fractions are cut off. With an offset of 26 and a
// scale of 1.5, top 10 becomes 1.5 * 36 = 54 and left 10 becomes 15. The result is recorded before
// the device check, so LastViewport also answers without a device.
void CMultiMediaDriverIrr::SetViewPort(float left, float top, float right, float bottom) {
    const float e = static_cast<float>(GetCaptionHeight());
    const float s = GetViewportScale();
    m_lastViewport[0] = static_cast<int>(s * left);
    m_lastViewport[1] = static_cast<int>(s * (top + e));
    m_lastViewport[2] = static_cast<int>(s * right);
    m_lastViewport[3] = static_cast<int>(s * (bottom + e));
    if (!m_videoDriver) return;
    m_videoDriver->setViewPort(core::recti(m_lastViewport[0], m_lastViewport[1], m_lastViewport[2], m_lastViewport[3]));
}

// ---- transforms -----------------------------------------------------------

void CMultiMediaDriverIrr::SetMatrix(unsigned int kind, const float* m) {
    // A null matrix leaves the transform as it was, so Render with a null world draws with the
    // world set last.
    if (!m || !m_videoDriver) return;
    switch (kind) {
    case 0: m_videoDriver->setTransform(video::ETS_WORLD, ToLibraryMatrix(m)); break;
    case 1:
        m_videoDriver->setTransform(video::ETS_PROJECTION, ToLibraryMatrix(m));
        // Marks what follows as 3-D until Ortho sets it back to 0; DrawRecord hands the mark to
        // the stream drawer.
        m_is3D = 1;
        break;
    case 2:
        m_videoDriver->setTransform(video::ETS_VIEW, ToLibraryViewMatrix(m));
        // Light positions are taken through the view when they reach the
        // video driver; a new view needs them again.
        m_lightsDirty = true;
        break;
    default: break;
    }
}

// Builds the view from three axes, with z pointing from the target back to the eye, so points
// ahead have negative z. Eye (0, 0, 5), target at the origin and up (0, 1, 0) give x = (1, 0, 0),
// y = (0, 1, 0), z = (0, 0, 1), and the target lands at z = -5. Eye and target must differ and up
// must not lie along the line of sight: normalize leaves a zero vector at zero, and the view would
// collapse.
void CMultiMediaDriverIrr::LookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                                  float upX, float upY, float upZ) {
    if (!m_videoDriver) return;
    core::vector3df eye(eyeX, eyeY, eyeZ);
    core::vector3df z = (eye - core::vector3df(targetX, targetY, targetZ)).normalize();
    core::vector3df x = core::vector3df(upX, upY, upZ).crossProduct(z).normalize();
    core::vector3df y = z.crossProduct(x);
    core::matrix4 v(core::matrix4::EM4CONST_NOTHING);
    v[0] = x.X, v[1] = y.X, v[2] = z.X, v[3] = 0;
    v[4] = x.Y, v[5] = y.Y, v[6] = z.Y, v[7] = 0;
    v[8] = x.Z, v[9] = y.Z, v[10] = z.Z, v[11] = 0;
    v[12] = -x.dotProduct(eye), v[13] = -y.dotProduct(eye), v[14] = -z.dotProduct(eye), v[15] = 1;
    m_videoDriver->setTransform(video::ETS_VIEW, v);
    // As in SetMatrix, the lights were placed through the old view.
    m_lightsDirty = true;
}

// Left and right, like bottom and top, count by their difference alone: 100 to 900 gives the same
// matrix as 0 to 800, where p[0] = 0.0025 takes x = 400 to 0, the middle. Each pair, nearZ and
// farZ included, must differ, or a division by zero spoils the matrix.
void CMultiMediaDriverIrr::Ortho(float left, float right, float bottom, float top, float nearZ, float farZ) {
    if (!m_videoDriver) return;
    const float w = right - left;
    const float h = bottom - top;
    core::matrix4 p(core::matrix4::EM4CONST_NOTHING);
    for (int i = 0; i < 16; ++i) p[i] = 0;
    p[0] = 2.0f / w;
    p[5] = 2.0f / h;
    // Together with p[14] this takes view z from -nearZ to 0 and from -farZ to 1, matching LookAt,
    // where points ahead have negative z. For near 1 and far 11, z = -1 gives 0.1 - 0.1 = 0 and z
    // = -11 gives 1.1 - 0.1 = 1.
    p[10] = 1.0f / (nearZ - farZ);
    // Irrlicht 1.8's OpenGL driver loads the projection as given (the
    // negation of element 12 that 1.7 applied is gone): -1 puts x = 0 at the
    // viewport's left edge and x = w at its right.
    p[12] = -1.0f;
    p[13] = -1.0f;
    p[14] = nearZ / (nearZ - farZ);
    p[15] = 1.0f;
    m_videoDriver->setTransform(video::ETS_PROJECTION, p);
    m_is3D = 0;
}

// ---- drawing --------------------------------------------------------------

uint32_t CMultiMediaDriverIrr::PrimitiveCount(uint32_t primitiveType, uint32_t indexCount) {
    // Indices that do not complete a primitive are ignored: 7 indices of a triangle list make 2
    // triangles, 5 of a strip make 3. The guards keep the unsigned subtraction from wrapping,
    // since 1 - 2 would ask for over four billion primitives.
    switch (primitiveType) {
    case RENDER_TRIANGLE_FAN:
    case RENDER_TRIANGLE_STRIP: return indexCount >= 3 ? indexCount - 2 : 0;
    case RENDER_LINE_LIST: return indexCount / 2;
    case RENDER_LINE_STRIP: return indexCount >= 2 ? indexCount - 1 : 0;
    case RENDER_POINT_LIST: return indexCount;
    default: return indexCount / 3;
    }
}

void CMultiMediaDriverIrr::BuildMaterial(const Material& mat, bool outline, video::SMaterial& m) {
    // Starts from the library's defaults, so nothing the caller left in m shows through.
    m = video::SMaterial();
    if (outline) {
        m.AmbientColor = m.DiffuseColor = m.EmissiveColor = m.SpecularColor = video::SColor(0);
        m.Shininess = 0.0f;
    } else {
        m.AmbientColor = Packed(mat.ambient);
        m.DiffuseColor = Packed(mat.diffuse);
        m.EmissiveColor = Packed(mat.emissive);
        m.SpecularColor = Packed(mat.specular);
        m.Shininess = mat.power;
    }
    // Mind the sense of the engine's switches: for lighting, depth test, depth write, fog and both
    // filters, 1 means off and other values mean on.
    m.Wireframe = mat.fillMode == 1;
    m.GouraudShading = mat.shadeMode != 1;
    m.Lighting = !outline && mat.lighting != 1;
    // With ECFN_NEVER the library's OpenGL driver switches the depth test off; it does not reject
    // the pixels.
    m.ZBuffer = mat.depthTest != 1 ? video::ECFN_LESSEQUAL : video::ECFN_NEVER;
    m.ZWriteEnable = mat.depthWrite != 1;
    m.FogEnable = mat.fog != 1;
    m.BackfaceCulling = false;
    // Culling drops the faces the library counts as front; a cullMode of 1 draws both sides.
    m.FrontfaceCulling = mat.cullMode != 1;
    for (u32 i = 0; i < video::MATERIAL_MAX_TEXTURES; ++i) {
        m.TextureLayer[i].BilinearFilter = mat.bilinearFilter != 1;
        m.TextureLayer[i].TrilinearFilter = mat.trilinearFilter != 1;
    }
    // The outline stops here, before a texture is set, but keeps the fill mode, depth, fog and
    // culling taken from the material above.
    if (outline) {
        m.MaterialType = video::EMT_SOLID;
        return;
    }
    if (video::ITexture* texture = TextureOf(mat.textureHandles[0])) {
        m.TextureLayer[0].Texture = texture;
        if (mat.textureMatrixOn == 1)
            m.TextureLayer[0].setTextureMatrix(ToLibraryMatrix(&mat.textureMatrix[0].m[0][0]));
    }
    switch (mat.type) {
    case EMT_ENGINE_SOLID: m.MaterialType = video::EMT_SOLID; break;
    case EMT_ENGINE_ALPHA_CHANNEL:
        m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
        // The alpha a pixel must exceed to be drawn. Clear pixels are thrown away and so leave no
        // depth behind.
        m.MaterialTypeParam = 1.0f / 255.0f;
        break;
    case EMT_ENGINE_VERTEX_ALPHA:
    case EMT_ENGINE_VERTEX_ALPHA_OVERLAY:
        m.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
        // Overrides the material's own lighting and fog switches, so it has to come after they are
        // copied above.
        m.Lighting = false;
        m.FogEnable = false;
        break;
    case EMT_ENGINE_ONE_TEXTURE_BLEND:
        m.MaterialType = video::EMT_ONETEXTURE_BLEND;
        m.MaterialTypeParam = 0.0f;
        break;
    case EMT_ENGINE_ADD_COLOR: m.MaterialType = video::EMT_TRANSPARENT_ADD_COLOR; break;
    case EMT_ENGINE_ALPHA_CHANNEL_REF: m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF; break;
    default: m.MaterialType = video::EMT_SOLID; break;
    }
}

// With null the video driver keeps the material set last, and the next draw uses it.
void CMultiMediaDriverIrr::SetMaterial(Material* material) {
    if (!material || !m_videoDriver) return;
    video::SMaterial m;
    BuildMaterial(*material, false, m);
    m_videoDriver->setMaterial(m);
}

namespace {
// A record the driver can draw without reading past one of its arrays.
bool RecordDrawable(const RenderOperation& op) {
    // The highest index decides: with 4 vertices, index 3 passes and index 4 refuses the whole
    // record. The count check comes first because max_element over an empty range gives its end,
    // which must not be read. The scan reads the full index list on each draw.
    if (!op.IsDrawable() || !op.positions) return false;
    if (op.indices && op.indexCount > 0) {
        const uint16_t* begin = op.indices;
        if (*std::max_element(begin, begin + op.indexCount) >= op.vertexCount) return false;
    }
    return true;
}
}  // namespace

// Expects a record that RecordDrawable accepted, with lights, transforms and material already set.
// Unindexed records go to the stream drawer with null indices and a primitive count of 0.
bool CMultiMediaDriverIrr::DrawRecord(RenderOperation& op) {
    const bool indexed = op.indices && op.indexCount > 0;
    const uint32_t primitives = indexed ? PrimitiveCount(op.primitiveType, op.indexCount) : 0;
    m_streamDrawer->drawVertexStreamList(m_videoDriver, op.positions, op.normals, op.texCoords[0], op.colours,
                                         op.vertexCount, indexed ? op.indices : nullptr, primitives,
                                         VERTEX_KIND_STREAMS, LibraryPrimitive(op.primitiveType), video::EIT_16BIT,
                                         m_is3D);
    return true;
}

// Buffers kept between draws so that their memory is reused. Entry i of the sequence holds the
// value i.
struct CMultiMediaDriverIrr::SPrimitiveScratch {
    std::vector<video::S3DVertex2TCoords> vertices;
    std::vector<u16> sequence;
};

// Stores a copy for RenderPrimitive; later changes to the caller's material have no effect until
// it is set again. Nothing reaches the video driver yet.
void CMultiMediaDriverIrr::SetMaterial(Material& material) {
    m_primitiveMaterial = material;
    m_hasPrimitiveMaterial = true;
}

// Draws with the material stored by SetMaterial(Material&) and the world transform in force; it
// takes no matrix of its own. A record with two usable texture coordinate sets is interleaved and
// drawn here, others go through DrawRecord. Material type 14 is a blended layer and is skipped
// without both sets.
void CMultiMediaDriverIrr::RenderPrimitive(RenderOperation& op) {
    if (!m_videoDriver || !m_hasPrimitiveMaterial || !RecordDrawable(op)) return;
    const Material& mat = m_primitiveMaterial;
    const bool layer = mat.type == 14;
    const bool twoSets = op.texCoordSetCount >= 2 && op.texCoords[0] && op.texCoords[1] && op.texCoordSizes[0] >= 2 &&
                         op.texCoordSizes[1] >= 2;
    if (layer && !twoSets) return;
    video::SMaterial m;
    BuildMaterial(mat, false, m);
    if (layer) {
        // Asked for once per device, and the answer is kept. A failure of -1 no longer equals -2,
        // so later layers return quietly and the log is not filled on each draw.
        if (m_layerMaterialType == -2) {
            m_layerMaterialType = AddLayerBlendMaterial(m_videoDriver);
            if (m_layerMaterialType < 0)
                PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D,
                                "the video driver has no shaders: blended terrain layers are not drawn");
        }
        if (m_layerMaterialType < 0) return;
        m.MaterialType = static_cast<video::E_MATERIAL_TYPE>(m_layerMaterialType);
        m.MaterialTypeParam = 0.0f;
        m.TextureLayer[1].Texture = TextureOf(mat.textureHandles[1]);
        // A layer is blended over what is drawn already and leaves the depth there as it is,
        // whatever the material's depthWrite says.
        m.ZWriteEnable = false;
    }
    SyncLights();
    m_videoDriver->setMaterial(m);
    if (!twoSets) {
        DrawRecord(op);
        return;
    }
    if (!m_primitiveScratch) m_primitiveScratch = std::make_unique<SPrimitiveScratch>();
    SPrimitiveScratch& s = *m_primitiveScratch;
    InterleaveTwoSets(op.positions, op.normals, op.texCoords[0], op.texCoordSizes[0], op.texCoords[1],
                      op.texCoordSizes[1], op.vertexCount, s.vertices);
    const bool indexed = op.indices && op.indexCount > 0;
    // Unindexed vertices are taken as a triangle list whatever the record's type: 180,000 vertices
    // make 60,000 triangles.
    const u32 primitives = indexed ? PrimitiveCount(op.primitiveType, op.indexCount) : op.vertexCount / 3;
    // A record beyond the driver's limit is left out entirely, not cut short.
    if (primitives == 0 || primitives > m_videoDriver->getMaximalPrimitiveCount()) return;
    if (indexed) {
        m_videoDriver->drawVertexPrimitiveList(s.vertices.data(), op.vertexCount, op.indices, primitives,
                                               video::EVT_2TCOORDS, LibraryPrimitive(op.primitiveType),
                                               video::EIT_16BIT);
        return;
    }
    // Unindexed lists may hold more vertices than 16-bit indices reach (a
    // terrain tile: 180,000): they are drawn in runs of whole triangles
    // through one kept sequence 0, 1, 2, ..., in the same order.
    constexpr u32 kRun = 65535 / 3 * 3;
    // Leftover vertices that make no whole triangle are dropped. 180,000 vertices go out in runs
    // of 65,535, 65,535 and 48,930; each is a multiple of 3, so no triangle is split.
    const u32 total = primitives * 3;
    const size_t needed = std::min<size_t>(total, kRun);
    // The sequence grows when needed and is not shrunk; the entries already there stay right, so
    // just the new ones are filled.
    if (s.sequence.size() < needed) {
        const size_t had = s.sequence.size();
        s.sequence.resize(needed);
        for (size_t i = had; i < needed; ++i) s.sequence[i] = u16(i);
    }
    for (u32 first = 0; first < total; first += kRun) {
        const u32 count = std::min(kRun, total - first);
        // The vertex pointer moves on with each run, so the indices can start at 0 again and stay
        // within 16 bits.
        m_videoDriver->drawVertexPrimitiveList(s.vertices.data() + first, count, s.sequence.data(), count / 3,
                                               video::EVT_2TCOORDS, scene::EPT_TRIANGLES, video::EIT_16BIT);
    }
}

// Rebuilds the video driver's light list from the slots. Ids follow the order of adding and not
// the slot number: with slots 0 and 3 in use, slot 3 gets id 1. That is why m_lightIds is needed
// to find a slot's light.
void CMultiMediaDriverIrr::SyncLights() {
    if (!m_lightsDirty || !m_videoDriver) return;
    m_lightsDirty = false;
    m_videoDriver->deleteAllDynamicLights();
    // The video driver takes light positions through the current view with
    // an identity world; the world transform is put back afterwards.
    const core::matrix4 world = m_videoDriver->getTransform(video::ETS_WORLD);
    // world above has to be a copy: getTransform returns a reference to the driver's own matrix,
    // which this call overwrites.
    m_videoDriver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
    for (int i = 0; i < 8; ++i) {
        m_lightIds[i] = -1;
        if (!m_lightInUse[i]) continue;
        m_lightIds[i] = m_videoDriver->addDynamicLight(m_hardwareLights[i]);
        if (m_lightIds[i] >= 0) m_videoDriver->turnLightOn(m_lightIds[i], m_lightOn[i]);
    }
    m_videoDriver->setTransform(video::ETS_WORLD, world);
}

void CMultiMediaDriverIrr::Render(RenderOperation& op, Material* material, float* world) {
    if (!m_videoDriver || !RecordDrawable(op)) return;
    // Inside the stencil pass a draw without material is a shadow volume:
    // never drawn as geometry.
    if (!material && m_stencilStage >= 2) {
        // Volumes are gathered in stage 2; in later stages a draw without material is dropped.
        if (m_stencilStage == 2) GatherShadowVolume(op, world);
        return;
    }
    SyncLights();
    SetMatrix(0, world);
    SetMaterial(material);
    DrawRecord(op);
}

// Draws a record with the unlit, untextured outline material. The given material still supplies
// depth, fill and culling, and a default one stands in for null. False means that nothing was
// drawn.
bool CMultiMediaDriverIrr::SetIrrLKRender(RenderOperation& op, Material* material, float* world) {
    if (!m_videoDriver || !RecordDrawable(op)) return false;
    SyncLights();
    if (world) m_videoDriver->setTransform(video::ETS_WORLD, ToLibraryMatrix(world));
    video::SMaterial m;
    BuildMaterial(material ? *material : Material(), true, m);
    m_videoDriver->setMaterial(m);
    DrawRecord(op);
    return true;
}

// ---- lights, fog, ambient -------------------------------------------------

void CMultiMediaDriverIrr::AmbientLight(float r, float g, float b, float a) {
    // Without a device the colour is lost, unlike the light slots, which wait for one.
    if (!m_sceneManager) return;
    const video::SColorf colour = Quantised(Color4(r, g, b, a));
    m_sceneManager->setAmbientLight(colour);
    // The scene manager hands its ambient colour to the video driver only
    // inside its own scene pass; the records drawn here need it directly.
    if (m_videoDriver) m_videoDriver->setAmbientLight(colour);
}

const video::SLight& CMultiMediaDriverIrr::GetHardwareLight(unsigned int index) const {
    // An index out of range yields slot 0, since a reference has to name some light.
    return m_hardwareLights[index < 8 ? index : 0];
}

// Fills a slot, claims it and switches it on. It needs no device, as SyncLights passes the light
// on later. An unknown type leaves the slot with the type it had before.
void CMultiMediaDriverIrr::SetLight(unsigned int index, S_LIGHT& light) {
    if (index >= 8) return;
    video::SLight& l = m_hardwareLights[index];
    switch (light.type) {
    case LIGHT_POINT: l.Type = video::ELT_POINT; break;
    case LIGHT_DIRECTIONAL: l.Type = video::ELT_DIRECTIONAL; break;
    case LIGHT_SPOT: l.Type = video::ELT_SPOT; break;
    default: break;
    }
    l.AmbientColor = Quantised(light.ambient);
    l.DiffuseColor = Quantised(light.diffuse);
    l.SpecularColor = Quantised(light.specular);
    // Positions stay in engine units, without the scaling by a hundred and the z flip of
    // ToLibraryUnits.
    l.Position.set(light.position.x, light.position.y, light.position.z);
    l.Direction.set(-light.direction.x, -light.direction.y, -light.direction.z);
    l.Attenuation.set(light.attenuation0, light.attenuation1, light.attenuation2);
    l.Radius = light.range;
    l.Falloff = light.falloff;
    l.InnerCone = light.phi;
    l.OuterCone = light.theta;
    // Must be set before EnableLight below, which ignores slots not in use.
    m_lightInUse[index] = 1;
    // Every change reaches the video driver before the next draw.
    m_lightsDirty = true;
    EnableLight(index);
}

void CMultiMediaDriverIrr::EnableLight(unsigned int index) {
    if (index >= 8 || !m_lightInUse[index]) return;
    m_lightOn[index] = true;
    // An id of -1 means the video driver does not hold this light yet; SyncLights then applies
    // m_lightOn when it adds it.
    if (m_videoDriver && m_lightIds[index] >= 0) m_videoDriver->turnLightOn(m_lightIds[index], true);
}

// Switching a light off hands its slot back: the scene gives the eight
// hardware lights to the lights in view and takes them from those that
// leave it.
void CMultiMediaDriverIrr::DisableLight(unsigned int index) {
    // The light stays in the video driver's list, switched off, until the next SyncLights leaves
    // it out. Because the slot is given up, EnableLight alone cannot bring the light back; it
    // takes SetLight.
    if (index >= 8) return;
    m_lightOn[index] = false;
    m_lightInUse[index] = 0;
    if (m_videoDriver && m_lightIds[index] >= 0) m_videoDriver->turnLightOn(m_lightIds[index], false);
}

// Gives the lowest free slot, or -1 when none is left. It reserves nothing: two calls without a
// SetLight between them return the same slot.
int CMultiMediaDriverIrr::GetFreeLight() {
    for (int i = 0; i < 8; ++i)
        if (!m_lightInUse[i]) return i;
    return -1;
}

// The colour must hold four floats. Start and end shape linear fog, density the exponential kinds,
// and the fog shows on materials whose fog switch is not 1.
void CMultiMediaDriverIrr::Fog(unsigned int mode, const float* colour, float start, float end, float density) {
    if (!m_videoDriver || !colour) return;
    const video::SColor packed(Color4(colour[0], colour[1], colour[2], colour[3]).GetAsARGB());
    // 0 exponential, 1 linear, 2 exponential squared; the OpenGL driver
    // draws any other number as exponential squared.
    const video::E_FOG_TYPE type = mode == 0   ? video::EFT_FOG_EXP
                                   : mode == 1 ? video::EFT_FOG_LINEAR
                                               : video::EFT_FOG_EXP2;
    m_videoDriver->setFog(packed, type, start, end, density, true, false);
}

// ---- screenshot -----------------------------------------------------------

bool CMultiMediaDriverIrr::WriteBackBuffer(const char* path) {
    if (!m_videoDriver || !path || !*path) return false;
    const core::dimension2du size = m_videoDriver->getScreenSize();
    std::vector<uint8_t> rgba;
    if (!vokplat::ReadBackBuffer(static_cast<int>(size.Width), static_cast<int>(size.Height), rgba)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "screenshot \"%s\": the frame could not be read",
                        path);
        return false;
    }
    video::IImage* image = m_videoDriver->createImage(video::ECF_A8R8G8B8, size);
    if (!image) return false;
    for (u32 y = 0; y < size.Height; ++y) {
        for (u32 x = 0; x < size.Width; ++x) {
            // Four bytes per pixel, row by row: at width 800, pixel (5, 2) starts at byte (2 * 800
            // + 5) * 4 = 6420. The cast makes the product size_t before it can overflow 32 bits.
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * size.Width + x) * 4];
            // The alpha read back is replaced by 255, so the picture is opaque.
            image->setPixel(x, y, video::SColor(255, p[0], p[1], p[2]));
        }
    }
    // The library picks the file format from the path's extension; 85 is the quality for formats
    // that have one, such as JPEG.
    const bool ok = m_videoDriver->writeImageToFile(image, path, 85);
    // createImage handed over a reference, which is given back whether or not the writing worked.
    image->drop();
    if (!ok) PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "screenshot \"%s\" could not be written", path);
    return ok;
}

void CMultiMediaDriverIrr::ScreenShot(const char* path) {
    if (!m_videoDriver || !path || !*path) return;
    // Inside a frame the image is taken when the frame is complete, just
    // before it is presented; outside one, the back buffer still holds the
    // last frame.
    if (m_inFrame) m_pendingShots.emplace_back(path);
    else WriteBackBuffer(path);
}

bool CMultiMediaDriverIrr::RenderScene() {
    if (!m_sceneManager) return false;
    // The pass installed in FinishDeviceSetup takes part here as the light manager. The library
    // sets transforms and materials of its own while drawing, so engine draws that follow must set
    // theirs again.
    m_sceneManager->drawAll();
    // The scene pass replaced the video driver's lights with its own.
    m_lightsDirty = true;
    return true;
}

namespace {
// Gives null when there is no memory for the driver object. The device comes later, with
// Initialize.
IMultiMediaDriver* CreateIrrlichtDriver(int width, int height) {
    return new (std::nothrow) CMultiMediaDriverIrr(width, height);
}
}  // namespace

void RegisterIrrlichtDriver() { SetDefaultMultiMediaDriverCreator(CreateIrrlichtDriver); }

}  // namespace VokD3D
