/*
 * Displaces part 0 of an entity into a circular sine ripple and rebuilds its normals each frame.
 * Binding sizes two tables from the part's mesh, one normal per face and one face list per vertex,
 * and PreUpdate does nothing until they exist and still fit. Positions are read from the mesh and
 * written to the part's own buffers, then faces are computed from the new positions, then vertex
 * normals from the faces. WaveHeight applies the same formula to a single point.
 */
#include "engine/controllers/kinds/WaveController.h"

#include <cmath>
#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr float kTwoPi = 6.2831855f;

// The period in whole milliseconds; 0 for a period under 1 ms or one the
// tick arithmetic cannot hold, which stops the wave as a period of 0 does.
uint32_t PeriodMs(float period) {
    const double ms = std::floor(double(period) * 1000.0);
    // The range test is negated so that a NaN period fails it too. A period of 1.5 gives 1500;
    // 0.0005 floors to 0 and is refused.
    if (!(ms >= 1.0 && ms <= 2147483647.0)) return 0;
    return static_cast<uint32_t>(ms);
}

// A coordinate taken into the tile of the wavelength, toward zero.
float IntoTile(float v, float wavelength) { return v - wavelength * std::trunc(v / wavelength); }

}  // namespace

// With period 1, wavelength 4 and node and point at 0, tick 250 gives phase 1 and sin(1 * 2pi / 4)
// = 1, so the result is the full height.
float WaveController::WaveHeight(float x, float z, float nodeX, float nodeZ, uint32_t tick, float period, float height,
                                 float wavelength) {
    const uint32_t ms = PeriodMs(period);
    if (ms == 0 || height == 0.0f || wavelength == 0.0f) return 0.0f;
    // The remainder is taken on integers before the float conversion, so a large tick loses no
    // precision. The phase runs from 0 up to one wavelength, a whole sine cycle, so its wrap does
    // not show.
    const float phase = static_cast<float>(tick % ms) / static_cast<float>(ms) * wavelength;
    const float k = kTwoPi / wavelength;
    // For wavelength 4, a coordinate of 10.5 becomes 2.5 and -10.5 becomes -2.5, so tiles are
    // measured in world space and neighbouring nodes continue one pattern.
    const float px = IntoTile(nodeX + x, wavelength), pz = IntoTile(nodeZ + z, wavelength);
    const float d = std::sqrt(px * px + pz * pz);
    return std::sin((d + phase) * k) * height;
}

IController* WaveController::Clone(IObject* owner) {
    if (!owner) return nullptr;
    auto* copy = new (std::nothrow) WaveController;
    if (!copy) return nullptr;
    // Parameters are copied first and the binding gets no file, so nothing overwrites them. An
    // owner that is not an Entity yields an unbound copy that stays idle.
    copy->SetParam(m_period, m_height, m_wavelength);
    copy->SetControlObject(owner, nullptr);
    return copy;
}

void WaveController::SetParam(float period, float height, float wavelength) {
    m_period = period;
    m_height = height;
    m_wavelength = wavelength;
}

void WaveController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_node = entity;
    // Emptied before the file is read, so that a failed open on a second binding cannot leave the
    // earlier entity's tables in use.
    m_faceNormals.clear();
    m_faceTable.clear();
    if (file && *file) {
        ParamReader reader;
        if (!OpenControllerParams(reader, SceneResources(entity), file)) return;
        double t = 0.0, h = 0.0, w = 0.0;
        reader.GetDouble("Wave", "WaveT", &t, 0.0);
        reader.GetDouble("Wave", "WaveH", &h, 0.0);
        reader.GetDouble("Wave", "WaveW", &w, 0.0);
        reader.Close();
        // Values from the file replace those an earlier SetParam stored.
        SetParam(static_cast<float>(t), static_cast<float>(h), static_cast<float>(w));
    }
    SubEntity* part = entity->GetSubEntity(0);
    const SubMesh* sm = part ? part->GetSubMesh() : nullptr;
    if (sm && sm->m_nFaceCount > 0 && sm->m_pFaces && part->GetVertexCount() > 0) {
        m_faceNormals.resize(sm->m_nFaceCount);
        m_faceTable.resize(static_cast<size_t>(part->GetVertexCount()));
    }
    for (int i = 0; i < entity->GetMaterialCount(); ++i) entity->GetMaterialAt(i)->depthWrite = 1;
}

