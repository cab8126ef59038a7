// The terrain-editing operations of the display: an editor creates, shapes,
// paints, saves and inspects the scene's editable terrain through them, and
// places the hand-held brush from an orientation sensor's readings.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/foundation/assets/VokFont.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/scene/Camera.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/ClayTerrain.h"
#include "engine/terrain/render/Terrain.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// Carries an editor's requests to the terrain the scene holds at the moment of the call. The
// helpers below look it up afresh each time instead of caching a pointer, and an edit finding no
// editable terrain does nothing or reports failure. Strokes and brush sizes go to the terrain
// object, while grid values, materials and undo mostly go to the data behind it; changes to cell
// sizes or height scale are written to the data first and then announced to the terrain. The last
// method turns a sensor reading into the rotation and position of a brush object, remembering its
// previous sideways position between calls.
constexpr int kBrushMax = 32;
// The size buttons step each side of the brush within kBrushMin..kBrushMax, both ends included.
constexpr int kBrushMin = 1;
// A buffer passed to CopyOut must hold this many bytes: 259 characters of text and the terminator.
constexpr int kNameBytes = 260;
// Bounds the material index and the texture name index alike, so both follow the data's own array
// size.
constexpr int kTextureNames = CTerrainData::kMaxMaterials;
// 4294967296 is 2 to the power 32, which a float holds exactly, so a caller can test for it with a
// plain equality.
const Vector3 kNoPointTriple(kNoPoint, kNoPoint, kNoPoint);

// NaN fails the isfinite test, so it is refused along with infinities, zero and negative values.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

// Names handed out are cut to the callers' 260-byte fields.
void CopyOut(char* out, const char* name) { snprintf(out, kNameBytes, "%s", name ? name : ""); }

}  // namespace

// The scene's editable terrain and its data (either may be null).
static CTerrain* EditableTerrain(SceneManager* scene) {
    // The cast also yields null when the scene's terrain is of another class, so the edits treat
    // that case like having no terrain.
    return scene ? dynamic_cast<CTerrain*>(scene->GetTerrain()) : nullptr;
}

// A terrain may exist without data, so callers that need both test the two pointers separately.
static CTerrainData* EditableData(SceneManager* scene) {
    CTerrain* t = EditableTerrain(scene);
    return t ? t->TerrainData() : nullptr;
}

// The clay terrain is a separate object of the scene; only TransformTerrain and IsTerrain look at
// it.
static CoreTerrain* ClayCore(SceneManager* scene) {
    auto* clay = scene ? dynamic_cast<CClayTerrain*>(scene->GetClayTerrain()) : nullptr;
    return clay ? clay->Data() : nullptr;
}

// ---- creation, undo, saving --------------------------------------------------------------------

ITerrain* CD3DScense::CreateTerrain(char* texture, int width, int height, int withHills, int hillAmount, int hillSize,
                                    int heightSteps, float cellSize, float heightRange, uint32_t) {
    if (!m_pSceneManager) return nullptr;
    STerrainNewValues v;
    // A null name is replaced by an empty one, so the record holds a string in either case.
    v.textureName = texture ? texture : "";
    v.width = width;
    v.height = height;
    v.withHills = withHills;
    v.hillAmount = hillAmount;
    v.hillSize = hillSize;
    v.heightSteps = heightSteps;
    v.cellSize = cellSize;
    v.heightRange = heightRange;
    // Checked before the scene is asked, so a refusal leaves the present terrain alone. The cell
    // size must be above 0, while the height range need only be finite: 0 or a negative range
    // passes.
    if (!PositiveFinite(cellSize) || !std::isfinite(heightRange)) {
        PLog(0)->Output(5, LOG_ERROR, "new terrain refused: cell size %g, height range %g", double(cellSize),
                        double(heightRange));
        return nullptr;
    }
    return m_pSceneManager->CreateNewTerrain("Terrain0", v);
}

// The answer is 0 when there is no editable data to record.
int CD3DScense::AddUndo() {
    CTerrainData* d = EditableData(m_pSceneManager);
    return d ? d->AddUndo() : 0;
}

