/*
 * Brings the engine up from its ini file, ties the resource manager, scene manager and multimedia
 * driver together, and later applies display changes to them. The ini path, project path and
 * prefix must be in place before Initialize, which reads the settings first, builds the resource
 * manager, then the scene manager, and creates the driver last so both managers can be given it.
 * SetDisplay needs that driver to make the first context, and ToggleFullScreen in turn needs the
 * window the driver draws into. Settings live in the engine's members between LoadConfig and
 * SaveConfig, with the volumes kept both in the ini and in an audio.attr file beside it.
 */
#include "engine/root/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/root/EngineResources.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/core/Pool.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "platform/GameWindow.h"
#include "platform/ProgramFolder.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "platform/Random.h"

namespace VokD3D {

namespace {
// Shared by every engine in the process: the first SetDisplay in client form clears it, and later
// ones leave m_nFirstWidth and m_nFirstHeight alone until ResetFirstDisplayFlag.
bool g_firstDisplay = true;
CEngine::FullScreenSizeFn g_fullScreenSize = nullptr;

// Cuts after the last backslash or, without one, the last "/".
const char* LastSeparator(const char* path) {
    // The result points into the caller's string, or is null without a separator. A backslash wins
    // even over a later "/": "data\cfg/engine.ini" is cut after "data".
    const char* s = strrchr(path, '\\');
    if (!s) s = strrchr(path, '/');
    return s;
}
}  // namespace

// Names the audio.attr file in the ini's own folder. A null path or one without a folder gives
// plain "audio.attr", relative to the current folder.
void AudioAttrPath(const char* iniPath, char (&out)[260]) {
    const char* sep = iniPath ? LastSeparator(iniPath) : nullptr;
    if (!sep) {
        snprintf(out, sizeof out, "audio.attr");
        return;
    }
    // The length leaves the separator out because the format adds its own "/": "cfg\engine.ini"
    // gives n = 3 and "cfg/audio.attr".
    int n = static_cast<int>(sep - iniPath);
    snprintf(out, sizeof out, "%.*s/audio.attr", n, iniPath);
}

void CEngine::SetFullScreenSizeQuery(FullScreenSizeFn fn) { g_fullScreenSize = fn; }
void CEngine::ResetFirstDisplayFlag() { g_firstDisplay = true; }

// The engine draws through the Irrlicht driver unless a test or tool
// installs another creator. It keeps the creator in effect when it is
// made, so one installed later reaches only the engines made after it.
CEngine::CEngine() {
    RegisterIrrlichtDriver();
    m_driverCreator = VokD3D::GetMultiMediaDriverCreator();
    // A pool past its limit tells the player, as every engine message does.
    SetPoolLimitReport(ShowPoolLimitInMessageBox);
}

CEngine::~CEngine() {
    // The managers go first because SetDefaultDriver gave both of them this driver. A driver taken
    // in through SetMultiMediaDriver is released here as well.
    DeleteManagers();
    ReleaseMultiMediaDriver(m_pDriver);
    m_pDriver = nullptr;
}

void CEngine::DeleteManagers() {
    // The scene manager holds the resource manager's pointer, so it must go first. Clearing both
    // pointers makes a second call harmless and lets Initialize build new managers.
    delete m_pSceneManager;
    m_pSceneManager = nullptr;
    delete m_pResourceManager;
    m_pResourceManager = nullptr;
}

// Returns 0 when the file was read; a null store or an empty path gives -1 without touching the
// store.
int CEngine::ReadIniFileByNameOrMemory(ConfigFile* store, const char* path) {
    if (!store || !path || !*path) return -1;
    return store->ReadFile(path);
}

// Fills the settings in two passes, the engine ini and then audio.attr. An unreadable ini leaves
// the members as they were and m_bConfigLoaded unset, but audio.attr is still tried.
void CEngine::LoadConfig() {
    ConfigFile ini;
    if (ReadIniFileByNameOrMemory(&ini, m_szIniPath) == 0) {
        int v = 0;
        ini.GetInt("Video", "bpp", &v, 32);
        m_nBitsPerPixel = static_cast<uint32_t>(v);
        ini.GetInt("Video", "fullscreen", &m_nFullScreen, 0);
        ini.GetInt("Video", "fps", &m_nFps, 0);
        ini.GetInt("Video", "shadow", &m_nShadow, 1);
        ini.GetInt("Video", "effect", &m_nEffect, 1);
        ini.GetInt("Video", "wireframe", &m_nWireframe, 0);
        ini.GetInt("Video", "mipmap", &m_nMipmap, 0);
        ini.GetInt("Video", "bloom", &m_nBloom, 1);
        static const char* kOutline[4] = {"ModelOutLineR", "ModelOutLineG", "ModelOutLineB", "ModelOutLineA"};
        for (int i = 0; i < 4; ++i) {
            // Channels are written as 0 to 255 and kept as fractions, so 255 becomes 1.0 and 128
            // about 0.502. Dividing by 255.0 avoids integer division, which would turn 128 into 0.
            ini.GetInt("Video", kOutline[i], &v, 0);
            m_fOutlineColour[i] = static_cast<float>(v / 255.0);
        }
        ini.GetFloat("Video", "ModelOutLineX", &m_fOutlineVector[0], 0.0f);
        ini.GetFloat("Video", "ModelOutLineY", &m_fOutlineVector[1], 0.0f);
        ini.GetFloat("Video", "ModelOutLineZ", &m_fOutlineVector[2], 0.0f);
        double lod = 1.0;
        ini.GetDouble("Video", "tLod", &lod, 1.0);
        m_fLod = static_cast<float>(lod);
        // The order must match the group order of IResourceHost::PackagePoolSize: mesh, texture,
        // animation, skeleton, effect, terrain. Names and defaults are paired by index, and each
        // value is multiplied by 1024, so the mesh default of 600 is stored as 614400.
        static const char* kPools[6] = {"MaxMeshSize",     "MaxTextureSize", "MaxAnimationSize",
                                        "MaxSkeletonSize", "MaxEffSize",     "MaxTerrainSize"};
        static const int kPoolDefaults[6] = {600, 2000, 500, 10, 20, 1000};
        for (int i = 0; i < 6; ++i) {
            ini.GetInt("Video", kPools[i], &m_nPoolSize[i], kPoolDefaults[i]);
            m_nPoolSize[i] *= 1024;
        }
        ini.GetInt("Video", "ClearZBuffer", &m_nClearZBuffer, 0);
        ini.GetInt("Audio", "volume", &m_nVolume, 75);
        ini.GetInt("Audio", "AmbientVolume", &m_nAmbientVolume, 0);
        ini.GetInt("Audio", "EffectsVolume", &m_nEffectsVolume, 0);
        ini.GetInt("Camera", "ObjectMode", &m_nObjectMode, 1);
        // The TrueType file of every scene font (a system font path, not
        // game data); empty keeps the built-in CJK face.
        char fontFile[260] = {};
        ini.GetString("Video", "FontFile", fontFile, "");
        SetTrueTypeFontFile(fontFile);
        // What one texture may make the image decoders allocate: pixels of
        // one image and megabytes being decoded at once.
        int texturePixels = 0, textureMegabytes = 0;
        ini.GetInt("Video", "MaxTexturePixels", &texturePixels, 4096 * 4096);
        ini.GetInt("Video", "MaxTextureDecodeMB", &textureMegabytes, 160);
        // Negative settings are passed on as 0 instead of wrapping to huge unsigned values. The
        // cast comes before the multiplication so that the byte count is worked out in 64 bits:
        // 160 MB gives 167772160, and 4096 MB would no longer fit in 32.
        SetTextureBudget(texturePixels > 0 ? static_cast<uint64_t>(texturePixels) : 0,
                         textureMegabytes > 0 ? static_cast<uint64_t>(textureMegabytes) * 1024 * 1024 : 0);
        char root[260] = {};
        // The return value, not the text, decides whether a root counts as set. Initialize falls
        // back to the program folder only when this flag is false.
        m_bResourceRootSet = ini.GetString("Resource", "Root", root, "") == 0;
        m_resourceRoot = root;
        m_bConfigLoaded = true;
    } else {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                        "engine ini \"%s\" could not be read; the built-in settings stay", m_szIniPath);
    }

