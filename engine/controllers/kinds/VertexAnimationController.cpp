/*
 * Plays a timed series of key meshes by blending the two around the current time into the buffers
 * of the entity's parts. AddFrame fills a map sorted by time, and the frame update advances the
 * clock, handles loops and the pause, picks the pair and writes positions and, where both meshes
 * have them, colours. It needs a bound entity and at least two frames. Frames may own a mesh
 * reference, which is given back when the frame is refused, cleared or destroyed with the
 * controller.
 */
#include "engine/controllers/kinds/VertexAnimationController.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

// Alpha sits in the top byte but goes last into the colour: 0x80FF0000 becomes red 1, green 0,
// blue 0 and alpha 128/255, about 0.5.
Color4 VertexAnimationController::UnpackColour(uint32_t c) {
    return Color4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                  float(c >> 24) / 255.0f);
}

VertexAnimationController::~VertexAnimationController() { Clear(); }

uint32_t VertexAnimationController::BlendColour(uint32_t from, uint32_t to, float t) {
    Color4 c = UnpackColour(from);
    c.Blend(t, UnpackColour(to));
    return c.GetAsARGB();
}

void VertexAnimationController::ReleaseMesh(const KeyFrame& frame) {
    if (!frame.release || !frame.mesh) return;
    if (ResourceManager* owner = frame.mesh->GetManager()) owner->UnloadMesh(frame.mesh, true);
}

void VertexAnimationController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_node = entity;
}

// The index follows key time, not the order of adding, and is reached by walking the map from its
// start.
Mesh* VertexAnimationController::GetFrameMesh(int index) const {
    if (index < 0 || index >= GetFrameCount()) return nullptr;
    return std::next(m_frames.begin(), index)->second.mesh;
}

void VertexAnimationController::SetSettings(int32_t loops, float pause, float period) {
    m_loops = loops;
    m_pause = pause;
    m_period = period;
}

void VertexAnimationController::AddFrame(Mesh* mesh, float time, bool release) {
    const KeyFrame frame{mesh, time, release};
    // NaN has to be caught before emplace, since it compares false with any key and would break
    // the map's order. Of two frames with the same time the first stays.
    if (!mesh || std::isnan(time) || !m_frames.emplace(time, frame).second) ReleaseMesh(frame);
}

void VertexAnimationController::Clear() {
    for (const auto& [time, frame] : m_frames) ReleaseMesh(frame);
    m_frames.clear();
}

void VertexAnimationController::PreUpdate(float dt) {
    if (!m_node || m_frames.size() < 2) return;
    if (m_paused) {
        m_pauseElapsed += dt;
        // The update that ends the pause draws nothing; blending resumes with the next one.
        if (m_pauseElapsed >= m_pause) {
            m_loopsDone = 0;
            m_time = 0.0f;
            m_paused = false;
        }
        return;
    }
    if (m_period == 0.0f) {
        m_time = 0.0f;
    } else {
        m_time += dt;
        if (m_time >= m_period) {
            // m_loops counts the returns to the start: with 2, the clock wraps twice and the third
            // end of the period begins the pause. fmod carries the overshoot on, so 2.3 with a
            // period of 2 goes on at 0.3.
            if (m_loops == -1 || (m_loops > 0 && m_loopsDone < m_loops)) {
                m_time = std::fmod(m_time, m_period);
                ++m_loopsDone;
            } else {
                m_paused = true;
                // This update still blends below, so the pause shows the pose of time zero.
                m_time = 0.0f;
                m_loopsDone = 0;
                m_pauseElapsed = 0.0f;
            }
        }
    }
    // k1 is the first key later than the current time, k0 the one before it. The two corrections
    // keep both valid: beyond the last key the last pair is used, before the first key the first
    // pair.
    auto k1 = m_frames.upper_bound(m_time);
    if (k1 == m_frames.end()) k1 = std::prev(m_frames.end());
    if (k1 == m_frames.begin()) ++k1;
    const auto k0 = std::prev(k1);
    const KeyFrame& from = k0->second;
    const KeyFrame& to = k1->second;
    m_fromTime = from.time;
    m_toTime = to.time;
    // Map keys are unique, so the two times differ. Keys 1 and 3 at time 1.5 give 0.25; outside
    // the key range the factor leaves 0..1, as with keys 1 and 2 at 0.5, which give -0.5.
    m_blend = (m_time - from.time) / (to.time - from.time);
    const float t = m_blend;
    for (int i = 0; i < m_node->GetSubEntityCount(); ++i) {
        SubEntity* part = m_node->GetSubEntity(i);
        const SubMesh* a = part ? from.mesh->GetSubMesh(i) : nullptr;
        const SubMesh* b = part ? to.mesh->GetSubMesh(i) : nullptr;
        if (!a || !b) continue;
        const GeometryRecord& ga = a->m_geometry;
        const GeometryRecord& gb = b->m_geometry;
        // The smallest of the three counts keeps the loops inside both key meshes and the part's
        // buffer.
        const int n = std::min({int(ga.vertexCount), int(gb.vertexCount), part->GetVertexCount()});
        float* positions = part->GetVertexBuffer();
        if (n <= 0 || !positions || !ga.positions || !gb.positions) continue;
        for (int v = 0; v < n; ++v) {
            Vector3 p(ga.positions[v * 3], ga.positions[v * 3 + 1], ga.positions[v * 3 + 2]);
            p.Blend(t, Vector3(gb.positions[v * 3], gb.positions[v * 3 + 1], gb.positions[v * 3 + 2]));
            positions[v * 3] = p.x;
            positions[v * 3 + 1] = p.y;
            positions[v * 3 + 2] = p.z;
        }
        if (ga.hasColours && gb.hasColours && ga.colours && gb.colours) {
            uint32_t* colours = part->GetColorBuffer();
            if (colours)
                for (int v = 0; v < n; ++v) colours[v] = BlendColour(ga.colours[v], gb.colours[v], t);
        }
    }
    m_node->RegisterUpdate();
}

}  // namespace VokD3D
