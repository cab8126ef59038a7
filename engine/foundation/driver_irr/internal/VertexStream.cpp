#include "engine/foundation/driver_irr/internal/VertexStream.h"

#include <IVideoDriver.h>

#include <algorithm>

#include "platform/GlState.h"

namespace VokD3D {

using namespace irr;

namespace {

// Filled polygons one depth unit towards the eye. Only the library's OpenGL
// driver has that state, on its own context, current whenever it draws; the
// other drivers have none to set.
void PullFilledPolygonsForward(video::IVideoDriver* driver) {
    if (driver->getDriverType() == video::EDT_OPENGL) vokplat::SetFillPolygonOffsetInCurrentContext(0.0f, -1.0f);
}

}  // namespace

namespace {

// The most vertices one run of an unindexed list draws: whole triangles
// whose indices fit 16 bits.
constexpr uint32_t kRunVertices = 65535 / 3 * 3;

// One loop per combination of present arrays: the tests leave the loop, and
// each vertex is written whole, field by field in its layout order.
template <bool kNormals, bool kTexCoords, bool kColours>
void InterleaveAs(const float* positions, const float* normals, const float* texCoords, const uint32_t* colours,
                  uint32_t vertexCount, video::S3DVertex* out) {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        video::S3DVertex& v = out[i];
        const float* p = positions + 3 * static_cast<size_t>(i);
        v.Pos.X = p[0];
        v.Pos.Y = p[1];
        v.Pos.Z = p[2];
        if constexpr (kNormals) {
            const float* n = normals + 3 * static_cast<size_t>(i);
            v.Normal.X = n[0];
            v.Normal.Y = n[1];
            v.Normal.Z = n[2];
        } else {
            v.Normal.X = v.Normal.Y = v.Normal.Z = 0.0f;
        }
        v.Color.color = kColours ? colours[i] : 0xFFFFFFFFu;
        if constexpr (kTexCoords) {
            v.TCoords.X = texCoords[2 * static_cast<size_t>(i)];
            v.TCoords.Y = texCoords[2 * static_cast<size_t>(i) + 1];
        } else {
            v.TCoords.X = v.TCoords.Y = 0.0f;
        }
    }
}

}  // namespace

void CVertexStreamDrawer::Interleave(const float* positions, const float* normals, const float* texCoords,
                                     const uint32_t* colours, uint32_t vertexCount, video::S3DVertex* out) {
    const int kind = (normals ? 4 : 0) | (texCoords ? 2 : 0) | (colours ? 1 : 0);
    switch (kind) {
    case 0: InterleaveAs<false, false, false>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 1: InterleaveAs<false, false, true>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 2: InterleaveAs<false, true, false>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 3: InterleaveAs<false, true, true>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 4: InterleaveAs<true, false, false>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 5: InterleaveAs<true, false, true>(positions, normals, texCoords, colours, vertexCount, out); break;
    case 6: InterleaveAs<true, true, false>(positions, normals, texCoords, colours, vertexCount, out); break;
    default: InterleaveAs<true, true, true>(positions, normals, texCoords, colours, vertexCount, out); break;
    }
}

EStreamDraw CVertexStreamDrawer::drawVertexStreamList(video::IVideoDriver* driver, const float* positions,
                                                      const float* normals, const float* texCoords,
                                                      const uint32_t* colours, uint32_t vertexCount,
                                                      const void* indexList, uint32_t primitiveCount,
                                                      uint32_t vertexKind, scene::E_PRIMITIVE_TYPE primitiveType,
                                                      video::E_INDEX_TYPE indexType, int flag3D) {
    // Only the separate-array kind has a layout we know; without positions
    // there is nothing to interleave.
    if (!driver || vertexKind != VERTEX_KIND_STREAMS || !positions || vertexCount == 0) return EStreamDraw::Nothing;
    const uint32_t maxPrimitives = driver->getMaximalPrimitiveCount();

    if (primitiveCount == 0 || !indexList) {
        if (flag3D) {
            // Every vertex in turn as a triangle list, in white.
            const uint32_t triangles = vertexCount / 3;
            if (triangles > maxPrimitives) return EStreamDraw::Nothing;
            m_vertices.resize(vertexCount);
            Interleave(positions, normals, texCoords, nullptr, vertexCount, m_vertices.data());
            if (triangles == 0) return EStreamDraw::TriangleFallback;
            // Drawn in runs of whole triangles that 16-bit indices reach, all
            // through one sequence 0, 1, 2, ...: a large list (a terrain
            // tile) then costs the video driver small copies it can reuse
            // instead of one buffer of the whole list per frame, in the same
            // triangle order.
            const uint32_t total = triangles * 3;
            const size_t needed = std::min<size_t>(total, kRunVertices);
            if (m_sequence.size() < needed) {
                const size_t had = m_sequence.size();
                m_sequence.resize(needed);
                for (size_t i = had; i < needed; ++i) m_sequence[i] = static_cast<uint16_t>(i);
            }
            for (uint32_t first = 0; first < total; first += kRunVertices) {
                const uint32_t count = std::min(kRunVertices, total - first);
                PullFilledPolygonsForward(driver);
                driver->drawVertexPrimitiveList(m_vertices.data() + first, count, m_sequence.data(), count / 3,
                                                video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
            }
            PullFilledPolygonsForward(driver);
            return EStreamDraw::TriangleFallback;
        }
        // One quad through the library's two-dimensional path, in the
        // colour of the first vertex, textured by the current material.
        if (!texCoords || vertexCount < 4 || 2 > maxPrimitives) return EStreamDraw::Nothing;
        video::S3DVertex quad[4];
        Interleave(positions, normals, texCoords, nullptr, 4, quad);
        const video::SColor colour(colours ? colours[0] : 0xFFFFFFFFu);
        for (auto& v : quad) v.Color = colour;
        // The quad 1, 0, 2, 3 as two triangles split along 1-2, wound so
        // that the library's two-dimensional mode (which culls back faces)
        // keeps them whichever way round the caller gave the corners.
        static const u16 kQuad[6] = {1, 0, 2, 1, 2, 3};
        static const u16 kQuadReversed[6] = {2, 0, 1, 3, 2, 1};
        const core::vector3df a = quad[0].Pos - quad[1].Pos, b = quad[2].Pos - quad[1].Pos;
        const bool reversed = a.X * b.Y - a.Y * b.X < 0.0f;
        driver->draw2DVertexPrimitiveList(quad, 4, reversed ? kQuadReversed : kQuad, 2, video::EVT_STANDARD,
                                          scene::EPT_TRIANGLES, video::EIT_16BIT);
        return EStreamDraw::QuadFallback;
    }

    if (primitiveCount > maxPrimitives) return EStreamDraw::Nothing;
    m_vertices.resize(vertexCount);
    Interleave(positions, normals, texCoords, colours, vertexCount, m_vertices.data());
    // Filled polygons are pulled one depth unit towards the eye; lines and
    // points keep theirs. The state is left on, as the draws that follow
    // expect.
    PullFilledPolygonsForward(driver);
    driver->drawVertexPrimitiveList(m_vertices.data(), vertexCount, indexList, primitiveCount, video::EVT_STANDARD,
                                    primitiveType, indexType);
    // The library switches the offset off when it resets its render states
    // (the first 3-D draw after two-dimensional drawing); the next draw
    // finds it on again.
    PullFilledPolygonsForward(driver);
    return EStreamDraw::Primitives;
}

}  // namespace VokD3D