void CD3DScense::RestoreUndo(int index) {
    if (CTerrainData* d = EditableData(m_pSceneManager)) d->RestoreUndo(index);
}

bool CD3DScense::SetInterceptTerrainData(char* file, int firstCol, int firstRow, int size) {
    CTerrainData* d = EditableData(m_pSceneManager);
    return d && d->SetInterceptData(file, firstCol, firstRow, size);
}

bool CD3DScense::SaveTerrain(char* file, bool powerOfTwo) {
    CTerrainData* d = EditableData(m_pSceneManager);
    return d && d->Save(file, powerOfTwo);
}

void CD3DScense::TransformTerrain(char* file, char* texture) {
    // Works on the clay terrain's core, unlike the saving and undo calls above, which need the
    // editable terrain.
    if (CoreTerrain* core = ClayCore(m_pSceneManager)) core->TranTerData(file, texture);
}

// ---- brush strokes ---------------------------------------------------------------------------------

void CD3DScense::Random(float amplitude) {
    // Like the strokes that follow, this has no result: without an editable terrain the call is
    // dropped silently.
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->Random(amplitude);
}

void CD3DScense::UpDown(float amount) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->UpDown(amount);
}

void CD3DScense::ReachUpDown(float amount, bool add) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->ReachUpDown(amount, add);
}

void CD3DScense::Smooth(int lowering) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->Smooth(lowering);
}

void CD3DScense::Zero() {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->Zero();
}

void CD3DScense::VertexSel(uint8_t value) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->VertexSel(value);
}

void CD3DScense::VertexSelClear(uint8_t value) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->VertexSelClear(value);
}

void CD3DScense::InvVertexSel() {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->InvVertexSel();
}

void CD3DScense::HideVertexSel() {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->HideVertexSel();
}

void CD3DScense::ShowAllVertex() {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->ShowAllVertex();
}

void CD3DScense::UpDownVertexSel(float amount) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->UpDownVertexSel(amount);
}

void CD3DScense::BltBround(uint8_t cellByte) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->BltBround(cellByte);
}

void CD3DScense::TileTexScale(uint16_t tileTexture, uint8_t tileScale) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->TileTexScale(tileTexture, tileScale);
}

// The three outputs keep the caller's values when there is no editable terrain, so set them before
// calling.
void CD3DScense::GetTileInfo(uint16_t& tileTexture, uint8_t& tileScale, uint8_t& cellByte) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->GetTileInfo(tileTexture, tileScale, cellByte);
}

// Goes through the scene manager rather than the terrain, since the mouse position has meaning
// only together with a camera.
void CD3DScense::MoveTerrainCursor(int camera, int x, int y) {
    if (m_pSceneManager) m_pSceneManager->MoveTerrainCursor(camera, x, y);
}

// ---- the brush's size ------------------------------------------------------------------------------

void CD3DScense::BnClickedFillInc() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (!t) return;
    CTerrain::SBrush& b = t->Brush();
    // Both sides grow together or not at all, which keeps their difference: 10 x 12 becomes 11 x
    // 13, but 32 x 10 stays as it is.
    if (b.width < kBrushMax && b.height < kBrushMax) ++b.width, ++b.height;
}

void CD3DScense::BnClickedFillDec() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (!t) return;
    CTerrain::SBrush& b = t->Brush();
    // The same rule downwards: 5 x 3 becomes 4 x 2, and 5 x 1 is left unchanged because its height
    // is already at the minimum.
    if (b.width > kBrushMin && b.height > kBrushMin) --b.width, --b.height;
}

void CD3DScense::BnClickedFillWInc() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    // Changes one side only, so it still works when the height has reached its limit and the joint
    // step no longer does.
    if (t && t->Brush().width < kBrushMax) ++t->Brush().width;
}

void CD3DScense::BnClickedFillWDec() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (t && t->Brush().width > kBrushMin) --t->Brush().width;
}

void CD3DScense::BnClickedFillHInc() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (t && t->Brush().height < kBrushMax) ++t->Brush().height;
}

