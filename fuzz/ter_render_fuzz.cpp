// TER files drawn: whatever the reader accepts, the editable terrain's render
// object creates over it, takes one frame of cells within its tiles, and
// picks segments across it without leaving its arrays.
#include <cstdint>

#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("ter_render");
    CTerrainData t(nullptr, folder.path.c_str(), "f.ter");
    if (!t.ReadFromMemory(data, size)) return 0;
    CTerrain terrain(nullptr, &t, "f");
    terrain.SetTileLimit(256);
    if (!terrain.Create()) return 0;
    terrain.BeginCells();
    int low[2], high[2];
    terrain.GetBounds(low[0], low[1], high[0], high[1]);
    int handled = 0;
    float top = -1e30f;
    for (int z = low[1] - 1; z <= high[1] && handled < 4096; ++z)
        for (int x = low[0] - 1; x <= high[0] && handled < 4096; ++x, ++handled) {
            const int r = terrain.AddCell(x, z, &top, 0);
            Check(r >= -2 && r <= 1, "AddCell answers -2 to 1");
        }
    for (int i = 0; i < Terrain::kMaxTiles; ++i)
        if (CTerrainTile* tile = terrain.GetTile(i))
            Check(tile->Arrays().VertexCount() <= tile->Arrays().Capacity() * 6, "a tile holds its capacity");
    const float w = terrain.GetUnitSize() * (high[0] - low[0]), h = terrain.GetUnitSize() * (high[1] - low[1]);
    Vector3 hit;
    terrain.PickSegment(Vector3(w * 0.4f, 1e4f, h * 0.3f), Vector3(-w * 0.4f, -1e4f, -h * 0.2f), hit);
    terrain.PickSegment(Vector3(-w * 0.4f, -50, h * 0.45f), Vector3(w * 0.45f, 50, -h * 0.4f), hit);
    terrain.PickSegment(Vector3(0.5f, -1e4f, 0.5f), Vector3(0.5f, 1e4f, 0.5f), hit);
    return 0;
}