void WaveController::PreUpdate(float dt) {
    (void)dt;
    const uint32_t ms = PeriodMs(m_period);
    if (!m_node || ms == 0 || m_height == 0.0f || m_wavelength == 0.0f) return;
    SubEntity* part = m_node->GetSubEntity(0);
    const SubMesh* sm = part ? part->GetSubMesh() : nullptr;
    if (!sm || m_faceTable.empty()) return;
    // A part that changed its mesh since binding (a detail level) no longer
    // fits the tables.
    const int n = part->GetVertexCount();
    if (n != static_cast<int>(m_faceTable.size()) || sm->m_nFaceCount != m_faceNormals.size() || !sm->m_pFaces) return;
    const float* source = sm->m_geometry.positions;
    float* positions = part->GetVertexBuffer();
    float* normals = part->GetNormalBuffer();
    if (!source || !positions || !normals) return;

    // The tick is read once, so every vertex of the frame shares one phase.
    const uint32_t tick = OS_GetTick();
    const float phase = static_cast<float>(tick % ms) / static_cast<float>(ms) * m_wavelength;
    const float k = kTwoPi / m_wavelength;
    const Vector3& at = m_node->GetTranslate();
    for (int i = 0; i < n; ++i) {
        const float x = source[i * 3], z = source[i * 3 + 2];
        const float px = IntoTile(at.x + x, m_wavelength), pz = IntoTile(at.z + z, m_wavelength);
        const float d = std::sqrt(px * px + pz * pz);
        positions[i * 3] = x;
        // The wave replaces the mesh's own y instead of adding to it, so nothing builds up from
        // frame to frame.
        positions[i * 3 + 1] = std::sin((d + phase) * k) * m_height;
        positions[i * 3 + 2] = z;
    }
    // Only the counts are reset; the old face numbers behind them are no longer read.
    for (FaceEntry& e : m_faceTable) e.count = 0;
    auto corner = [positions](int v) { return Vector3(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]); };
    for (int j = 0; j < static_cast<int>(m_faceNormals.size()); ++j) {
        const uint16_t* f = sm->m_pFaces + j * 3;
        // A face naming a vertex the part does not have takes no part.
        if (f[0] >= n || f[1] >= n || f[2] >= n) {
            m_faceNormals[j] = Vector3(0.0f, 0.0f, 0.0f);
            continue;
        }
        const Vector3 a = corner(f[0]);
        // The vertex order decides the side: corners (0,0,0), (0,0,1), (1,0,0) give a normal along
        // +y.
        Vector3 normal = (corner(f[1]) - a).CrossProduct(corner(f[2]) - a);
        normal.Normalize();
        m_faceNormals[j] = normal;
        for (int c = 0; c < 3; ++c) {
            FaceEntry& e = m_faceTable[f[c]];
            // A full list starts over, which keeps the write inside the array: a vertex with ten
            // faces ends up with the last two.
            if (e.count >= kFacesPerVertex) e.count = 0;
            e.faces[e.count++] = j;
        }
    }
    for (int i = 0; i < n; ++i) {
        const FaceEntry& e = m_faceTable[i];
        Vector3 sum(0.0f, 0.0f, 0.0f);
        for (int c = 0; c < e.count; ++c) {
            sum = sum + m_faceNormals[e.faces[c]];
            // Normalizing after every addition makes the result depend on face order: for A, B, C
            // it is the direction of normalize(A + B) + C, so later faces weigh more.
            sum.Normalize();
        }
        sum.Normalize();
        normals[i * 3] = sum.x;
        normals[i * 3 + 1] = sum.y;
        normals[i * 3 + 2] = sum.z;
    }
}

}  // namespace VokD3D
