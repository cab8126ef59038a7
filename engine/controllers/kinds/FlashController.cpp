/*
 * Animates the texture and placement of an entity from the scene clock, either as a flip-book of
 * textures or as key frames with texture layers, view rectangles, movement, rotation and scale.
 * Binding an entity comes first, because loading textures and every update work through it. Each
 * PreUpdate turns the clock into elapsed seconds and then runs the player chosen by m_playType.
 * Both players derive their position from that elapsed time rather than by counting updates, and
 * both change textures through SetSlotTexture. The key-frame data sits in parallel lists filled by
 * the Add methods, where entry k of each list belongs to key frame k.
 */
#include "engine/controllers/kinds/FlashController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// A whole count of a non-negative double, held within the int range.
int64_t WholeCount(double v) {
    // The negated test also catches NaN, which gives 0. The upper bound is applied before the cast
    // because converting a double outside the target range is undefined.
    if (!(v >= 0.0)) return 0;
    return v >= double(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(v);
}

// Tells whether a pointer lies inside a geometry's single storage block. SetLayers needs this
// because an array carved out of that block must not be deleted on its own.
bool Within(const void* p, const unsigned char* block, size_t bytes) {
    const auto* q = static_cast<const unsigned char*>(p);
    return block && q >= block && q < block + bytes;
}

}  // namespace

// The resource manager is set before the frames are added, since AddFlipFrame does nothing without
// it. Frames are loaded again by name, so the copy holds texture references of its own. Loop
// limit, play type, step, layers and key-frame lists are not carried over.
IController* FlashController::Clone(IObject* owner) {
    if (!m_resources || !owner) return nullptr;
    auto* copy = new (std::nothrow) FlashController;
    if (!copy) return nullptr;
    copy->SetResourceManager(m_resources);
    copy->SetControlObject(owner, nullptr);
    for (int i = 0; i < m_frameCount; ++i) copy->AddFlipFrame(m_frameNames[i].c_str());
    return copy;
}

// An object that is not an Entity leaves the controller as it was. Without a file only the binding
// changes. Frames read from a file are appended to those already held, because nothing is unloaded
// here.
void FlashController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_node = entity;
    entity->m_flashBound = 1;
    if (!file || !*file) return;
    ParamReader reader;
    if (!OpenControllerParams(reader, m_resources, file)) return;
    int frames = 0, times = 0, type = 0, step = 0;
    reader.GetInt("Flash", "Frames", &frames, 0);
    reader.GetInt("Flash", "Times", &times, 0);
    reader.GetInt("Flash", "Type", &type, 0);
    reader.GetInt("Flash", "Step", &step, 0);
    // A limit of -1 plays without end. With a limit of 0 the flip-book shows nothing, as
    // PlayFlipBook finds its passes already used up.
    m_loopLimit = times;
    m_playType = type;
    m_step = step;
    // The count is the file's word; the requests stop at what a flip-book
    // can hold.
    const int requests = std::clamp(frames, 0, kMaxFrameRequests);
    for (int i = 0; i < requests; ++i) {
        char key[32], name[256] = {};
        std::snprintf(key, sizeof key, "Frame%d", i);
        // A missing name takes no frame.
        if (reader.GetString("Flash", key, name, "") == 0 && name[0]) AddFlipFrame(name);
    }
    reader.Close();
}

// Returns the number of frames held after the call, so an unchanged result means that nothing was
// added. The name is kept beside the texture because Clone and SetSlotTexture both load by name.
int FlashController::AddFlipFrame(const char* texture) {
    if (!m_resources) return 0;
    if (m_frameCount >= kMaxFrames) return kMaxFrames;
    if (!texture || !*texture) return m_frameCount;
    Texture* t = LoadControllerTexture(m_resources, m_node, texture, 0);
    if (!t) return m_frameCount;
    m_frames[m_frameCount] = t;
    m_frameNames[m_frameCount].assign(texture, strnlen(texture, 255));
    return ++m_frameCount;
}