    // The same store is reused, so the engine ini's contents are dropped before audio.attr is
    // read. Being read last, audio.attr has the final say on these two volumes.
    ini.Clear();
    char attr[260];
    AudioAttrPath(m_szIniPath, attr);
    if (ini.ReadFile(attr) == 0) {
        ini.GetInt("Attr", "AmbientVolume", &m_nAmbientVolume, 0);
        ini.GetInt("Attr", "EffectsVolume", &m_nEffectsVolume, 0);
    }
}

// Each file is read before it is changed, so that keys not set here, such as fps and the pool
// sizes, stay in it. A file that cannot be read is passed over without making the result false;
// only a failed write does that.
bool CEngine::SaveConfig() {
    bool ok = true;
    ConfigFile ini;
    if (ReadIniFileByNameOrMemory(&ini, m_szIniPath) == 0) {
        ini.SetInt("Video", "width", static_cast<int>(m_nWidth));
        ini.SetInt("Video", "height", static_cast<int>(m_nHeight));
        ini.SetInt("Video", "bpp", static_cast<int>(m_nBitsPerPixel));
        ini.SetInt("Video", "fullscreen", m_nFullScreen);
        ini.SetInt("Video", "shadow", m_nShadow);
        ini.SetInt("Video", "effect", m_nEffect);
        ini.SetInt("Video", "wireframe", m_nWireframe);
        ini.SetInt("Video", "mipmap", m_nMipmap);
        ini.SetInt("Video", "bloom", m_nBloom);
        // Read as a real: an integer here would turn 0.5 into 0.
        ini.SetFloat("Video", "tLod", m_fLod);
        ini.SetInt("Audio", "volume", m_nVolume);
        ini.SetInt("Audio", "AmbientVolume", m_nAmbientVolume);
        ini.SetInt("Audio", "EffectsVolume", m_nEffectsVolume);
        ini.SetInt("Camera", "ObjectMode", m_nObjectMode);
        ok = ini.WriteFile(m_szIniPath) == 0;
    }
    ini.Clear();
    char attr[260];
    AudioAttrPath(m_szIniPath, attr);
    if (ini.ReadFile(attr) == 0) {
        ini.SetInt("Attr", "AmbientVolume", m_nAmbientVolume);
        ini.SetInt("Attr", "EffectsVolume", m_nEffectsVolume);
        // The write stands before "&& ok" so that audio.attr is still written after the engine ini
        // has failed.
        ok = ini.WriteFile(attr) == 0 && ok;
    }
    return ok;
}

