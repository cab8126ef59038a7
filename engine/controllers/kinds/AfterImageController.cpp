/*
 * Turns the movement of two weapon markers into a ribbon mesh. SetControlObject finds the markers,
 * takes the parameters and builds the hidden companion with its vertex buffers; until that has
 * succeeded, PreUpdate does nothing. Each PreUpdate then shifts the stored records by one, samples
 * the blade into record 0 and rewrites the vertices from all records held. Parameters arrive
 * through SetParam or from a file, and the two ways work out the alpha step differently. The saved
 * count must be set before the companion exists, which fixes the order of calls in Clone and
 * SetControlObject.
 */
#include "engine/controllers/kinds/AfterImageController.h"

#include <algorithm>
#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/math/Color4.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr E_OBJ_SET kTrailGroup = 7;
constexpr int kMaterialTypeTrail = 9;

// Which record and which row of it each of the twelve vertices between
// records f and f + 1 takes: (record offset, row 0 first marker, 1 middle,
// 2 second marker).
constexpr int kQuad[12][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}, {1, 0},
                              {0, 1}, {0, 2}, {1, 1}, {0, 2}, {1, 2}, {1, 1}};
constexpr float kRowV[3] = {0.0f, 0.5f, 1.0f};

}  // namespace

AfterImageController::~AfterImageController() {
    if (Entity* trail = m_trail.Get())
        if (m_scene) m_scene->RemoveEntity(trail);
}

void AfterImageController::SetParamValues(float width, int savedFrames, const float values[8]) {
    m_width = width;
    // The clamp turns 1 into 2 and 25 into 10. The lower bound keeps m_saved - 1 at 1 or more,
    // which the divisions in SetParam and PreUpdate rely on; the upper bound matches the size of
    // the record arrays.
    if (!m_trail.Get()) m_saved = std::clamp(savedFrames, kMinSaved, kMaxSaved);
    m_startAlpha = values[0];
    m_endAlpha = values[1];
    for (int i = 0; i < 3; ++i) m_rows[i] = values[2 + i];
    for (int i = 0; i < 3; ++i) m_colour[i] = values[5 + i];
}

void AfterImageController::SetParam(float width, int savedFrames, const float values[8]) {
    if (!values) return;
    SetParamValues(width, savedFrames, values);
    // The kept count: a count passed once the trail exists was not taken.
    m_alphaStep = (m_startAlpha - m_endAlpha) / static_cast<float>(m_saved - 1);
}

// Passes on the settings only; recorded points, markers and the companion stay with this
// controller.
void AfterImageController::CopyTo(IAfterImageController& other) const {
    const float values[8] = {m_startAlpha, m_endAlpha,  m_rows[0],   m_rows[1],
                             m_rows[2],    m_colour[0], m_colour[1], m_colour[2]};
    other.SetParam(m_width, m_saved, values);
}

bool AfterImageController::ReadParams(const char* file) {
    Entity* entity = m_entity.Get();
    ParamReader reader;
    if (!OpenControllerParams(reader, SceneResources(entity), file)) return false;
    // These starting values differ from the member defaults: the end alpha is 0 here and 5 there,
    // and the middle row factor is 0 here and 0.5 there. With all three row factors at 0 every
    // vertex gets alpha 0.
    double width = 1.0, a1 = 1.0, a2 = 0.0, h1 = 0.0, h2 = 0.0, h3 = 0.0, r = 1.0, g = 1.0, b = 1.0;
    int saved = 5;
    reader.GetDouble("AfterImage", "Width", &width, 1.0);
    reader.GetInt("AfterImage", "NumSave", &saved, 5);
    reader.GetDouble("AfterImage", "Alpha1", &a1, 1.0);
    reader.GetDouble("AfterImage", "Alpha2", &a2, 0.0);
    reader.GetDouble("AfterImage", "Halpha1", &h1, 0.0);
    reader.GetDouble("AfterImage", "Halpha2", &h2, 0.0);
    reader.GetDouble("AfterImage", "Halpha3", &h3, 0.0);
    reader.GetDouble("AfterImage", "ColorR", &r, 1.0);
    reader.GetDouble("AfterImage", "ColorG", &g, 1.0);
    reader.GetDouble("AfterImage", "ColorB", &b, 1.0);
    reader.Close();
    const float values[8] = {float(a1), float(a2), float(h1), float(h2), float(h3), float(r), float(g), float(b)};
    // On a first bind the companion is not made yet, so the file's count is taken. On a later bind
    // with the companion present the old count stays, and the step is divided by that one.
    SetParamValues(static_cast<float>(width), saved, values);
    // The file's step spreads the fall over the whole count, so the oldest
    // record keeps one step of alpha.
    m_alphaStep = (m_startAlpha - m_endAlpha) / static_cast<float>(m_saved);
    return true;
}

