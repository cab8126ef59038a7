/*
 * Projects a coloured, optionally animated texture from above onto the terrain and the meshes
 * around an entity, as triangles in the geometry of a companion entity. Setters or an effect file
 * supply the parameters first; SetControlObject then creates the companion, loads the frames and
 * chooses the starting radius. PreUpdate advances the cycle, picks colour and frame, and finds the
 * height of the centre before any triangle is made. The ground walk writes from vertex 0 and the
 * objects found nearby are appended behind it. AddTriangle depends on the centre, radius and
 * colour set earlier in the same update, and adds to the shared box and triangle count.
 */
#include "engine/controllers/kinds/LightMapController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/EffectReader.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr float kSqrt2 = 1.41421356f;
constexpr int kSearchMethod = 12;
constexpr E_OBJ_SET kLightMapGroup = 20;
// cos (80 degrees): steeper triangles receive no light.
constexpr float kMinUpCosine = 0.17364818f;

Color4 Lerp(const Color4& from, const Color4& to, float t) {
    return Color4(from.r + t * (to.r - from.r), from.g + t * (to.g - from.g), from.b + t * (to.b - from.b),
                  from.a + t * (to.a - from.a));
}

// A key of no duration is reached at once.
float Share(float elapsed, float duration) { return duration == 0.0f ? 1.0f : elapsed / duration; }

// A grid coordinate from a world one, cut to -1 .. limit first: a far
// centre or a huge radius must not turn into billions of cells, nor a float
// beyond the int range into an undefined conversion.
int GridIndex(float v, int limit) {
    if (!(v > -1.0f)) return -1;  // also NaN
    if (v > float(limit)) return limit;
    return int(v);
}

// Matches in any letter case and anywhere in the name, not just at its end. The cast to unsigned
// char is needed because tolower is undefined for negative values.
bool ContainsCce(const char* file) {
    std::string lower(file);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(".cce") != std::string::npos;
}

}  // namespace

Color4 LightMapColourAt(const SLightMapKey& first, const std::vector<SLightMapKey>& middle, const SLightMapKey& last,
                        float a) {
    // Both ends stay white when a lies beyond the last middle key's span, so the result is then
    // opaque white.
    Color4 from(1, 1, 1, 1), to(1, 1, 1, 1);
    float t = a;
    if (middle.empty()) {
        from = first.colour;
        to = last.colour;
        t = Share(a, first.duration);
    } else if (a <= first.duration) {
        from = first.colour;
        to = middle.front().colour;
        t = Share(a, first.duration);
    } else {
        float start = first.duration;
        for (size_t i = 0; i < middle.size(); ++i) {
            const float end = start + middle[i].duration;
            if (a <= end) {
                from = middle[i].colour;
                to = i + 1 < middle.size() ? middle[i + 1].colour : last.colour;
                t = Share(a - start, middle[i].duration);
                break;
            }
            start = end;
        }
    }
    return Lerp(from, to, t);
}

// Counts whole frames since the start and wraps them. At rate 10, time 0.75 gives 7.5, cut to 7,
// and with 4 frames that is index 3. The result lies in 0 .. frameCount - 1, or is 0 when there
// are no frames.
int LightMapFrameIndex(int frameRate, float time, int frameCount) {
    if (frameCount <= 0) return 0;
    // Computed in double and wrapped before the conversion to int, so a large product cannot
    // overflow the int. An infinite or NaN product gives frame 0.
    const double frames = std::trunc(double(frameRate) * double(time));
    if (!std::isfinite(frames)) return 0;
    const double wrapped = std::fmod(frames, double(frameCount));
    const int index = int(wrapped);
    // fmod keeps the sign of its first operand: -3 frames with a count of 4 gives -3, moved up to
    // index 1.
    return index < 0 ? index + frameCount : index;
}

LightMapController::~LightMapController() { ReleaseLightMap(); }

// ---- parameters -----------------------------------------------------------------------

void LightMapController::SetLightCount(int count) {
    m_keys.clear();
    // The records' own limit; the count is the file's.
    if (count > 0) m_keys.resize(size_t(std::min(count, kMaxTextures)));
}

