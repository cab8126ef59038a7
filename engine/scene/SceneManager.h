// The container of one scene: it owns the cameras and viewports, the
// terrain, the lights, the skeletons, animations and animation-effect
// controllers, and holds the per-frame working state. The engine root
// creates exactly one, gives it the driver and the resource manager, and
// deletes it at shut-down; the display layer calls Reset between scenes.
//
// Release order: everything that may still use a shared object is released
// before it (entities and their controllers before skeletons and animations,
// animation-effect controllers before animations, cameras before viewports).
//
// The groups with state of their own live in classes the manager owns and
// forwards to: texts (SceneTexts), lights, fog and environment states
// (SceneLights), picking and route tests (ScenePicker), sound objects
// (SceneSounds) and attachment (SceneAttachments).
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/core/Pool.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneAttachments.h"
#include "engine/scene/SceneLights.h"
#include "engine/scene/ScenePicker.h"
#include "engine/scene/SceneSounds.h"
#include "engine/scene/SceneTexts.h"
#include "engine/scene/Searcher.h"
#include "engine/scene/SceneSeams.h"
#include "engine/scene/SceneTypes.h"
#include "engine/scene/TerrainSeam.h"

namespace VokD3D {

class CEngine;
class Camera;
class Entity;
class ParticleEntity;
class EffEntity;
class CVokFont;
class IController;
class IObject;
class Light;
class ResourceManager;
class Skeleton;
class SkeletonAnimation;
class SoundObject;
class TextLayout;

class SceneManager {
public:
    static constexpr int kCameras = 20;
    static constexpr int kViewports = 20;
    static constexpr int kLights = SceneLights::kLights;
    static constexpr int kFonts = SceneTexts::kFonts;
    static constexpr int kSpaces = 10;

    explicit SceneManager(CEngine* engine);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // -1 without an engine; otherwise clears the light table.
    int Initialize();
    // Empties the scene; the object stays usable.
    int Reset() { return Release(true); }

    // ---- flag texts -------------------------------------------------------
    void AddRenderObjectFlagString(E_OBJ_SET group, const char* text);
    const std::vector<std::string>& GetRenderObjectFlagStrings(E_OBJ_SET group) const;

    // ---- fog, background, outline ------------------------------------------
    // Stores the fog values (no driver call).
    void SetFog(int mode, Color4 colour, float density, float start, float end) {
        m_lighting.SetFog(mode, colour, density, start, end);
    }
    // Hands the fog to the driver and the terrains; stores nothing.
    void Fog(int mode, Color4 colour, float density, float start, float end) {
        m_lighting.Fog(mode, colour, density, start, end);
    }
    int GetFogMode() const { return m_lighting.GetFogMode(); }
    Color4 GetFogColor() const { return m_lighting.GetFogColor(); }
    float GetFogDensity() const { return m_lighting.GetFogDensity(); }
    float GetFogStart() const { return m_lighting.GetFogStart(); }
    float GetFogEnd() const { return m_lighting.GetFogEnd(); }
    void SetModelOutLienColor(Color4 colour, Vector3 offset) {
        m_outlineColour = colour;
        m_outlineOffset = offset;
    }
    Color4 GetModelOutLineColor() const { return m_outlineColour; }
    Vector3 GetModelOutLinePos() const { return m_outlineOffset; }

    // ---- viewports ---------------------------------------------------------
    Viewport* CreateViewport(int n, int x, int y, int width, int height, int mode);
    Viewport* GetViewport(int n) const { return n >= 0 && n < kViewports ? m_viewports[n] : nullptr; }
    bool UpdateViewport(int n, int x, int y, int width, int height);
    bool SetPickTerrainRect(int n, int width, int height);
    void GetPickTerrainRect(int& width, int& height) const {
        width = m_pickRectWidth;
        height = m_pickRectHeight;
    }
    void SetViewport(Viewport* viewport, Camera* camera);

    // ---- cameras -----------------------------------------------------------
    // Null for an index outside 0..19.
    Camera* GetCamera(int index) const { return index >= 0 && index < kCameras ? m_cameras[index] : nullptr; }
    Camera* GetCameraFromSpaceID(int id) const;
    // Replaces the camera of the slot; null for an index outside 0..19.
    Camera* CreateCamera(int index, const String& name);
    void RemoveAllCameras();

