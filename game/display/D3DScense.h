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
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/core/Pool.h"
#include "engine/root/Engine.h"
#include "game/display/DisplayLoader.h"
#include "game/display/DisplayWeb.h"
#include "game/display/EntityInstance.h"
#include "game/display/VokDisplay.h"

namespace VokD3D {

class Camera;

class CD3DScense : public CEngine, public IVokDisplay {
public:
    CD3DScense();
    ~CD3DScense() override;

    // Drawn over each frame after the scene, before it is presented: what the
    // host lays over the game (a web page); empty, nothing.
    std::function<void(IMultiMediaDriver&)> drawOverFrame;

    // ---- the loading screen of web mode (DisplayLoadingScreen.cpp) ------------------
    // Before the game's data has arrived there is nothing to Init the display
    // with: the host draws this screen each turn instead, a progress bar of
    // percent (0..100) over a plain ground, in the window's client area of
    // width x height. The device is brought up in the window on the first
    // call; the game's own Init and CreateView later take it over as a
    // reload does. False when no device can be made.
    bool RenderLoadingScreen(HWND window, int width, int height, int percent);
    // The colours the loading screen is drawn in (tests read them back).
    static const Color4 kLoadingGround, kLoadingFrame, kLoadingBar;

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

    // ---- display objects (DisplayObjects.cpp) -------------------------------------------
    // Finds the display object of (instance, key), or makes it on first use;
    // without instance the key is the entity number and the display's own
    // list holds it.
    bool GetEntityInstance(SEntityInstance*& result, SInstance* instance, uint32_t key);
    bool CreateEntityInstance(SEntityInstance* record, SEntity* definition, SSceneData* sceneData) override;
    bool CreateEntityInstance(SEntityInstance* record, uint32_t count, SEntity** definitions, char** values);
    bool AutoCreateEntityInstance(SInstance* instance, uint32_t key, uint32_t count, uint32_t* entityNumbers,
                                  char** values) override;
    bool AutoDestroyEntityInstance(SInstance* instance, uint32_t key) override;
    bool AutoDestroyEntityNoneInstance(bool terrainOnly) override;
    bool DestroyEntityInstance(SEntityInstance* record) override;
    // The definition an entity number names (scene entities first), or null.
    SEntity* DefinitionOf(uint32_t number) const;
    E_ENTITY_CREATE_TYPE GetResourceType(const SEntity* entity) const;
    bool CreateEntity(SEntityInstance* record, SEntity* entity, SSceneData* sceneData);
    // One model out of `count` definitions' models, each covering the parts
    // its component text names.
    bool CreateEntity(SEntityInstance* record, uint32_t count, SEntity** entities, const char** components);
    // "RRGGBB" as a game colour; 0xFFFFFFFF for anything else.
    static uint32_t GetColorFromStr(const char* text);
    // The clay-terrain constant of an object-kind keyword; 0xFFFFFFFF for none.
    static uint32_t KeyToClayConst(EKeyStr key);
    const SEntityInstanceList& OwnList() const { return m_ownObjects; }
    uint32_t CreationCount() const { return m_nCreateCount; }
    TPool<SCombinationData>& CombinationPool() { return m_combinationPool; }
    TPool<SMdyTextureData>& TexturePool() { return m_texturePool; }