void CD3DScense::BnClickedFillHDec() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (t && t->Brush().height > kBrushMin) --t->Brush().height;
}

// Answers 0 without a terrain, a width that the decrement buttons cannot produce because they stop
// at 1.
int CD3DScense::GetBnClickeDFillW() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    return t ? t->Brush().width : 0;
}

int CD3DScense::GetBnClickeDFillH() {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    return t ? t->Brush().height : 0;
}

// ---- materials ----------------------------------------------------------------------------------------

void CD3DScense::GetMaterial(uint32_t index, uint32_t& ambient, uint32_t& diffuse, uint32_t& specular,
                             uint32_t& emissive, float& shininess, float& textureScale, float& textureNormal,
                             float& factor) {
    // For an index out of range or a missing terrain all eight outputs are left untouched.
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->GetMaterial(static_cast<int>(index), ambient, diffuse, specular, emissive, shininess, textureScale,
                       textureNormal, factor);
}

// A null texture name is dropped here and does not reach the terrain.
void CD3DScense::AddMaterials(char* texture) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager); t && texture) t->AddMaterials(texture);
}

void CD3DScense::SetMaterialsId(int index) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->SetMaterialsId(index);
}

void CD3DScense::ChangeBaseMaterials(char* texture) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager); t && texture) t->ChangeBaseMaterials(texture);
}

void CD3DScense::DelMaterials(int index) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->DelMaterials(index);
}

// Needs both names; if either is null nothing is changed.
void CD3DScense::SetTexGradation(char* first, char* second, int a, int b) {
    if (CTerrain* t = EditableTerrain(m_pSceneManager); t && first && second) t->SetTexGradation(first, second, a, b);
}

void CD3DScense::ChangeWireframe() {
    if (CTerrain* t = EditableTerrain(m_pSceneManager)) t->ChangeWireframe();
}

// Indices outside 0..7 are ignored by the data.
void CD3DScense::SetMaterialAmbient(uint32_t index, uint32_t colour) {
    // The unsigned compare comes before the cast to int, so a caller's -1, arriving as 4294967295,
    // is turned away instead of becoming a negative index. The indexed setters below repeat this
    // test.
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialAmbient(static_cast<int>(index), colour);
}

void CD3DScense::SetMaterialDiffuse(uint32_t index, uint32_t colour) {
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialDiffuse(static_cast<int>(index), colour);
}

void CD3DScense::SetMaterialSpecular(uint32_t index, uint32_t colour) {
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialSpecular(static_cast<int>(index), colour);
}

void CD3DScense::SetMaterialEmissive(uint32_t index, uint32_t colour) {
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialEmissive(static_cast<int>(index), colour);
}

void CD3DScense::SetMaterialShininess(uint32_t index, float value) {
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialShininess(static_cast<int>(index), value);
}

void CD3DScense::SetMaterialTextureScale(uint32_t index, float value) {
    if (CTerrainData* d = EditableData(m_pSceneManager); d && index < uint32_t(kTextureNames))
        d->SetMaterialTextureScale(static_cast<int>(index), value);
}

// Takes no material index: one value is handed to the data as a whole.
void CD3DScense::SetMaterialTextureNormal(float value) {
    if (CTerrainData* d = EditableData(m_pSceneManager)) d->SetMaterialTextureNormal(value);
}

// The display object only gates the call: it must exist and have an entity, but the alpha goes to
// the terrain's data and the object itself is not changed.
void CD3DScense::SetMaterialShadowAlpha(SEntityInstance* o, float alpha) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (d && o && o->pcEntity.Get()) d->SetMaterialFactor(alpha);
}

// ---- engine values --------------------------------------------------------------------------------

