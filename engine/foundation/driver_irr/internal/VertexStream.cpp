#include "engine/foundation/driver_irr/internal/VertexStream.h"

#include <IVideoDriver.h>

#include "platform/GlState.h"

namespace VokD3D {

using namespace irr;

void CVertexStreamDrawer::Interleave(const float* positions, const float* normals, const float* texCoords,
                                     const uint32_t* colours, uint32_t vertexCount, video::S3DVertex* out) {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        video::S3DVertex& v = out[i];
        v.Pos.set(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
        if (normals) v.Normal.set(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]);
        else v.Normal.set(0.0f, 0.0f, 0.0f);
        v.Color = video::SColor(colours ? colours[i] : 0xFFFFFFFFu);
        if (texCoords) v.TCoords.set(texCoords[2 * i], texCoords[2 * i + 1]);
        else v.TCoords.set(0.0f, 0.0f);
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
            m_sequence.resize(static_cast<size_t>(triangles) * 3);
            for (uint32_t i = 0; i < m_sequence.size(); ++i) m_sequence[i] = i;
            vokplat::SetFillPolygonOffset(0.0f, -1.0f);
            driver->drawVertexPrimitiveList(m_vertices.data(), vertexCount, m_sequence.data(), triangles,
                                            video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_32BIT);
            vokplat::SetFillPolygonOffset(0.0f, -1.0f);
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
    vokplat::SetFillPolygonOffset(0.0f, -1.0f);
    driver->drawVertexPrimitiveList(m_vertices.data(), vertexCount, indexList, primitiveCount, video::EVT_STANDARD,
                                    primitiveType, indexType);
    // The library switches the offset off when it resets its render states
    // (the first 3-D draw after two-dimensional drawing); the next draw
    // finds it on again.
    vokplat::SetFillPolygonOffset(0.0f, -1.0f);
    return EStreamDraw::Primitives;
}

}  // namespace VokD3D
