// CMP files: the read-only terrain's reader over arbitrary bytes. A terrain
// it accepts keeps its layers sized to its grid and its lists within 512
// entries; its queries, texture look-ups and conversion stay in bounds.
#include <cstdint>
#include <vector>

#include "engine/terrain/CoreTerrain.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("cmp");
    CoreTerrain t(nullptr, folder.path.c_str(), "maps\\f.cmp");
    if (!t.ReadFromMemory(data, size, "maps\\f.cmp")) {
        // A refusal must also undo what was read before the fault was found, so the grid, the
        // first texture list and the environment states are all expected empty.
        Check(!t.HasGrid() && t.m_lists[0].Count() == 0 && t.GetEnvironmentStateCount() == 0,
              "a refused file keeps nothing");
        return 0;
    }
    Check(t.GetWidth() >= 1 && t.GetWidth() <= CoreTerrain::kMaxSide && t.GetHeight() >= 1 &&
              t.GetHeight() <= CoreTerrain::kMaxSide,
          "sides within the bound");
    const size_t n = t.VertexCount();
    // Each layer has one entry per vertex, except the normals, which take three floats.
    Check(t.m_heights.size() == n && t.m_vertexTextures.size() == n && t.m_normals.size() == 3 * n, "layers");
    for (const auto& l : t.m_weights) Check(l.size() == n, "weight layers");
    for (const auto& l : t.m_flags) Check(l.size() == n, "flag layers");
    for (const auto& list : t.m_lists)
        Check(list.Count() <= CmpTextureList::kMaxEntries && list.first.size() == list.names.size() &&
                  list.second.size() == list.names.size(),
              "texture lists");
    Check(t.GetEnvironmentStateCount() <= 19, "states");
    // The step keeps this to at most four rows and four columns whatever the size: a height of 10
    // steps by 3 and visits 0, 3, 6 and 9. A height of 1 visits 0 and 1.
    for (int r = 0; r <= t.GetHeight(); r += 1 + t.GetHeight() / 4)
        for (int c = 0; c <= t.GetWidth(); c += 1 + t.GetWidth() / 4) {
            int index = t.GetVertexTexture(c, r);
            // -1 stands for no texture, and is the one answer that passes when the first list is
            // empty.
            Check(index >= -1 && index < t.m_lists[0].Count(), "texture index");
        }
    const float w = t.GetWidth() * t.m_fCellSizeX, d = t.GetHeight() * t.m_fCellSizeZ;
    // The x fractions span 1.2 widths, so for a non-zero width some points miss the terrain
    // wherever its origin lies. The answers are not compared with anything; the calls only have to
    // stay in bounds.
    for (float fx : {-0.6f, -0.25f, 0.0f, 0.3f, 0.5f, 0.6f})
        for (float fz : {-0.5f, 0.1f, 0.5f}) {
            float y = 0, k = 0;
            Vector3 normal;
            t.GetTerrainY(fx * w, fz * d, y);
            t.GetTerrainNormal(fx * w, fz * d, normal);
            t.GetTerrainK(fx * w, fz * d, k);
            t.IsInTerrain(fx * w, fz * d);
        }
    // The vertex limit bounds the time one input can spend on the conversion; a grid of 64 by 64
    // vertices is still converted.
    if (n <= 4096) t.TranTerData("out.ter", "g.dds");
    return 0;
}
