// CMP files drawn: whatever the reader accepts, the read-only terrain's
// render object creates over it (composing its layer textures through a
// driver that makes none), takes one frame of cells within its tiles, and
// picks segments across it without leaving its arrays.
#include <cstdint>

#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/CoreTerrain.h"
#include "engine/terrain/render/ClayTerrain.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("cmp_render");
    static CMultiMediaDriverBase driver;
    CoreTerrain t(nullptr, folder.path.c_str(), "maps\\f.cmp");
    if (!t.ReadFromMemory(data, size, "maps\\f.cmp")) return 0;
    SceneManager scene(nullptr);
    scene.SetDriver(&driver);
    scene.SceneSettings().texturePrefix = "textures/";
    CClayTerrain terrain(&scene, &t, "f");
    terrain.SetTileLimit(256);
    if (!terrain.Create()) {
        scene.SetDriver(nullptr);
        return 0;
    }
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
    for (int i = 0; i < 2; ++i)
        Check(terrain.GetTile(i)->Arrays().VertexCount() <= terrain.GetTile(i)->Arrays().Capacity() * 6,
              "a tile holds its capacity");
    RenderOperation op;
    terrain.Render(&op);
    const float unit = t.m_fCellSizeX;
    const float w = unit * (high[0] - low[0]), h = unit * (high[1] - low[1]);
    Vector3 hit;
    terrain.PickSegment(Vector3(w * 0.4f, 1e4f, h * 0.3f), Vector3(-w * 0.4f, -1e4f, -h * 0.2f), hit);
    terrain.PickSegment(Vector3(-w * 0.4f, -50, h * 0.45f), Vector3(w * 0.45f, 50, -h * 0.4f), hit);
    terrain.PickSegment(Vector3(0.5f, -1e4f, 0.5f), Vector3(0.5f, 1e4f, 0.5f), hit);
    scene.SetDriver(nullptr);
    return 0;
}
