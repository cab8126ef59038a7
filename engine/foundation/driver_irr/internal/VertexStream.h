// The array draw the driver needs, built over the library's stock
// drawVertexPrimitiveList: positions, normals, texture coordinates and
// colours arrive as four separate arrays and are interleaved into the
// library's standard vertex records before the stock call. A draw with no
// primitives or no vertices takes one of two fallbacks, chosen by the 3-D
// flag: unindexed triangles in perspective, one textured quad after an
// orthographic projection.
#pragma once
#include <cstdint>
#include <vector>

#include <EPrimitiveTypes.h>
#include <S3DVertex.h>
#include <SVertexIndex.h>

namespace irr::video {
class IVideoDriver;
}

namespace VokD3D {

// Vertex kind of four separate arrays, beside the library's standard (0),
// two-texture-coordinate (1) and tangent (2) vertex records.
constexpr uint32_t VERTEX_KIND_STREAMS = 3;

enum class EStreamDraw {
    Nothing,           // refused: no vertices, failed count check, unknown kind
    Primitives,        // the indexed draw
    TriangleFallback,  // unindexed triangles (3-D flag set)
    QuadFallback,      // one quad from vertices 1, 0, 2, 3 (3-D flag clear)
};

class CVertexStreamDrawer {
public:
    EStreamDraw drawVertexStreamList(irr::video::IVideoDriver* driver, const float* positions, const float* normals,
                                     const float* texCoords, const uint32_t* colours, uint32_t vertexCount,
                                     const void* indexList, uint32_t primitiveCount, uint32_t vertexKind,
                                     irr::scene::E_PRIMITIVE_TYPE primitiveType, irr::video::E_INDEX_TYPE indexType,
                                     int flag3D);

    // The interleaved records of the last draw (for the driver's tests).
    const std::vector<irr::video::S3DVertex>& LastVertices() const { return m_vertices; }

    // Interleaves the arrays; a missing colour array gives opaque white, a
    // missing normal or texture-coordinate array zeros.
    static void Interleave(const float* positions, const float* normals, const float* texCoords,
                           const uint32_t* colours, uint32_t vertexCount, irr::video::S3DVertex* out);

private:
    std::vector<irr::video::S3DVertex> m_vertices;
    std::vector<uint16_t> m_sequence;
};

}  // namespace VokD3D