    // ---- skeletons and animations ------------------------------------------
    Skeleton* CreateSkeleton(const String& name, const String& file);
    void RemoveSkeleton(Skeleton* skeleton);
    void RemoveAllSkeletons();
    SkeletonAnimation* CreateSkeletonAnimation(const String& name, const String& file);
    void RemoveSkeletonAnimation(SkeletonAnimation* animation);
    // Also removes every animation-effect controller, first.
    void RemoveAllSkeletonAnimations();
    IController* CreateAnimationEffController(const String& file, float time, float speed, int mode, IObject* node);
    void RemoveAnimationEffController(IController* controller);
    const std::list<Skeleton*>& GetSkeletons() const { return m_skeletons; }
    const std::list<SkeletonAnimation*>& GetSkeletonAnimations() const { return m_animations; }
    const std::list<IController*>& GetAnimationEffControllers() const { return m_animationEffects; }

    // ---- entity life cycle ----------------------------------------------------
    // Creators answer null for a space outside 0..9.
    Entity* CreateEntity(const String& name, unsigned space, E_OBJ_SET group, int cutType);
    Entity* CreateEntity(const String& name, const String& meshName, unsigned space, E_OBJ_SET group, int cutType,
                         bool applyScripts);
    Entity* CloneEntity(Entity* source);
    // A bare entity named "CloneEntity" (no mesh, space 0, groups 0) that no
    // list holds: the caller owns it. Null for a null source. Nothing in the
    // system calls it; it is kept for tools that want an empty node.
    Entity* CloneEntity(Entity* source, int* unused);
    // Deferred: marked deleted and queued; deleted by the next FinalProcess.
    void RemoveEntity(Entity* entity);
    // At once: out of every list, unlinked and deleted (an open search is
    // finished first).
    void RemoveEntityNow(Entity* entity);
    // Every space, not only 0 and 1.
    void RemoveAllEntities(bool deleteNow);
    // Deletes the queued entities; entities whose destructors queue further
    // removals are processed until the queue stays empty.
    void FinalProcess();
    // Null when the entity waits for deletion.
    Entity* CheckPickDelEntity(Entity* entity) const;
    int AddEntitiesForSearching();
    bool SetSearchSet(Entity* entity, E_OBJ_SET group, bool on);
    bool ShowInGame(Entity* entity, E_OBJ_SET group, bool onlyHidden);
    // Queues the entity for a search update in the next pass; false when it
    // was not taken (no 3-D camera shows its space, already queued, deleted).
    bool RegisterUpdate(Entity* entity);
    int UpdateSearchModel(Entity* entity);
    // Called by Entity::MarkDelete: the marked-attached list and the purge of
    // the per-frame lists.
    void OnMarkDelete(Entity* entity, bool value);
    const std::list<Entity*>& GetSpaceList(int space) const;
    const std::vector<Entity*>& GetWaitingList() const { return m_waiting; }
    const std::vector<Entity*>& GetDeletionQueue() const { return m_deletionQueue; }
    const std::vector<Entity*>& GetMarkedAttached() const { return m_attachments.MarkedAttached(); }
    const std::vector<Entity*>& GetUpdateList() const { return m_updateList; }
    std::vector<Entity*>& GetShadowList() { return m_shadowList; }
    std::vector<Entity*>& GetOutlineList() { return m_outlineList; }
    std::vector<Entity*>& Get2DAttachList() { return m_attachments.TwoDAttached(); }
    uint32_t GetEntityCreationTime() const { return m_entityTime; }
    // Called by an entity's destructor: takes it off every list that does
    // not own it, so no list keeps a deleted entity.
    void ForgetEntity(Entity* entity);

    // ---- combined models, panels and shadows ---------------------------------------
    // A model of `count` meshes, each covering the parts its "^"-separated
    // list names. Null when either array is null or count is 0.
    Entity* CreateEntity(const String& name, unsigned count, const char** meshNames, const char** partLists,
                         unsigned space, E_OBJ_SET group, int cutType, bool applyScripts);
    // A textured rectangle of the texture's pixels (left, top, right,
    // bottom); all 0 takes the whole image. The colour and flag are unused.
    Entity* CreatePanelEntity(const String& name, const String& textureName, unsigned space, int left, int top,
                              int right, int bottom, Color4* colour, bool flag);
    // A 10 x 10 square whose look comes from the model script of its name.
    Entity* CreatePanelEntityFromCCE(const String& name, unsigned space, E_OBJ_SET group, int value, int index,
                                     bool flag);
    // A flat flame: a one-part mesh named after the texture, a quad in the
    // x-y plane from (-width/2, 0) to (width/2, height) facing +y, the whole
    // texture over it, and an entity over the mesh in `space`'s list. Null
    // when `count` is not above 0, the texture name is empty or the mesh
    // cannot be made (a mesh of that name exists already). The colour is
    // not used. Nothing in the system calls it.
    Entity* CreateFireEntity(const String& name, const String* textureName, int count, float width, float height,
                             unsigned space, Color4* colour);
    // The stencil shadow through the shadow controller (type 14).
    bool SetShadow(Entity* entity);
    bool DeleteShadowTexture(Entity* entity);
    bool UpdataShadowAlpha(Entity* entity, float alpha);