    // ---- operations on one display object (DisplayObjectOps.cpp) ------------------------
    bool Translate(SEntityInstance* o, float x, float y, float z, const char* part, uint8_t mode) override;
    bool Rotate(SEntityInstance* o, float a, float b, float c, const char* part) override;
    bool Scale(SEntityInstance* o, float a, float b, float c, const char* part) override;
    bool Target(SEntityInstance* o, float x, float y, float z) override;
    bool Target(SEntityInstance* o, SEntityInstance* other) override;
    bool Attach(SEntityInstance* o, SEntityInstance* other, const char* part, uint8_t mode, bool flag);
    bool Detach(SEntityInstance* o);
    bool SetColor(SEntityInstance* o, uint32_t colour, const char* part, bool flag);
    bool Transparency(SEntityInstance* o, uint8_t percent, const char* part);
    bool SetEffectMethod(SEntityInstance* o, uint32_t method, uint32_t colour, float a, float b, char* text) override;
    void SetVisible(SEntityInstance* o, const char* part, bool visible);
    void ChangeRect(SEntityInstance* o, int x1, int y1, int x2, int y2);
    void ChangeViewRect(SEntityInstance* o, int x1, int y1, int x2, int y2);
    bool SetShadow(SEntityInstance* o) override;
    bool DeleteShadowTexture(SEntityInstance* o) override;
    bool ShowInGame(SEntityInstance* o, bool show) override;
    float CalcProjArea(SEntityInstance* o, Vector3 from) override;
    bool SetSearchSet(SEntityInstance* o, E_OBJ_SET set, bool on) override;
    // A square piece of the editable terrain written as a terrain file of
    // its own (`file` under the terrain folder).
    bool SetInterceptTerrainData(char* file, int firstCol, int firstRow, int size) override;
    void UnloadSkeletonAnimation(SEntityInstance* o) override;
    bool AdjustAnimation(SEntityInstance* o, uint32_t animation, float speed, int loops, uint32_t value) override;
    bool AddPointLight(SEntityInstance* o, float x, float y, float z, uint32_t ambient, uint32_t diffuse,
                       uint32_t specular, float w1, float w2, float w3, float w4, float w5);
    void PlayMedia(char* file, int mode, int value, Entity* entity) override;
    void RenderText(STextInfo* text) override;
    float GetValue(SEntityInstance* o, E_ENTITY_VALUE_FLAG flag) override;
    bool Effect2DRate(SEntityInstance* o, float a, float b);
    // Milliseconds since the playing action's range began (or to its stop,
    // without the flag); -1 without a skeleton controller. No operation of
    // the interface calls it.
    int GetVisionActionBreak(SEntityInstance* o, bool sinceRangeStart);
    bool VisionSoundBond(SEntityInstance* o);
    void ResetBkgndEntity(Entity* entity, float width, float value) override;
    void ResetSpaceEntity(Entity* entity, float s1, float s2, float h, float rx, float ry, float rz, float sx, float sy,
                          float sz) override;
    void SetEntityIns(Entity* entity, void* record) override;
    void Mirror(SEntityInstance*, float, float, float) {}
    // The name a screenshot taken at `utc` gets.
    static void ScreenShotName(char* out, size_t size, const char* prefix, const struct tm& utc);

    // ---- skeletal actions of display objects (DisplayAnimation.cpp) ---------------------------
    bool Animation(SEntityInstance* o, uint32_t from, float leadInSpeed, float transition, uint32_t to, float speed,
                   int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame) override;
    bool SetSceneAnimation(SEntityInstance* o, char* animationFile, char* skeletonFile, float speed,
                           uint32_t effect) override;
    bool GetSkeletonAnimationData(SEntityInstance* o, int& current, int& total) override;
    uint32_t AnimationCounter() const { return m_nAnimationCount; }
    uint32_t SceneAnimationCounter() const { return m_nSceneAnimationCount; }

