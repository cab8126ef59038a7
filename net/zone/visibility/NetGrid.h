// A uniform grid over x and z that answers "which instances see this
// point": every entry covers the square of its own sight range around its
// position, so a viewer at (x, z) is a candidate of the entries whose square
// holds the cell of (x, z). The exact (strict) test stays with the caller.
//
// Rebuilt every tick from the instances in their classes' order: a cell's
// entries keep that order, so candidates come out in the order a walk of
// every class would meet them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VokNet {

class CSightGrid {
public:
    struct SEntry {
        float x = 0, z = 0, r = 0;
        void* item = nullptr;
    };

    // Entries in walk order; those with a position that is not finite or a
    // range not above 0 never cover anything and are left out.
    void Build(const std::vector<SEntry>& entries);
    // Indexes of the entries whose square may hold (x, z), ascending.
    void Query(float x, float z, std::vector<uint32_t>& out) const;
    const std::vector<SEntry>& Entries() const { return m_entries; }
    size_t CellCount() const { return m_cellStart.empty() ? 0 : m_cellStart.size() - 1; }
    size_t WideCount() const { return m_wide.size(); }

private:
    bool CellOf(double v, double origin, int64_t cells, int64_t& at) const;

    std::vector<SEntry> m_entries;
    double m_cell = 1.0;
    double m_minX = 0, m_minZ = 0;
    int64_t m_cellsX = 0, m_cellsZ = 0;
    std::vector<uint32_t> m_cellStart;  // cellsX * cellsZ + 1 offsets into m_cellItems
    std::vector<uint32_t> m_cellItems;
    std::vector<uint32_t> m_wide;  // entries covering too many cells: asked at every query
};

}  // namespace VokNet
