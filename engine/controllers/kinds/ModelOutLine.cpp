/*
 * Draws the rim in two steps: CollectNodes notes which parts to outline and where the eye stands,
 * and Render later resolves those numbers and draws each node with a scratch colour array and a
 * computed matrix. SetControlObject has to bind an entity with a scene first, as both steps return
 * early without a scene. Render works with the selection and the eye of the last CollectNodes that
 * got past its checks.
 */
#include "engine/controllers/kinds/ModelOutLine.h"

#include <cstring>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

// A part scaled (2, 2, 2) is outlined at (2.16, 2.16, 2.10).
const Vector3 ModelOutLine::kScaleFactors(1.08f, 1.08f, 1.05f);

void ModelOutLine::SetControlObject(IObject* object, const char* text) {
    (void)text;
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    IController::SetControlObject(object, nullptr);
    m_entity = entity;
    m_scene = entity->GetSceneManager();
    m_nodes.clear();
    // Skipped when the entity already holds this controller, so binding again does not hand it
    // over twice.
    if (entity->GetHostController(GetType()) != this) entity->SetController(this);
}

void ModelOutLine::SetColor(const Color4& colour) { m_colour = m_scene ? m_scene->GetModelOutLineColor() : colour; }

void ModelOutLine::CollectNodes(float dt, Camera* camera) {
    (void)dt;
    if (!m_active || !camera || !m_entity || !m_scene) return;
    m_nodes.clear();
    const int parts = m_entity->GetSubEntityCount();
    for (int i = 0; i < parts; ++i) {
        SubEntity* part = m_entity->GetSubEntity(i);
        // A case-sensitive substring test: "headlight_l" is left out, "Light" is kept.
        if (part && part->GetSubMeshName().find("light") == String::npos) m_nodes.push_back(i);
    }
    if (parts == 0) m_nodes.push_back(-1);
    m_eye = camera->GetPosition();
}

RenderObject* ModelOutLine::Resolve(int index) const {
    if (!m_entity) return nullptr;
    // A -1 collected while the entity had no parts resolves to null once it has some.
    if (index < 0) return m_entity->GetSubEntityCount() == 0 ? m_entity : nullptr;
    return m_entity->GetSubEntity(index);
}

std::vector<RenderObject*> ModelOutLine::GetNodes() const {
    std::vector<RenderObject*> out;
    for (int i : m_nodes)
        if (RenderObject* node = Resolve(i)) out.push_back(node);
    return out;
}

Vector3 ModelOutLine::OutlineTranslation(const Vector3& translate, const Vector3& eye, const Vector3& offset) {
    Vector3 direction = translate - eye;
    // A node at the eye has no direction to be pushed in.
    if (direction.SquaredLength() > 1e-12f) direction.Normalize();
    else direction = Vector3::ZERO;
    // With the eye at the origin and no offset, a node at (0, 0, 10) is outlined at (0, 0, 10.8).
    return translate + direction * kPushDistance + offset;
}

Vector3 ModelOutLine::OutlineScale(const Vector3& scale) {
    return Vector3(scale.x * kScaleFactors.x, scale.y * kScaleFactors.y, scale.z * kScaleFactors.z);
}

Matrix4 ModelOutLine::OutlineTransform(RenderObject* node) const {
    const Vector3 offset = m_scene ? m_scene->GetModelOutLinePos() : Vector3::ZERO;
    return node->TransformWith(OutlineTranslation(node->GetTranslate(), m_eye, offset), OutlineScale(node->GetScale()));
}

void ModelOutLine::Render() {
    IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
    if (!driver) return;
    const uint32_t packed = m_colour.GetAsARGB();
    for (int index : m_nodes) {
        RenderObject* node = Resolve(index);
        if (!node) continue;
        RenderOperation op;
        node->GetRenderOperation(&op);
        if (op.vertexCount == 0) continue;
        // The array only grows, so the fill below covers just this part's vertices. The pointer is
        // taken after the resize, which may move the storage.
        if (m_colours.size() < op.vertexCount) m_colours.resize(op.vertexCount);
        std::fill(m_colours.begin(), m_colours.begin() + op.vertexCount, packed);
        op.colours = m_colours.data();
        op.colourStep = 0;
        op.vertexFormat |= VERTEX_COLOUR;
        Matrix4 world = OutlineTransform(node);
        driver->SetIrrLKRender(op, node->GetMaterial(), &world.m[0][0]);
    }
}

}  // namespace VokD3D