bool CEngine::SetIniFile(const char* path) {
    // A path over 259 characters is refused rather than cut, since a shortened path would name
    // another file. The former path then stays.
    if (!path || strlen(path) > 259) return false;
    snprintf(m_szIniPath, sizeof m_szIniPath, "%s", path);
    return true;
}

bool CEngine::SetPrjPath(const char* path) {
    // Cleared first, so a null path or one without a folder leaves an empty project path and
    // returns false.
    m_szPrjPath[0] = 0;
    if (!path) return false;
    const char* sep = LastSeparator(path);
    if (!sep) return false;
    // The extra one keeps the separator: "game\bin\a.exe" has its last one at index 8, so n = 9
    // and "game\bin\" is stored. The next line leaves room for the closing zero.
    int n = static_cast<int>(sep - path) + 1;
    if (n >= static_cast<int>(sizeof m_szPrjPath)) n = sizeof m_szPrjPath - 1;
    memcpy(m_szPrjPath, path, n);
    m_szPrjPath[n] = 0;
    // Before Initialize there is no scene manager to tell; Initialize hands the stored path over
    // itself.
    if (m_pSceneManager) m_pSceneManager->SetProjectPath(m_szPrjPath);
    return true;
}

void CEngine::SetProjectPrefix(const char* prefix) {
    if (!prefix || !*prefix) return;
    snprintf(m_szPrjPrefix, sizeof m_szPrjPrefix, "%s", prefix);
}

// Only records the values. Initialize creates the driver with this size, while SetDisplay replaces
// it with its own arguments.
void CEngine::SetViewSize(int width, int height, bool fullScreen) {
    m_nWidth = static_cast<uint32_t>(width);
    m_nHeight = static_cast<uint32_t>(height);
    m_nFullScreen = fullScreen ? 1 : 0;
}