    // ---- frame rendering ----------------------------------------------------------------
    // The engine's settings the frame reads (the engine root fills them).
    struct SFrameSettings {
        int objectMode = 0;  // 2: objects between eye and target fade
        int shadow = -1;     // 2: stencil shadows
        bool renderControl = false;
        int renderControlValues[2] = {1, -1};  // throttle modulus (0 counts as 1), display-word limit
        int displayWord = 0;
        uint32_t frameCounter = 0;
    };
    SFrameSettings& FrameSettings() { return m_frameSettings; }
    // What the terrains read of the engine's settings; the engine root fills
    // it.
    struct SSceneSettings {
        bool terrainShown = true;
        int wireframe = 2;  // copied into the terrain materials' fill mode (1: wireframe)
        float lodDistance = 0.0f;
        String texturePrefix;
    };
    SSceneSettings& SceneSettings() { return m_sceneSettings; }
    const SSceneSettings& SceneSettings() const { return m_sceneSettings; }
    // Cells the terrains took in the last frames (the display reads and
    // resets it).
    uint32_t GetDrawnCellCount() const { return m_drawnCells; }
    void ResetDrawnCellCount() { m_drawnCells = 0; }
    // The driver's ambient colour (no state is stored).
    void SetAmbientLight(Color4 colour);
    // One camera's 3-D pass: terrain and lights, culling through the
    // searcher with the terrain's ground polygon, detail levels, fading, the
    // parents-first frame list, the buckets, shadows and outlines.
    void RenderPerspectiveScene(Camera* camera, Viewport* viewport, bool flag, float elapsed);
    // Every two-dimensional camera's orthographic pass; false without a camera.
    bool Render2DSplitScreen(Camera* camera, Viewport* viewport, bool flag, float elapsed);
    void RenderOrthodoxyScene(Camera* camera, Viewport* viewport, bool flag, float elapsed);
    void RegisterAddtion(Entity* entity);
    // Statistics the passes add to; the display layer reads and resets them.
    uint32_t GetVisitedCount() const { return m_visited; }
    uint32_t GetDrawnObjects() const { return m_drawnObjects; }
    uint32_t GetDrawnTriangles() const { return m_drawnTriangles; }
    void ResetStatistics() { m_visited = m_drawnObjects = m_drawnTriangles = 0; }
    // The visible objects of the last search pass, parents first.
    static constexpr int kFrameRecords = 2048;
    std::vector<RenderObject*> GetFrameObjects() const;
    int GetFrameDropped() const { return m_frameDropped; }
    void GetFrustumPolygon(float* xs, float* zs, bool& fourOnly) const;

    // ---- attachment ---------------------------------------------------------------------
    // Hangs child under parent (or under the parent's part partName). Refused
    // for null or deleted entities, for a child that is the parent or holds
    // it in its subtree (a cycle), and for a part the parent does not have.
    bool Attach(Entity* parent, Entity* child, const char* partName, unsigned char mode, bool resetScale) {
        return m_attachments.Attach(parent, child, partName, mode, resetScale, m_currentCamera);
    }
    bool Detach(Entity* child) { return m_attachments.Detach(child); }
    // Space-list bookkeeping of attaching (true) and detaching (false); a
    // detached entity also leaves the 2-D attach list.
    void MarkAttach(Entity* entity, bool attached) { m_attachments.MarkAttach(entity, attached); }
    // Deletes every entity of the 2-D attach list.
    void RemoveAll2DAttachlist() { m_attachments.RemoveAll2DAttachlist(); }
    Camera* GetCurrentCamera() const { return m_currentCamera; }
    void SetCurrentCamera(Camera* camera) { m_currentCamera = camera; }

    // ---- particle and effect entities --------------------------------------------
    // In a space list, registered by the client rule only; null for a space
    // outside 0..9. value is the cut type.
    ParticleEntity* CreateParticleEntity(const String& name, unsigned space, E_OBJ_SET group, int value);
    // The same for an effect entity (hidden until shown).
    EffEntity* CreateEffEntity(const String& name, unsigned space, E_OBJ_SET group, int value);
    // The engine's [Video] "effect" setting: 0 turns the trails and rump
    // effects of model scripts off.
    void SetEffectSetting(int value) { m_effectSetting = value; }
    int GetEffectSetting() const { return m_effectSetting; }