// SetLightCount must come first: an index outside the current list is ignored and does not grow
// it.
void LightMapController::SetLight(int index, float r, float g, float b, float a, float duration) {
    if (index < 0 || size_t(index) >= m_keys.size()) return;
    m_keys[size_t(index)] = SLightMapKey{Color4(r, g, b, a), duration};
}

// The bound is the size of the name table, not the current texture count, so names may be set
// before or after SetNameCount.
void LightMapController::SetLightName(int index, const char* name) {
    if (!name || index < 0 || index >= kMaxTextures) return;
    m_names[size_t(index)] = name;
}

const char* LightMapController::GetLightName(int index) const {
    return index >= 0 && index < kMaxTextures ? m_names[size_t(index)].c_str() : "";
}

void LightMapController::SetSettings(float cycle, float baseRadius, int32_t frameRate) {
    // Written as a negated comparison so that NaN is refused together with 0 and negative values.
    // PreUpdate divides by the cycle and relies on this.
    if (!(cycle > 0.0f)) {
        // A cycle of no length would restart at every update and never
        // light anything.
        PLog(0)->Output(kLogSinks, LOG_WARNING, "light map: cycle duration %g refused, %g taken", double(cycle),
                        double(kDefaultCycle));
        cycle = kDefaultCycle;
    }
    m_cycle = cycle;
    m_baseRadius = baseRadius;
    m_frameRate = frameRate;
}

// Indices 1 to 5 set the first key's red, green, blue, alpha and duration; 6 to 9 set the last
// key's red, green, blue and alpha. Index 5 is thus the first duration and 6 the last red. Other
// indices are ignored.
void LightMapController::SetEnvironmentValue(int index, float value) {
    float* const first[5] = {&m_first.colour.r, &m_first.colour.g, &m_first.colour.b, &m_first.colour.a,
                             &m_first.duration};
    float* const last[4] = {&m_last.colour.r, &m_last.colour.g, &m_last.colour.b, &m_last.colour.a};
    if (index >= 1 && index <= 5) *first[index - 1] = value;
    else if (index >= 6 && index <= 9) *last[index - 6] = value;
}

void LightMapController::SetNameCount(int32_t count) { m_textureCount = std::clamp<int32_t>(count, 0, kMaxTextures); }

// values holds the rotation step, the largest scale, the smallest scale and the scale step, in
// that order. A null pointer leaves those four as they were while the other parameters are still
// taken.
void LightMapController::SetRemaining(int32_t materialType, int32_t method, bool clockwise, const float values[4],
                                      int32_t pulseType) {
    m_materialType = materialType;
    m_method = method;
    m_clockwise = clockwise ? 1 : 0;
    if (values) {
        m_rotationStep = values[0];
        m_maxScale = values[1];
        m_minScale = values[2];
        m_scaleStep = values[3];
    }
    m_pulseType = pulseType;
}

void LightMapController::CopyTo(LightMapController& other) const {
    other.m_baseRadius = m_baseRadius;
    other.m_colour = m_colour;
    // Only the names within the count are copied, and no loaded textures: the copy takes its own
    // references when it is bound.
    for (int i = 0; i < m_textureCount; ++i) other.m_names[size_t(i)] = m_names[size_t(i)];
    other.m_frameRate = m_frameRate;
    other.m_textureCount = m_textureCount;
    other.m_materialType = m_materialType;
    other.m_method = m_method;
    other.m_clockwise = m_clockwise;
    other.m_rotationStep = m_rotationStep;
    other.m_maxScale = m_maxScale;
    other.m_minScale = m_minScale;
    other.m_scaleStep = m_scaleStep;
    other.m_pulseType = m_pulseType;
}

// Needs a controller that is bound to an entity in a scene, else null. The parameters are copied
// before the copy is bound, because SetControlObject uses the names, count, material type and
// method at once. The caller receives the new object.
IController* LightMapController::Clone(IObject* owner) {
    if (!m_entity || !m_scene) return nullptr;
    auto* copy = new (std::nothrow) LightMapController(0);
    if (!copy) return nullptr;
    CopyTo(*copy);
    copy->SetControlObject(owner, nullptr);
    return copy;
}

