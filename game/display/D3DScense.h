// The display object: the engine root extended with the game's view of the
// scene. It keeps the game's static tables and the scene settings of the
// client ini, resolves the game's views into window rectangles, binds the
// game's camera records to scene cameras, and drives one frame per Render.
//
// The runtime calls SetIniFile, SetMem, Init and CreateView in that order,
// then Render once per tick; the shell polls CheckD3D and calls ResetD3D
// when it answers 2; ResizeView follows changes of the window size.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/root/Engine.h"
#include "game/display/VokDisplay.h"

namespace VokD3D {

class Camera;

class CD3DScense : public CEngine, public IVokDisplay {
public:
    CD3DScense();
    ~CD3DScense() override;

    // ---- configuration ------------------------------------------------------------
    void SetMem(ENetType mode, SRenderer* renderer) override;
    bool SetIniFile(const char* path) override;
    void Init(HWND window, char* gamePath, uint16_t viewCount, SDIView* views, uint16_t spaceCount, SSpace* spaces,
              uint16_t animationCount, SAnimation* animations, uint16_t cameraCount, SCamera* cameras,
              uint16_t entityCount, SEntity* entities, uint16_t fontCount, SFont* fonts, uint16_t sceneEntityBase,
              uint16_t sceneEntityCount, SEntity* sceneEntities, uint16_t sceneDataCount, SSceneData* sceneData,
              bool web, bool browserHosted) override;
    bool CreateView() override;

    // ---- frame and device ---------------------------------------------------------
    int Render() override;
    bool ResizeView(bool fullScreen, bool applyToWindow, uint32_t width, uint32_t height, uint32_t bitDepth) override;
    int CheckD3D() override;
    bool ResetD3D() override;
    void ProcessDeletion() override;

    // ---- the scene as a whole -------------------------------------------------------
    bool Fullscreen(bool on) override;
    void Reset() override;
    void SetObjectMode(int mode) override;
    void ToggleRendering(bool on) override;
    void GetRenderInfo(int& fps, int& visited, int& drawnObjects, int& drawnTriangles, int& terrainCells) override;
    int GetVolume(int kind) override;
    bool SetVolume(int kind, int value) override;
    int SetEnvironmentState(int first, int second, float factor) override;
    void ScreenShot(const char* prefix) override;
    void SetShadowMethod(int method) override;
    int GetShadowMethod() override;
    bool SetEnvironmentStateInfo(int index, SEnvironmentState* state) override;
    bool GetEnvironmentStateInfo(int index, SEnvironmentState* state) override;
    void NewEditScense(HWND window, int flag, int width, int height, char* path, char* title) override;
    void SetAmbientColor(uint32_t colour) override;
    void SetBackgroundColor(uint32_t colour) override;
    ITerrain* CreateTerrain(const char* name, const char* file, uint32_t space) override;
    // The read-only terrain of a file (the interface has no slot for it).
    ITerrain* CreateClayTerrain(const char* name, const char* file, uint32_t space);
    void AddEnvironmentStates() override;
    void DelEnvironmentStates(int index) override;
    // The window form: the mode the display is told about (no device change).
    bool SetDisplayMode(HWND window, uint32_t width, uint32_t height, uint32_t bits, bool flag);

    // ---- cameras ------------------------------------------------------------------
    void AdjustCamera(bool once) override;
    float GetCameraD(uint32_t camera) override;
    void ModifyCamera(uint32_t view, uint32_t camera) override;
    bool CameraTranslate(uint32_t camera, float x, float y, float z) override;
    bool CameraTarget(uint32_t camera, float x, float y, float z) override;
    bool SetCameraAdjustParam(uint32_t camera, float maxDistance, int mode, float& distance, float& xzAngle,
                              float& yAngle) override;
    bool CameraAjustFov(uint32_t camera, float fov, float aspect) override;
    bool CameraRotate(uint32_t camera, float a, float b, float c) override;
    bool CameraSoundBond(uint32_t camera) override;
    // Moves by (a, c, b): the second argument is the z offset, the third the y.
    bool CameraMove(uint32_t camera, float a, float b, float c);
    bool CameraAjustRange(uint32_t camera, float farPlane, float nearPlane);
    float GetCameraYAngle() const { return 0.0f; }