    // ---- terrain hook-up --------------------------------------------------------
    // Through the installed terrain factory; an old terrain is destroyed
    // first, so a failed creation never leaves a lost one behind.
    ITerrain* CreateTerrain(const String& name, const String& fileName, unsigned long flags);
    ITerrain* CreateClayTerrain(const String& name, const String& fileName, unsigned long flags);
    // A new editable terrain from the values, through the terrain factory.
    ITerrain* CreateNewTerrain(const String& name, const STerrainNewValues& values);

    // ---- terrain accessors ---------------------------------------------------
    ITerrain* GetTerrain() const { return m_terrain; }
    ITerrain* GetClayTerrain() const { return m_clayTerrain; }
    // The editable terrain's data, or null.
    ITerrainData* GetTerrainData() const { return m_terrain ? m_terrain->GetData() : nullptr; }
    bool GetTerrainParam(int& width, int& height, float& value, float& cellX, float& cellY, float& cellZ) const;
    short* GetVertexGrads() const;
    bool IsTerrain() const { return QueryData() != nullptr; }
    bool GetTerrainY(float x, float z, float& y) const;
    bool GetTerrainK(float x, float z, float& k) const;
    bool GetTerrainNormal(float x, float z, Vector3& n) const;
    bool IsInTerrain(float x, float z) const;
    float GetShadowAlpha() const;
    bool IfSplitClay(int row, int column) const;
    float GetTerrainW() const;
    float GetTerrainH() const;
    bool SetEnvironmentStateInfo(int i, SEnvironmentState* state);
    bool GetEnvironmentStateInfo(int i, SEnvironmentState* state);
    const SEnvironmentState& GetEnvironmentState() const { return m_lighting.GetEnvironmentState(); }
    // Installs a terrain directly (owned from then on); the creators of the
    // terrain hook-up go through the terrain factory.
    void SetTerrain(ITerrain* terrain);
    void SetClayTerrain(ITerrain* terrain);
    void DestroyTerrain();

    // ---- plain accessors -------------------------------------------------------
    IMultiMediaDriver* GetMultiMediaDriver() const { return m_driver; }
    void SetMultiMediaDriver(IMultiMediaDriver* driver) { m_driver = driver; }
    IMultiMediaDriver* GetDriver() const { return m_driver; }
    void SetDriver(IMultiMediaDriver* driver) { m_driver = driver; }
    ResourceManager* GetResourceManager() const { return m_resources; }
    void SetResourceManager(ResourceManager* manager) { m_resources = manager; }
    CEngine* GetEngine() const { return m_engine; }
    void ToggleRendering(bool on) { m_rendering = on; }
    bool IsRendering() const { return m_rendering; }
    void ShowBoundingBox(bool on) { m_showBoxes = on; }
    bool IsShowBoundingBox() const { return m_showBoxes; }
    void SetCursorPoint(POINT p);
    POINT GetCursorPoint() const { return m_cursor; }
    char* GetMouseStr(int i) { return m_driver ? m_driver->GetMouseStr(i) : nullptr; }
    void SetFpsDisplay(int value) { m_fpsDisplay = value; }
    int GetFpsDisplay() const { return m_fpsDisplay; }
    void SetAdapt(float factor) { m_adapt = factor; }
    float GetAdapt() const { return m_adapt; }
    // Null for an id outside 0..31.
    CVokFont* GetVokFont(int id) const { return m_texts.GetFont(id); }
    CVokFont* TakeVokFont(int id) { return m_texts.TakeFont(id); }
    // Nothing until the text layout object exists.
    void SetWindows(float width, float height);
    void SetDisplaySettings(unsigned width, unsigned height, unsigned bits, bool fullScreen) {
        m_width = width;
        m_height = height;
        m_bits = bits;
        m_fullScreen = fullScreen;
    }
    unsigned GetDisplayWidth() const { return m_width; }
    unsigned GetDisplayHeight() const { return m_height; }
    // The engine's mode flag: in the server form nothing is drawn, and
    // entities build no materials and queue nothing.
    void SetClient(bool on) { m_client = on; }
    bool IsClient() const { return m_client; }
    void SetWebMode(bool on) { m_webMode = on; }
    bool IsWebMode() const { return m_webMode; }
    // The scene clock in milliseconds, which animated controllers read. It
    // is advanced by whoever drives the frames (the display layer, the demo,
    // the tests) and wraps like any millisecond counter: readers subtract
    // two readings as integers.
    int32_t GetSceneClock() const { return m_sceneClock; }
    void SetSceneClock(int32_t ms) { m_sceneClock = ms; }
    void AdvanceSceneClock(int32_t ms) {
        m_sceneClock = static_cast<int32_t>(static_cast<uint32_t>(m_sceneClock) + static_cast<uint32_t>(ms));
    }
    // The factories and loaders installed into this scene (not owned).
    SceneSeams& Seams() { return m_seams; }
    const SceneSeams& Seams() const { return m_seams; }
    void SetListenerPosition(float x, float y, float z);
    RenderQueue& GetRenderQueue() { return m_queue; }
    CSearcher& GetSearcher() { return m_searcher; }
    int GetLightCount() const { return m_lighting.GetLightCount(); }
    Light* GetLight(int i) const { return m_lighting.GetLight(i); }
    uint32_t GetSkeletonCreationTime() const { return m_skeletonTime; }
    void GetEnvironmentSelection(int& first, int& second, float& factor) const {
        m_lighting.GetEnvironmentSelection(first, second, factor);
    }