int CEngine::Initialize(bool client) {
    LoadConfig();
    if (!m_pResourceManager) {
        m_pResourceManager = new (std::nothrow) ResourceManager(this);
        if (!m_pResourceManager) return -1;
        RegisterEngineResourceKinds(*m_pResourceManager);
    }
    if (m_pResourceManager->Initialize(m_szPrjPrefix, client) != 0) {
        delete m_pResourceManager;
        m_pResourceManager = nullptr;
        return -1;
    }
    // Skeletons, fonts, sounds and saves are found under the resource root.
    m_pResourceManager->SetResourceRoot(m_bResourceRootSet ? m_resourceRoot.c_str()
                                                           : vokplat::ProgramFolder().c_str());
    // A repeated call ends here, having reloaded the settings and initialised the resource manager
    // again; the scene, driver, random seed and tick are kept.
    if (m_pSceneManager) return 0;
    m_pSceneManager = new (std::nothrow) SceneManager(this);
    if (!m_pSceneManager) {
        DeleteManagers();
        return -1;
    }
    // From here to SceneManager::Initialize the loaded settings are copied over and the
    // controllers, effects and terrains installed, so that they are in place when the scene
    // starts.
    m_pSceneManager->SetFpsDisplay(m_nFps);
    m_pSceneManager->SetProjectPath(m_szPrjPath);
    // Entities build materials and queue for drawing only in the client form.
    m_pSceneManager->SetClient(client);
    SceneManager::SFrameSettings& frame = m_pSceneManager->FrameSettings();
    frame.objectMode = m_nObjectMode;
    frame.shadow = m_nShadow;
    frame.renderControl = m_bRenderControl;
    frame.renderControlValues[0] = m_nRenderControl[0];
    frame.renderControlValues[1] = m_nRenderControl[1];
    m_pSceneManager->SetEffectSetting(m_nEffect);
    // Model scripts and special parts of entities are built from here on,
    // with the controllers they ask for.
    InstallControllers(*m_pSceneManager);
    InstallModelEffects(*m_pSceneManager);
    InstallTerrains(*m_pSceneManager);
    SceneManager::SSceneSettings& scene = m_pSceneManager->SceneSettings();
    scene.wireframe = m_nWireframe;
    scene.lodDistance = m_fLod;
    scene.texturePrefix = m_szPrjPrefix;
    m_pSceneManager->SetModelOutLienColor(
        Color4(m_fOutlineColour[0], m_fOutlineColour[1], m_fOutlineColour[2], m_fOutlineColour[3]),
        Vector3(m_fOutlineVector[0], m_fOutlineVector[1], m_fOutlineVector[2]));
    if (m_pSceneManager->Initialize() != 0) {
        DeleteManagers();
        return -1;
    }
    // The result is not checked: the server form has no driver by design, and a client left
    // without one gets -1 from SetDisplay.
    SetDefaultDriver(client);
    // A fixed seed makes a run's random sequence repeatable; otherwise the clock varies it.
    vokplat::SeedRand(m_bFixedSeed ? m_nRandomSeed : static_cast<uint32_t>(time(nullptr)));
    m_nLastTick = OS_GetTick();
    m_bReady = true;
    m_bActive = true;
    return 0;
}

// Gives both managers the same driver pointer, null in the server form, where false is the normal
// result.
bool CEngine::SetDefaultDriver(bool client) {
    m_pDriver = nullptr;
    if (client)
        m_pDriver = CreateMultiMediaDriver(m_driverCreator, static_cast<int>(m_nWidth), static_cast<int>(m_nHeight));
    if (m_pResourceManager) m_pResourceManager->SetDriver(m_pDriver);
    if (m_pSceneManager) {
        m_pSceneManager->SetDriver(m_pDriver);
        m_pSceneManager->SetResourceManager(m_pResourceManager);
    }
    return m_pDriver != nullptr;
}

int CEngine::SetInputDriver(IInputDriver* driver) {
    if (driver && !m_pInputDriver) m_pInputDriver = driver;
    return 0;
}

// The first driver wins: null, or a second one while one is held, is ignored and still returns 0.
// The managers are not told here.
int CEngine::SetMultiMediaDriver(IMultiMediaDriver* driver) {
    if (driver && !m_pDriver) m_pDriver = driver;
    return 0;
}

int CEngine::SetDisplay(HWND window, unsigned width, unsigned height, unsigned bitsPerPixel, bool fullScreen) {
    if (!m_bClient) return 0;
    m_nFullScreen = fullScreen ? 1 : 0;
    m_nWidth = width;
    m_nHeight = height;
    m_nBitsPerPixel = bitsPerPixel;
    m_bFullScreenState = fullScreen;
    // This comes before the driver steps, so a call that fails further down has still used up the
    // first display.
    if (g_firstDisplay) {
        m_nFirstWidth = width;
        m_nFirstHeight = height;
        g_firstDisplay = false;
    }
    if (!m_pDriver) return -1;
    if (!m_pDriver->SetDisplayMode(window, width, height, fullScreen, bitsPerPixel, true)) {
        OS_MessageBox("SetDisplayMode Error");
        return -1;
    }
    if (m_pSceneManager) m_pSceneManager->SetDisplaySettings(width, height, bitsPerPixel, fullScreen);
    void* context = m_pDriver->CreateContext(window);
    if (!context) {
        OS_MessageBox("CreateContext Error");
        return -1;
    }
    // The new context is made current before the viewport, clear values and mipmap setting are
    // applied, so that they reach it. The viewport spans the whole window with depth 0 to 1.
    m_pDriver->SetCurrentContext(context);
    m_pDriver->Viewport(0, 0, static_cast<int>(width), static_cast<int>(height), 0.0f, 1.0f);
    m_pDriver->ClearColor(0, 0, 0, 1);
    m_pDriver->ClearStencil(0);
    m_pDriver->SetMipmap(m_nMipmap != 0);
    return 0;
}

