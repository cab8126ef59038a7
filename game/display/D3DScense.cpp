/*
 * Runs a game scene on top of the engine: it takes the game's record tables, brings up the window
 * and device, binds cameras to views and draws the frames. Init keeps the table pointers and reads
 * the ini, CreateView starts the engine and calls Reset, which turns the view records into pixel
 * rectangles, and ModifyCamera then makes viewports and engine cameras from them. Render draws
 * through those cameras and recovers a lost device. The window size is shared through
 * m_psRenderer, the view state through m_psViewRect and its sorted copy. Many other calls test the
 * driver or scene manager and forward to it.
 */
#include "game/display/D3DScense.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/controllers/ControllerFactory.h"
#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/resource/PreloadedFiles.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/BoundingBox.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/VokFont.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/EnvironmentStateEditing.h"
#include "engine/scene/Light.h"
#include "engine/scene/SceneManager.h"
#include "game/display/ResizePlacement.h"
#include "platform/GameWindow.h"

namespace VokD3D {

namespace {

// Values of SCamera::kind. ModifyCamera turns the first into a 2D camera and the second into a
// perspective one.
constexpr uint32_t kCameraOrtho = 183;
constexpr uint32_t kCameraPerspective = 184;
// A view coordinate with this value stands for half the window's width or height; Reset resolves
// it.
constexpr uint16_t kHalf = 9999;
constexpr uint32_t kFrameNumberWrap = 999999999;

// The format must take exactly two ints.
void LogWarning(const char* format, int a, int b) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW, LOG_WARNING, format, a, b);
}

// A game colour word: red in the lowest byte, then green, then blue.
void Channels(uint32_t colour, float& r, float& g, float& b) {
    // The top byte is ignored. 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1.
    r = static_cast<float>(colour & 0xFF) / 255.0f;
    g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

// A count read from the ini, held to 0..limit; a count past the limit is
// logged, as the values past it are dropped.
int BoundedCount(int value, int limit, const char* what) {
    if (value > limit) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE | LOGSINK_VIEW, LOG_WARNING,
                        "%s = %d in the ini: only the first %d are read", what, value, limit);
        return limit;
    }
    return value < 0 ? 0 : value;
}

}  // namespace

CD3DScense::CD3DScense() {
    m_combinationPool.Init(100, 256, "组合模型内存池");
    m_texturePool.Init(100, 256, "更换贴图内存池");
}

// This body runs before any base class destructor, so the driver and the resource manager can
// still be used here when they are set. The three view arrays belong to this object and are
// deleted; the tables handed to Init are not.
CD3DScense::~CD3DScense() {
    if (m_loadingTexture && m_pDriver) m_pDriver->DeleteTexture(&m_loadingTexture);
    EnableTreadLoading(false);
    // No engine object may keep pointing at a record of ours.
    AutoDestroyEntityNoneInstance(false);
    ReleaseCreateQueue();
    ReleaseDownloads();
    if (m_pResourceManager) ClearPreloadedFiles(m_pResourceManager, true);
    delete[] m_psViewRect;
    m_psViewRect = nullptr;
    delete[] m_pvViewPick;
    delete[] m_psViewRectSorted;
}

uint16_t CD3DScense::WindowWidth() const {
    // The renderer record's size wins over the engine's own. The engine's size counts only while
    // no record is set.
    return m_psRenderer ? m_psRenderer->width : static_cast<uint16_t>(m_nWidth);
}

uint16_t CD3DScense::WindowHeight() const {
    return m_psRenderer ? m_psRenderer->height : static_cast<uint16_t>(m_nHeight);
}

// ---- configuration ------------------------------------------------------------------

bool CD3DScense::SetIniFile(const char* path) {
    // A path the engine refuses leaves the project path as it was.
    if (!CEngine::SetIniFile(path)) return false;
    SetPrjPath(path);
    return true;
}

void CD3DScense::SetMem(ENetType mode, SRenderer* renderer) {
    ConfigFile ini;
    // Only the value 1 asks for full screen; any other value means a window. When the ini cannot
    // be read, the record keeps the setting it came with.
    if (renderer && ReadIniFileByNameOrMemory(&ini, m_szIniPath) == 0) {
        int fullScreen = 0;
        ini.GetInt("Video", "fullscreen", &fullScreen, 0);
        renderer->fullScreen = fullScreen == 1 ? 1 : 0;
    }
    m_psRenderer = renderer;
    // The aspect is taken from the record only for full screen, and the test of the height keeps
    // the division from meeting 0.
    if (renderer && renderer->fullScreen && renderer->height)
        m_fAspect = static_cast<float>(renderer->width) / static_cast<float>(renderer->height);
    m_eNetType = mode;
}