    // ---- forwards to the engine -------------------------------------------------------
    void SetMemDC(HDC dc) override;
    void SetBaseSizeForView(uint32_t width, uint32_t height) override;
    void SetRenderControl(bool on, int a, int b) override;
    char* GetMouseStr(int cursor) override;
    void SetAdapt(float factor) override;
    int DoesRouteBlocked(float x, float y, float z, float& targetX, float a, float& targetZ, float b, float c, float d,
                         float e, bool adjust) override;
    int WalkPassToTarget(float, float, float, float, float, float, float) override { return 1; }
    bool TranslateText(uint32_t ignored, char* out, const char* in) override;
    bool MoveCaret(uint32_t font, STextInfo* text, int step, int& caret, bool select) override;
    bool GetPanelEntitySize(const char* file, int& width, int& height) override;
    void ShowBoundingBox(bool on) override;
    bool Get2nType(bool& ignored) override;
    bool IsInTerrain(float x, float z, bool shrink) override;
    void RemoveLight(int slot) override;
    bool IsReady() override;
    bool UpdateViewport(int n, int x, int y, int width, int height) override;
    bool SetPickTerrainRect(int view, int width, int height) override;
    bool GetDisplaySize(int& width, int& height) override;
    int GetCutType(int group) override;
    void UnloadEffectParamterParser(const char* name) override;
    void FillCutK(int i, int value) override;
    void FillCutD(int i, int value) override;
    void SetObjCutLevel(Entity* entity, int level) override;
    bool D3DCoInitialize() override;
    void D3DCoUninitialize() override;
    void GetBrushPos(float& x, float& z) override;

    // ---- what tests and the host read -------------------------------------------------
    const SViewRect* SortedViewRects() const { return m_psViewRectSorted; }
    bool IsDeviceReady() const { return m_bDeviceReady; }
    bool IsMuted() const { return m_bMuted; }
    bool UsesThreeProbeRoute() const { return m_bThreeProbeRoute; }
    bool IsCameraAdjustArmed() const { return m_bCameraAdjust; }
    float GetViewAspect() const { return m_fViewAspect; }
    // The frame rate of the last frame as it is shown (at least 5).
    int LastFpsShown() const { return m_nFpsShown; }
    struct SReplacement {
        std::string folder, orthoFile, perspectiveFile;
    };
    const std::vector<SReplacement>& Replacements() const { return m_replacements; }
    // The cameras of the last frame, by slot (-1: none).
    const int* FrameCameras() const { return m_frameCameras; }
    static constexpr int kMaxViews = 4;
    static constexpr int kMaxReplacements = 256;

private:
    bool ClientMode() const { return m_eNetType == kDisplayClientMode; }
    void RestartFrameRate(uint32_t now);
    void FeedFrameRate(uint32_t now);
    // The camera of a slot; null outside 0..19 or without a scene.
    Camera* CameraAt(uint32_t slot) const;
    void ApplyVolumeAfterReset();
    uint16_t WindowWidth() const;
    uint16_t WindowHeight() const;

    // The mode last given to the window form of SetDisplayMode.
    struct SDisplayMode {
        HWND window = nullptr;
        uint32_t width = 800, height = 600, bits = 16;
        bool fullScreen = false;
    } m_displayMode;
    SViewRect* m_psViewRectSorted = nullptr;
    Vector3* m_pvViewPick = nullptr;
    float m_fAspect = 0.0f;
    // Camera adjustment: the runtime's result variables, armed once.
    float* m_pfAdjustDistance = nullptr;
    float* m_pfAdjustXZAngle = nullptr;
    float* m_pfAdjustYAngle = nullptr;
    bool m_bCameraAdjust = false;
    float m_fViewAspect = 0.0f;
    bool m_bDeviceReady = true;
    bool m_bMuted = false;
    bool m_bThreeProbeRoute = false;
    int m_pickTerrainRect[2] = {0, 0};
    std::vector<SReplacement> m_replacements;
    float m_brushPos[2] = {0.0f, 0.0f};
    int m_frameCameras[kMaxViews] = {-1, -1, -1, -1};
    float m_fStateFlip = 0.0f;
    int m_nFpsShown = 0;
    // The tables of an editing scene, which has no game data to borrow from.
    struct SEditTables {
        SRenderer renderer;
        std::vector<SDIView> views;
        std::vector<SSpace> spaces;
        std::vector<SCamera> cameras;
        std::vector<SFont> fonts;
        std::vector<SEntity> entities;
        std::vector<SAnimation> animations;
    } m_edit;
    uint32_t m_frameStart = 0;
};

}  // namespace VokD3D
