// The white line box drawn around a part while bounding boxes are shown.
// Every sub-entity embeds one; all share one material.
#pragma once
#include <cstdint>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/RenderObject.h"

namespace VokD3D {

class BoundingBox : public RenderObject {
public:
    BoundingBox();
    ~BoundingBox() override;

    // Takes the world box and writes its 12 edges as a line list; the node's
    // transform stays identity, so the vertices are drawn as they are.
    void SetBox(const AxisAlignedBox& box);

    Material* GetMaterial() override { return &SharedMaterial(); }
    void GetRenderOperation(RenderOperation* out) override {
        if (out) *out = m_operation;
    }

    const float* GetLineVertices() const { return m_lines; }

    // The one material of every bounding box.
    static Material& SharedMaterial();

private:
    RenderOperation m_operation;
    float m_lines[24 * 3] = {};
    uint32_t m_colours[24] = {};
};

// A screen rectangle in which a camera is drawn.
class Viewport {
public:
    Viewport(int a, int b, float x, float y, float width, float height, int creatorValue)
        : m_creatorValue(creatorValue), m_values{a, b}, m_x(x), m_y(y), m_width(width), m_height(height) {}
    virtual ~Viewport() = default;

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    void SetRect(float x, float y, float width, float height) {
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
    }
    int GetCreatorValue() const { return m_creatorValue; }
    // Set by the display layer when the rectangle is not the whole window.
    bool IsPartOfWindow() const { return m_flags[2]; }
    void SetPartOfWindow(bool on) { m_flags[2] = on; }

private:
    int32_t m_creatorValue;
    int32_t m_index = -1;
    int32_t m_values[2];
    float m_x, m_y, m_width, m_height;
    float m_extra[4] = {0, 0, 0, 0};
    bool m_flags[3] = {true, true, true};
    bool m_flag = false;
};

}  // namespace VokD3D
