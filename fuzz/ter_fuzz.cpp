// TER files: the editable terrain's reader over arbitrary bytes. A terrain it
// accepts must keep its promises: sides within the bound, every layer sized
// to the grid, at most 19 states; it saves, saves enlarged and reads back,
// and its undo and derived data stay inside the grid.
#include <cstdint>
#include <vector>

#include "engine/terrain/TerrainData.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;
using vokfuzz::Check;

namespace {

void CheckShape(const CTerrainData& t) {
    Check(t.GetWidth() >= 1 && t.GetWidth() <= CTerrainData::kMaxSide, "width within the bound");
    Check(t.GetHeight() >= 1 && t.GetHeight() <= CTerrainData::kMaxSide, "height within the bound");
    Check(t.m_heights.size() == t.VertexCount() && t.m_vertexFlags.size() == t.VertexCount(), "vertex layers");
    Check(t.m_cellMaterials.size() >= t.CellCount() && t.m_tileTextures.size() >= t.CellCount() &&
              t.m_tileScales.size() >= t.CellCount(),
          "cell layers");
    for (const auto& layer : t.m_normals) Check(layer.size() == 3 * t.VertexCount(), "normal layers");
    Check(t.m_nMaterialCount >= 1 && t.m_nMaterialCount <= 8, "material count");
    Check(t.GetEnvironmentStateCount() <= 19, "state count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("ter");
    CTerrainData t(nullptr, folder.path.c_str(), "f.ter");
    if (!t.ReadFromMemory(data, size)) {
        Check(!t.HasGrid() && !t.IsLoaded() && t.GetEnvironmentStateCount() == 0, "a refused file keeps nothing");
        return 0;
    }
    CheckShape(t);
    for (bool powerOfTwo : {false, true}) {
        std::vector<uint8_t> saved = t.SaveData(powerOfTwo);
        CTerrainData back(nullptr, folder.path.c_str(), "b.ter");
        Check(back.ReadFromMemory(saved.data(), saved.size()), "a saved terrain reads back");
        CheckShape(back);
        if (!powerOfTwo) Check(back.SaveData(false) == saved, "a second save gives the same bytes");
    }
    for (int i = 0; i < t.GetWidth() + 2; ++i) t.GetCellMaterial(i, i);
    Check(t.AddUndo() == 0, "first snapshot");
    t.RaiseHill(0, 0, 5, 5, 3.0f, 2, 2);
    t.RestoreUndo(0);
    t.UpdateHeightRange(-t.GetWidth(), -t.GetHeight(), 3 * t.GetWidth(), 3 * t.GetHeight());
    return 0;
}