bool CD3DScense::UnloadFont(int index) {
    // Also refuses without a resource manager, before the scene's table is touched; otherwise the
    // slot would be emptied with nobody to unload the font.
    if (!m_pSceneManager || index < 0 || index >= SceneManager::kFonts || !m_pResourceManager) return false;
    CVokFont* font = m_pSceneManager->GetVokFont(index);
    if (!font) return false;
    // The name is copied while the font is still held, because the text may disappear with the
    // font and the unloading below goes by name.
    char name[kNameBytes];
    CopyOut(name, font->GetName());
    // The scene's table forgets the font first: the reference given back
    // may be its last.
    m_pSceneManager->TakeVokFont(index);
    return m_pResourceManager->UnloadFont(name, true);
}

// An unknown camera gives the "no point" triple rather than the origin, which is a valid position.
Vector3 CD3DScense::GetPosition(int camera) {
    Camera* c = m_pSceneManager ? m_pSceneManager->GetCamera(camera) : nullptr;
    return c ? c->GetPosition() : kNoPointTriple;
}

Vector3 CD3DScense::GetTarget(int camera) {
    Camera* c = m_pSceneManager ? m_pSceneManager->GetCamera(camera) : nullptr;
    return c ? c->GetTarget() : kNoPointTriple;
}

// Reads the scene-wide setting; ChangeWireframe above acts on the editable terrain instead. False
// means there is no scene, not that wireframe is off.
bool CD3DScense::GetWireframe(int& value) {
    if (!m_pSceneManager) return false;
    value = m_pSceneManager->SceneSettings().wireframe;
    return true;
}

bool CD3DScense::SetWireframe(int value) {
    if (!m_pSceneManager) return false;
    m_pSceneManager->SceneSettings().wireframe = value;
    return true;
}

// ---- the terrain's grid and its record ---------------------------------------------------------------

bool CD3DScense::GetTerrainParam(int& width, int& height, float& cellX, float& unit, float& cellZ) {
    if (!m_pSceneManager) return false;
    float scale = 0.0f;
    // The scene manager expects unit ahead of cellX, the reverse of this method's own order, and
    // also fills a scale that is dropped here.
    return m_pSceneManager->GetTerrainParam(width, height, unit, cellX, scale, cellZ);
}

// Width and height cannot resize the grid; they must repeat its present size for the call to
// succeed. On a 128 x 128 grid, 256 x 128 is refused whatever the cell sizes are.
bool CD3DScense::SetTerrainParam(int width, int height, float cellX, float unit, float cellZ) {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    CTerrainData* d = t ? t->TerrainData() : nullptr;
    if (!d) return false;
    // The layers are sized by the grid: another size would make every later
    // read run past them.
    if (width != d->m_nWidth || height != d->m_nHeight || !PositiveFinite(cellX) || !PositiveFinite(unit) ||
        !PositiveFinite(cellZ)) {
        PLog(0)->Output(5, LOG_ERROR,
                        "terrain values refused: %d x %d cells (the grid has %d x %d), cell %g x %g, unit %g", width,
                        height, d->m_nWidth, d->m_nHeight, double(cellX), double(cellZ), double(unit));
        return false;
    }
    // All values have passed by now, so a refused call leaves none of the three fields half
    // updated.
    d->m_fCellSizeX = cellX;
    d->m_fVerticalUnit = unit;
    d->m_fCellSizeZ = cellZ;
    // Must follow the assignments, so that whatever the terrain refreshes is taken from the new
    // values.
    t->RefreshScales();
    return true;
}

bool CD3DScense::SetTerrainEdge(int border) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    // The border may reach half of the shorter side, where opposite borders meet. A 128 x 64 grid
    // allows 0 to 32 and refuses 33; for an odd side the integer division rounds down, so 65 also
    // gives 32.
    if (border < 0 || border > std::min(d->m_nWidth, d->m_nHeight) / 2) {
        PLog(0)->Output(5, LOG_ERROR, "terrain border %d refused: the grid has %d x %d cells", border, d->m_nWidth,
                        d->m_nHeight);
        return false;
    }
    d->m_nBorder = border;
    return true;
}

// A border of 0 is valid too, so this answer alone does not show whether a terrain exists;
// IsTerrainData does.
int CD3DScense::GetTerrainEdge() {
    CTerrainData* d = EditableData(m_pSceneManager);
    return d ? d->m_nBorder : 0;
}