// ---- binding --------------------------------------------------------------------------

bool LightMapController::ReadEffectFile(const char* file) {
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    auto* parser =
        resources ? static_cast<CEffectParamterParser*>(resources->LoadEffectParamterParser(file, 0)) : nullptr;
    if (!parser) {
        if (m_scene && m_scene->IsWebMode() && m_entity->AddResFile(file, "[list1]")) m_entity->m_webPending = true;
        return false;
    }
    parser->Rewind();
    EffectReader in(*parser);
    // Two leading integers are read only to reach the type that follows them.
    in.Int();
    in.Int();
    const int32_t type = in.Int();
    LightMapRecord record;
    if (in.Ok() && type == 306) {
        // The record is read completely into a local first, so one that is cut short changes no
        // parameter.
        if (ReadLightMapRecord(in, record, true)) ApplyLightMapRecord(*this, record);
        else PLog(0)->Output(kLogSinks, LOG_WARNING, "light map: the record of %s is cut short", file);
    }
    // Gives the parser back on every path that obtained one, whatever the record held.
    resources->UnloadEffectParamterParser(file, true);
    return true;
}

// The second argument selects one of three ways: a name containing .cce is read as an effect file,
// any other non-empty name is the single texture of a plain light, and null or an empty name keeps
// the parameters set before. Clone uses the last way.
void LightMapController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    // Bound again: the first companion and its frames go, the parameters
    // stay.
    ReleaseCompanion();
    // ReleaseCompanion has to come before m_scene changes, since it returns the textures and
    // removes the companion through the old scene.
    IController::SetControlObject(object, nullptr);
    m_entity = entity;
    m_scene = entity->GetSceneManager();
    m_spaceId = entity->GetSpaceId();
    if (file && ContainsCce(file)) {
        // A file that did not load stops the binding: no companion.
        if (!ReadEffectFile(file)) return;
    } else if (file && *file) {
        m_textureCount = 1;
        m_names[0] = file;
        m_baseRadius = 0.6f;
        m_first.colour.a = 0.8f;
        // Copied after the alpha is set, so both end colours agree and a light without middle keys
        // keeps one constant colour.
        m_last.colour = m_first.colour;
        m_last.duration = 1.0f;
    }
    if (!m_scene) return;
    if (m_spaceId < 0) m_spaceId = 0;
    Entity* map = m_scene->CreateEntity("LightMap", unsigned(m_spaceId), kLightMapGroup, 0);
    if (!map) return;
    m_lightMap = EntityRef<>(map);
    map->SetMaterialCount(1);
    Material* m = map->GetMaterialAt(0);
    m->type = m_materialType;
    m->fog = 1;
    m->cullMode = 0;
    m->state11 = 0;
    GeometryRecord& g = map->GetOwnGeometry();
    if (!g.positions) g.positions = new float[size_t(kVertices) * 3]();
    if (!g.texCoords[0]) g.texCoords[0] = new float[size_t(kVertices) * 2]();
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    if (!g.colours) g.colours = new uint32_t[kVertices]();
    g.hasColours = 1;
    // The normals point straight up and are written once, as AddTriangle fills in only positions,
    // texture coordinates and colours.
    if (!g.normals) g.normals = new float[size_t(kVertices) * 3]();
    g.hasNormals = 1;
    const uint32_t packed = m_colour.GetAsARGB();
    for (int v = 0; v < kVertices; ++v) {
        g.colours[v] = packed;
        g.normals[v * 3] = 0.0f;
        g.normals[v * 3 + 1] = 1.0f;
        g.normals[v * 3 + 2] = 0.0f;
    }
    g.vertexCount = 0;
    // The frames must be loaded before the first one can be placed on the material.
    LoadFrames();
    SetFrameTexture(m_textures[0]);
    // A pulse of type 0 shrinks, so it starts from the largest radius; the other types start from
    // the smallest. With a base of 2 and a scale range of 0.5 to 1.5, type 0 starts at 3 and the
    // others at 1.
    if (m_method == 2 || m_method == 3) m_radius = (m_pulseType == 0 ? m_maxScale : m_minScale) * m_baseRadius;
    else m_radius = m_baseRadius;
    if (m_entity->GetHostController(GetType()) != this) m_entity->SetController(this);
}