// The tables are kept by pointer and not copied, so they must outlive their use here: Reset reads
// the view records and ModifyCamera the camera records long after this call. The renderer record
// is not among the arguments; it comes from SetMem.
void CD3DScense::Init(HWND window, char* gamePath, uint16_t viewCount, SDIView* views, uint16_t spaceCount,
                      SSpace* spaces, uint16_t animationCount, SAnimation* animations, uint16_t cameraCount,
                      SCamera* cameras, uint16_t entityCount, SEntity* entities, uint16_t fontCount, SFont* fonts,
                      uint16_t sceneEntityBase, uint16_t sceneEntityCount, SEntity* sceneEntities,
                      uint16_t sceneDataCount, SSceneData* sceneData, bool web, bool browserHosted) {
    m_hWnd = window;
    snprintf(m_szGamePath, sizeof m_szGamePath, "%s", gamePath ? gamePath : "");
    // A table without records counts as empty, whatever count came with it.
    auto count = [](uint16_t n, const void* table) -> uint16_t { return table ? n : 0; };
    m_nViewNum = count(viewCount, views);
    // Render keeps one camera slot for each of kMaxViews views, so a view past that limit would
    // never be drawn.
    if (m_nViewNum > kMaxViews) {
        LogWarning("the game has %d views; only the first %d are shown", m_nViewNum, kMaxViews);
        m_nViewNum = kMaxViews;
    }
    m_psView = views;
    m_nSpaceNum = count(spaceCount, spaces);
    m_psSpace = spaces;
    m_nAnimationNum = count(animationCount, animations);
    m_psAnimation = animations;
    m_nCameraNum = count(cameraCount, cameras);
    m_psCamera = cameras;
    m_nEntityNum = count(entityCount, entities);
    m_psEntity = entities;
    m_nFontNum = count(fontCount, fonts);
    m_psFont = fonts;
    m_nSceneEntityBase = sceneEntityBase;
    m_nSceneEntityNum = count(sceneEntityCount, sceneEntities);
    m_psSceneEntity = sceneEntities;
    m_nSceneDataNum = count(sceneDataCount, sceneData);
    m_nSceneDataRecords = m_nSceneDataNum;
    m_psSceneData = sceneData;
    m_bWeb = web;
    m_bBrowserHosted = browserHosted;
    // Cleared before the ini is read, so that an unreadable ini leaves the single-probe route in
    // use.
    m_bThreeProbeRoute = false;

    ConfigFile ini;
    // The tables stored above stay valid without an ini. The cut counts and replacement rules are
    // emptied, so that nothing from an earlier Init is applied by CreateView.
    if (ReadIniFileByNameOrMemory(&ini, m_szIniPath) != 0) {
        OS_MessageBox("载入配置文件失败：file=%s", m_szIniPath);
        m_nCutKNum = m_nCutDNum = 0;
        m_replacements.clear();
        return;
    }
    int walk = 1;
    ini.GetInt("Collision", "Walk", &walk, 1);
    // Only Walk = 3 selects the X3 test in DoesRouteBlocked; every other value gives the X1 test.
    m_bThreeProbeRoute = walk == 3;
    ini.GetFloat("Collision", "PerFlyStep", &m_fPerFlyStep, 0.3f);
    ini.GetFloat("Collision", "AdjustH", &m_fAdjustH, 2.0f);
    ini.GetFloat("Collision", "LayerH", &m_fLayerH, 2.0f);
    ini.GetInt("ObjSet", "ObjSetNum", &m_nObjSetNum, 1);

    char key[32];
    int n = 1;
    ini.GetInt("CutK", "CutKNum", &n, 1);
    // The bounded count keeps the loop inside m_nCutK. The keys count from 0, so CutKNum = 2 reads
    // K0 and K1, and a missing CutKNum counts as 1 and reads K0 alone.
    m_nCutKNum = BoundedCount(n, kCutValues, "[CutK] CutKNum");
    for (int i = 0; i < m_nCutKNum; ++i) {
        snprintf(key, sizeof key, "K%d", i);
        ini.GetInt("CutK", key, &m_nCutK[i], 0);
    }
    ini.GetInt("CutD", "CutDNum", &n, 1);
    m_nCutDNum = BoundedCount(n, kCutValues, "[CutD] CutDNum");
    for (int i = 0; i < m_nCutDNum; ++i) {
        snprintf(key, sizeof key, "D%d", i);
        ini.GetInt("CutD", key, &m_nCutD[i], 0);
    }

    // Placeholder rules of web mode: record i - 1 from the keys ending in i.
    ini.GetInt("Web", "RepEntityNum", &n, 0);
    n = BoundedCount(n, kMaxReplacements, "[Web] RepEntityNum");
    if (n > 0) {
        // Assigning fresh records drops the rules of an earlier Init. The keys count from 1 here,
        // so RepEntityNum = 2 fills records 0 and 1 from CompareDir1 and CompareDir2 and the file
        // keys beside them.
        m_replacements.assign(static_cast<size_t>(n), SReplacement());
        char value[260];
        for (int i = 1; i <= n; ++i) {
            SReplacement& r = m_replacements[static_cast<size_t>(i - 1)];
            snprintf(key, sizeof key, "CompareDir%d", i);
            ini.GetString("Web", key, value, "");
            r.folder = value;
            snprintf(key, sizeof key, "RepFileForOrtho%d", i);
            ini.GetString("Web", key, value, "");
            r.orthoFile = value;
            snprintf(key, sizeof key, "RepFileForPerspective%d", i);
            ini.GetString("Web", key, value, "");
            r.perspectiveFile = value;
        }
    } else {
        m_replacements.clear();
    }
}

bool CD3DScense::CreateView() {
    // Init or NewEditScense must have set the window before this call.
    if (!m_hWnd) return false;
    // The game's folder is where its resource packages lie.
    if (m_szGamePath[0]) SetProjectPrefix(m_szGamePath);
    // The engine's own size is brought in line with the record before Initialize, and SetDisplay
    // uses it further down.
    if (m_psRenderer) {
        m_nWidth = m_psRenderer->width;
        m_nHeight = m_psRenderer->height;
    }
    if (Initialize(ClientMode()) != 0 || !m_pResourceManager || !m_pSceneManager) return false;
    // The game's own frames take over from the loading screen.
    if (m_loadingTexture && m_pDriver) m_pDriver->DeleteTexture(&m_loadingTexture);
    // Scene texts name their texture under the folder the packages are
    // opened from; the ini's own folder may be written another way ("./"
    // against an absolute path), and a package finds only names under its own.
    if (m_szGamePath[0]) m_pSceneManager->SetProjectPath(m_szGamePath);
    if (m_pDriver) m_pDriver->Initialize(m_hWnd);
    // Web and browser-hosted games always run in a window. This has to come before the full screen
    // flag is read for SetDisplay.
    if ((m_bWeb || m_bBrowserHosted) && m_psRenderer) m_psRenderer->fullScreen = 0;
    if (ClientMode()) {
        // The renderer record carries the colour depth in its second byte
        // value; a game that leaves it 0 gets the ini's depth.
        const unsigned bits = m_psRenderer && m_psRenderer->value5 ? m_psRenderer->value5 : m_nBitsPerPixel;
        const bool fullScreen = m_psRenderer && m_psRenderer->fullScreen;
        if (SetDisplay(m_hWnd, m_nWidth, m_nHeight, bits, fullScreen) != 0) return false;
    }
    // The view rectangles are built only now, when the scene manager exists and the window size is
    // settled; ModifyCamera needs them.
    Reset();
    // Init could only store the cut values. FillCutK and FillCutD drop a value when there is no
    // scene manager, so they are passed on here.
    for (int i = 0; i < m_nCutKNum; ++i) FillCutK(i, m_nCutK[i]);
    for (int i = 0; i < m_nCutDNum; ++i) FillCutD(i, m_nCutD[i]);
    if (m_pDriver) {
        m_pDriver->SetAudioAmbient(m_nAmbientVolume);
        m_pDriver->SetEffeVolume(m_nEffectsVolume);
    }
    m_pSceneManager->SetWebMode(m_bWeb);
    // Actions asked for before the first frame start at the clock the
    // frames go on from, not at 0 (which the first frame would jump past).
    if (!m_bHostSceneClock) m_pSceneManager->SetSceneClock(static_cast<int32_t>(OS_GetTick()));
    return true;
}

// ---- the frame ----------------------------------------------------------------------

void CD3DScense::RestartFrameRate(uint32_t now) {
    // 20 is the rate reported until a full second has been measured; FeedFrameRate then replaces
    // it.
    m_nFrameRate = 20;
    m_nFpsStartTick = now;
    m_nFpsFrames = 0;
}

// Counts one drawn frame and works out the rate about once a second. 61 frames in 1016 ms give 61
// / 1.016 = 60.04, kept as 60. The unsigned difference stays right when the tick counter wraps.
void CD3DScense::FeedFrameRate(uint32_t now) {
    ++m_nFpsFrames;
    const uint32_t span = now - m_nFpsStartTick;
    if (span > 1000) {
        m_nFrameRate = static_cast<int>(static_cast<double>(m_nFpsFrames) / (span / 1000.0));
        m_nFpsStartTick = now;
        m_nFpsFrames = 0;
    }
}