namespace {
// The client area a full-screen window gets: the screen less its panels,
// where the screen places such a window.
bool FullScreenArea(vokplat::GameWindow* window, unsigned* w, unsigned* h, int* x, int* y) {
    *x = *y = 0;
    // An installed query replaces the window metrics entirely, and the area then starts at 0, 0.
    if (g_fullScreenSize) return g_fullScreenSize(w, h);
    vokplat::ScreenMetrics m;
    // On false the sizes are left unwritten, and ToggleFullScreen goes on with the driver's size.
    if (!window || !vokplat::GameWindowScreenMetrics(window, &m) || m.fullClientWidth <= 0 ||
        m.fullClientHeight <= 0)
        return false;
    *w = static_cast<unsigned>(m.fullClientWidth);
    *h = static_cast<unsigned>(m.fullClientHeight);
    *x = m.fullClientX;
    *y = m.fullClientY;
    return true;
}
}  // namespace

// Rebuilds the drawing context in the other window mode: device resources out, context deleted,
// mode set, window fitted, new context made, resources back in.
bool CEngine::ToggleFullScreen(bool fullScreen) {
    if (!m_bClient) return true;
    if (!m_pDriver) return false;
    m_bReady = false;
    HWND window = m_pDriver->GetCurrentWindow();
    if (!window) return false;
    // A driver may draw into something that is no game window of ours
    // (tests, tools): the window steps then have nothing to change.
    vokplat::GameWindow* gameWindow =
        vokplat::IsGameWindow(window) ? static_cast<vokplat::GameWindow*>(window) : nullptr;
    m_bFullScreenState = fullScreen;
    if (gameWindow) vokplat::SetGameWindowPopup(gameWindow, fullScreen);
    // The driver reports only the size; depth and the sixth mode value keep
    // the engine's own.
    unsigned long w = m_nWidth, h = m_nHeight, bits = m_nBitsPerPixel;
    bool fs = fullScreen, flag = true;
    // The engine's values are passed in as starting points. What comes back in fs is not used; the
    // mode set below follows the caller's request.
    m_pDriver->GetDisplayMode(window, &w, &h, &fs, &bits, &flag);
    int x = 0, y = 0;
    // Stays false for a switch to windowed mode or when no screen area is known; the window is
    // then resized where it stands instead of moved.
    bool placed = false;
    if (fullScreen) {
        unsigned fw = 0, fh = 0;
        if (FullScreenArea(gameWindow, &fw, &fh, &x, &y)) {
            w = fw;
            h = fh;
            placed = true;
        }
    }
    // Must precede DeleteContext, because these resources belong to the old device. Passing false
    // keeps the unloaded entries under their names, so the reload below can find them.
    if (m_pResourceManager) m_pResourceManager->UnloadVideoDeviceDenpendResources(false);
    void* current = m_pDriver->GetCurrentContext();
    m_pDriver->DeleteContext(&current);
    m_pDriver->SelectAdapterDevice(0, 0);
    m_pDriver->SetDisplayMode(window, static_cast<unsigned>(w), static_cast<unsigned>(h), fullScreen,
                              static_cast<unsigned>(bits), flag);
    // The window takes the mode's size: the pop-up covers the screen's
    // client area from its corner, the captioned window keeps its place.
    if (gameWindow) {
        if (placed) {
            vokplat::PlaceGameWindow(gameWindow, x, y, static_cast<int>(w), static_cast<int>(h), false);
        } else {
            vokplat::ResizeGameWindow(gameWindow, static_cast<int>(w), static_cast<int>(h));
        }
    }
    void* context = m_pDriver->CreateContext(window);
    if (context) {
        m_pDriver->SetCurrentContext(context);
        // Reloading needs a current context, so it is left out when none could be created.
        if (m_pResourceManager) m_pResourceManager->ReloadVideoDeviceDenpendResources();
    }
    if (gameWindow) {
        vokplat::ShowGameWindow(gameWindow, true);
        vokplat::UpdateGameWindow(gameWindow);
    }
    m_bReady = true;
    return true;
}

}  // namespace VokD3D