    // ---- operations addressed by (instance, key) (DisplayActs.cpp) -----------------------------
    bool ActVisionSoundBond(SInstance* instance, uint32_t key) override;
    SEntityInstance* ActTranslate(SInstance* instance, uint32_t key, float x, float y, float z, const char* part,
                                  uint8_t mode) override;
    bool ActTarget(SInstance* instance, uint32_t key, float x, float y, float z) override;
    bool ActRotate(SInstance* instance, uint32_t key, float x, float y, float z, const char* part) override;
    bool RotateUp2Vec(SInstance* instance, uint32_t key, Vector3 up) override;
    bool ActScale(SInstance* instance, uint32_t key, float x, float y, float z, const char* part, uint8_t mode) override;
    bool ActMirror(SInstance* instance, uint32_t key, float x, float y, float z, const char* part) override;
    bool ActSetPickMethod(SInstance* instance, uint32_t key, EKeyStr method) override;
    bool ActVisionArea(SInstance* instance, uint32_t key, int a, int b, int c, int d) override;
    bool ActVisionViewArea(SInstance* instance, uint32_t key, int a, int b, int c, int d) override;
    bool ActSetDisplayMode(SInstance* instance, uint32_t key, EKeyStr mode, const char* part) override;
    bool ActSetColor(SInstance* instance, uint32_t key, const char* part, char* colour) override;
    bool ActTransparency(SInstance* instance, uint32_t key, uint8_t alpha, const char* part) override;
    bool ActAttach(SInstance* instance, uint32_t key, SInstance* other, uint32_t otherKey, char* point, uint8_t mode,
                   bool flag) override;
    bool ActDetach(SInstance* instance, uint32_t key) override;
    bool ActAnimation(SInstance* instance, uint32_t key, uint32_t anim, int p4, float p5, float p6, uint32_t anim2,
                      int p8, float p9, int p10, int p11) override;
    bool ActGetValue(SInstance* instance, uint32_t key, E_ENTITY_VALUE_FLAG flag, float& value) override;
    bool ActGetVisionActionBreak(SInstance* instance, uint32_t key, bool remaining, int& out) override;
    bool ActEffect2DRate(SInstance* instance, uint32_t key, float a, float b) override;
    bool ActSetVisible(SInstance* instance, uint32_t key, const char* part, uint8_t show) override;
    bool ActSetEffectMethod(SInstance* instance, uint32_t key, uint8_t method, uint32_t colour, float a, float b,
                            char* part) override;
    bool ActSetMixColor(SInstance* instance, uint32_t key, uint32_t colour, const char* part) override;
    bool ActSetMaterialType(SInstance* instance, uint32_t key, E_MATERIAL_TYPE type) override;
    bool ActAddPointLight(SInstance* instance, uint32_t key, SLight* light, float x, float y, float z, float w) override;
    bool ActModifyTexture(SInstance* instance, uint32_t key, const char* a, const char* b, int c, float d, float e,
                          float f, float g, int h) override;
    void ActPlayMedia(char* file, int a, int b, SInstance* instance, uint32_t key) override;
    // What SetDisplayMode of one object received last (the engine has no
    // display modes of objects yet).
    int LastObjectDisplayMode() const { return m_nObjectDisplayMode; }

    // ---- the level's scene (SceneLoading.cpp) -----------------------------------------------------
    void StartLoadScene(int, float, float, float, bool resetGroups) override;
    void ModifySceneEntityInsSize(uint16_t count) override;
    bool SetSoundEntityTrackID(uint32_t number, int track) override;
    // The milliseconds the loader measures its frames by; null puts the
    // system's tick back.
    void SetLoadClock(uint32_t (*clock)(void*), void* context);
    // Frames drawn by the last StartLoadScene while it worked.
    uint32_t LoadFramesDrawn() const { return m_nLoadFrames; }
    // Records of the last StartLoadScene refused as hostile.
    uint32_t SceneRecordsRefused() const { return m_nSceneRefused; }

    // ---- textures and parts (DisplayTextures.cpp) ------------------------------------------
    bool ModifyTexture(SEntityInstance* o, const char* component, float du, float dv, float rotation, float su,
                       float sv, const char* resource, uint32_t index);
    // Appends at most `capacity` - count names.
    void GetEntityTextureRes(SEntityInstance* o, char (*names)[260], int& count, int capacity) override;
    // The effect's names, then those of the entity's flash and light-map
    // controllers, within the capacity.
    void GerEffeTextureRes(SEntityInstance* o, char (*names)[260], int& count, int capacity) override;
    // The name of part `index` of the object's model, cut to `size` bytes.
    void GetComponentString(SEntityInstance* o, char* out, size_t size, int index);
    uint32_t GetComponentID(uint16_t number, const char* name) override;
    void SetSuperString(const char* text);