    // ---- scene text ------------------------------------------------------------
    // The display layer hands in every text to show in a frame; the
    // orthographic pass lays out and draws them; a text not handed in again
    // before the next pass after ResetText is retired.
    static constexpr int kTextRecordsPerBlock = SceneTexts::kTextRecordsPerBlock;
    static constexpr int kTextBlocks = SceneTexts::kTextBlocks;
    // Registers a font id 0..31 once (the first registration keeps the
    // entry); the first call makes the text layout object.
    void AddFont(unsigned char id, const char* name, unsigned long size, unsigned long weight, unsigned long flags) {
        m_texts.AddFont(id, name, size, weight, flags);
    }
    // Forgets every font entry; the fonts stay with the resource manager.
    void DelAllFont() { m_texts.DelAllFont(); }
    // Submits one text for this frame. A record matches on every key (text,
    // font, rectangle, offsets and z); only its caret may change.
    void RenderText(STextInfo* text) { m_texts.RenderText(text); }
    // Clears the drawn flag of every active text (end of the display frame).
    void ResetText() { m_texts.ResetText(); }
    Entity* CreateTextEntity(const STextInfo& text);
    // The mask of the text layout object (TextLayout::Conversion); false
    // before the first AddFont.
    bool ConversionText(char* out, size_t outSize, const char* text) {
        return m_texts.ConversionText(out, outSize, text);
    }
    // The text upkeep of the orthographic pass, which calls it once as its
    // second step: retires the texts not handed in, lays out the flagged
    // ones with their fonts and points every text entity at its glyph page.
    void UpdateTexts() { m_texts.UpdateTexts(); }
    // The folder the placeholder texture of text entities lies under
    // ("<path>ui/def_text.png"); the engine root gives its project path.
    void SetProjectPath(const char* path) { m_texts.SetProjectPath(path); }
    const std::string& GetProjectPath() const { return m_texts.GetProjectPath(); }
    TextLayout* GetTextLayout() const { return m_texts.GetTextLayout(); }
    STextInfo* GetFirstActiveText() const { return m_texts.GetFirstActiveText(); }
    int GetActiveTextCount() const { return m_texts.GetActiveTextCount(); }

    // ---- sound objects -----------------------------------------------------------
    // Null when the sound does not load (logged) outside web mode; in web mode
    // a missing sound gives a waiting object that lists the file.
    SoundObject* CreateSoundObject(const String& name, const String& fileName, bool flag, int value) {
        return m_sounds.CreateSoundObject(name, fileName, flag, value);
    }
    // Nothing for null or an object this scene does not own.
    void RemoveSoundObject(SoundObject* sound) { m_sounds.RemoveSoundObject(sound); }
    void RemoveAllSoundObjects() { m_sounds.RemoveAllSoundObjects(); }
    const std::list<SoundObject*>& GetSoundObjects() const { return m_sounds.GetSoundObjects(); }