// The layer must be 0 or 1, as it indexes the arrays directly, and layer 1 is accepted only after
// SetLayers(2). A full layer still answers true although nothing is added.
bool FlashController::AddLayerFrame(int layer, const char* texture) {
    if (!texture || std::strcmp(texture, "NULL") == 0 || !m_resources) return false;
    if (layer == 1 && m_layerCount != 2) return false;
    if (m_layers[layer].size() >= static_cast<size_t>(kMaxFrames)) return true;
    // An empty name, or a load that gives null, still takes an entry, so later textures keep the
    // index of their key frame. PlayKeyFrames skips a key frame whose first-layer entry is null.
    m_layers[layer].push_back(*texture ? LoadControllerTexture(m_resources, m_node, texture, 1) : nullptr);
    m_layerNames[layer].emplace_back(texture, strnlen(texture, 255));
    return true;
}

// Drops the textures and their names together, so that indices into the two stay in step. Start
// times, rectangles and motion values remain.
void FlashController::UnloadFrames() {
    if (!m_resources) return;
    // A material showing one keeps it through its own reference.
    auto release = [this](Texture* t) {
        if (t) m_resources->UnloadTexture(t, true);
    };
    for (int i = 0; i < m_frameCount; ++i) {
        release(m_frames[i]);
        m_frames[i] = nullptr;
        m_frameNames[i].clear();
    }
    for (int l = 0; l < 2; ++l) {
        for (Texture* t : m_layers[l]) release(t);
        m_layers[l].clear();
        m_layerNames[l].clear();
    }
    m_frameCount = 0;
}

void FlashController::SetLayers(int32_t count) {
    if (count < 0 || count > 2) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "FlashController::SetLayers(),设置纹理层数错误");
        return;
    }
    // The count is kept even when there is no mesh yet, and that alone lets AddLayerFrame accept
    // layer 1.
    m_layerCount = count;
    Mesh* mesh = m_node ? m_node->GetMesh() : nullptr;
    SubMesh* sm = mesh ? mesh->GetSubMesh(0) : nullptr;
    if (!sm) return;
    GeometryRecord& g = sm->m_geometry;
    g.texCoordSetCount = static_cast<uint16_t>(count);
    if (count != 2) return;
    // A coordinate pair for every vertex (at least the four a panel's view
    // rectangles write), starting as the first set's.
    const size_t pairs = std::max<size_t>(g.vertexCount, 4);
    // The trailing parentheses zero the array, so pairs beyond the copied ones are 0. With 3
    // vertices, 4 pairs are allocated and the first 6 of the 8 floats are copied.
    auto* uv = new float[pairs * 2]();
    if (g.texCoords[0] && g.texCoordSizes[0] == 2)
        std::copy(g.texCoords[0], g.texCoords[0] + size_t(g.vertexCount) * 2, uv);
    if (g.texCoords[1] && !Within(g.texCoords[1], g.storage, g.storageBytes)) delete[] g.texCoords[1];
    g.texCoords[1] = uv;
    g.texCoordSizes[1] = 2;
    g.texCoordSteps[1] = g.texCoordSteps[0];
}

// Values arrive one at a time as left, top, right, bottom, four for each key frame; key frame 2
// therefore uses entries 8 to 11.
void FlashController::AddIndexedValue(int list, int32_t v) {
    if (list == 0 || list == 1) m_rects[list].push_back(static_cast<float>(v));
}

void FlashController::SetCurrentFrame(const int32_t values[4]) {
    if (values) std::copy(values, values + 4, m_unused);
}

// n counts from 1 and picks the list by its place in the table, so 5 appends to SCALE_BASE. Other
// numbers are ignored. The order of calls decides which key frame a value belongs to.
void FlashController::AddValueN(int n, float v) {
    static constexpr ValueList kLists[] = {MOVE_BASE_X, MOVE_BASE_Y, MOVE_SPEED, MOVE_LENGTH,
                                           SCALE_BASE,  SCALE_LIMIT, SCALE_SPEED};
    if (n >= 1 && n <= 7) m_values[kLists[n - 1]].push_back(v);
}