// A frame that does not load leaves a null in its own slot, so the later frames keep their index.
// SetFrameTexture ignores null, so the frame shown before stays on the material during that slot's
// time.
void LightMapController::LoadFrames() {
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    for (int i = 0; i < m_textureCount; ++i) {
        const std::string& name = m_names[size_t(i)];
        Texture* t =
            resources && !name.empty() ? static_cast<Texture*>(resources->LoadTexture(name.c_str(), 0)) : nullptr;
        m_textures[size_t(i)] = t;
        if (t) continue;
        if (!m_scene || !m_scene->IsWebMode()) {
            m_entity->ReportMissingTexture(name.c_str());
        } else if (m_entity->AddResFile(name.c_str(), "[list1]")) {
            m_entity->m_webPending = true;
        }
    }
}

void LightMapController::SetFrameTexture(Texture* texture) {
    Entity* map = m_lightMap.Get();
    Material* m = map ? map->GetMaterialAt(0) : nullptr;
    if (!texture || !m_scene || !m) return;
    // Most updates ask for the frame already shown; returning here avoids touching the reference
    // counts.
    if (m->textures[0] == texture) return;
    // The material holds a reference of its own on the frame it shows, as
    // every material of an entity does: the entity gives it back when it
    // goes, whichever of the two goes first.
    ++texture->m_nRefCount;
    if (m->textures[0])
        if (ResourceManager* resources = m_scene->GetResourceManager()) resources->UnloadTexture(m->textures[0], false);
    m->textures[0] = texture;
    m->textureHandles[0] = texture->GetHandle();
}

// Gives back the references that LoadFrames took, then lets the companion give back the one its
// material holds. It works without a companion too, and the nulled slots make a second call
// harmless to the counts.
void LightMapController::ReleaseCompanion() {
    // Every slot, not only those of the current count: a later record may
    // have lowered the count over frames still loaded.
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    for (Texture*& t : m_textures) {
        if (t && resources) resources->UnloadTexture(t, true);
        t = nullptr;
    }
    if (Entity* map = m_lightMap.Get()) {
        // The entity owns its material: it gives back the frame the material
        // still holds and drops it. A companion the scene deleted first did
        // the same.
        map->SetMaterialCount(0);
        if (m_scene) m_scene->RemoveEntity(map);
    }
    m_lightMap.Reset();
}

// Beyond the companion, this drops the entity, the middle keys and the texture count. PreUpdate
// does nothing afterwards until the controller is bound again.
void LightMapController::ReleaseLightMap() {
    ReleaseCompanion();
    m_textureCount = 0;
    m_entity = nullptr;
    m_keys.clear();
}

void LightMapController::Reset() {
    m_time = 0.0f;
    m_angle = 0.0f;
    m_scale = 1.0f;
}

void LightMapController::Enable(bool on) {
    if (Entity* map = m_lightMap.Get()) map->SetVisible(on, !on, nullptr);
    IController::Enable(on);
}

// ---- update ---------------------------------------------------------------------------

int LightMapController::VertexCount() const {
    Entity* map = m_lightMap.Get();
    return map ? map->GetOwnGeometry().vertexCount : 0;
}

void LightMapController::SetVertexCount(int count) {
    if (Entity* map = m_lightMap.Get()) map->GetOwnGeometry().vertexCount = uint16_t(std::clamp(count, 0, kVertices));
}

// Empties the box and triangle count for the new pass. The vertex count is left alone here; the
// ground walk sets it.
void LightMapController::BeginGeometry() {
    m_triangles = 0;
    m_box.Reset();
    if (Entity* map = m_lightMap.Get()) {
        map->SetOrigBox(m_box);
        map->SetBox(m_box);
    }
}