    // ---- picking (ScenePicker) ----------------------------------------------------
    // A pick candidate list: copies of search records, at most kPickCapacity.
    using PickList = ScenePicker::PickList;
    static constexpr size_t kPickCapacity = ScenePicker::kPickCapacity;
    enum {
        PICK_LIST_FRAME = ScenePicker::PICK_LIST_FRAME,
        PICK_LIST_ENTITY = ScenePicker::PICK_LIST_ENTITY,
        PICK_LIST_SHOT = ScenePicker::PICK_LIST_SHOT,
        kPickLists = ScenePicker::kPickLists
    };
    // The ray against the editable terrain's triangles. A hit in the border
    // cells writes the outputs but answers false; a ray whose ground path
    // misses the terrain leaves them alone.
    bool PickTerrain(Vector3 origin, Vector3 direction, int& column, int& row, Vector3& hit) {
        return m_picker.PickTerrain(origin, direction, column, row, hit);
    }
    bool PickTerrain(int camera, int x, int y, Vector3& hit) { return m_picker.PickTerrain(camera, x, y, hit); }
    void MoveTerrainCursor(int camera, int x, int y) { m_picker.MoveTerrainCursor(camera, x, y); }
    bool PickHorizontalPlane(int camera, int x, int y, Vector3& point) {
        return m_picker.PickHorizontalPlane(camera, x, y, point);
    }
    // The pick ray of the stored cursor point in camera n's viewport.
    void SetPickSceneCursor(int camera, int, int) { m_picker.UpdatePickRay(GetCamera(camera)); }
    // The pick ray of the cursor point for the camera (origin, direction,
    // end, eye and target copies); false without the camera's viewport or a
    // driver. The frame calls it too.
    bool UpdatePickRay(Camera* camera) { return m_picker.UpdatePickRay(camera); }
    // Gathers the objects the segment search finds into list, at most
    // kPickCapacity of them; the search is always finished.
    void AddEntitiesForPick(E_SEARCH_METHOD method, PickList& list, Vector3 start, Vector3 end, Vector3 unused) {
        m_picker.AddEntitiesForPick(method, list, start, end, unused);
    }
    // The shot test: an entity hit against a terrain hit.
    bool GetShootlikeActionInfor(unsigned short value, Vector3 from, Vector3& target, Entity** entity,
                                 String* partName) {
        return m_picker.GetShootlikeActionInfor(value, from, target, entity, partName);
    }
    // Which candidate the segment hits (place 1: the nearest; otherwise the
    // first, see the group-2 rule).
    bool Pick(Vector3 from, Vector3 to, Vector3& hit, Entity** entity, String* partName, const PickList& candidates,
              int place) {
        return m_picker.Pick(from, to, hit, entity, partName, candidates, place);
    }
    // The entity under the cursor of camera n (null for none).
    Entity* PickEntity(int camera, Vector3& hit, float& distanceSq, String* partName, bool screen);
    PickList& GetPickList(int which) { return m_picker.GetPickList(which); }
    const Vector3& GetPickOrigin() const { return m_picker.GetPickOrigin(); }
    const Vector3& GetPickDirection() const { return m_picker.GetPickDirection(); }
    const Vector3& GetPickEnd() const { return m_picker.GetPickEnd(); }
    const Vector3& GetPickEye() const { return m_picker.GetPickEye(); }
    const Vector3& GetPickTarget() const { return m_picker.GetPickTarget(); }
    void SetPickRay(const Vector3& origin, const Vector3& direction, const Vector3& end) {
        m_picker.SetPickRay(origin, direction, end);
    }
    const Vector3& GetPickRefPoint() const { return m_picker.GetPickRefPoint(); }

    // ---- route tests (ScenePicker) ------------------------------------------------
    // The collision switch: while it is off, the display's fly step meets
    // nothing.
    void SetCollision(bool on) { m_collision = on; }
    bool GetCollision() const { return m_collision; }
    bool GetEntityY(float x, float z, float& y, float reference, Entity*& entity, int place, float top, int method) {
        return m_picker.GetEntityY(x, z, y, reference, entity, place, top, method);
    }
    bool GetEntityNormal(float x, float z, float& y, float reference, Vector3& normal, Entity*& entity, float top) {
        return m_picker.GetEntityNormal(x, z, y, reference, normal, entity, top);
    }
    bool GetEntityK(float x, float z, float& y, float& angle, float reference, Entity*& entity, float top) {
        return m_picker.GetEntityK(x, z, y, angle, reference, entity, top);
    }
    bool WalkToTarget(float x1, float z1, float x2, float z2, float y, float angle, Entity*& blocker) {
        return m_picker.WalkToTarget(x1, z1, x2, z2, y, angle, blocker);
    }
    // 0 free, 1 blocked, -1 leaves the walkable ground; on 1 and -1 the
    // target is pulled back. maxSlope in radians, clamped below pi/2.
    int DoesRouteBlockedX1(float x, float y, float z, float& targetX, float, float& targetZ, float stepHeight, float,
                           float radius, float maxSlope, bool adjust) {
        return m_picker.WalkRoute(false, x, y, z, targetX, targetZ, stepHeight, 0.0f, radius, maxSlope, adjust);
    }
    int DoesRouteBlockedX3(float x, float y, float z, float& targetX, float, float& targetZ, float height, float width,
                           float radius, float maxSlope, bool adjust) {
        return m_picker.WalkRoute(true, x, y, z, targetX, targetZ, height, width, radius, maxSlope, adjust);
    }
    bool FlyToTargetX1(float x, float y, float z, float& tx, float& ty, float& tz, float& nx, float& ny, float& nz,
                       float, float, float, bool adjust) {
        return m_picker.FlyRoute(false, 0.0f, x, y, z, tx, ty, tz, nx, ny, nz, adjust);
    }
    bool FlyToTargetX3(float x, float y, float z, float& tx, float& ty, float& tz, float& nx, float& ny, float& nz,
                       float sideHeight, float, float, bool adjust) {
        return m_picker.FlyRoute(true, sideHeight, x, y, z, tx, ty, tz, nx, ny, nz, adjust);
    }