    // ---- threaded entity loading (DisplayLoader.cpp) ------------------------------------
    void EnableTreadLoading(bool on) override;
    bool IsThreadLoading() const { return m_bThreadLoading; }
    // Makes the queued objects whose files the loader has read, oldest
    // first, at most the frame's budget; Render runs it after the deletions.
    // The answer is the number of requests handled.
    int FinishQueuedCreations();
    // Replays what was recorded while the request waited.
    void FiniThreadCreate(SCreateEntityAction* request, SEntityInstance* o);
    // Requests handled per frame at most (at least 1).
    void SetCreationsPerFrame(int count) { m_nCreationsPerFrame = count < 1 ? 1 : count; }
    uint32_t CreateQueueCount() const { return m_nCreateQueueCount; }
    const SCreateEntityAction* CreateQueueOldest() const { return m_psCreateOldest; }
    CDisplayLoader& Loader() { return m_loader; }

    // ---- web mode (DisplayWeb.cpp) ---------------------------------------------------------
    // The next file to download (lower case, without tag), in a buffer that
    // lives until the next call; null when nothing waits.
    char* GetResFileFromListForWeb() override;
    // Index 0: the first download entry; any other index: null.
    SDownloadEntity* GetDownloadEntityForWeb(int index) override;
    void EraseResFiletByNameForWeb(const char* name, bool downloaded) override;
    void CreateEntInstanceForWeb() override;
    SDownloadEntity* GetDownloadEntityByEntInsForWeb(const SEntityInstance* record) const;
    void RemoveResFileFromListForWeb(const char* name, bool downloaded);
    bool IsExistByNameForWeb(const char* name) const;
    bool IsFailByNameForWeb(const char* name) const;
    bool GetReplaceEntityFile(const char* file, int32_t cameraKind, std::string& out) const;
    // What creation made, registered by the record's kind: 1 complete, 0
    // waiting or failed, -1 waiting behind a new placeholder. `object` is
    // the entity, effect or sound the scene made; a multi-part object needs
    // its values and definitions.
    int IsCreateEntitySucForWeb(TNode* object, SEntityInstance* record, const char** values, SEntity** definitions);
    int CompareEntityForWeb(Entity* object, SEntityInstance* record);
    int CompareEntityForWeb(Entity* object, SEntityInstance* record, const char** values, SEntity** definitions);
    int CompareEffForWeb(EffEntity* effect, SEntityInstance* record);
    int CompareSoundForWeb(SoundObject* sound, SEntityInstance* record);
    // True while at least one file of the object is still expected.
    bool AddSkeletonToResLisForWeb(Skeleton* skeleton, SEntityInstance* record);
    bool AddSkeletonAniToResLisForWeb(SkeletonAnimation* animation, SEntityInstance* record);
    bool AddAniEffToResLisForWeb(SEntityInstance* record);
    Entity* CreateDefEntityForWeb(SEntityInstance* record);
    Entity* CreateDefActEntityForWeb(SEntityInstance* record, const char** values);
    bool UpdateEntityForWeb(Entity* fresh, SEntityInstance* record);
    bool UpdateEffForWeb(EffEntity* fresh, SEntityInstance* record);
    bool UpdateSoundForWeb(SoundObject* fresh, SEntityInstance* record);
    void ResetSceneEntityForWeb(SEntityInstance* record);
    void CleanEntityResListForWeb(SEntityInstance* record);
    // Animation in web mode: placeholders and objects still downloading
    // keep the request; missing skeleton and animation files are
    // registered and the fallback animation plays meanwhile.
    bool AnimationForWeb(SEntityInstance* record, uint32_t from, float leadInSpeed, float transition, uint32_t to,
                         float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame);
    // Plays an animation whose files must be there already (the fallback).
    bool AnimationDefForWeb(SEntityInstance* record, uint32_t from, float leadInSpeed, float transition, uint32_t to,
                            float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame);
    // A placeholder plays the skeleton and animation named after its model.
    bool AnimationToDefEntityForWeb(SEntityInstance* record);
    const std::vector<SResFileEntry>& InstanceFileQueue() const { return m_webInstanceFiles; }
    const std::vector<SResFileEntry>& SceneFileQueue() const { return m_webSceneFiles; }

