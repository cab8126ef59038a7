// The drawn terrain as plain triangles, and the brute answer a pick over it
// must give: the tests hold the terrain's own picks to these.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/math/Vector3.h"

namespace voktest {

using TerrainTriangles = std::vector<std::array<VokD3D::Vector3, 3>>;

// Appends the triangles of an unindexed position array (three floats a
// vertex, three vertices a triangle).
inline void AppendTriangles(const float* p, int vertexCount, TerrainTriangles& out) {
    using VokD3D::Vector3;
    for (int v = 0; v + 2 < vertexCount; v += 3)
        out.push_back({Vector3(p[3 * v], p[3 * v + 1], p[3 * v + 2]), Vector3(p[3 * v + 3], p[3 * v + 4], p[3 * v + 5]),
                       Vector3(p[3 * v + 6], p[3 * v + 7], p[3 * v + 8])});
}

// Appends the triangles of an indexed position array (three indices a
// triangle).
inline void AppendIndexedTriangles(const float* p, const uint16_t* indices, uint32_t indexCount,
                                   TerrainTriangles& out) {
    using VokD3D::Vector3;
    auto at = [p](uint16_t i) { return Vector3(p[3 * i], p[3 * i + 1], p[3 * i + 2]); };
    for (uint32_t k = 0; k + 2 < indexCount; k += 3)
        out.push_back({at(indices[k]), at(indices[k + 1]), at(indices[k + 2])});
}

// The nearest point where the ray from origin along dir meets one of the
// triangles within limit (PickTriangle's limit: negative for none); false
// when it meets none.
inline bool NearestTriangleHit(const TerrainTriangles& triangles, const VokD3D::Vector3& origin,
                               const VokD3D::Vector3& dir, float limit, VokD3D::Vector3& nearest) {
    bool found = false;
    float best = 1e30f;
    for (const auto& tri : triangles) {
        VokD3D::Vector3 h;
        float dist = 0;
        if (VokD3D::PickTriangle(origin, dir, tri[0], tri[1], tri[2], h, limit, dist) && dist < best)
            best = dist, nearest = h, found = true;
    }
    return found;
}

}  // namespace voktest