void FlashController::AddIntValueN(int n, int32_t v) {
    static constexpr ValueList kLists[] = {MOVE_ANGLE, ROTATION_BASE, ROTATION_LIMIT, ROTATION_SPEED};
    if (n >= 1 && n <= 4) m_values[kLists[n - 1]].push_back(static_cast<float>(v));
}

const char* FlashController::GetFrameName(int i) const {
    return i >= 0 && i < m_frameCount ? m_frameNames[i].c_str() : nullptr;
}

int FlashController::GetLayerFrameCount(int layer) const {
    return layer == 0 || layer == 1 ? static_cast<int>(m_layerNames[layer].size()) : 0;
}

const char* FlashController::GetLayerFrameName(int layer, int i) const {
    if ((layer != 0 && layer != 1) || i < 0 || i >= static_cast<int>(m_layerNames[layer].size())) return nullptr;
    return m_layerNames[layer][static_cast<size_t>(i)].c_str();
}

void FlashController::Enable(bool on) {
    if (m_node) m_node->SetVisible(on, !on, nullptr);
    m_enabled = on;
}

// Only the counters go back; the start time stays, so the next update works out the position from
// the same elapsed time. Playing from the beginning also needs m_startMode at 0, which makes
// AdvanceTime take a new start.
void FlashController::Reset() {
    m_currentFrame = 0;
    m_loopsDone = 0;
    m_currentKeyFrame = 0;
}

// A list too short for key frame k reads as 0, so lists need not all have the same length.
float FlashController::Value(ValueList list, int k) const {
    const std::vector<float>& v = m_values[list];
    return k >= 0 && k < static_cast<int>(v.size()) ? v[static_cast<size_t>(k)] : 0.0f;
}

void FlashController::AdvanceTime() {
    SceneManager* scene = m_node->GetSceneManager();
    const int32_t clock = scene ? scene->GetSceneClock() : 0;
    // Mode 0 asks for a start at the current clock and is used up at once, so later updates
    // measure from that same moment.
    if (m_startMode == 0) {
        m_node->m_animationStart = clock;
        m_startMode = -1;
        m_playing = true;
    }
    // The clock's difference survives its wrap.
    const int32_t ms =
        static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(m_node->m_animationStart));
    // A clock behind the start counts as no time played. Otherwise 1500 ms at speed 2 gives 3
    // seconds.
    m_elapsed = ms < 0 ? 0.0f : static_cast<float>(ms) / 1000.0f * m_speed;
}

// The material takes the texture with a reference of its own and gives
// back the one it held, as every texture change of a material does: the
// frame passes draw from the texture and its handle alike.
void FlashController::SetSlotTexture(int slot, Texture* texture, const std::string& name) {
    SubEntity* part = m_node->GetSubEntity(0);
    Material* material = part ? part->GetMaterial() : m_node->GetMaterial();
    // A texture without a handle is passed over, so the material goes on showing what it had.
    if (!material || !texture || !texture->GetHandle() || !m_resources) return;
    if (material->textures[slot] != texture) {
        // The new reference is taken before the old one is given back, so a failed load leaves the
        // slot intact.
        auto* held = static_cast<Texture*>(m_resources->LoadTexture(name.c_str(), texture->GetLoadArgument()));
        if (!held) return;
        if (material->textures[slot]) m_resources->UnloadTexture(material->textures[slot], false);
        material->textures[slot] = held;
    }
    // Copied on every call, even when the texture is unchanged, so the material follows a handle
    // that the texture has replaced.
    material->textureHandles[slot] = material->textures[slot]->GetHandle();
}