    // ---- picking and scene queries (DisplayPick.cpp) -----------------------------------------
    void ProcessPick(POINT mouse) override;
    void AdjustPickView() override;
    bool IsMouseView(bool& inView, uint32_t view, RECT rect, POINT mouse) override;
    bool MouseView(uint32_t& view, POINT mouse) override;
    bool MouseSceneXYZ(float& x, float& y, float& z, POINT mouse) override;
    bool GetSceneXYZ(float& x, float& y, float& z, int sx, int sy) override;
    bool WorldToScreen(float x, float y, float z, POINT& p) override;
    bool GetTerrainY(float x, float z, float& y) override;
    float GetTerrainW() override;
    float GetTerrainH() override;
    bool GetSceneY(float x, float z, float& y, Entity*& entity, float top) override;
    bool GetSceneNormal(float x, float z, Vector3* n, Entity*& entity, float top) override;
    bool GetSceneK(float x, float z, float& k, Entity*& entity, float top) override;
    bool GetSpecialInfo(float x, float y, float z, float& terrainY, float& height, int& kind) override;
    bool WaterAt(float x, float y, float z, float& ground, float& surface) override;
    bool GetShootlikeActionInfor(uint16_t view, float x, float y, float z, float dx, float dy, float dz,
                                 SPickInfo& info) override;
    int FlyToTarget(float base, float height, float fx, float fy, float fz, float& tx, float& ty, float& tz, float& nx,
                    float& ny, float& nz, float headroom, float, float, bool stopAtBlockers) override;
    // The pick methods of a display object's entity: false without a scene,
    // the object or its entity.
    bool Set2DPickMethod(SEntityInstance* o, uint32_t method);
    bool Set3DPickMethod(SEntityInstance* o, uint32_t method);
    bool GetTerrainNormal(float x, float z, Vector3& n);
    bool GetTerrainK(float x, float z, float& k);
    // The blocker near the reference height within range, else the ground.
    bool GetSceneNextK(float x, float z, float& y, float& k, Entity*& entity, float, float reference, float, float,
                       float range);
    bool WalkToTarget(float x1, float z1, float x2, float z2, float y, float angle, Entity*& blocker);
    // The display object hit in the view (null: none, or an entity without
    // one); point is the hit or no point.
    SEntityInstance* pickEntityInView(int view, int x, int y, Vector3& point);
    bool pickScene(int view, int x, int y);
    // The last entity hit point of each view (null before Reset).
    const Vector3* ViewPickPoints() const { return m_pvViewPick; }

