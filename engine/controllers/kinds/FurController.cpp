/*
 * Binding builds a second entity with one material and fixed-size vertex buffers, and later
 * updates only overwrite those buffers and set the vertex count. SetControlObject drops an earlier
 * companion and creates the new one with no vertices; PreUpdate then fills it part by part through
 * WriteBoxCards and gives it the entity's box. The last translation, scale and angles are kept so
 * that an update without movement costs only a comparison. ReleaseCompanion serves both rebinding
 * and destruction.
 */
#include "engine/controllers/kinds/FurController.h"

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

constexpr E_OBJ_SET kFurGroup = 3;

// The unit vector of v; a zero vector (a flat box) stays zero instead of
// becoming a division by zero.
Vector3 Unit(const Vector3& v) {
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector3::ZERO;
}

}  // namespace

FurController::~FurController() { ReleaseCompanion(); }

void FurController::ReleaseCompanion() {
    // Null before the first binding and after an earlier release, so a repeated call only resets
    // the reference again.
    if (Entity* fur = m_fur.Get()) {
        fur->SetVisible(false, true, nullptr);
        // The texture goes back now, not when the scene gets round to the
        // companion: the resource manager may be released before that.
        fur->SetMaterialCount(0);
        if (m_scene) m_scene->RemoveEntity(fur);
    }
    m_fur.Reset();
}

void FurController::SetControlObject(IObject* object, const char* text) {
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    // Must run before m_scene is overwritten: the old companion is removed from the scene it was
    // created in.
    ReleaseCompanion();
    IController::SetControlObject(object, nullptr);
    m_texture = text ? text : kDefaultTexture;
    m_entity = entity;
    m_scene = entity->GetSceneManager();
    m_lastTranslate = m_lastScale = m_lastAngles = Vector3::ZERO;
    if (!m_scene) return;
    const int space = entity->GetSpaceId() < 0 ? 0 : entity->GetSpaceId();
    Entity* fur = m_scene->CreateEntity("Fur", unsigned(space), kFurGroup, 0);
    if (!fur) return;
    m_fur = EntityRef<>(fur);
    fur->SetMaterialCount(1);
    Material* m = fur->GetMaterialAt(0);
    m->type = 8;
    m->lighting = 1;
    m->fog = 1;
    m->depthTest = 0;
    m->depthWrite = 1;
    m->cullMode = 1;
    GeometryRecord& g = fur->GetOwnGeometry();
    // The buffers get their full size here because PreUpdate writes through them without checking
    // or growing them.
    if (!g.positions) g.positions = new float[size_t(kMaxVertices) * 3]();
    if (!g.texCoords[0]) g.texCoords[0] = new float[size_t(kMaxVertices) * 2]();
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    if (!g.colours) g.colours = new uint32_t[kMaxVertices];
    g.hasColours = 1;
    const uint32_t packed = m_colour.GetAsARGB();
    for (int v = 0; v < kMaxVertices; ++v) g.colours[v] = packed;
    g.vertexCount = 0;
    // The material keeps the reference the load took; the companion gives
    // it back when it goes.
    if (Texture* t = LoadControllerTexture(m_scene->GetResourceManager(), entity, m_texture.c_str(), 0)) {
        m->textures[0] = t;
        m->textureHandles[0] = t->GetHandle();
    }
    // Skipped when the entity already holds this controller, as after a second binding to the same
    // entity.
    if (entity->GetHostController(GetType()) != this) entity->SetController(this);
    const AxisAlignedBox box = entity->GetBox();
    fur->SetOrigBox(box);
    fur->SetBox(box);
    fur->RegisterUpdate();
}

void FurController::Enable(bool on) {
    if (Entity* fur = m_fur.Get()) fur->SetVisible(on, !on, nullptr);
    IController::Enable(on);
}