// Hands over the box that AddTriangle has grown around the accepted corners. It must follow the
// last projection, or triangles added later would lie outside the companion's bounds.
void LightMapController::EndGeometry() {
    if (Entity* map = m_lightMap.Get()) {
        map->SetOrigBox(m_box);
        map->SetBox(m_box);
    }
}

// The order matters: the colour and centre must be ready before triangles are made, and the ground
// must come before the objects, which are appended at the current vertex count.
void LightMapController::PreUpdate(float dt) {
    Entity* map = m_lightMap.Get();
    if (!m_entity || !map) return;
    m_time += dt;
    const float a = m_time / m_cycle;
    // The time past the end of the cycle is dropped. With a cycle of 2, a time of 1.9 and a step
    // of 0.3, the share is 1.1 and the next cycle starts from 0, not from 0.2. The restarting
    // update builds no geometry.
    if (a > 1.0f) {
        Reset();
        return;
    }
    m_colour = LightMapColourAt(m_first, m_keys, m_last, a);
    if (m_textureCount > 0) {
        m_frame = LightMapFrameIndex(m_frameRate, m_time, m_textureCount);
        SetFrameTexture(m_textures[size_t(m_frame)]);
    }
    m_centre = m_entity->GetTranslate();
    BeginGeometry();
    float onEntity = 0.0f, onTerrain = 0.0f;
    Entity* hit = nullptr;
    const bool entityHeight =
        m_scene->GetEntityY(m_centre.x, m_centre.z, onEntity, m_centre.y, hit, 1, m_centre.y + 1.0f, 6);
    const bool terrainHeight = m_scene->GetTerrainY(m_centre.x, m_centre.z, onTerrain);
    // The light sits on the higher surface: an entity height of 3 over terrain at 2 gives 3.
    // Without either height there is nothing to project onto and the update ends here.
    if (entityHeight && terrainHeight) m_centre.y = onEntity > onTerrain ? onEntity : onTerrain;
    else if (entityHeight) m_centre.y = onEntity;
    else if (terrainHeight) m_centre.y = onTerrain;
    else return;
    switch (m_method) {
    case 0: BuildStaticLight(); break;
    case 1: BuildRotatingLight(); break;
    case 2: BuildPulsingLight(); break;
    case 3: BuildRotatingPulsingLight(); break;
    default: break;
    }
    ProjectOntoObjects();
    EndGeometry();
    map->RegisterUpdate();
}

// ---- the projection -------------------------------------------------------------------

void LightMapController::BuildGround(int method) {
    int w = 0, h = 0;
    float value = 0, cellX = 0, cellY = 0, cellZ = 0;
    // The terrain values are not used here; the call only tells whether there is terrain. Without
    // it the count is set to 0, so that objects are written from the first vertex.
    if (!m_scene || !m_scene->GetTerrainParam(w, h, value, cellX, cellY, cellZ)) {
        SetVertexCount(0);
        return;
    }
    if (method == 1 || method == 3) m_angle = m_clockwise ? m_angle - m_rotationStep : m_angle + m_rotationStep;
    if (method == 2 || method == 3) {
        switch (m_pulseType) {
        // The limit is tested before the step, so the scale passes the limit for one update before
        // it jumps back. With a range of 1 to 2 and a step of 0.5, it runs 1.5, 1.0, 0.5, then
        // returns to 2 and steps to 1.5 again. Type 1 does the same upwards.
        case 0:
            if (m_scale < m_minScale) m_scale = m_maxScale;
            m_scale -= m_scaleStep;
            break;
        case 1:
            if (m_scale > m_maxScale) m_scale = m_minScale;
            m_scale += m_scaleStep;
            break;
        // Type 2 swings between the limits. With the same range and step, a growing scale of 2
        // becomes 2.5; the next call cuts it to 2, turns the direction and gives 1.5.
        case 2:
            if (m_scale < m_minScale) {
                m_growing = 1;
                m_scale = m_minScale;
            }
            if (m_scale > m_maxScale) {
                m_growing = 0;
                m_scale = m_maxScale;
            }
            m_scale = m_growing ? m_scale + m_scaleStep : m_scale - m_scaleStep;
            break;
        default: break;
        }
    }
    const float xScale = m_entity ? m_entity->GetScale().x : 1.0f;
    // Where no case assigns a radius, the one left by the binding or by the previous
    // ProjectOntoObjects is used. That method sets m_radius again for the objects, without the
    // entity's scale.
    switch (method) {
    case 1:
        if (xScale > 1.0f) m_radius = (m_maxScale - m_scale) * m_baseRadius * xScale;
        break;
    case 2: m_radius = m_scale * m_baseRadius * xScale; break;
    case 3: m_radius = m_scale * m_baseRadius; break;
    default: break;
    }
    WalkGround();
    if (method == 1 || method == 3)
        if (Entity* map = m_lightMap.Get())
            if (Material* m = map->GetMaterial()) {
                // The rotation turns about (0.5, 0.5), the texture point that AddTriangle assigns
                // to the light's centre, so the image spins in place.
                m->textureMatrix[0].Make2DTextureTransform(Vector2(0.5f, 0.5f), Vector2(1.0f, 1.0f), m_angle);
                m->textureMatrixOn = 1;
            }
}

