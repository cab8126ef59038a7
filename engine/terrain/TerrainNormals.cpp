// Data derived from the editable terrain's heights: the four layers of
// lighting normals, the height range, and random hills.
#include <algorithm>
#include <cmath>

#include "engine/terrain/TerrainData.h"
#include "engine/foundation/math/Math.h"
#include "engine/terrain/TerrainQuery.h"
#include "platform/Random.h"

namespace VokD3D {

namespace {

// Every angle between two vectors is at most pi, so this threshold always
// lets a neighbour's normal take part; it is kept as the callers pass it.
constexpr float kSmoothThreshold = 180.0f;

// Maps a vertex step to its index in m_normals: step 4 gives layer 2. Another step gives -1, on
// which SmoothVertex returns without writing.
int LayerOfStep(int step) {
    switch (step) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

// A float height in steps back into the grid's 16-bit value.
int16_t ToStep(double steps) {
    // The negated test also catches NaN, which becomes -32768. Both limits come before the cast
    // because converting an out-of-range double to an integer is undefined. The cast drops the
    // fraction toward zero: 2.7 gives 2 and -2.7 gives -2.
    if (!(steps > -32768.0)) return -32768;
    if (steps > 32767.0) return 32767;
    return static_cast<int16_t>(steps);
}

}  // namespace

// Nothing is checked here: the caller must pass a layer of 0..3, a vertex inside the grid, and
// have the normal layers allocated.
Vector3 CTerrainData::GetLayerNormal(int layer, int col, int row) const {
    const std::vector<float>& n = m_normals[static_cast<size_t>(layer)];
    size_t i = 3 * Vertex(col, row);
    return Vector3(n[i], n[i + 1], n[i + 2]);
}

void CTerrainData::BuildLighting() {
    // All four layers must already match the grid's size; if one does not, none is rebuilt.
    for (const auto& layer : m_normals)
        if (layer.size() != VertexCount() * 3 || !HasGrid()) return;
    std::vector<Vector3> first, second;
    for (int step = 1; step <= 8; step <<= 1) {
        // Each cell serves four vertices: its two normals are made once.
        const int cols = (m_nWidth - 1) / step + 1, rows = (m_nHeight - 1) / step + 1;
        // Cells start at multiples of step up to W - 1: for W = 10 and step 4, cols is 3, for
        // cells at columns 0, 4 and 8.
        first.resize(static_cast<size_t>(cols) * static_cast<size_t>(rows));
        second.resize(first.size());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                size_t i = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(cols);
                CalcCellNormals(c * step, r * step, first[i], second[i], step);
            }
        // Takes grid indices, like CalcCellNormals, and divides them by step to find the slot.
        // This is exact because the loop below visits only multiples of step, and SmoothVertex
        // asks only for cells up to W - 1 and H - 1.
        auto cached = [&](int c, int r, Vector3& a, Vector3& b) {
            size_t i = static_cast<size_t>(c / step) + static_cast<size_t>(r / step) * static_cast<size_t>(cols);
            a = first[i];
            b = second[i];
        };
        for (int r = 0; r <= m_nHeight; r += step)
            for (int c = 0; c <= m_nWidth; c += step) SmoothVertex(c, r, kSmoothThreshold, step, cached);
    }
}

void CTerrainData::CalcCellNormals(int col, int row, Vector3& first, Vector3& second, int step) const {
    TerrainCellNormals(View(), col, row, first, second, step);
}

// Computes up to four cells' normals on the spot, which suits refreshing a small area;
// BuildLighting shares them through its cache instead.
void CTerrainData::CalcVertexNormal(int col, int row, float threshold, int step) {
    SmoothVertex(col, row, threshold, step,
                 [&](int c, int r, Vector3& a, Vector3& b) { CalcCellNormals(c, r, a, b, step); });
}

// Starts from the first normal of the vertex's own cell, blends in up to three neighbouring cells,
// then bends the result and stores it in the step's layer.
template <class CellNormals>
void CTerrainData::SmoothVertex(int col, int row, float threshold, int step, CellNormals&& cellNormals) {
    int layer = LayerOfStep(step);
    // Vertices on the outer edge are left as they are, since only 1..W-1 and 1..H-1 are smoothed.
    if (layer < 0 || col < 1 || col > m_nWidth - 1 || row < 1 || row > m_nHeight - 1) return;
    std::vector<float>& out = m_normals[static_cast<size_t>(layer)];
    if (out.size() != VertexCount() * 3) return;

    Vector3 first, second;
    cellNormals(col, row, first, second);
    Vector3 n = first;
    // A cell's first vertex must lie in 0..W-1 and 0..H-1. A vertex that is not a multiple of step
    // can reach outside: column 2 at step 4 asks for column -2, which is skipped.
    auto inside = [this](int c, int r) { return c >= 0 && c <= m_nWidth - 1 && r >= 0 && r <= m_nHeight - 1; };
    const int cells[3][2] = {{col, row - step}, {col - step, row - step}, {col - step, row}};
    for (int i = 0; i < 3; ++i) {
        int c = cells[i][0], r = cells[i][1];
        if (!inside(c, r)) continue;
        cellNormals(c, r, first, second);
        // The first two neighbours offer their first normal, the left one its
        // second; the other one stands in when the angle is too wide.
        const Vector3& preferred = i < 2 ? first : second;
        const Vector3& other = i < 2 ? second : first;
        // No angle exceeds pi: a threshold at or above it admits every
        // neighbour without the arc cosine.
        n += threshold >= Math::PI_VOK || n.CalcAngle(preferred) <= threshold ? preferred : other;
        // Normalizing after every addition gives later neighbours more weight, so the order of the
        // cells table affects the result.
        n.Normalize();
    }
    n = BendNormal(n);
    size_t at = 3 * Vertex(col, row);
    out[at] = n.x;
    out[at + 1] = n.y;
    out[at + 2] = n.z;
}

Vector3 CTerrainData::BendNormal(const Vector3& normal) const { return BendTerrainNormal(normal, m_fTextureNormal); }

// Widens the stored range in height steps, converts it back to world units, then refreshes the
// step 1 normals around the rectangle. The layers for steps 2, 4 and 8 are not touched here;
// BuildLighting rebuilds them.
void CTerrainData::UpdateHeightRange(int firstCol, int firstRow, int cols, int rows) {
    if (!HasGrid()) return;
    int c0 = firstCol + (m_nWidth >> 1), r0 = firstRow + (m_nHeight >> 1);
    double scale = m_fHeightScale;
    int largest = 0, smallest = 0;
    // A zero or non-finite scale cannot turn the old range into steps, so the range then starts
    // from 0.
    if (scale != 0.0 && std::isfinite(scale)) {
        largest = ToStep(m_fMaxHeight / scale);
        smallest = ToStep(m_fMinHeight / scale);
    }
    int cFrom = std::max(c0, 0),
        cTo = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(c0) + cols, m_nWidth + 1));
    int rFrom = std::max(r0, 0),
        rTo = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(r0) + rows, m_nHeight + 1));
    for (int r = rFrom; r < rTo; ++r)
        for (int c = cFrom; c < cTo; ++c) {
            int h = m_heights[Vertex(c, r)];
            largest = std::max(largest, h);
            smallest = std::min(smallest, h);
        }
    m_fMaxHeight = largest * m_fHeightScale;
    m_fMinHeight = smallest * m_fHeightScale;
    // Only vertices 1..W-1 are computed: the loop stays in the grid.
    int ncFrom = std::max(c0 - 1, 1),
        ncTo = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(c0) + cols + 1, m_nWidth - 1));
    // The area is wider than the rectangle because a changed height also alters the normals of
    // adjoining vertices. With H = 10, r0 = 3 and rows = 2, rows 2 to 6 are refreshed, both ends
    // included.
    int nrFrom = std::max(r0 - 1, 1),
        nrTo = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(r0) + rows + 1, m_nHeight - 1));
    for (int r = nrFrom; r <= nrTo; ++r)
        for (int c = ncFrom; c <= ncTo; ++c) CalcVertexNormal(c, r, kSmoothThreshold, 1);
}