void FlashController::PlayFlipBook() {
    if (m_frameCount <= 0) return;
    if (m_loopLimit != -1 && m_loopsDone >= m_loopLimit) return;
    // Counts the frame steps since the start. At rate 10 and 1.25 seconds it is 12; with 5 frames
    // that makes 2 full passes and frame 2 of the third.
    const int64_t shown = WholeCount(std::floor(double(m_rate) * double(m_elapsed)));
    if (m_loopLimit != -1) {
        // Passes come from the time played, so a finite count ends.
        m_loopsDone = static_cast<int32_t>(std::min<int64_t>(shown / m_frameCount, m_loopLimit));
        if (m_loopsDone >= m_loopLimit) {
            m_currentFrame = m_frameCount - 1;
            SetSlotTexture(0, m_frames[m_currentFrame], m_frameNames[m_currentFrame]);
            m_playing = false;
            return;
        }
    }
    // The index can be out of range when the frame set has changed since the last update. The
    // remainder keeps the sign in C++, so -1 of 5 frames stays -1 and the next line makes it 4.
    if (m_currentFrame < 0 || m_currentFrame >= m_frameCount) m_currentFrame %= m_frameCount;
    if (m_currentFrame < 0) m_currentFrame += m_frameCount;
    SetSlotTexture(0, m_frames[m_currentFrame], m_frameNames[m_currentFrame]);
    // Computed after the texture is set, so it is shown by the next update.
    m_currentFrame = static_cast<int32_t>(shown % m_frameCount);
}

void FlashController::PlayKeyFrames() {
    // A period of 0 or less never passes.
    if (!(m_period > 0.0f)) return;
    m_loopsDone = static_cast<int32_t>(WholeCount(std::floor(double(m_elapsed) / double(m_period))));
    if (m_loopLimit != -1 && m_loopsDone >= m_loopLimit) {
        // m_playing is cleared by ApplyFinalPose, so the end pose is set once and not on every
        // later update.
        if (m_playing) ApplyFinalPose();
        return;
    }
    float t = std::fmod(m_elapsed, m_period);
    // The pass ends at the period itself, not at 0 of the next.
    if (t == 0.0f && m_elapsed > 0.0f) t = m_period;
    const int n = static_cast<int>(m_startTimes.size());
    // Start times must ascend, because the scan stops at the first one later than t. With starts
    // 0, 1 and 2.5 and t at 1.7 it stops at index 2, so key frame 1 is current and has run for 0.7
    // seconds. If t equals the last start exactly, the previous key frame stays current.
    int first = 0;
    while (first < n && !(m_startTimes[static_cast<size_t>(first)] > t)) ++first;
    if (first < n) m_currentKeyFrame = std::max(first - 1, 0);
    else if (n > 0 && m_startTimes[static_cast<size_t>(n - 1)] < t) m_currentKeyFrame = n - 1;
    const int k = m_currentKeyFrame;
    if (k < 0 || k >= static_cast<int>(m_layers[0].size()) || !m_layers[0][static_cast<size_t>(k)]) return;
    ApplyKeyFrame(k);
    const float start = k < n ? m_startTimes[static_cast<size_t>(k)] : 0.0f;
    ApplyPath(k, t - start);
    m_node->RegisterUpdate();
}

void FlashController::ApplyKeyFrame(int k) {
    if (Material* own = m_node->GetMaterial(); own && k >= 0 && k < static_cast<int>(m_materialTypes.size()))
        own->type = m_materialTypes[static_cast<size_t>(k)];
    Texture* first = k >= 0 && k < static_cast<int>(m_layers[0].size()) ? m_layers[0][static_cast<size_t>(k)] : nullptr;
    if (!first) return;
    SetSlotTexture(0, first, m_layerNames[0][static_cast<size_t>(k)]);
    if (m_layerCount == 2 && k < static_cast<int>(m_layers[1].size()))
        SetSlotTexture(1, m_layers[1][static_cast<size_t>(k)], m_layerNames[1][static_cast<size_t>(k)]);
    RECT rects[2];
    for (int i = 0; i < m_layerCount && i < 2; ++i) {
        const std::vector<float>& r = m_rects[i];
        // Leaving the loop, rather than going on to the next layer, means layer 1 is set only when
        // rects[0] has been filled as well.
        if (r.size() < size_t(k) * 4 + 4) break;
        rects[i].left = static_cast<long>(r[size_t(k) * 4]);
        rects[i].top = static_cast<long>(r[size_t(k) * 4 + 1]);
        rects[i].right = static_cast<long>(r[size_t(k) * 4 + 2]);
        rects[i].bottom = static_cast<long>(r[size_t(k) * 4 + 3]);
        m_node->SetViewRectVertexAnimate(i, rects);
    }
}