void LightMapController::WalkGround() {
    int w = 0, h = 0;
    float heightScale = 0, cellX = 0, cellY = 0, cellZ = 0;
    short* grads = m_scene ? m_scene->GetVertexGrads() : nullptr;
    // A radius of 0 would scale the texture without bound; a cell of no
    // size would place every cell at once.
    if (!grads || !m_scene->GetTerrainParam(w, h, heightScale, cellX, cellY, cellZ) || w <= 0 || h <= 0 ||
        !(cellX > 0.0f) || !(cellZ > 0.0f) || !(m_radius > 0.0f) || !std::isfinite(m_radius)) {
        SetVertexCount(0);
        return;
    }
    const int halfW = w >> 1, halfH = h >> 1;
    // The corner of a square with half side r lies r times the square root of 2 from its centre,
    // so this covers the image at any angle.
    const float reach = m_radius * kSqrt2;
    // World 0 lies at the middle of the grid, hence halfW. With 8 cells of size 2, a centre of 1
    // and a reach of 3, the bounds are 2.5 and 6.5, cut to columns 2 to 6. Those span -4 to 6 and
    // so cover the needed -2 to 4.
    const int x0 = GridIndex((m_centre.x - reach) / cellX + float(halfW) - 0.5f, w);
    const int x1 = GridIndex((m_centre.x + reach) / cellX + float(halfW) + 0.5f, w);
    const int z0 = GridIndex((m_centre.z - reach) / cellZ + float(halfH) - 0.5f, h);
    const int z1 = GridIndex((m_centre.z + reach) / cellZ + float(halfH) + 0.5f, h);
    int index = 0;
    // A row of w cells has w + 1 vertices, so the height table is stepped by one more than the
    // cell count.
    const size_t stride = size_t(w) + 1;
    auto height = [&](int row, int column) {
        // The extra 0.01 raises the light just above the terrain surface it copies.
        return float(grads[size_t(row) * stride + size_t(column)]) * heightScale + 0.01f;
    };
    for (int row = std::max(z0, 0); row <= z1 && row < h; ++row)
        for (int column = std::max(x0, 0); column <= x1 && column < w; ++column) {
            const float X0 = float(column - halfW) * cellX, X1 = X0 + cellX;
            const float Z0 = float(row - halfH) * cellZ, Z1 = float(row + 1 - halfH) * cellZ;
            const Vector3 c00(X0, height(row, column), Z0), c01(X1, height(row, column + 1), Z0);
            const Vector3 c10(X0, height(row + 1, column), Z1), c11(X1, height(row + 1, column + 1), Z1);
            // The cell is cut along the diagonal the scene reports, c10 to c01 here and c00 to c11
            // otherwise. The other diagonal would leave the light floating above or sunk into
            // uneven ground. The corner order gives normals that point up, as the slope test in
            // AddTriangle requires.
            if (m_scene->IfSplitClay(row, column)) {
                const Vector3 a[3] = {c00, c10, c01}, b[3] = {c10, c11, c01};
                // The return value is 3 for an accepted triangle and 0 for a rejected one, so the
                // next triangle overwrites the rejected place and no gaps arise.
                index += AddTerrainTriangle(a, index);
                index += AddTerrainTriangle(b, index);
            } else {
                const Vector3 a[3] = {c00, c10, c11}, b[3] = {c00, c11, c01};
                index += AddTerrainTriangle(a, index);
                index += AddTerrainTriangle(b, index);
            }
        }
    SetVertexCount(index);
}