// Draws one frame. The result is 0 for a drawn frame, and also when there is no engine or the
// device is lost; -1 means that the device could not be reset. The clock, the queues and the
// camera request are served before the device is checked, so they move on even in frames that draw
// nothing.
int CD3DScense::Render() {
    SceneManager* scene = m_pSceneManager;
    IMultiMediaDriver* driver = m_pDriver;
    if (!driver || !scene) return 0;
    const uint32_t now = OS_GetTick();
    m_frameStart = now;
    if (!m_bHostSceneClock) scene->SetSceneClock(static_cast<int32_t>(now));
    // The elapsed time is in seconds, so a step of 16 ms gives 0.016. The subtraction is done on
    // unsigned ticks and survives a wrap of the counter.
    m_fElapsedTime = static_cast<float>((now - m_nLastTick) / 1000.0);
    m_nLastTick = now;
    uint32_t mark = now;

    // Deletions come before the queued creations, and m_nDeletionTime covers both.
    ProcessDeletion();
    FinishQueuedCreations();
    m_nDeletionTime = static_cast<int32_t>(OS_GetTick() - mark);
    mark = OS_GetTick();
    AdjustCamera(true);
    scene->ResetStatistics();

    // One camera per view: the lowest slot whose camera shows that view.
    const int views = std::min<int>(m_nViewNum, kMaxViews);
    // An entry stays -1 for a slot past the view count and for a view that no camera shows. The
    // draw loop skips those.
    for (int j = 0; j < kMaxViews; ++j) {
        m_frameCameras[j] = -1;
        if (j >= views) continue;
        for (int k = 0; k < SceneManager::kCameras; ++k) {
            Camera* c = scene->GetCamera(k);
            if (c && c->GetViewportIndex() == j) {
                m_frameCameras[j] = k;
                break;
            }
        }
    }

    switch (driver->Check()) {
    case 1:  // lost: nothing is drawn, and the sound waits muted for the reset
        // The flag lets this run once per loss. A second pass would read back the 0 just set and
        // store it as the volume.
        if (!m_bMuted) {
            m_nVolume = driver->GetVolume();
            driver->SetVolume(0);
            m_bMuted = true;
        }
        return 0;
    // The device is ready to be reset. After a successful ResetD3D the same frame goes on and is
    // drawn.
    case 2:
        // A failed ResetD3D leaves m_bDeviceReady false, and CheckD3D would then answer 0 without
        // asking the driver. Setting the flag again keeps CheckD3D reporting the driver's real
        // state.
        if (!ResetD3D()) {
            // The next frame tries again.
            m_bDeviceReady = true;
            return -1;
        }
        break;
    default:
        break;
    }

    driver->BeginScene();
    mark = OS_GetTick();
    // The scene shows no frame rate yet; the value it would be handed is kept.
    m_nFpsShown = GetFPS();
    // Mode 1 puts one bloom pass around all views; mode 2 puts one around each perspective view.
    // The local copy keeps every begin matched by its end, even if m_nBloom changes during the
    // frame.
    const int bloom = m_nBloom;
    if (bloom == 1) driver->BeginBloom();
    // Views are drawn by index and not in the order of m_psViewRectSorted, so a later view lies
    // over an earlier one where they overlap.
    for (int j = 0; j < views; ++j) {
        Camera* camera = m_frameCameras[j] >= 0 ? scene->GetCamera(m_frameCameras[j]) : nullptr;
        if (!camera) continue;
        // The value 0 switches this clear on. It is done for each view, so that the depth left by
        // one view does not hide parts of the next.
        if (m_nClearZBuffer == 0) driver->Clear(256);
        Viewport* viewport = scene->GetViewport(camera->GetViewportIndex());
        if (camera->GetMode() == Camera::MODE_PERSPECTIVE) {
            if (bloom == 2) driver->BeginBloom();
            scene->RenderPerspectiveScene(camera, viewport, false, m_fElapsedTime);
            if (bloom == 2) driver->EndBloom();
            // `mark` restarts after each view, so with several views of one kind the time of the
            // last one is kept.
            m_n3DTime = static_cast<int32_t>(OS_GetTick() - mark);
        } else if (camera->GetMode() == Camera::MODE_2D) {
            scene->Render2DSplitScreen(camera, viewport, false, m_fElapsedTime);
            m_n2DTime = static_cast<int32_t>(OS_GetTick() - mark);
        } else {
            continue;
        }
        mark = OS_GetTick();
    }
    scene->ResetText();
    if (bloom == 1) driver->EndBloom();
    m_nMousePickCount = static_cast<int32_t>(scene->GetPickList(SceneManager::PICK_LIST_ENTITY).size());
    // The hook runs after the scene and its bloom but before EndScene, so it can still draw and
    // its output is not bloomed.
    if (drawOverFrame) drawOverFrame(*driver);
    driver->EndScene();
    driver->PresentScene(m_bTextInput);
    driver->Tick();

    const uint32_t end = OS_GetTick();
    m_nRenderTime = static_cast<int32_t>(end - m_frameStart);
    // Only frames that reach this point are counted; frames skipped for a lost device lower the
    // rate.
    FeedFrameRate(end);
    // What remains is the time spent outside the views. A frame of 16 ms with 9 ms of 3D and 2 ms
    // of 2D leaves 5.
    m_nRenderTime -= m_n2DTime + m_n3DTime;
    // The counter runs from 0 to 999999998 and then starts again at 0.
    m_nFrameCounter = (m_nFrameCounter + 1) % kFrameNumberWrap;
    return 0;
}

// ---- window and device ----------------------------------------------------------------

