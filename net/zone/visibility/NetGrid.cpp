#include "net/zone/visibility/NetGrid.h"

#include <algorithm>
#include <cmath>

namespace VokNet {

namespace {

// An entry covering more cells than this per axis is kept aside and
// checked at every query instead.
constexpr int64_t kWideCells = 8;
// The grid never has more cells than this many per covering entry.
constexpr double kCellsPerEntry = 4.0;

// Widens a square's side a little past rounding: the caller's strict test
// in single precision may accept a point a few ulps outside the exact
// square.
double Margin(double v, double r) { return (std::fabs(v) + r) * 1e-5 + 1e-6; }

}  // namespace

bool CSightGrid::CellOf(double v, double origin, int64_t cells, int64_t& at) const {
    const double c = std::floor((v - origin) / m_cell);
    if (!(c >= 0) || c >= double(cells)) return false;
    at = int64_t(c);
    return true;
}

void CSightGrid::Build(const std::vector<SEntry>& entries) {
    m_entries.clear();
    m_wide.clear();
    m_cellItems.clear();
    m_cellStart.clear();
    m_cellsX = m_cellsZ = 0;
    std::vector<float> ranges;
    for (const SEntry& e : entries) {
        if (!std::isfinite(e.x) || !std::isfinite(e.z) || !(e.r > 0)) continue;
        m_entries.push_back(e);
        if (std::isfinite(e.r)) ranges.push_back(e.r);
    }
    if (m_entries.empty()) return;
    // The cell is the median range: a typical square covers two or three
    // cells a side.
    double cell = 1.0;
    if (!ranges.empty()) {
        std::nth_element(ranges.begin(), ranges.begin() + ranges.size() / 2, ranges.end());
        cell = std::max(double(ranges[ranges.size() / 2]), 1e-3);
    }
    double minX = HUGE_VAL, minZ = HUGE_VAL, maxX = -HUGE_VAL, maxZ = -HUGE_VAL;
    for (const SEntry& e : m_entries) {
        if (!std::isfinite(e.r) || e.r > cell * kWideCells) continue;
        minX = std::min(minX, double(e.x) - e.r - Margin(e.x, e.r));
        maxX = std::max(maxX, double(e.x) + e.r + Margin(e.x, e.r));
        minZ = std::min(minZ, double(e.z) - e.r - Margin(e.z, e.r));
        maxZ = std::max(maxZ, double(e.z) + e.r + Margin(e.z, e.r));
    }
    const uint32_t n = uint32_t(m_entries.size());
    if (minX > maxX) {
        for (uint32_t i = 0; i < n; ++i) m_wide.push_back(i);
        return;
    }
    // Far-apart entries would ask for more cells than entries: the cell
    // grows until the grid is small again.
    const double budget = kCellsPerEntry * n + 64;
    for (;;) {
        const double cx = std::floor((maxX - minX) / cell) + 1, cz = std::floor((maxZ - minZ) / cell) + 1;
        if (cx * cz <= budget) break;
        cell *= 2;
    }
    m_cell = cell;
    m_minX = minX;
    m_minZ = minZ;
    m_cellsX = int64_t(std::floor((maxX - minX) / cell)) + 1;
    m_cellsZ = int64_t(std::floor((maxZ - minZ) / cell)) + 1;
    const size_t cells = size_t(m_cellsX * m_cellsZ);
    m_cellStart.assign(cells + 1, 0);
    // Two passes: count, then place in walk order.
    struct SSpan {
        int64_t x0, x1, z0, z1;
    };
    std::vector<SSpan> spans(n);
    for (uint32_t i = 0; i < n; ++i) {
        const SEntry& e = m_entries[i];
        SSpan& s = spans[i];
        s.x0 = 1;
        s.x1 = 0;
        if (!std::isfinite(e.r) || e.r > cell * kWideCells) {
            m_wide.push_back(i);
            continue;
        }
        const double mx = Margin(e.x, e.r), mz = Margin(e.z, e.r);
        CellOf(std::max(double(e.x) - e.r - mx, minX), minX, m_cellsX, s.x0);
        CellOf(std::max(double(e.z) - e.r - mz, minZ), minZ, m_cellsZ, s.z0);
        if (!CellOf(double(e.x) + e.r + mx, minX, m_cellsX, s.x1)) s.x1 = m_cellsX - 1;
        if (!CellOf(double(e.z) + e.r + mz, minZ, m_cellsZ, s.z1)) s.z1 = m_cellsZ - 1;
        if ((s.x1 - s.x0 + 1) * (s.z1 - s.z0 + 1) > kWideCells * kWideCells) {
            m_wide.push_back(i);
            s.x0 = 1;
            s.x1 = 0;
            continue;
        }
        for (int64_t z = s.z0; z <= s.z1; ++z)
            for (int64_t x = s.x0; x <= s.x1; ++x) ++m_cellStart[size_t(z * m_cellsX + x) + 1];
    }
    for (size_t c = 0; c < cells; ++c) m_cellStart[c + 1] += m_cellStart[c];
    m_cellItems.resize(m_cellStart[cells]);
    std::vector<uint32_t> fill(m_cellStart.begin(), m_cellStart.end() - 1);
    for (uint32_t i = 0; i < n; ++i) {
        const SSpan& s = spans[i];
        for (int64_t z = s.z0; z <= s.z1 && s.x0 <= s.x1; ++z)
            for (int64_t x = s.x0; x <= s.x1; ++x) m_cellItems[fill[size_t(z * m_cellsX + x)]++] = i;
    }
}

void CSightGrid::Query(float x, float z, std::vector<uint32_t>& out) const {
    out.clear();
    if (!std::isfinite(x) || !std::isfinite(z)) return;
    int64_t cx = 0, cz = 0;
    if (m_cellsX > 0 && CellOf(x, m_minX, m_cellsX, cx) && CellOf(z, m_minZ, m_cellsZ, cz)) {
        const size_t c = size_t(cz * m_cellsX + cx);
        const uint32_t* begin = m_cellItems.data() + m_cellStart[c];
        const uint32_t* end = m_cellItems.data() + m_cellStart[c + 1];
        if (m_wide.empty()) {
            out.assign(begin, end);
            return;
        }
        out.resize(size_t(end - begin) + m_wide.size());
        std::merge(begin, end, m_wide.begin(), m_wide.end(), out.begin());
        return;
    }
    out = m_wide;
}

}  // namespace VokNet