    // ---- terrain editing (DisplayTerrainEdit.cpp) --------------------------------------------
    ITerrain* CreateTerrain(char* texture, int width, int height, int withHills, int hillAmount, int hillSize,
                            int heightSteps, float cellSize, float heightRange, uint32_t colour) override;
    int AddUndo() override;
    void Random(float amplitude) override;
    bool SaveTerrain(char* file, bool powerOfTwo) override;
    void TransformTerrain(char* file, char* texture) override;
    void GetMaterial(uint32_t index, uint32_t& ambient, uint32_t& diffuse, uint32_t& specular, uint32_t& emissive,
                     float& shininess, float& textureScale, float& textureNormal, float& factor) override;
    bool UnloadFont(int index) override;
    void UpDown(float amount) override;
    void ReachUpDown(float amount, bool add) override;
    void Smooth(int lowering) override;
    void Zero() override;
    void VertexSel(uint8_t value) override;
    void VertexSelClear(uint8_t value) override;
    void RestoreUndo(int index) override;
    Vector3 GetPosition(int camera) override;
    Vector3 GetTarget(int camera) override;
    void AddMaterials(char* texture) override;
    void SetMaterialsId(int index) override;
    void ChangeBaseMaterials(char* texture) override;
    void DelMaterials(int index) override;
    void BnClickedFillInc() override;
    void BnClickedFillDec() override;
    void BnClickedFillWInc() override;
    void BnClickedFillWDec() override;
    int GetBnClickeDFillW() override;
    int GetBnClickeDFillH() override;
    void BnClickedFillHInc() override;
    void BnClickedFillHDec() override;
    void SetMaterialAmbient(uint32_t index, uint32_t colour) override;
    void SetMaterialDiffuse(uint32_t index, uint32_t colour) override;
    void SetMaterialSpecular(uint32_t index, uint32_t colour) override;
    void SetMaterialEmissive(uint32_t index, uint32_t colour) override;
    void SetMaterialShininess(uint32_t index, float value) override;
    void SetMaterialTextureScale(uint32_t index, float value) override;
    void SetMaterialTextureNormal(float value) override;
    void SetMaterialShadowAlpha(SEntityInstance* o, float alpha) override;
    void BltBround(uint8_t cellByte) override;
    void TileTexScale(uint16_t tileTexture, uint8_t tileScale) override;
    void GetTileInfo(uint16_t& tileTexture, uint8_t& tileScale, uint8_t& cellByte) override;
    void SetTexGradation(char* first, char* second, int a, int b) override;
    void InvVertexSel() override;
    void HideVertexSel() override;
    void ShowAllVertex() override;
    void UpDownVertexSel(float amount) override;
    void MoveTerrainCursor(int camera, int x, int y) override;
    void ChangeWireframe() override;
    bool GetTerrainParam(int& width, int& height, float& cellX, float& unit, float& cellZ) override;
    bool SetTerrainEdge(int border) override;
    int GetTerrainEdge() override;
    bool SetTerrainParam(int width, int height, float cellX, float unit, float cellZ) override;
    bool SetIsRSL(bool on) override;
    bool GetClay(bool& notLoaded) override;
    bool GetTerrainName(char* out) override;
    bool GetMaterialsLayers(uint16_t& count) override;
    bool GetTextureFile(char* out, int index) override;
    bool GetWireframe(int& value) override;
    bool SetWireframe(int value) override;
    bool GetLodTerrain(bool& on) override;
    bool SetLodTerrain(bool on) override;
    bool GetOriginXZ(float& x, float& z) override;
    bool SetOriginXZ(float x, float z) override;
    bool GetGrad(float& value) override;
    bool SetGrad(float value) override;
    bool IsTerrain() override;
    bool IsTerrainData() override;
    bool TranslateBrush(SInstance* instance, uint32_t key, float a, float b, float c, float d, float e, float f, float g,
                        float h, float l, float m) override;
    float BrushLastX() const { return m_fBrushLastX; }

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
    // ---- display objects -------------------------------------------------------------------
    // Removes every engine object of the record and clears their back pointers.
    bool RemoveEngineObjects(SEntityInstance* record);
    // Frees the record's pool records and its creation request, then the record.
    void DeleteRecord(SEntityInstance* record);
    // Removes what a failed creation made before answering false.
    bool FailCreation(SEntityInstance* record);
    // The camera record of the view that shows the space; null for a space
    // without a view or a view without a bound camera.
    const SCamera* ViewCameraOfSpace(int32_t space, const SViewRect** rect = nullptr) const;
    // Whether the space has a view at all (run mode 0).
    bool SpaceHasView(int32_t space) const;
    int loadResources(const char* folder);
    void SetLodLevel(SEntityInstance* o, float value);
    void AddShadowLight(float x, float y, float z, uint32_t colour);
    void SetFogColor(uint32_t colour);