bool CD3DScense::ResizeView(bool fullScreen, bool applyToWindow, uint32_t width, uint32_t height,
                            uint32_t bitDepth) {
    if (!m_pDriver) return false;
    HWND window = m_pDriver->GetCurrentWindow();
    // While this is false CheckD3D answers 0 instead of asking the driver, whose device is about
    // to change.
    m_bDeviceReady = false;
    // Sizes and place come from the screen the game window shows on; a
    // window of another kind keeps the sizes it is given.
    auto* gameWindow = vokplat::IsGameWindow(window) ? static_cast<vokplat::GameWindow*>(window) : nullptr;
    vokplat::ScreenMetrics screen;
    const bool onScreen = gameWindow && vokplat::GameWindowScreenMetrics(gameWindow, &screen);
    SWindowPlacement place;
    // The size from PlaceForResize replaces the one asked for, so that the record, the view
    // rectangles, the aspect and the display below all work with the same numbers.
    if (onScreen) {
        place = PlaceForResize(fullScreen, applyToWindow, width, height, screen);
        width = place.width;
        height = place.height;
    }
    if (m_psRenderer) {
        m_psRenderer->fullScreen = fullScreen ? 1 : 0;
        m_psRenderer->width = static_cast<uint16_t>(width);
        m_psRenderer->height = static_cast<uint16_t>(height);
        m_psRenderer->value5 = static_cast<uint8_t>(bitDepth & 0xFF);
    }
    // The window keeps being shown where it is placed.
    if (applyToWindow && onScreen)
        vokplat::PlaceGameWindow(gameWindow, place.x, place.y, static_cast<int>(width), static_cast<int>(height),
                                 place.bordered);
    // Every view is stretched to the new right and bottom edge while its left and top stay. Both
    // copies of the rectangle have to change together.
    for (int i = 0; i < m_nViewNum && m_psViewRect && m_psViewRectSorted; ++i) {
        m_psViewRect[i].x2 = m_psViewRectSorted[i].x2 = static_cast<uint16_t>(width);
        m_psViewRect[i].y2 = m_psViewRectSorted[i].y2 = static_cast<uint16_t>(height);
        // A view without a camera holds -1, which becomes 4294967295 here. CameraAt finds that
        // past its slots and returns null, so the view is skipped.
        if (Camera* camera = CameraAt(static_cast<uint32_t>(m_psViewRectSorted[i].camera)); camera && height) {
            m_fAspect = static_cast<float>(width) / static_cast<float>(height);
            camera->SetAspect(m_fAspect);
        }
    }
    SetDisplay(window, width, height, bitDepth & 0xFF, fullScreen);
    // The scene is reloaded only after the display has its new size. The fonts are dropped as
    // well, which ResetD3D does not do.
    if (m_pSceneManager) {
        m_pSceneManager->DelAllFont();
        m_pSceneManager->Reload();
        m_pSceneManager->ResetEnvironmentState();
    }
    // The ambient volume is set again and the mute flag cleared, because a lost device may have
    // left the sound at 0.
    m_pDriver->SetVolume(m_nAmbientVolume);
    m_bMuted = false;
    m_bDeviceReady = true;
    return true;
}

// Returns -1 without an engine, 0 while a resize or reset is under way, and otherwise the driver's
// own code: Render takes 1 as lost and 2 as ready to reset.
int CD3DScense::CheckD3D() {
    if (!m_pDriver || !m_pSceneManager) return -1;
    if (!m_bDeviceReady) return 0;
    return m_pDriver->Check();
}

// Rebuilds the device in a fixed order: resources that depend on it are unloaded before the driver
// resets and loaded again only after it succeeds. When the driver refuses, they stay unloaded and
// m_bDeviceReady stays false, and Render calls this again in a later frame.
bool CD3DScense::ResetD3D() {
    if (!m_pDriver || !m_pSceneManager) return false;
    m_bDeviceReady = false;
    if (m_pResourceManager) m_pResourceManager->UnloadVideoDeviceDenpendResources(false);
    if (m_pDriver->Reset() != 0) return false;
    if (m_pResourceManager) m_pResourceManager->ReloadVideoDeviceDenpendResources();
    m_pSceneManager->Reload();
    m_pSceneManager->ResetEnvironmentState();
    m_pDriver->SetVolume(m_nAmbientVolume);
    m_bMuted = false;
    m_bDeviceReady = true;
    return true;
}

// ---- the scene as a whole ---------------------------------------------------------------

bool CD3DScense::Fullscreen(bool on) {
    // Outside client mode there is no display to switch, and the call counts as done.
    if (!ClientMode()) return true;
    return ToggleFullScreen(on);
}

// Empties the scene and builds the view rectangles anew from the view records. No view has a
// camera afterwards, so ModifyCamera must be called again for each. m_bReady turns true only at
// the end and stays false without a scene manager or when the arrays cannot be allocated.
void CD3DScense::Reset() {
    m_bReady = false;
    if (!m_pSceneManager) return;
    EnableTreadLoading(false);
    m_pSceneManager->Reset();
    if (m_pResourceManager) m_pResourceManager->Reset();
    delete[] m_psViewRect;
    delete[] m_psViewRectSorted;
    delete[] m_pvViewPick;
    m_psViewRect = m_psViewRectSorted = nullptr;
    m_pvViewPick = nullptr;
    const int n = m_nViewNum;
    if (n > 0) {
        m_psViewRect = new (std::nothrow) SViewRect[n];
        m_psViewRectSorted = new (std::nothrow) SViewRect[n];
        m_pvViewPick = new (std::nothrow) Vector3[n];
        if (!m_psViewRect || !m_psViewRectSorted || !m_pvViewPick) {
            // None or all: the readers test only the first.
            delete[] m_psViewRect;
            delete[] m_psViewRectSorted;
            delete[] m_pvViewPick;
            m_psViewRect = m_psViewRectSorted = nullptr;
            m_pvViewPick = nullptr;
            return;
        }
    }
    const uint16_t w = WindowWidth(), h = WindowHeight();
    // Turns a record's coordinate into pixels. In a window 1024 wide, 9999 becomes 512; 0 becomes
    // 1024 for a width but stays 0 for a left edge, which is why the last argument differs.
    auto resolve = [](uint16_t value, uint16_t whole, bool zeroIsWhole) -> uint16_t {
        if (value == kHalf) return static_cast<uint16_t>(whole / 2);
        if (zeroIsWhole && value == 0) return whole;
        return value;
    };
    for (int j = 0; j < n; ++j) {
        const SDIView& v = m_psView[j];
        SViewRect r;
        r.kind = static_cast<int32_t>(v.kind);
        r.enabled = static_cast<int32_t>(v.value);
        r.index = static_cast<uint16_t>(j);
        r.order = v.order;
        r.x1 = resolve(v.left, w, false);
        r.y1 = resolve(v.top, h, false);
        r.x2 = resolve(v.width, w, true);
        r.y2 = resolve(v.height, h, true);
        // No camera is bound yet; ModifyCamera fills this in.
        r.camera = -1;
        m_psViewRect[j] = m_psViewRectSorted[j] = r;
    }
    // The highest order comes first, and views of equal order keep their index order. Orders 0, 1,
    // 1 for views 0, 1, 2 give the sequence 1, 2, 0, so a sorted entry must be matched to its view
    // through `index`.
    std::stable_sort(m_psViewRectSorted, m_psViewRectSorted + n,
                     [](const SViewRect& a, const SViewRect& b) { return a.order > b.order; });
    m_pSceneManager->AddRenderObjectFlagString(4, "roof");
    m_bReady = true;
}

void CD3DScense::SetObjectMode(int mode) {
    // The mode is kept here too, because AdjustCamera chooses its pick request by it.
    m_nObjectMode = mode;
    if (m_pSceneManager) m_pSceneManager->FrameSettings().objectMode = mode;
}