    // ---- scene queries (SceneManagerQuery.cpp) ---------------------------------------
    // The screen point of a world point in the first 3-D camera: false
    // outside its view; (-1, -1) when it projects outside the window.
    bool WorldToScreen(float x, float y, float z, int& sx, int& sy);
    float CalcProjArea(RenderObject* object, Vector3 from);
    void GetEmptyPosition(float x, float z, float width, float depth, float& outX, float& outZ);
    // Names come from game scripts: at most 255 characters, relative, no
    // "..": written under the screenshot folder. Null or empty:
    // "ScreenShot0.bmp".
    void ScreenShot(const char* name);
    // The folder screenshots are written in ("" = the current folder).
    void SetScreenShotFolder(const String& folder) { m_screenShotFolder = folder; }
    const String& GetScreenShotFolder() const { return m_screenShotFolder; }
    void SetScenePos(float x, float y, float z) { m_scenePos = Vector3(x, y, z); }
    void GetScenePos(float& x, float& y, float& z) const {
        x = m_scenePos.x;
        y = m_scenePos.y;
        z = m_scenePos.z;
    }
    static constexpr int kCutEntries = 20;
    // Entries outside 0..19 are refused (false).
    bool FillCutK(int n, int value);
    bool FillCutD(int n, int value);
    int GetCutK(int n) const { return n >= 0 && n < kCutEntries ? m_cutK[n] : 0; }
    int GetCutD(int n) const { return n >= 0 && n < kCutEntries ? m_cutD[n] : 0; }

    // ---- lights and environment states (SceneLights) ------------------------------------
    // Null when the table already holds 64 lights; the name is not kept.
    Light* CreateLight(const String& name) { return m_lighting.CreateLight(name); }
    void RemoveLight(Light* light) { m_lighting.RemoveLight(light); }
    void RemoveAllLights() { m_lighting.RemoveAllLights(); }
    // Hands the free hardware lights to the point lights in the current
    // camera's view, first come first served, and takes them back from those
    // out of view.
    void UpdateLights() { m_lighting.UpdateLights(); }
    using SShadowLight = SceneLights::SShadowLight;
    // Appended unless one with the same position and colour is listed.
    void AddShadowLight(const Vector3& position, const Color4& colour, bool flag) {
        m_lighting.AddShadowLight(position, colour, flag);
    }
    const std::vector<SShadowLight>& GetShadowLights() const { return m_lighting.GetShadowLights(); }
    // First set-up of a new terrain's environment: state 0, its lights and
    // fog. False without the terrain.
    bool DoTerrainSetting() { return m_terrain && m_lighting.SetUpEnvironment(m_terrain->GetData()); }
    // The read-only terrain's reader gives its light records the same layout
    // as the editable terrain's, so one set-up serves both.
    bool DoClayTerrainSetting() { return m_clayTerrain && m_lighting.SetUpEnvironment(m_clayTerrain->GetData()); }
    // Applies state first, second or their blend (factor clamped to 0..1);
    // -1 when refused (no terrain data, indices out of range, nothing new).
    int SetEnvironmentState(int first, int second, float factor) {
        return m_lighting.SetEnvironmentState(first, second, factor);
    }
    // Applies the current selection again (after a device reset); a
    // selection the current terrain no longer has falls back to state 0.
    int ResetEnvironmentState() { return m_lighting.ResetEnvironmentState(); }
    // After the display layer has reset a lost device: terrain textures,
    // ambient light, clear colour, fog and the lights again.
    void Reload() { m_lighting.Reload(); }

private:
    // ---- frame rendering --------------------------------------------------------------------
    struct FrameRecord {
        Entity* node = nullptr;
        RenderObject* object = nullptr;
        int next = -1;
    };
    void UpdateTerrain();
    void UpdateTransparency();
    void UpdateBackgroundObj(Camera* camera);
    void UpdateSpaceObj(Camera* camera);
    void RenderObjectsBeforeTerrain(float elapsed);
    void GetRenderQueueByCamera(float elapsed);
    void RenderGroupSortNode(SortNode* first);
    void TerrainSteps(ITerrain* terrain, Camera* camera, float elapsed);
    // Hands the terrain the cells that meet its ground polygon within its
    // view distance, nearest first, until it is full.
    void HandInTerrainCells(ITerrain* terrain, Camera* camera);
    void SearchPass(Camera* camera, float elapsed);
    void Fade(Entity* node, RenderObject* object);
    void InsertFrameRecord(Entity* node, RenderObject* object);
    void DrawShadowsAndOutlines(Camera* camera);
    void AddQueueTotals();