// d is the time in seconds since key frame k began. The pose is built from the captured position
// and scale, not from the current ones, so repeated updates do not add up.
void FlashController::ApplyPath(int k, float d) {
    if (!m_node) return;
    const float length = Value(MOVE_LENGTH, k);
    if (length != 0.0f) {
        // With speed 10, length 30 and d at 4 the distance is 40; a set clamp flag holds it at 30,
        // otherwise WrapDown brings it back. A length of 0 leaves m_moveDistance at its last
        // value.
        m_moveDistance = Value(MOVE_SPEED, k) * d;
        if (length <= m_moveDistance)
            m_moveDistance = Flag(m_moveClamp, k) ? length : WrapDown(m_moveDistance, length, length);
    }
    const float angle = Value(MOVE_ANGLE, k) * kDegToRad;
    m_node->Translate(m_initialPosition.x + Value(MOVE_BASE_X, k) + std::cos(angle) * m_moveDistance,
                      m_initialPosition.y + Value(MOVE_BASE_Y, k) + std::sin(angle) * m_moveDistance,
                      m_initialPosition.z);
    const float rotationLimit = Value(ROTATION_LIMIT, k);
    m_rotation = Value(ROTATION_BASE, k) + Value(ROTATION_SPEED, k) * m_speed * d;
    if (rotationLimit < m_rotation)
        m_rotation = Flag(m_rotateClamp, k) ? rotationLimit : WrapDown(m_rotation, rotationLimit, rotationLimit);
    m_node->RotateAbs(0.0f, 0.0f, m_rotation);
    const float base = Value(SCALE_BASE, k), scaleLimit = Value(SCALE_LIMIT, k);
    m_scaleFactor = base + Value(SCALE_SPEED, k) * m_speed * d;
    if (scaleLimit <= m_scaleFactor)
        m_scaleFactor = Flag(m_scaleClamp, k) ? scaleLimit : WrapDown(m_scaleFactor, scaleLimit, scaleLimit - base);
    m_node->Scale(m_initialScale * m_scaleFactor);
}

// Uses the full length and the rotation and scale limits whatever the clamp flags say, so the end
// pose does not depend on how late the last update came.
void FlashController::ApplyFinalPose() {
    const int n = static_cast<int>(m_startTimes.size());
    m_currentKeyFrame = std::max(n > 0 ? n - 1 : m_keyFrameCount - 1, 0);
    const int k = m_currentKeyFrame;
    ApplyKeyFrame(k);
    const float angle = Value(MOVE_ANGLE, k) * kDegToRad, length = Value(MOVE_LENGTH, k);
    m_node->Translate(m_initialPosition.x + Value(MOVE_BASE_X, k) + std::cos(angle) * length,
                      m_initialPosition.y + Value(MOVE_BASE_Y, k) + std::sin(angle) * length, m_initialPosition.z);
    m_node->RotateAbs(0.0f, 0.0f, Value(ROTATION_LIMIT, k));
    m_node->Scale(m_initialScale * Value(SCALE_LIMIT, k));
    m_node->RegisterUpdate();
    m_playing = false;
}

void FlashController::PreUpdate(float dt) {
    (void)dt;
    if (!m_node) return;
    // The base pose is taken at an update and before anything below moves the node; taken later,
    // it would include this controller's own movement.
    if (m_capture) {
        m_initialPosition = m_node->GetTranslate();
        m_initialScale = m_node->GetScale();
        m_capture = false;
    }
    AdvanceTime();
    // The shift along x is per update, not per second. When a key frame is then applied, ApplyPath
    // sets the position again from the captured one.
    if (m_step > 0) {
        const Vector3& at = m_node->GetTranslate();
        m_node->Translate(at.x + static_cast<float>(m_step), at.y, at.z);
        m_node->RegisterUpdate();
    }
    if (m_playType == 0) PlayFlipBook();
    else if (m_playType == 3) PlayKeyFrames();
}

}  // namespace VokD3D
