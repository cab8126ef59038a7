// Ground questions both terrain kinds answer the same way: the height, the
// normal and the slope of the triangulated surface at a world position, and
// the cell normals their lighting is built from.
//
// The queries place vertex (c + W >> 1, r + H >> 1) at (c, r) cells from the
// origin: integer halves, as the drawn tiles and the picks place them, so a
// queried height is the height of what is drawn.
#pragma once
#include <cstdint>

#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

struct TerrainGridView {
    int width = 0, height = 0;  // cells
    float cellSizeX = 0, cellSizeZ = 0;
    float heightScale = 0;
    const int16_t* heights = nullptr;  // (W+1)(H+1), row stride W+1
    // Per-vertex flags whose bit 0x40 splits the cell starting at that
    // vertex along its other diagonal; null: every cell uses the first.
    const uint8_t* splitFlags = nullptr;

    static TerrainGridView Of(int w, int h, float cellX, float cellZ, float scale, const int16_t* grid,
                              const uint8_t* split) {
        TerrainGridView g;
        g.width = w;
        g.height = h;
        g.cellSizeX = cellX;
        g.cellSizeZ = cellZ;
        g.heightScale = scale;
        g.heights = grid;
        g.splitFlags = split;
        return g;
    }
    bool Usable() const { return heights && width > 0 && height > 0 && cellSizeX != 0 && cellSizeZ != 0; }
};

// The cell of a position given in cells from the centre; a position on a
// cell border with negative coordinates belongs to the cell on its left.
// Clamped to -halfW..halfW-1 and -halfH..halfH-1.
void TerrainWorldToCell(const TerrainGridView& g, float u, float v, int& col, int& row);
// False outside the grid.
bool TerrainHeightAt(const TerrainGridView& g, float x, float z, float& y);
// The unit normal of the ground triangle, pointing up. The first row and
// column of cells answer false.
bool TerrainNormalAt(const TerrainGridView& g, float x, float z, Vector3& normal);
// The slope in radians, 0 flat to pi/2; pi/2 and false where no normal is.
bool TerrainSlopeAt(const TerrainGridView& g, float x, float z, float& angle);

// Whether (x, z) lies in the extent centred on the origin, border cells on
// each side left out.
bool TerrainExtentContains(const TerrainGridView& g, int border, float x, float z);

// The two triangle normals of the cell whose corners are (col, row) and
// (col + step, row + step); the far corner stops at the grid's last vertex.
void TerrainCellNormals(const TerrainGridView& g, int col, int row, Vector3& first, Vector3& second, int step);
// Exaggerates a normal's tilt by (1 + factor), never past 90 degrees.
Vector3 BendTerrainNormal(const Vector3& normal, float factor);

}  // namespace VokD3D
