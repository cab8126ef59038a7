// Turns the first part of an entity into a rippling surface: every frame
// each vertex of part 0 takes its height from a circular sine wave that runs
// outward from the origin of a tile repeating every wavelength, and the
// face and vertex normals are rebuilt for the new shape.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class Entity;

class WaveController : public IWaveController {
public:
    // Triangles one vertex keeps for its normal.
    static constexpr int kFacesPerVertex = 8;
    struct FaceEntry {
        int32_t count = 0;
        int32_t faces[kFacesPerVertex] = {};
    };

    IController* Clone(IObject* owner) override;
    void SetParam(float period, float height, float wavelength) override;
    // With a file, section "Wave": "WaveT", "WaveH", "WaveW". A file that
    // does not open ends the binding before the tables are made (the
    // controller stays idle). Every material of the entity stops writing
    // depth.
    void SetControlObject(IObject* object, const char* file) override;
    // Time comes from OS_GetTick. A period under a millisecond, a height of
    // 0 or a wavelength of 0 leaves the mesh as it is.
    void PreUpdate(float dt) override;
    const char* GetName() const override { return "Wave"; }

    float GetPeriod() const { return m_period; }
    float GetHeight() const { return m_height; }
    float GetWavelength() const { return m_wavelength; }
    const std::vector<FaceEntry>& GetFaceTable() const { return m_faceTable; }
    const std::vector<Vector3>& GetFaceNormals() const { return m_faceNormals; }

    // The height of the wave at (x, z) of the node's frame for the tick.
    static float WaveHeight(float x, float z, float nodeX, float nodeZ, uint32_t tick, float period, float height,
                            float wavelength);

private:
    float m_period = 0.0f;
    float m_height = 0.0f;
    float m_wavelength = 0.0f;
    Entity* m_node = nullptr;
    std::vector<Vector3> m_faceNormals;
    std::vector<FaceEntry> m_faceTable;
};

}  // namespace VokD3D