bool CD3DScense::SetIsRSL(bool on) {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (!t) return false;
    t->SetIsRSL(on);
    return true;
}

// Reports the data's not-loaded flag and does not consult the clay terrain. The result only says
// whether the flag could be read.
bool CD3DScense::GetClay(bool& notLoaded) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    notLoaded = d->m_bNotLoaded != 0;
    return true;
}

// The caller's buffer must have kNameBytes bytes; a null name in the data comes out as an empty
// string.
bool CD3DScense::GetTerrainName(char* out) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d || !out) return false;
    CopyOut(out, d->GetName());
    return true;
}

bool CD3DScense::GetMaterialsLayers(uint16_t& count) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    count = d->m_nMaterialCount;
    return true;
}

bool CD3DScense::GetTextureFile(char* out, int index) {
    CTerrainData* d = EditableData(m_pSceneManager);
    // Tested before the name table is indexed; on failure the caller's buffer is not written, not
    // even with an empty string.
    if (!d || !out || index < 0 || index >= kTextureNames) return false;
    CopyOut(out, d->m_szTextureNames[index]);
    return true;
}

bool CD3DScense::GetLodTerrain(bool& on) {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (!t) return false;
    on = t->GetLodTerrain();
    return true;
}

bool CD3DScense::SetLodTerrain(bool on) {
    CTerrain* t = EditableTerrain(m_pSceneManager);
    if (!t) return false;
    t->SetLodTerrain(on);
    return true;
}

bool CD3DScense::GetOriginXZ(float& x, float& z) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    x = d->m_fOriginX;
    z = d->m_fOriginZ;
    return true;
}

bool CD3DScense::SetOriginXZ(float x, float z) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    d->m_fOriginX = x;
    d->m_fOriginZ = z;
    return true;
}

bool CD3DScense::GetGrad(float& value) {
    CTerrainData* d = EditableData(m_pSceneManager);
    if (!d) return false;
    value = d->m_fHeightScale;
    return true;
}

bool CD3DScense::SetGrad(float value) {
    // Both pointers are needed: the value is stored in the data, but the refresh afterwards
    // belongs to the terrain.
    CTerrain* t = EditableTerrain(m_pSceneManager);
    CTerrainData* d = t ? t->TerrainData() : nullptr;
    if (!d) return false;
    // The strokes divide by the scale.
    if (!PositiveFinite(value)) {
        PLog(0)->Output(5, LOG_ERROR, "terrain height scale %g refused: it must be above 0", double(value));
        return false;
    }
    d->m_fHeightScale = value;
    t->RefreshScales();
    return true;
}

// Accepts either kind of terrain, so true does not promise that the editing calls will have an
// effect.
bool CD3DScense::IsTerrain() {
    return EditableData(m_pSceneManager) != nullptr || ClayCore(m_pSceneManager) != nullptr;
}

// The narrower question: with only a clay terrain in the scene, IsTerrain answers true and this
// answers false.
bool CD3DScense::IsTerrainData() { return EditableData(m_pSceneManager) != nullptr; }

// ---- the hand-held brush -----------------------------------------------------------------------------