int CTerrainData::NextRandom() { return m_pRandom ? m_pRandom->Next() : vokplat::Rand(); }

void CTerrainData::RandomHills(int firstCol, int firstRow, int cols, int rows, int amount, int size, int spacing) {
    if (!HasGrid() || amount == 0 || firstCol < 0 || firstRow < 0 || cols <= 0 || rows <= 0) return;
    // The minimum is applied before the caps, so a small rectangle can bring the spacing below 5.
    // Because cols and rows are at least 1 here, spacing and size stay at least 1 and the modulo
    // operations below never divide by zero.
    spacing = std::max(spacing, 5);
    spacing = std::min(spacing, cols);
    spacing = std::min(spacing, rows);
    size = std::max(size, 3);
    size = std::min(size, cols);
    size = std::min(size, rows);
    cols = std::min(cols, m_nWidth);
    rows = std::min(rows, m_nHeight);
    // Keeps the last vertex at column W: with W = 10, firstCol = 8 and cols = 10, cols becomes 3,
    // for columns 8, 9 and 10. A start beyond the grid leaves no columns to visit.
    if (static_cast<int64_t>(firstCol) + cols > m_nWidth + 1) cols = m_nWidth - firstCol + 1;
    if (static_cast<int64_t>(firstRow) + rows > m_nHeight + 1) rows = m_nHeight - firstRow + 1;
    for (int r = firstRow; r < firstRow + rows; ++r)
        for (int c = firstCol; c < firstCol + cols; ++c) {
            // Hill centres are aligned to the grid, not to the rectangle: spacing 5 gives columns
            // 4, 9, 14 and so on.
            if ((r + 1) % spacing != 0 || (c + 1) % spacing != 0) continue;
            // Each hill draws twice, amount first and then size; changing that order changes the
            // hills a given random sequence produces. With amount 50, a draw of 37 gives 18.5.
            double a = ((NextRandom() % 100) * static_cast<int64_t>(amount)) / 100.0;
            int s = size + NextRandom() % size;
            RaiseHill(c - m_nWidth / 2, r - m_nHeight / 2, s, s, static_cast<float>(a), s / 2, s / 2);
        }
}