void AfterImageController::SetControlObject(IObject* object, const char* file) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, file);
    m_entity = EntityRef<>(entity);
    m_scene = entity->GetSceneManager();
    m_first = entity->FindSubEntity("weapon_helper");
    // Without the first marker, or with a parameter file that cannot be opened, no companion is
    // made. A missing second marker does not stop the setup, but PreUpdate then keeps the trail
    // empty.
    if (!m_first) return;
    m_second = entity->FindSubEntity("weapon1_helper");
    if (file && *file && !ReadParams(file)) return;
    if (!m_scene || m_trail.Get()) return;
    Entity* trail =
        m_scene->CreateEntity("AfterImageEntity", static_cast<unsigned>(entity->GetSpaceId()), kTrailGroup, 0);
    if (!trail) return;
    m_trail = EntityRef<>(trail);
    trail->SetMaterialCount(1);
    Material* m = trail->GetMaterialAt(0);
    m->type = kMaterialTypeTrail;
    m->lighting = MATERIAL_STATE_OFF;
    m->fog = MATERIAL_STATE_OFF;
    m->cullMode = MATERIAL_STATE_OFF;
    m->depthWrite = MATERIAL_STATE_OFF;
    GeometryRecord& g = trail->GetOwnGeometry();
    // The arrays are allocated once at full size and only vertexCount changes afterwards. Ten
    // records make 9 pairs of 12 vertices, 108 in all, which fits in kVertices.
    g.positions = new float[size_t(kVertices) * 3]();
    g.normals = new float[size_t(kVertices) * 3]();
    g.hasNormals = 1;
    g.colours = new uint32_t[kVertices]();
    g.hasColours = 1;
    g.texCoords[0] = new float[size_t(kVertices) * 2]();
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    g.vertexCount = 0;
    trail->SetVisible(false, true, nullptr);
    m_histories = true;
    m_recorded = 0;
}

void AfterImageController::Enable(bool on) {
    IController::Enable(on);
    // While the controller is disabled its host skips PreUpdate, so nothing shows the trail again.
    // The records are kept; only Reset sets their count back.
    if (Entity* trail = m_trail.Get()) trail->SetVisible(false, true, nullptr);
}

void AfterImageController::EmptyTrail(Entity& trail) {
    trail.GetOwnGeometry().vertexCount = 0;
    m_triangles = 0;
    trail.RegisterUpdate();
}

IController* AfterImageController::Clone(IObject* owner) {
    if (!m_scene || !owner) return nullptr;
    auto* copy = new (std::nothrow) AfterImageController;
    if (!copy) return nullptr;
    // Must come before SetControlObject: once that has made the companion, the copy would no
    // longer take the saved count. The null file name keeps the copied values from being read
    // over.
    CopyTo(*copy);
    copy->SetControlObject(owner, nullptr);
    return copy;
}