    // ---- web mode ---------------------------------------------------------------------------------
    // Appends names in no queue to one (failed and refused names are
    // skipped); true when any text still waits.
    bool RegisterTexts(const std::vector<std::string>& texts, bool sceneQueue);
    // The record's entry, made when it has none; null without memory.
    SDownloadEntity* DownloadEntryFor(SEntityInstance* record);
    void AddTextToEntry(SDownloadEntity* entry, const std::string& text);
    // A skeleton's or animation's missing files: failed ones leave the
    // list, the others are queued and listed in the record's entry with
    // the animation to replay; true while any waits.
    bool RegisterForAnimation(std::vector<String>& list, SEntityInstance* record);
    // An animation asked of an object the loader thread has not made yet.
    void RecordQueuedAnimation(SEntityInstance* o, uint32_t from, float leadInSpeed, float transition, uint32_t to,
                               float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame);
    // The camera kind that chooses a placeholder; false without a camera.
    bool WebPlaceholderCamera(const SEntityInstance* record, int32_t& cameraKind) const;
    // A complete placeholder stands in for the record's object; any other
    // is removed (null).
    Entity* UseWebPlaceholder(Entity* placeholder, SEntityInstance* record);
    // The single, multi-part and effect forms of registering what creation
    // made in web mode.
    int CompareWebObject(Entity* object, SEntityInstance* record, bool effect, const char** values,
                         SEntity** definitions);
    void UnlinkDownload(SDownloadEntity* entry);
    // Entries naming the record name nothing any more.
    void DetachDownloads(const SEntityInstance* record);
    void ReleaseDownloads();
    std::vector<SResFileEntry> m_webInstanceFiles;
    std::vector<SResFileEntry> m_webSceneFiles;
    SDownloadEntity* m_psDownloadHead = nullptr;
    char m_webName[kFileNameBytes] = {};
    uint32_t m_nWebPlaceholderCount = 0;
    // Names of what web-mode animation makes, one counter per operation.
    uint32_t m_nWebAnimationCount = 0;
    uint32_t m_nWebDefAnimationCount = 0;
    uint32_t m_nWebToDefAnimationCount = 0;
    uint32_t m_nWebActPlaceholderCount = 0;

    // ---- threaded entity loading --------------------------------------------------------------
    // Load state 1, a request with the definitions (count 0: one) and a copy
    // of each value text, appended to the queue and its files handed to the
    // loader thread. True.
    bool QueueCreation(SEntityInstance* record, uint32_t count, SEntity** definitions, const char* const* values);
    // Drops the record's queued request (load state back to 0; true when it
    // had one) and every recorded attach of another request that names it.
    bool ForgetCreation(SEntityInstance* record);
    void UnlinkRequest(SCreateEntityAction* request);
    // Frees every request left; their records go back to load state 0.
    void ReleaseCreateQueue();
    SCreateEntityAction* m_psCreateOldest = nullptr;
    SCreateEntityAction* m_psCreateNewest = nullptr;
    uint32_t m_nCreateQueueCount = 0;
    int m_nCreationsPerFrame = 32;
    CDisplayLoader m_loader;

    // ---- skeletal actions and the level's scene --------------------------------------------------
    // Gives back the scene objects (and their pool records) of the scene's
    // display objects and frees the array.
    void ReleaseSceneObjects();
    // The scene's display object j made, placed and animated from its record.
    void LoadSceneRecord(uint16_t j, bool resetGroups);
    uint32_t LoadTick();
    uint32_t m_nAnimationCount = 0;
    uint32_t m_nSceneAnimationCount = 0;
    int m_nObjectDisplayMode = 0;
    uint32_t (*m_loadClock)(void*) = nullptr;
    void* m_loadClockContext = nullptr;
    uint32_t m_nLoadFrames = 0;
    uint32_t m_nSceneRefused = 0;
    // Records the game's scene data hold; the array of display objects may
    // be resized past them.
    uint16_t m_nSceneDataRecords = 0;

    SEntityInstanceList m_ownObjects;
    uint32_t m_nCreateCount = 0;
    bool m_bThreadLoading = false;
    TPool<SCombinationData> m_combinationPool;
    TPool<SMdyTextureData> m_texturePool;

    bool ClientMode() const { return m_eNetType == kDisplayClientMode; }
    void* m_loadingTexture = nullptr;
    int m_loadingWidth = 0, m_loadingHeight = 0, m_loadingPercent = -1;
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
    float m_fBrushLastX = 0.0f;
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
    bool m_bHostSceneClock = false;

public:
    // Each frame sets the scene clock the animated controllers play by to
    // the frame's start; a host that steps the clock itself (fixed steps
    // for repeatable frames) takes it over here.
    void SetHostSceneClock(bool host) { m_bHostSceneClock = host; }
};

}  // namespace VokD3D