// Filters one world-space triangle and writes it at index, returning the number of vertices added.
// The radius must be above 0, which both WalkGround and ProjectOntoObjects check before they come
// here.
int LightMapController::AddTriangle(const Vector3 (&p)[3], int index, bool lift) {
    Entity* map = m_lightMap.Get();
    if (!map || m_triangles >= kMaxTriangles || index < 0 || index + 3 > kVertices) return 0;
    GeometryRecord& g = map->GetOwnGeometry();
    if (!g.positions || !g.texCoords[0] || !g.colours) return 0;
    // The plane's unit normal; the slope test compares its height with the
    // cosine of the limit (the angle to the up axis, without an arc cosine
    // per triangle). A triangle of no area has no normal and no slope.
    Vector3 n = (p[1] - p[0]).CrossProduct(p[2] - p[0]);
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0.0f) {
        n = n * (1.0f / length);
        // Also drops faces that look downwards, whose normal has a negative height.
        if (n.y < kMinUpCosine) return 0;
    }
    // Maps the centre to 0.5 and a distance of one radius to the texture's edge. With a radius of
    // 2, c is 0.25, and a corner 2 units along x gets u = 0.25 * 2 + 0.5 = 1.
    const float c = 0.5f / m_radius;
    float u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = c * (p[k].x - m_centre.x) + 0.5f;
        v[k] = c * (p[k].z - m_centre.z) + 0.5f;
        g.texCoords[0][size_t(index + k) * 2] = u[k];
        g.texCoords[0][size_t(index + k) * 2 + 1] = v[k];
    }
    const float wide = m_radius * kSqrt2;
    // The radius cancels out: wide * c is about 0.707, so the bounds are about -0.207 and 1.207
    // for any light.
    const float lo = 0.5f - wide * c, hi = lo + 2.0f * wide * c;
    auto all = [](const float(&x)[3], auto test) { return test(x[0]) && test(x[1]) && test(x[2]); };
    // A triangle is dropped only when all three corners lie beyond the same side. One that is
    // larger than the light and surrounds it has corners on different sides and is kept.
    if (all(u, [lo](float x) { return x < lo; }) || all(u, [hi](float x) { return x > hi; }) ||
        all(v, [lo](float x) { return x < lo; }) || all(v, [hi](float x) { return x > hi; }))
        return 0;
    // Measures how far the triangle's plane lies from the centre, so surfaces well above or below
    // the light stay dark. The negated form rejects NaN as well.
    if (!(std::fabs(n.DotProduct(p[0] - m_centre)) < 2.0f * m_radius)) return 0;
    const uint32_t packed = m_colour.GetAsARGB();
    for (int k = 0; k < 3; ++k) {
        // With lift set, the corner moves 0.001 along the normal, so the light does not lie
        // exactly in the surface it covers.
        const Vector3 q = lift ? p[k] + n * 0.001f : p[k];
        float* out = g.positions + size_t(index + k) * 3;
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        m_box.Merge(q);
        g.colours[index + k] = packed;
    }
    ++m_triangles;
    return 3;
}

