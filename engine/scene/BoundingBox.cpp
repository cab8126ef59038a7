/*
 * Builds the white wire box that marks a part's world bounds, as vertex data held inside the
 * object itself. SetBox writes corners, colours and the render operation together, and
 * GetRenderOperation then hands out a copy of that operation; before the first SetBox it is still
 * the default one. All boxes draw with one static material, which each constructor fills with the
 * same values again.
 */
#include "engine/scene/BoundingBox.h"

namespace VokD3D {

Material& BoundingBox::SharedMaterial() {
    static Material material;
    return material;
}

BoundingBox::BoundingBox() {
    m_kind = RO_KIND_BOUNDING_BOX;
    Material& m = SharedMaterial();
    m.type = 9;
    // The colour channels are 255, not 1: the lines are drawn unlit and the
    // driver saturates them to white.
    m.ambient = Color4(255.0f, 255.0f, 255.0f, 1.0f);
    m.diffuse = Color4(255.0f, 255.0f, 255.0f, 1.0f);
    for (int i = 0; i < 3; ++i) {
        m.textures[i] = nullptr;
        m.textureHandles[i] = nullptr;
    }
    m.fillMode = 0;
    m.lighting = MATERIAL_STATE_OFF;
    m.fog = MATERIAL_STATE_OFF;
}

BoundingBox::~BoundingBox() = default;

void BoundingBox::SetBox(const AxisAlignedBox& box) {
    m_box = box;
    const Vector3 n = box.GetMin(), X = box.GetMax();
    const Vector3 lines[24] = {
        {n.x, n.y, n.z}, {X.x, n.y, n.z},  // 1
        {n.x, n.y, n.z}, {n.x, n.y, X.z},  // 2
        {n.x, n.y, n.z}, {n.x, X.y, n.z},  // 3
        {n.x, X.y, n.z}, {n.x, X.y, X.z},  // 4
        {n.x, X.y, n.z}, {X.x, X.y, n.z},  // 5
        {X.x, n.y, n.z}, {X.x, n.y, X.z},  // 6
        {X.x, n.y, n.z}, {X.x, X.y, n.z},  // 7
        {n.x, X.y, X.z}, {X.x, X.y, X.z},  // 8
        {n.x, X.y, X.z}, {n.x, n.y, X.z},  // 9
        {X.x, X.y, n.z}, {X.x, X.y, X.z},  // 10
        {X.x, n.y, X.z}, {X.x, X.y, X.z},  // 11
        {n.x, n.y, X.z}, {X.x, n.y, X.z},  // 12
    };
    for (int i = 0; i < 24; ++i) {
        m_lines[i * 3 + 0] = lines[i].x;
        m_lines[i * 3 + 1] = lines[i].y;
        m_lines[i * 3 + 2] = lines[i].z;
        m_colours[i] = 0xFFFFFFFFu;
    }
    // The operation points into this object's own arrays, so the box has to outlive whatever draws
    // from a copy of the operation, and a later SetBox changes what earlier copies show.
    m_operation = RenderOperation();
    m_operation.primitiveType = RENDER_LINE_LIST;
    m_operation.vertexFormat = VERTEX_POSITION | VERTEX_COLOUR;
    m_operation.vertexCount = 24;
    m_operation.positions = m_lines;
    m_operation.positionStep = 3 * sizeof(float);
    m_operation.colours = m_colours;
    m_operation.colourStep = sizeof(uint32_t);
}

}  // namespace VokD3D