// Three planes of five cards with six vertices each make up the 90; the caller must pass pointers
// with room for that many.
void FurController::WriteBoxCards(const AxisAlignedBox& box, float* positions, float* uv, uint32_t* colours,
                                  uint32_t colour) {
    const Vector3 lo = box.GetMin(), hi = box.GetMax();
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                          {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    // Per plane: the card's four corners as (start, towards), the length
    // the cards are spread over and the lift in y.
    struct Plane {
        int corner[4][2];
        int length[2];
        float lift;
    };
    static const Plane kPlanes[3] = {
        {{{0, 1}, {3, 2}, {6, 5}, {7, 4}}, {5, 6}, 0.05f},
        {{{4, 2}, {5, 1}, {7, 3}, {6, 0}}, {0, 6}, 0.0f},
        {{{4, 5}, {2, 1}, {7, 6}, {3, 0}}, {0, 3}, 0.0f},
    };
    // The triangles 0, 1, 2 and 3, 2, 1 share the edge between corners 1 and 2.
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    static const float kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    int v = 0;
    for (const Plane& plane : kPlanes) {
        const float length = (c[plane.length[0]] - c[plane.length[1]]).Length();
        Vector3 towards[4];
        for (int k = 0; k < 4; ++k) towards[k] = Unit(c[plane.corner[k][1]] - c[plane.corner[k][0]]);
        for (int f = 0; f < 5; ++f) {
            // The shifts are 0, 0.2, 0.4, 0.6 and 0.8 of the length. In the first plane of a box 2
            // high, card 1 moves by 0.4: its edge at lo.z rises to lo.y + 0.4 while its edge at
            // hi.z sinks to hi.y - 0.4, each plus the lift of 0.05.
            const float shift = 0.2f * float(f) * length;
            Vector3 corners[4];
            for (int k = 0; k < 4; ++k) {
                corners[k] = c[plane.corner[k][0]] + towards[k] * shift;
                corners[k].y += plane.lift;
            }
            for (int k : kOrder) {
                positions[v * 3] = corners[k].x;
                positions[v * 3 + 1] = corners[k].y;
                positions[v * 3 + 2] = corners[k].z;
                uv[v * 2] = kUv[k][0];
                uv[v * 2 + 1] = kUv[k][1];
                colours[v] = colour;
                ++v;
            }
        }
    }
}

void FurController::PreUpdate(float dt) {
    (void)dt;
    Entity* fur = m_fur.Get();
    if (!fur || !m_entity) return;
    GeometryRecord& g = fur->GetOwnGeometry();
    const Vector3 translate = m_entity->GetTranslate(), scale = m_entity->GetScale();
    const float* angles = m_entity->GetOwnAngles();
    const Vector3 own(angles[0], angles[1], angles[2]);
    // Component by component: a move of (+1, -1, 0) changes the entity as
    // much as any other.
    if (g.vertexCount > 0 && translate == m_lastTranslate && scale == m_lastScale && own == m_lastAngles) return;
    m_lastTranslate = translate;
    m_lastScale = scale;
    m_lastAngles = own;
    const uint32_t packed = m_colour.GetAsARGB();
    int written = 0;
    const int parts = m_entity->GetSubEntityCount();
    // Parts start at multiples of 90: 66 parts leave 5940, which admits one more, and 67 leave
    // 6030, which ends the loop. The count therefore stays within the buffers and fits the 16-bit
    // vertexCount.
    for (int i = 0; i < parts && written <= kLastStart; ++i) {
        SubEntity* part = m_entity->GetSubEntity(i);
        if (!part) continue;
        const AxisAlignedBox& box = part->GetBox();
        // A part without bounds takes no vertices. If no part has bounds the count stays 0, and
        // the next update tries again even if nothing moved.
        if (box.IsNull()) continue;
        WriteBoxCards(box, g.positions + size_t(written) * 3, g.texCoords[0] + size_t(written) * 2, g.colours + written,
                      packed);
        written += kVerticesPerBox;
    }
    g.vertexCount = uint16_t(written);
    const AxisAlignedBox box = m_entity->GetBox();
    fur->SetOrigBox(box);
    fur->SetBox(box);
    fur->RegisterUpdate();
}

}  // namespace VokD3D
