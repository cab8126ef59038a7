// The plain records the scene hands to the multimedia driver: how a surface
// is shaded (Material), one batch of vertices (RenderOperation) and one light
// (S_LIGHT). Owned by value by scene objects; the driver only reads them for
// the length of a call.
#pragma once
#include <cstdint>

#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Texture;

// State words: 1 means off (or none), any other value on; the fill mode is
// the exception, where 1 means wireframe.
enum : int32_t { MATERIAL_STATE_OFF = 1, MATERIAL_STATE_ON = 2 };

struct Material {
    int32_t type = 0;  // engine material type; 0 opaque
    int32_t id = -1;   // the type saved while fading; kept by assignment
    Color4 ambient{1.0f, 1.0f, 1.0f, 1.0f};
    Color4 diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Color4 emissive{0.0f, 0.0f, 0.0f, 0.0f};
    Color4 specular{0.0f, 0.0f, 0.0f, 0.0f};
    float power = 1.0f;
    uint32_t mixColour = 0xFFFFFFFFu;  // travels with the material; the driver ignores it
    // Shared with the resource manager; the material's owner releases them.
    Texture* textures[3] = {nullptr, nullptr, nullptr};
    void* textureHandles[3] = {nullptr, nullptr, nullptr};
    int32_t fillMode = 2;         // 1 wireframe
    int32_t shadeMode = 2;        // 1 flat
    int32_t lighting = 2;         // 1 off
    int32_t fog = 2;              // 1 ignores fog
    int32_t depthTest = 0;        // 1 off
    int32_t depthWrite = 2;       // 1 off
    int32_t cullMode = 2;         // 1 no culling
    int32_t bilinearFilter = 2;   // 1 off
    int32_t trilinearFilter = 2;  // 1 off
    int32_t state10 = 2;          // for the scene's own use
    int32_t state11 = 2;
    int32_t state12 = 2;  // kept by assignment
    // Start as all-0xFF bytes; only slot 0's is applied, and only once the
    // flag is set by whoever writes it.
    Matrix4 textureMatrix[3];
    uint8_t textureMatrixOn = 0;

    Material();
    Material(const Material&) = default;
    // Copies everything but id and state12; no reference counts change.
    Material& operator=(const Material& other);
};

enum ERenderPrimitive : uint32_t {
    RENDER_TRIANGLE_LIST = 0,
    RENDER_TRIANGLE_FAN = 1,
    RENDER_TRIANGLE_STRIP = 2,
    RENDER_LINE_LIST = 3,
    RENDER_LINE_STRIP = 4,
    RENDER_POINT_LIST = 5,
};

enum : uint32_t {
    VERTEX_POSITION = 0x1,
    VERTEX_NORMAL = 0x2,
    VERTEX_TEXCOORD = 0x4,
    VERTEX_COLOUR = 0x8,
};

struct RenderOperation {
    uint32_t primitiveType = 0;  // ERenderPrimitive; others draw as a triangle list
    uint32_t vertexFormat = 0;   // VERTEX_* bits
    uint32_t vertexCount = 0;
    float* positions = nullptr;  // x, y, z per vertex
    uint16_t positionStep = 0;
    float* normals = nullptr;
    uint16_t normalStep = 0;
    int32_t texCoordSetCount = 0;              // 0..4
    uint32_t texCoordSizes[4] = {0, 0, 0, 0};  // floats per coordinate
    float* texCoords[4] = {nullptr, nullptr, nullptr, nullptr};
    uint16_t texCoordSteps[4] = {0, 0, 0, 0};
    uint32_t* colours = nullptr;  // packed ARGB per vertex
    uint16_t colourStep = 0;
    uint32_t reserved = 0;
    uint16_t reservedHalf = 0;
    uint8_t indexed = 0;
    uint32_t indexCount = 0;  // primitives drawn: indexCount / 3
    uint16_t* indices = nullptr;

    // The invariants the driver checks before it draws the record.
    bool IsDrawable() const {
        if (vertexCount == 0 || vertexFormat == 0) return false;
        if (texCoords[0] != nullptr && texCoordSizes[0] == 0) return false;
        if (texCoordSetCount > 0 && texCoords[0] == nullptr) return false;
        return true;
    }
};

enum ELightType : uint32_t { LIGHT_POINT = 0, LIGHT_DIRECTIONAL = 1, LIGHT_SPOT = 2 };

// Laid out as a Direct3D 9 light description.
struct S_LIGHT {
    uint32_t type = LIGHT_POINT;
    Color4 diffuse;
    Color4 specular;
    Color4 ambient;
    Vector3 position;
    Vector3 direction;
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;  // constant
    float attenuation1 = 0.0f;  // linear
    float attenuation2 = 0.0f;  // quadratic
    float theta = 0.0f;         // handed to the engine library as the outer cone
    float phi = 0.0f;           // handed to the engine library as the inner cone
};

static_assert(sizeof(S_LIGHT) == 104, "S_LIGHT keeps the 104-byte light layout");

}  // namespace VokD3D
