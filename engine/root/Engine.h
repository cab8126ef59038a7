// Root of the 3D engine layer: owns the resource manager, the scene manager
// and the multimedia driver, and reads the engine's settings.
#pragma once
#include <string>
#include <cstdint>

#include "engine/foundation/core/Base.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class ConfigFile;
class SceneManager;
class ISceneManager;
class IInputDriver;

class CEngine : public IBase, public IResourceHost {
public:
    CEngine();
    ~CEngine() override;
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    int Initialize(bool client);
    void LoadConfig();
    // False when a settings file could not be written (the old one is then
    // kept whole; the reason is logged).
    bool SaveConfig();
    int ReadIniFileByNameOrMemory(ConfigFile* store, const char* path);
    bool SetIniFile(const char* path);
    bool SetPrjPath(const char* path);
    void SetProjectPrefix(const char* prefix);
    void SetViewSize(int width, int height, bool fullScreen);
    void SetLayerNumber(int n) { m_nLayerNumber = n; }
    void SetActive(bool active) { m_bActive = active; }
    int SetDisplay(HWND window, unsigned width, unsigned height, unsigned bitsPerPixel, bool fullScreen);
    bool ToggleFullScreen(bool fullScreen);
    bool SetDefaultDriver(bool client);
    int SetInputDriver(IInputDriver* driver);
    int SetMultiMediaDriver(IMultiMediaDriver* driver);
    // What SetDefaultDriver makes the client's driver with: the process's
    // creator when the engine was made, until this replaces it (null: no
    // driver).
    void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator) { m_driverCreator = creator; }
    MultiMediaDriverCreator GetMultiMediaDriverCreator() const { return m_driverCreator; }
    int SetSceneManager(ISceneManager*) { return 0; }
    int Update() { return 0; }
    IInputDriver* GetInputDriver() const { return m_pInputDriver; }
    IMultiMediaDriver* GetMultiMediaDriver() const { return m_pDriver; }
    SceneManager* GetSceneManager() const { return m_pSceneManager; }
    ResourceManager* GetResourceManager() const { return m_pResourceManager; }
    int GetFPS() const { return m_nFrameRate < 5 ? 5 : m_nFrameRate; }
    float GetElspedTime() const { return m_fElapsedTime; }

    // Settings and frame state, shared with the display layer that derives
    // from the engine and with the managers it owns.
    bool m_bClient = false;
    uint32_t m_nFrameCounter = 0;
    bool m_bRenderControl = false;
    int m_nRenderControl[2] = {1, -1};
    int m_nDisplayWord = 0;
    uint32_t m_nWidth = 800, m_nHeight = 600;
    uint32_t m_nBitsPerPixel = 16;
    int m_nFullScreen = 0;
    // Extraction buffer bytes of the mesh, texture, animation, skeleton,
    // effect and terrain packages.
    int m_nPoolSize[6] = {};
    int m_nMipmap = 0;
    int m_nWireframe = 2;
    int m_nShadow = -1;
    int m_nEffect = 1;
    int m_nBloom = 1;
    int m_nObjectMode = 0;
    float m_fLod = 1.0f;
    char m_szPrjPath[260] = {};
    char m_szPrjPrefix[260] = {};
    int m_nClearZBuffer = 0;
    char m_szIniPath[260] = {};
    // The folder game-data names resolve under ("[Resource] Root" of the
    // ini; "" is the current folder, no key the program's folder).
    std::string m_resourceRoot;
    bool m_bResourceRootSet = false;
    int m_nVolume = -1;
    int m_nAmbientVolume = 1, m_nEffectsVolume = 1;
    bool m_bDeviceLost = false;
    bool m_bConfigLoaded = false;
    int m_nFps = 0;
    float m_fOutlineColour[4] = {};
    float m_fOutlineVector[3] = {};
    int m_nFrameRate = 0;
    uint32_t m_nFpsStartTick = 0;
    uint32_t m_nFpsFrames = 100;
    IInputDriver* m_pInputDriver = nullptr;
    IMultiMediaDriver* m_pDriver = nullptr;
    ResourceManager* m_pResourceManager = nullptr;
    SceneManager* m_pSceneManager = nullptr;
    bool m_bDisplayByte = false;
    bool m_bFullScreenState = false;
    bool m_bActive = true;
    bool m_bReady = false;
    int m_nDisplayWords[4] = {};
    int m_nLayerNumber = 0;
    uint32_t m_nFirstWidth = 0, m_nFirstHeight = 0;
    uint32_t m_nLastTick = 0;
    float m_fElapsedTime = 0.0f;

    // The client-area size of a full-screen window, asked by
    // ToggleFullScreen. The game window's screen answers it; tests that run
    // the engine without a real window give it another answer (null puts
    // the screen's back).
    using FullScreenSizeFn = bool (*)(unsigned* width, unsigned* height);
    static void SetFullScreenSizeQuery(FullScreenSizeFn fn);
    // Allows a later SetDisplay to record the first display size again.
    static void ResetFirstDisplayFlag();

    // The seed Initialize gives the process's random numbers; without one it
    // seeds from the calendar time. Tests fix it to replay a run.
    void SetRandomSeed(uint32_t seed) {
        m_nRandomSeed = seed;
        m_bFixedSeed = true;
    }

    // What the resource manager asks of its owner.
    void SetClientForm(bool client) override { m_bClient = client; }
    int PackagePoolSize(int index) const override { return index >= 0 && index < 6 ? m_nPoolSize[index] : 0; }

private:
    void DeleteManagers();
    MultiMediaDriverCreator m_driverCreator = nullptr;
    uint32_t m_nRandomSeed = 0;
    bool m_bFixedSeed = false;
};

// The path of "audio.attr" beside an ini file.
void AudioAttrPath(const char* iniPath, char (&out)[260]);

}  // namespace VokD3D