void AfterImageController::PreUpdate(float dt) {
    (void)dt;
    Entity* trail = m_trail.Get();
    Entity* weapon = m_entity.Get();
    if (!trail || !m_histories) return;
    if (!weapon || !m_first || !m_second) {
        EmptyTrail(*trail);
        return;
    }
    AxisAlignedBox box;
    box.Reset();
    // Runs from the oldest record down so that none is overwritten before it has been moved: with
    // 5 saved, 3 goes to 4, then 2 to 3, 1 to 2 and 0 to 1. The former record 4 is dropped.
    for (int n = m_saved - 1; n >= 1; --n)
        for (int k = 0; k < 3; ++k) {
            m_points[n][k] = m_points[n - 1][k];
            m_normals[n][k] = m_normals[n - 1][k];
        }
    // Both markers are placed by the first marker's world transform: the
    // blade is one rigid piece.
    const Matrix4 world = m_first->GetTransform();
    Matrix4 axis;
    axis.MakeTransform(m_first->GetOrignAxisTranslate(), m_first->GetOrignAxisScale(), m_first->GetOrignAxisRotate());
    m_firstMatrix = world * axis;
    axis.MakeTransform(m_second->GetOrignAxisTranslate(), m_second->GetOrignAxisScale(),
                       m_second->GetOrignAxisRotate());
    m_secondMatrix = world * axis;
    const Vector3 a = m_firstMatrix.getTrans();
    const Vector3 b = m_secondMatrix.getTrans();
    m_blade = b - a;
    m_points[0][0] = a;
    m_points[0][1] = a + m_blade / 2.0f;
    m_points[0][2] = b;
    const Vector3 up = m_firstMatrix * Vector3(0, 1, 0);
    for (Vector3& n : m_normals[0]) n = up;
    if (m_recorded < m_saved) ++m_recorded;
    // One record has no neighbour to join with, so there is no triangle to draw yet and the
    // companion gets the freshly reset box.
    if (m_recorded == 1) {
        trail->SetOrigBox(box);
        trail->SetBox(box);
        EmptyTrail(*trail);
        return;
    }
    GeometryRecord& g = trail->GetOwnGeometry();
    // Divides by the saved count, not by the records held so far, so a record's texture coordinate
    // depends on its age alone: with 5 saved, record 2 is at 0.5 even while the trail is still
    // growing.
    const float last = static_cast<float>(m_saved - 1);
    int v = 0;
    // Each neighbouring pair gives 12 vertices: 3 records make 2 pairs, 24 vertices and 8
    // triangles.
    for (int f = 0; f + 1 < m_recorded; ++f)
        for (const auto& q : kQuad) {
            const int r = f + q[0];
            const int row = q[1];
            const Vector3& p = m_points[r][row];
            const Vector3& n = m_normals[r][row];
            for (int k = 0; k < 3; ++k) {
                // Indexing from x needs the three components of Vector3 to lie next to each other
                // in memory.
                g.positions[v * 3 + k] = (&p.x)[k];
                g.normals[v * 3 + k] = (&n.x)[k];
            }
            g.texCoords[0][v * 2] = static_cast<float>(r) / last;
            g.texCoords[0][v * 2 + 1] = kRowV[row];
            // With start alpha 1, step 0.25 and row factor 0.5, record 1 gets (1 - 0.25) * 0.5 =
            // 0.375.
            const float alpha = (m_startAlpha - static_cast<float>(r) * m_alphaStep) * m_rows[row];
            // Packing saturates: alphas outside 0..1 (the default end alpha
            // of 5 gives them) stay in their byte.
            g.colours[v] = Color4(m_colour[0], m_colour[1], m_colour[2], alpha).GetAsARGB();
            box.Merge(p);
            ++v;
        }
    m_triangles = v / 3;
    trail->SetOrigBox(box);
    trail->SetBox(box);
    // Undoes the hiding done at setup and by Enable, now that there are triangles to show.
    trail->SetVisible(true, true, nullptr);
    g.vertexCount = static_cast<uint16_t>(v);
    trail->RegisterUpdate();
}

}  // namespace VokD3D