// Changes only m_heights. The height range and normals must be refreshed afterwards, through
// UpdateHeightRange or BuildLighting.
void CTerrainData::RaiseHill(int cx, int cz, int sizeX, int sizeZ, float amount, int innerX, int innerZ) {
    const int g = m_nHeight / 2, h = m_nWidth / 2;
    if (!HasGrid() || cx < -h || cx > h || cz < -g || cz > g) return;
    const double hs = m_fHeightScale;
    // Heights are world values divided by the scale: without one there is
    // nothing to raise.
    if (hs == 0.0 || !std::isfinite(hs) || sizeX < 0 || sizeZ < 0) return;
    const float halfX = sizeX * 0.5f, halfZ = sizeZ * 0.5f;
    // An odd size puts the centre half a cell further on, so the sides fall on vertices: size 5 at
    // column 10 is centred on 10.5 and spans 8 to 13.
    const float gc = static_cast<float>(h + cx) + (sizeX % 2 ? 0.5f : 0.0f);
    const float kc = static_cast<float>(g + cz) + (sizeZ % 2 ? 0.5f : 0.0f);
    innerX = static_cast<int>(std::min({static_cast<float>(innerX), halfX, halfZ}));
    innerZ = static_cast<int>(std::min({static_cast<float>(innerZ), halfX, halfZ}));
    const double cap = amount > 0 ? hs * 128 : hs * -128;
    // Stretches half a cosine wave over a slope 2 x innerZ wide, so the added amount falls
    // smoothly to zero at its outer end.
    const float k = innerZ > 0 ? Math::PI_VOK / (2.0f * innerZ) : Math::PI_VOK;
    const float R = std::sqrt((halfZ - innerX) * (halfZ - innerX) + halfX * halfX);

    // The box reaches innerZ beyond the sides because the slope extends that far outside them.
    const int rowFrom = static_cast<int>(kc - (sizeZ - halfZ) - innerZ), rowTo = static_cast<int>(kc + halfZ + innerZ);
    const int colFrom = static_cast<int>(gc - (sizeX - halfX) - innerZ), colTo = static_cast<int>(gc + halfX + innerZ);
    for (int row = std::max(rowFrom, 0); row <= std::min(rowTo, m_nHeight); ++row)
        for (int col = std::max(colFrom, 0); col <= std::min(colTo, m_nWidth); ++col) {
            int16_t& height = m_heights[Vertex(col, row)];
            const double old = height * hs;
            // Without an inner size there is no slope: the whole box moves by the full amount.
            if (innerX == 0 && innerZ == 0) {
                height = ToStep(amount / hs + height);
            } else {
                float dc = gc - col, dr = kc - row;
                // z is the distance from the centre to the middle of the slope, capped at R. For a
                // 10 x 10 hill with both inner sizes 5, R and z are 5, which makes the hill round.
                float z = std::min(R, std::sqrt(dc * dc + halfZ * halfZ));
                float d = std::sqrt(dr * dr + dc * dc);
                if (z + innerZ < d) continue;
                // With z = 5 and innerZ = 2, the full amount applies up to distance 3, half of it
                // at 5 and none at 7; farther vertices were skipped above.
                float t = d - z + innerZ;
                double added = t < 0 ? amount : amount * (std::cos(k * t) + 1.0) * 0.5;
                height = ToStep(added / hs + height);
            }
            double now = height * hs;
            // A positive amount may not lower a vertex, nor a negative one raise it; such a vertex
            // gets its old height back.
            if ((amount >= 0 && now < old) || (amount <= 0 && now > old)) height = ToStep(old / hs);
            now = height * hs;
            if (cap >= 0 && now > cap) height = ToStep(cap / hs);
            if (cap < 0 && now < cap) height = -128;
        }
}

// Built anew on each call, so queries use the current size, scale and heights. An empty grid
// passes a null height pointer.
TerrainGridView CTerrainData::View() const {
    return TerrainGridView::Of(m_nWidth, m_nHeight, m_fCellSizeX, m_fCellSizeZ, m_fHeightScale,
                               m_heights.empty() ? nullptr : m_heights.data(), nullptr);
}

bool CTerrainData::GetTerrainY(float x, float z, float& y) const { return TerrainHeightAt(View(), x, z, y); }
bool CTerrainData::GetTerrainNormal(float x, float z, Vector3& normal) const {
    return TerrainNormalAt(View(), x, z, normal);
}
bool CTerrainData::GetTerrainK(float x, float z, float& angle) const { return TerrainSlopeAt(View(), x, z, angle); }
void CTerrainData::WorldToCell(float u, float v, int& col, int& row) const {
    TerrainWorldToCell(View(), u, v, col, row);
}

bool CTerrainData::IsInTerrain(float x, float z, bool withoutBorder) const {
    return TerrainExtentContains(View(), withoutBorder ? m_nBorder : 0, x, z);
}

}  // namespace VokD3D