    SceneSeams m_seams;
    SFrameSettings m_frameSettings;
    SSceneSettings m_sceneSettings;
    uint32_t m_drawnCells = 0;
    // The cells of one frame's walk, kept between frames.
    struct SCellVisit {
        float distance;
        int column, row;
    };
    std::vector<SCellVisit> m_cellWalk, m_cellWalkScratch;
    unsigned long m_windowWidth = 0, m_windowHeight = 0;
    float m_frustumXs[6] = {}, m_frustumZs[6] = {};
    bool m_frustumFour = true;
    std::vector<FrameRecord> m_frameRecords;
    int m_frameCount = 0, m_frameHead = -1, m_frameTail = -1;
    int m_frameWithParent = 0;  // records whose node hangs under another node
    int m_frameDropped = 0;
    uint32_t m_passStamp = 0;
    RenderOperation m_scratch;
    Material* m_currentMaterial = nullptr;
    uint32_t m_visited = 0, m_drawnObjects = 0, m_drawnTriangles = 0;
    std::vector<Entity*> m_fadedNodes;  // fade flags set by the last transparency pass

    int Release(bool deleteEntitiesNow);
    void Purge(Entity* entity);
    void ApplyRegistrationRule(Entity* entity, bool serverTakes);
    // The box set again from the current box, then the head offset.
    void FinishCreation(Entity* entity);
    void InitializeSearcherFrom(ITerrain* terrain);
    // Installs a made editable terrain and creates it; null (and none
    // installed) when Create fails.
    ITerrain* StartEditableTerrain(ITerrain* terrain);
    void DestroyViewport(Viewport* viewport);
    void DestoryAllViewports();
    // The data the terrain queries read: the editable terrain's, else the
    // clay terrain's.
    ITerrainData* QueryData() const;
    ITerrainData* ClayData() const { return m_clayTerrain ? m_clayTerrain->GetData() : nullptr; }

    std::vector<std::string> m_flagTexts[kObjectGroupCount];
    std::vector<Entity*> m_waiting;
    std::list<Entity*> m_spaces[kSpaces];
    std::vector<Entity*> m_deletionQueue;
    std::vector<Entity*> m_updateList;
    std::vector<Entity*> m_shadowList;
    std::vector<Entity*> m_outlineList;
    CSearcher m_searcher;
    unsigned m_width = 0, m_height = 0, m_bits = 0;
    bool m_fullScreen = false;
    ITerrain* m_terrain = nullptr;
    ITerrain* m_clayTerrain = nullptr;
    CEngine* m_engine;
    Camera* m_cameras[kCameras] = {};
    Viewport* m_viewports[kViewports] = {};
    int m_pickRectWidth = -1, m_pickRectHeight = -1;
    uint32_t m_terrainTime = 0;
    bool m_webMode = false;
    int32_t m_sceneClock = 0;
    bool m_client = true;
    ResourceManager* m_resources = nullptr;
    POINT m_cursor{0, 0};
    bool m_collision = true;
    Camera* m_currentCamera = nullptr;
    uint32_t m_entityTime = 0;
    int m_panelCounter = 0;
    int m_ccePanelCounter = 0;
    uint32_t m_skeletonTime = 0;
    bool m_rendering = false;
    IMultiMediaDriver* m_driver = nullptr;
    RenderQueue m_queue;
    std::list<IController*> m_animationEffects;
    std::list<SkeletonAnimation*> m_animations;
    bool m_showBoxes = false;
    std::list<Skeleton*> m_skeletons;
    int m_fpsDisplay = 0;
    float m_adapt = 1.0f;
    Color4 m_outlineColour{0, 0, 0, 0};
    Vector3 m_outlineOffset;

    // ---- scene-query state -------------------------------------------------------
    Vector3 m_scenePos;
    int m_cutK[kCutEntries] = {};
    int m_cutD[kCutEntries] = {};
    String m_screenShotFolder;
    int m_effectSetting = 1;

    // ---- the groups with state of their own ------------------------------------------
    // Declared last: each refers to the members above, and each is emptied
    // by Release before it goes.
    SceneTexts m_texts{*this};
    SceneLights m_lighting{*this};
    ScenePicker m_picker{*this, m_searcher};
    SceneSounds m_sounds{*this};
    SceneAttachments m_attachments{m_spaces, kSpaces};
};

}  // namespace VokD3D