void CD3DScense::ToggleRendering(bool on) {
    if (!m_pSceneManager) return;
    m_pSceneManager->ToggleRendering(on);
    // Measuring starts anew, so that frames from before the switch do not mix into the new rate.
    RestartFrameRate(OS_GetTick());
}

void CD3DScense::GetRenderInfo(int& fps, int& visited, int& drawnObjects, int& drawnTriangles, int& terrainCells) {
    fps = GetFPS();
    // All outputs are set before the scene is tested, so the caller never reads stale values.
    // terrainCells stays 0 in every case.
    visited = drawnObjects = drawnTriangles = terrainCells = 0;
    if (!m_pSceneManager) return;
    visited = static_cast<int>(m_pSceneManager->GetVisitedCount());
    drawnObjects = static_cast<int>(m_pSceneManager->GetDrawnObjects());
    drawnTriangles = static_cast<int>(m_pSceneManager->GetDrawnTriangles());
}

int CD3DScense::GetVolume(int) {
    if (!m_pSceneManager || !m_pDriver) return 0;
    return m_pDriver->GetVolume();
}

// Kind 1 sets the ambient volume and kind 2 the effects volume; another kind changes nothing. The
// result is true in every case, so it does not tell whether a value was taken.
bool CD3DScense::SetVolume(int kind, int value) {
    if (!m_pSceneManager || !m_pDriver) return true;
    if (kind == 1) {
        m_nAmbientVolume = value;
        m_pDriver->SetAudioAmbient(value);
    } else if (kind == 2) {
        m_nEffectsVolume = value;
        m_pDriver->SetEffeVolume(value);
    }
    return true;
}

int CD3DScense::SetEnvironmentState(int first, int second, float factor) {
    if (!m_pSceneManager) return -1;
    return m_pSceneManager->SetEnvironmentState(first, second, factor);
}