bool CD3DScense::TranslateBrush(SInstance* instance, uint32_t key, float a, float b, float c, float d, float e, float f,
                                float g, float h, float l, float m) {
    // The whole reading is checked before the object is even looked up, so a bad value cannot
    // leave the brush rotated but not placed.
    for (float v : {a, b, c, d, e, f, g, h, l, m}) {
        if (std::isfinite(v)) continue;
        PLog(0)->Output(5, LOG_ERROR, "brush reading refused: a value is not a number");
        return false;
    }
    SEntityInstance* o = nullptr;
    // False is kept for a refused reading or an unknown object; an object without an entity counts
    // as handled and gives true.
    if (!GetEntityInstance(o, instance, key) || !o) return false;
    Entity* entity = o->pcEntity.Get();
    if (!entity) return true;
    if (ClientMode()) {
        // An object of a space the game has not is not shown anywhere.
        if (!m_psSpace || o->nSpace < 0 || o->nSpace >= m_nSpaceNum || m_psSpace[o->nSpace].value0 == -1) return true;
    }
    constexpr float kPi = 3.1415926535897f;
    constexpr float kDegree = 0.017453292f;
    const Quaternion sensor(d, e, f, c);
    Matrix3 rotation;
    sensor.ToRotationMatrix(rotation);
    // The angles come back in radians and are turned into degrees, X and Y with their signs
    // reversed and Z as it is.
    float X = 0, Y = 0, Z = 0;
    rotation.ToEulerAnglesXYZ(X, Y, Z);
    const float ax = -X * 180.0f / kPi, ay = -Y * 180.0f / kPi, az = Z * 180.0f / kPi;
    entity->RotateOwn(ax, ay, az);
    // Follows the object's own turn with a second one by l, h and g; both have taken effect before
    // any of the early returns below.
    entity->Rotate(-l, -h, 90.0f - g);

    // Builds a quaternion from degrees, so the turns below can reuse the same angles given to the
    // entity.
    auto about = [](const Vector3& axis, float degrees) {
        Quaternion q;
        q.FromAngleAxis(degrees * kDegree, axis);
        return q;
    };
    const Vector3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    // Rebuilds the turn to find where the up axis ends. Each later factor is multiplied on the
    // left and so acts after the ones before it; the final one uses -g without the 90 degrees the
    // entity received.
    Quaternion r = about(xAxis, ax) * about(yAxis, ay) * about(zAxis, az);
    r = about(xAxis, -l) * r;
    r = about(yAxis, -h) * r;
    r = about(zAxis, -g) * r;
    Matrix3 turned;
    r.ToRotationMatrix(turned);
    const Vector3 up = turned * Vector3(0, 1, 0);
    const float uy = up.y, uz = up.z;

    // Length of the up vector seen along x. Dividing by it leaves only the direction, so the x
    // component has no influence on the position.
    const float p = std::sqrt(uy * uy + uz * uz);
    // An up vector with neither component, or no scale, places the brush
    // nowhere: it stays where it was.
    if (!(p > 0.0f) || m == 0.0f) return true;
    // Sideways scale. With m = 85, k is 0.1; an up vector with uy = 0.6 and uz = 0.8 then gives
    // zpos = 5.1 - 11.5 = -6.4 and x = 6.8 * 0.1 = 0.68.
    const float k = 8.5f / m;
    float zpos = 0.0f, x = 0.0f;
    // An up vector and its exact opposite land on the same point: -0.6 and -0.8 also give -6.4 and
    // 0.68. In both branches zpos stays between -11.5 and -3.
    if (uy > 0.0f) {
        zpos = uy * 8.5f / p - 11.5f;
        x = (uz * 8.5f / p) * k;
    } else {
        zpos = -11.5f - uy * 8.5f / p;
        x = (-8.5f * uz / p) * k;
    }
    // A very small m can make k infinite, and infinity times 0 is not a number. Leaving here keeps
    // such a value out of m_fBrushLastX and the entity's position.
    if (!std::isfinite(x) || !std::isfinite(zpos)) return true;
    // When uy passes through 0 the branch changes and x jumps to the opposite side. With k = 1 and
    // a last x of 8.5, a new x of -8.5 differs by 17, at least the limit of 4.25, so it is turned
    // back to 8.5 and the brush stays on its side.
    if (std::fabs(k * uz / p) > 0.8f && std::fabs(m_fBrushLastX - x) >= 0.5f * 8.5f * k) x = -x;
    // Stored before the clamp, so the next reading is compared with the unlimited value, on the
    // same scale as its own x.
    m_fBrushLastX = x;
    x = std::clamp(x, -9.0f, 9.0f);
    m_brushPos[0] = x;
    m_brushPos[1] = zpos;
    // Only x comes from the calculation; the other two coordinates are the caller's a and b, while
    // zpos is kept in m_brushPos.
    entity->Translate(x, a, b);
    return true;
}

}  // namespace VokD3D