void LightMapController::ProjectOntoObjects() {
    if (!m_scene || !m_scene->GetSearcher().IsInitialized()) return;
    // Replaces the radius used for the ground; texture coordinates and distance tests for objects
    // follow this one.
    m_radius = m_scale * m_baseRadius;
    if (!(m_radius > 0.0f) || !std::isfinite(m_radius)) return;
    // The half radius on top widens the search beyond the square that AddTriangle accepts. With a
    // radius of 2 the search reaches about 3.83 each way, against about 2.83 there.
    const float reach = m_radius * (kSqrt2 + 0.5f);
    // Whole numbers, as the search rectangle takes them; a centre beyond
    // the int range searches nowhere.
    constexpr float kIntLimit = 2147483520.0f;
    if (!(std::fabs(m_centre.x) < kIntLimit) || !(std::fabs(m_centre.z) < kIntLimit)) return;
    const float x = float(int(m_centre.x)), z = float(int(m_centre.z));
    CSearcher& searcher = m_scene->GetSearcher();
    // The square as a polygon: the searcher's two-point form is a segment,
    // which would find only what lies on the square's diagonal.
    const float xs[4] = {x - reach, x + reach, x + reach, x - reach};
    const float zs[4] = {z - reach, z - reach, z + reach, z + reach};
    std::vector<RenderObject*> found;
    // The search is run to its end before any mesh is projected, so the projection works on a
    // finished list.
    for (RenderObject* o = searcher.FindFirst(kSearchMethod, 4, xs, zs); o; o = searcher.FindNext()) found.push_back(o);
    for (RenderObject* o : found) {
        if (o->GetKind() == RO_KIND_ENTITY) ProjectOntoEntity(static_cast<Entity*>(o));
        else if (o->GetKind() == RO_KIND_SUB_ENTITY) ProjectOntoSubEntity(static_cast<SubEntity*>(o));
    }
}

// Appends the accepted triangles of one mesh behind the vertices already present. The faces are
// triples of indices into g, and world takes its positions to world space, where the light's
// centre is given.
void LightMapController::ProjectTriangles(const GeometryRecord& g, const uint16_t* faces, int faceCount,
                                          const Matrix4& world) {
    int index = VertexCount();
    for (int f = 0; f < faceCount && m_triangles < kMaxTriangles; ++f) {
        Vector3 t[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const uint16_t i = faces[f * 3 + k];
            // The indices come from a mesh file.
            if (i >= g.vertexCount) {
                // One index out of range drops the whole triangle, and the loop goes on with the
                // next face.
                inside = false;
                break;
            }
            t[k] = world *
                   Vector3(g.positions[size_t(i) * 3], g.positions[size_t(i) * 3 + 1], g.positions[size_t(i) * 3 + 2]);
        }
        if (inside) index += AddObjectTriangle(t, index);
    }
    SetVertexCount(index);
}

void LightMapController::ProjectOntoEntity(Entity* entity) {
    // The light is not cast on its own entity, nor on the companion, whose vertices are being
    // written during this pass.
    if (!m_entity || !entity || entity == m_entity || entity == m_lightMap.Get()) return;
    Mesh* mesh = entity->GetMesh();
    if (!mesh) return;
    const Matrix4 world = entity->GetTransform();
    // The triangle limit is shared by ground and objects, so the remaining sub-meshes are skipped
    // once it is reached.
    for (int i = 0; i < mesh->GetCurrentSubMeshCount() && m_triangles < kMaxTriangles; ++i) {
        SubMesh* sm = mesh->GetSubMesh(i);
        if (!sm || !sm->m_geometry.positions || !sm->m_pFaces || sm->m_nFaceCount == 0) continue;
        ProjectTriangles(sm->m_geometry, sm->m_pFaces, sm->m_nFaceCount, world);
    }
}

void LightMapController::ProjectOntoSubEntity(SubEntity* part) {
    if (!part) return;
    SubMesh* sm = part->GetSubMesh();
    if (!sm || !sm->m_geometry.positions || !sm->m_pFaces) return;
    // A part found on its own is placed by its own transform, not by that of a whole entity.
    const Matrix4 world = part->GetTransform();
    ProjectTriangles(sm->m_geometry, sm->m_pFaces, sm->m_nFaceCount, world);
}

}  // namespace VokD3D