// Builds the name from two digits for each part, year first, so names with one prefix sort by time
// within a century. 5 March 2024, 14:07:09 with prefix "a" gives "a240305140709.jpg". Two shots
// within one second get the same name.
void CD3DScense::ScreenShotName(char* out, size_t size, const char* prefix, const struct tm& utc) {
    snprintf(out, size, "%s%02d%02d%02d%02d%02d%02d.jpg", prefix ? prefix : "", utc.tm_year % 100, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void CD3DScense::ScreenShot(const char* prefix) {
    if (!m_pSceneManager) return;
    const time_t t = time(nullptr);
    struct tm utc;
    gmtime_r(&t, &utc);
    char name[300];
    ScreenShotName(name, sizeof name, prefix, utc);
    m_pSceneManager->ScreenShot(name);
}

void CD3DScense::SetShadowMethod(int method) { m_nShadow = method; }
int CD3DScense::GetShadowMethod() { return m_nShadow; }

bool CD3DScense::SetEnvironmentStateInfo(int index, SEnvironmentState* state) {
    ITerrainData* data = m_pSceneManager ? m_pSceneManager->GetTerrainData() : nullptr;
    if (!data || !data->SetEnvironmentStateInfo(index, state)) return false;
    // Every call flips the blend factor, so the state is applied anew even
    // when it is the one already selected.
    m_fStateFlip = 1.0f - m_fStateFlip;
    SetEnvironmentState(index, index, m_fStateFlip);
    return true;
}

bool CD3DScense::GetEnvironmentStateInfo(int index, SEnvironmentState* state) {
    if (!m_pSceneManager) return false;
    // The ordinary terrain is preferred, and the clay terrain answers only when there is none.
    ITerrain* terrain = m_pSceneManager->GetTerrain() ? m_pSceneManager->GetTerrain() : m_pSceneManager->GetClayTerrain();
    ITerrainData* data = terrain ? terrain->GetData() : nullptr;
    return data && data->GetEnvironmentStateInfo(index, state);
}

// Fills m_edit with a small set of records and points the scene's tables at them, in place of the
// tables Init would bring. m_edit owns the records, so the pointers hold until its vectors change.
// Nothing is created in the engine here; that is left to CreateView.
void CD3DScense::NewEditScense(HWND window, int flag, int width, int height, char* path, char* title) {
    m_eNetType = kDisplayClientMode;
    m_hWnd = window;
    SEditTables& t = m_edit;
    t.renderer = SRenderer();
    t.renderer.value0 = 178;
    t.renderer.value5 = 32;
    t.renderer.width = static_cast<uint16_t>(width);
    t.renderer.height = static_cast<uint16_t>(height);
    // At most 65534 characters plus one byte are kept, so the length fits the 16-bit extraLength.
    // The title "map" gives 4, its terminator included, and a null title gives 0 and an empty
    // extra.
    const size_t titleLength = title ? strnlen(title, 0xFFFE) + 1 : 0;
    t.renderer.extraLength = static_cast<uint16_t>(titleLength);
    t.renderer.extra.assign(title, title + titleLength);
    m_psRenderer = &t.renderer;
    // Two views over the whole window, ten spaces without a view.
    t.views.assign(2, SDIView());
    for (uint16_t i = 0; i < 2; ++i) {
        // ModifyCamera binds cameras only to views of kind 2. With these orders view 1 comes
        // before view 0 in the sorted list.
        t.views[i].kind = 2;
        t.views[i].value = 1;
        t.views[i].order = i;
    }
    t.spaces.assign(10, SSpace());
    // An orthographic camera looking down -z at 800 and a perspective one.
    t.cameras.assign(2, SCamera());
    SCamera& ortho = t.cameras[0];
    ortho.kind = kCameraOrtho;
    ortho.farPlane = 800.0f;
    ortho.fov = 45.0f;
    ortho.unused = 1.333333f;
    ortho.target[2] = 800.0f;
    // `value` names the space a camera shows. Flag 0 gives space 1 to the orthographic camera and
    // 0 to the perspective one; flag 1 gives them 0 and 1.
    ortho.value = flag == 0 ? 1 : 0;
    SCamera& eye = t.cameras[1];
    eye.kind = kCameraPerspective;
    eye.farPlane = 100.0f;
    eye.nearPlane = 0.1f;
    eye.fov = 45.0f;
    eye.unused = 1.333333f;
    eye.position[0] = 5.0f;
    eye.position[1] = 3.0f;
    eye.value = static_cast<uint32_t>(flag);
    t.fonts.assign(1, SFont());
    snprintf(t.fonts[0].name, sizeof t.fonts[0].name, "%s", "黑体");
    t.fonts[0].width = t.fonts[0].height = 12;
    t.fonts[0].style = 315;
    // Room for 256 entities and 4096 animations is set aside, while the counts below announce 0
    // and 1 of them.
    t.entities.assign(256, SEntity());
    t.animations.assign(4096, SAnimation());
    // The pointers are taken only after every assign, since an assign may move a vector's storage.
    m_nViewNum = 2;
    m_psView = t.views.data();
    m_nSpaceNum = 10;
    m_psSpace = t.spaces.data();
    m_nCameraNum = 2;
    m_psCamera = t.cameras.data();
    m_nFontNum = 1;
    m_psFont = t.fonts.data();
    m_nEntityNum = 0;
    m_psEntity = t.entities.data();
    m_nAnimationNum = 1;
    m_psAnimation = t.animations.data();
    snprintf(m_szGamePath, sizeof m_szGamePath, "%s", path ? path : "");
    // The cast matters: tolower is undefined for negative values, which a plain char can hold in a
    // path with non-ASCII bytes.
    for (char* c = m_szGamePath; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
}

void CD3DScense::SetAmbientColor(uint32_t colour) {
    if (!m_pDriver) return;
    float r, g, b;
    Channels(colour, r, g, b);
    m_pDriver->AmbientLight(r, g, b, 1.0f);
}

void CD3DScense::SetBackgroundColor(uint32_t colour) {
    if (!m_pDriver) return;
    float r, g, b;
    Channels(colour, r, g, b);
    m_pDriver->ClearColor(r, g, b, 1.0f);
}

ITerrain* CD3DScense::CreateTerrain(const char* name, const char* file, uint32_t space) {
    if (!m_pSceneManager || !name || !file) return nullptr;
    return m_pSceneManager->CreateTerrain(name, file, space);
}

ITerrain* CD3DScense::CreateClayTerrain(const char* name, const char* file, uint32_t space) {
    if (!m_pSceneManager || !name || !file) return nullptr;
    return m_pSceneManager->CreateClayTerrain(name, file, space);
}

// The editable terrain's data keeps the states; other data has none to edit.
static IEnvironmentStateEditing* EditableStates(SceneManager* scene) {
    // The cast passes a null pointer through as null, so the callers need a single test for no
    // scene, no terrain data and data that cannot be edited.
    return dynamic_cast<IEnvironmentStateEditing*>(scene ? scene->GetTerrainData() : nullptr);
}

void CD3DScense::AddEnvironmentStates() {
    if (IEnvironmentStateEditing* states = EditableStates(m_pSceneManager)) states->AddEnvironmentState();
}

void CD3DScense::DelEnvironmentStates(int index) {
    if (IEnvironmentStateEditing* states = EditableStates(m_pSceneManager)) states->DeleteEnvironmentState(index);
}

// Only records the mode, and the display itself is not changed here. 16 or 32 bits and at most
// 1024 by 768 are accepted; a refused mode leaves the earlier record and window as they were.
bool CD3DScense::SetDisplayMode(HWND window, uint32_t width, uint32_t height, uint32_t bits, bool flag) {
    if (!window || (bits != 16 && bits != 32) || width > 1024 || height > 768) return false;
    m_displayMode.window = window;
    m_displayMode.width = width;
    m_displayMode.height = height;
    m_displayMode.bits = bits;
    m_displayMode.fullScreen = flag;
    m_hWnd = window;
    return true;
}

// ---- cameras ----------------------------------------------------------------------------

Camera* CD3DScense::CameraAt(uint32_t slot) const {
    // The slot is unsigned, so a negative number from a caller arrives as a huge one and fails the
    // same test. The camera calls below rely on null for both a bad slot and a missing scene.
    if (!m_pSceneManager || slot >= static_cast<uint32_t>(SceneManager::kCameras)) return nullptr;
    return m_pSceneManager->GetCamera(static_cast<int>(slot));
}

// Binds a camera to a view. The first use of a view makes its viewport and the first use of a
// camera makes the engine camera from its record; later calls only move the camera to another
// view. Reset must have built the rectangles before.
void CD3DScense::ModifyCamera(uint32_t view, uint32_t camera) {
    if (!m_psViewRect || !m_pSceneManager || view >= m_nViewNum || camera >= m_nCameraNum) return;
    // The game may have more camera records than the scene has slots, so a valid record index is
    // not enough.
    if (camera >= static_cast<uint32_t>(SceneManager::kCameras)) {
        LogWarning("camera %d asked for view %d: the scene has 20 camera slots", static_cast<int>(camera),
                   static_cast<int>(view));
        return;
    }
    if (m_psView[view].kind != 2) return;
    SViewRect& rect = m_psViewRect[view];
    rect.camera = static_cast<int32_t>(camera);
    // The sorted copy has another order, so the entry is found by its view index. ResizeView reads
    // the camera from this copy.
    for (int i = 0; i < m_nViewNum; ++i)
        if (m_psViewRectSorted[i].index == view) m_psViewRectSorted[i].camera = static_cast<int32_t>(camera);

    SceneManager* scene = m_pSceneManager;
    if (!scene->GetViewport(static_cast<int>(view))) {
        Viewport* vp = scene->CreateViewport(static_cast<int>(view), rect.x1, rect.y1, rect.x2, rect.y2, rect.order);
        // A rectangle that differs from the window on any side marks the viewport as a part. In a
        // 1024 by 768 window, 0, 0, 512, 768 is one.
        if (vp && (rect.x1 != 0 || rect.y1 != 0 || rect.x2 != WindowWidth() || rect.y2 != WindowHeight()))
            vp->SetPartOfWindow(true);
    }
    Camera* c = scene->GetCamera(static_cast<int>(camera));
    if (!c) {
        char name[32];
        snprintf(name, sizeof name, "camera%u", camera);
        c = scene->CreateCamera(static_cast<int>(camera), name);
        if (!c) return;
        const SCamera& record = m_psCamera[camera];
        if (record.kind == kCameraOrtho) c->SetMode(Camera::MODE_2D);
        else if (record.kind == kCameraPerspective) c->SetMode(Camera::MODE_PERSPECTIVE);
        // Worked out once for the first camera and then shared by all later ones.
        if (m_fViewAspect == 0.0f) {
            // A renderer record without a height takes the window's size.
            float w = WindowWidth(), h = WindowHeight();
            if (h == 0.0f) {
                w = static_cast<float>(m_nWidth);
                h = static_cast<float>(m_nHeight);
            }
            // 1024 by 768 gives 1.333; without any height the usual 4 : 3 is taken.
            m_fViewAspect = h > 0.0f ? w / h : 4.0f / 3.0f;
        }
        c->SetAspect(m_fViewAspect);
        c->SetFovy(record.fov);
        c->SetZNear(record.nearPlane);
        c->SetZFar(record.farPlane);
        c->SetPosition(record.position[0], record.position[1], record.position[2]);
        c->LookAt(record.target[0], record.target[1], record.target[2]);
        // The record's last value names the space the camera shows.
        c->SetSpaceId(static_cast<int32_t>(record.value));
        if (ClientMode() && record.kind == kCameraPerspective) {
            if (IController* controller = CreateController(scene, CONTROLLER_CAMERA)) {
                // The configuration file lies in the project folder, which
                // need not be the current one.
                if (auto* follow = dynamic_cast<ICameraController*>(controller)) follow->SetWorkingFolder(m_szPrjPath);
                controller->SetControlObject(c, m_szIniPath);
                // The camera takes over the controller only when it accepts it. A refused one
                // still belongs to this method and is deleted.
                if (!c->SetController(controller)) delete controller;
            }
            // The newest perspective camera becomes the one sound listener.
            CameraSoundBond(camera);
        }
    }
    // Reached for new and existing cameras alike. Render finds the camera of a view through this
    // index.
    c->SetViewportIndex(static_cast<int32_t>(view));
}

// Serves the request left by SetCameraAdjustParam for the first camera that is not
// two-dimensional, then stops; the slot named in the request is not looked at. It lists the
// entities near the line of sight, updates the camera and writes distance and angles to the
// caller's floats.
void CD3DScense::AdjustCamera(bool once) {
    if (!m_bCameraAdjust) return;
    for (int i = 0; m_pSceneManager && i < SceneManager::kCameras; ++i) {
        Camera* c = m_pSceneManager->GetCamera(i);
        if (!c || c->IsTwoDimensional()) continue;
        SceneManager::PickList& list = m_pSceneManager->GetPickList(SceneManager::PICK_LIST_FRAME);
        m_pSceneManager->AddEntitiesForPick(m_nObjectMode == 0 ? 3 : 2, list, c->GetPosition(), c->GetTarget(),
                                            c->GetTarget());
        m_nCameraPickCount = static_cast<int32_t>(list.size());
        c->PreUpdate(m_fElapsedTime);
        // The values are read after PreUpdate, so that whatever it changes on the camera is
        // included.
        if (m_pfAdjustDistance) *m_pfAdjustDistance = c->GetLength();
        const Vector3& eye = c->GetPosition();
        const Vector3& target = c->GetTarget();
        // Straight above (or on) its target the camera has no horizontal
        // direction: the runtime keeps the angle it had.
        const Vector3 v(eye.x - target.x, 0.0f, eye.z - target.z);
        if (m_pfAdjustXZAngle && !v.IsZero()) {
            float a = v.CalcAngle(Vector3(-1.0f, 0.0f, 0.0f));
            // The angle between two vectors cannot tell one side of the x axis from the other, so
            // one side is mirrored to cover the full circle. An eye on the +z side of its target
            // gives 90 degrees, one on the -z side 360 - 90 = 270.
            if (target.z > eye.z) a = 6.2831855f - a;
            // An angle that is not a finite number is dropped and the caller keeps the last good
            // one.
            if (std::isfinite(a)) *m_pfAdjustXZAngle = a * 57.29578f;
        }
        const Vector3 d = c->GetOrientation() * Vector3(0.0f, 0.0f, -1.0f);
        if (m_pfAdjustYAngle && !d.IsZero()) {
            // Measures how far the camera looks down. A level view is 90 degrees from the vertical
            // and gives 0; a view straight down gives 90.
            const float b = (-d).CalcAngle(Vector3(0.0f, 1.0f, 0.0f));
            if (std::isfinite(b)) *m_pfAdjustYAngle = (1.5707964f - b) * 57.29578f;
        }
        break;
    }
    // Render passes true, so a request lasts for one frame. With false it would be served again on
    // the next call.
    if (once) m_bCameraAdjust = false;
}

float CD3DScense::GetCameraD(uint32_t camera) {
    Camera* c = CameraAt(camera);
    return c ? c->GetLength() : 0.0f;
}

bool CD3DScense::CameraTranslate(uint32_t camera, float x, float y, float z) {
    Camera* c = CameraAt(camera);
    if (!c) return false;
    // The position is absolute; CameraMove is the call that adds to the present one.
    c->SetPosition(x, y, z);
    return true;
}

bool CD3DScense::CameraTarget(uint32_t camera, float x, float y, float z) {
    Camera* c = CameraAt(camera);
    if (!c) return false;
    c->LookAt(x, y, z);
    return true;
}

bool CD3DScense::SetCameraAdjustParam(uint32_t camera, float maxDistance, int mode, float& distance, float& xzAngle,
                                      float& yAngle) {
    Camera* c = CameraAt(camera);
    if (!c) return false;
    c->SetMaxLength(maxDistance, mode);
    // The addresses are kept and written during a later Render, so the three floats must stay
    // alive until that frame is done. A second request replaces the first, whichever camera it
    // names.
    m_pfAdjustDistance = &distance;
    m_pfAdjustXZAngle = &xzAngle;
    m_pfAdjustYAngle = &yAngle;
    m_bCameraAdjust = true;
    return true;
}

bool CD3DScense::CameraAjustFov(uint32_t camera, float fov, float aspect) {
    Camera* c = CameraAt(camera);
    if (!c) return false;
    c->SetFovy(fov);
    c->SetAspect(aspect);
    return true;
}

bool CD3DScense::CameraRotate(uint32_t camera, float a, float b, float c) {
    Camera* cam = CameraAt(camera);
    if (!cam) return false;
    cam->RotateAbs(a, b, c);
    return true;
}

bool CD3DScense::CameraSoundBond(uint32_t camera) {
    if (!m_pSceneManager) return false;
    // One listener at a time: every other camera lets go.
    for (int i = 0; i < SceneManager::kCameras; ++i)
        if (Camera* c = m_pSceneManager->GetCamera(i); c && c->IsSoundListener()) c->SetSoundListener(false);
    // The slot is checked after the other cameras have let go, so a bad slot leaves the scene
    // without a listener.
    Camera* c = CameraAt(camera);
    if (!c) return false;
    c->SetSoundListener(true);
    return true;
}

bool CD3DScense::CameraMove(uint32_t camera, float a, float b, float c) {
    Camera* cam = CameraAt(camera);
    if (!cam) return false;
    // The second offset goes to z and the third to y: offsets 1, 2, 3 from the origin lead to (1,
    // 3, 2).
    cam->SetPosition(cam->GetPosition() + Vector3(a, c, b));
    return true;
}

bool CD3DScense::CameraAjustRange(uint32_t camera, float farPlane, float nearPlane) {
    Camera* c = CameraAt(camera);
    if (!c) return false;
    c->SetZNear(nearPlane);
    c->SetZFar(farPlane);
    return true;
}

// ---- forwards to the engine -----------------------------------------------------------------

void CD3DScense::SetMemDC(HDC) {}

void CD3DScense::SetBaseSizeForView(uint32_t width, uint32_t height) {
    m_nBaseViewWidth = width;
    m_nBaseViewHeight = height;
}

void CD3DScense::SetRenderControl(bool on, int a, int b) {
    m_bRenderControl = on;
    m_nRenderControl[0] = a;
    m_nRenderControl[1] = b;
    // The values are kept above in any case and copied to the frame settings only when a scene
    // exists.
    if (m_pSceneManager) {
        SceneManager::SFrameSettings& frame = m_pSceneManager->FrameSettings();
        frame.renderControl = on;
        frame.renderControlValues[0] = a;
        frame.renderControlValues[1] = b;
    }
}

char* CD3DScense::GetMouseStr(int cursor) { return m_pSceneManager ? m_pSceneManager->GetMouseStr(cursor) : nullptr; }

void CD3DScense::SetAdapt(float factor) {
    if (m_pSceneManager) m_pSceneManager->SetAdapt(factor);
}

int CD3DScense::DoesRouteBlocked(float x, float y, float z, float& targetX, float a, float& targetZ, float b, float c,
                                 float d, float e, bool adjust) {
    if (!m_pSceneManager) return 0;
    // The ini's Walk value, read by Init, decides between the two tests. Without a scene the route
    // counts as free and the target is left alone.
    return m_bThreeProbeRoute ? m_pSceneManager->DoesRouteBlockedX3(x, y, z, targetX, a, targetZ, b, c, d, e, adjust)
                              : m_pSceneManager->DoesRouteBlockedX1(x, y, z, targetX, a, targetZ, b, c, d, e, adjust);
}

bool CD3DScense::TranslateText(uint32_t, char* out, const char* in) {
    if (!m_pSceneManager || !out || !in) return false;
    // The callers hand a buffer of a text record's size.
    return m_pSceneManager->ConversionText(out, STextInfo::kTextBytes, in);
}

bool CD3DScense::MoveCaret(uint32_t font, STextInfo* text, int step, int& caret, bool select) {
    if (!m_pDriver || !m_pSceneManager || !text) return false;
    if (font >= static_cast<uint32_t>(SceneManager::kFonts)) return false;
    CVokFont* f = m_pSceneManager->GetVokFont(static_cast<int>(font));
    if (!f) return false;
    // The driver must hold the text's font before the caret is moved. If it cannot be set, the
    // caret stays where it is.
    if (!m_pDriver->SetFont(f->GetHandle())) return false;
    return m_pDriver->MoveCaret(text, step, caret, select);
}

// Loads the picture only to read its size and releases it again on every path, including when the
// resource turns out not to be a texture. Width and height are written only on success.
bool CD3DScense::GetPanelEntitySize(const char* file, int& width, int& height) {
    if (!m_pResourceManager || !file) return false;
    Resource* loaded = m_pResourceManager->LoadTexture(file, 1);
    auto* texture = dynamic_cast<Texture*>(loaded);
    if (!texture) {
        if (loaded) m_pResourceManager->UnloadTexture(loaded, true);
        return false;
    }
    width = static_cast<int>(texture->GetImageWidth());
    height = static_cast<int>(texture->GetImageHeight());
    m_pResourceManager->UnloadTexture(loaded, true);
    return true;
}

void CD3DScense::ShowBoundingBox(bool on) {
    if (ClientMode() && m_pSceneManager) m_pSceneManager->ShowBoundingBox(on);
}

bool CD3DScense::Get2nType(bool&) {
    int w = 0, h = 0;
    float value = 0, cellX = 0, cellY = 0, cellZ = 0;
    if (!m_pSceneManager || !m_pSceneManager->GetTerrainParam(w, h, value, cellX, cellY, cellZ)) return false;
    // Both grid sizes, in cells, must be a power of two from 2 to 512.
    auto powerOfTwo = [](int n) { return n >= 2 && n <= 512 && (n & (n - 1)) == 0; };
    // A power of two shares no bit with the number below it: 256 & 255 is 0 and passes, 300 & 299
    // is 296 and fails. The range test turns away 0, 1 and negative sizes before the bits are
    // compared.
    return powerOfTwo(w) && powerOfTwo(h);
}

bool CD3DScense::IsInTerrain(float x, float z, bool shrink) {
    ITerrainData* data = m_pSceneManager ? m_pSceneManager->GetTerrainData() : nullptr;
    return data && data->IsInTerrain(x, z, shrink);
}

void CD3DScense::RemoveLight(int slot) {
    if (!m_pSceneManager || slot < 0 || slot >= SceneManager::kLights) return;
    if (Light* light = m_pSceneManager->GetLight(slot)) m_pSceneManager->RemoveLight(light);
}

// Tells only that the scene manager exists. Whether Reset has built the view rectangles is kept in
// m_bReady.
bool CD3DScense::IsReady() { return m_pSceneManager != nullptr; }

bool CD3DScense::UpdateViewport(int n, int x, int y, int width, int height) {
    return m_pSceneManager && m_pSceneManager->UpdateViewport(n, x, y, width, height);
}

bool CD3DScense::SetPickTerrainRect(int view, int width, int height) {
    if (!m_pSceneManager) return false;
    // The new right and bottom edges go to every view, whichever view is named, but only in the
    // sorted copy. m_psViewRect keeps its values, and the scene is told even when there are no
    // rectangles.
    if (m_psViewRectSorted) {
        m_pickTerrainRect[0] = width;
        m_pickTerrainRect[1] = height;
        for (int i = 0; i < m_nViewNum; ++i) {
            m_psViewRectSorted[i].x2 = static_cast<uint16_t>(width);
            m_psViewRectSorted[i].y2 = static_cast<uint16_t>(height);
        }
    }
    return m_pSceneManager->SetPickTerrainRect(view, width, height);
}

bool CD3DScense::GetDisplaySize(int& width, int& height) {
    if (!m_pDriver) return false;
    unsigned long w = 0, h = 0, bits = 0;
    bool fullScreen = false, flag = false;
    // The outputs are written only when the driver answers, so on failure the caller keeps its own
    // numbers.
    if (!m_pDriver->GetDisplayMode(m_pDriver->GetCurrentWindow(), &w, &h, &fullScreen, &bits, &flag)) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

int CD3DScense::GetCutType(int group) {
    return m_pSceneManager ? CSearcher::GetCutType(group) : 0;
}

void CD3DScense::UnloadEffectParamterParser(const char* name) {
    if (m_pResourceManager && name) m_pResourceManager->UnloadEffectParamterParser(name, true);
}

void CD3DScense::FillCutK(int i, int value) {
    if (m_pSceneManager) m_pSceneManager->FillCutK(i, value);
}

void CD3DScense::FillCutD(int i, int value) {
    if (m_pSceneManager) m_pSceneManager->FillCutD(i, value);
}

void CD3DScense::SetObjCutLevel(Entity* entity, int level) {
    if (entity) entity->SetCutType(level);
}

bool CD3DScense::D3DCoInitialize() { return m_pDriver && m_pDriver->D3DCoInitialize(); }

void CD3DScense::D3DCoUninitialize() {
    if (m_pDriver) m_pDriver->D3DCoUninitialize();
}

void CD3DScense::GetBrushPos(float& x, float& z) {
    // The second stored value is the z coordinate; no height is kept for the brush.
    x = m_brushPos[0];
    z = m_brushPos[1];
}

}  // namespace VokD3D
