/*
 * Holds an editable terrain: it reads and writes TER files, makes new terrain, cuts out pieces,
 * keeps undo snapshots and converts read-only terrain. Loading goes from Load through ReadData and
 * ReadFromMemory to ReadStream, which checks sizes before AllocateLayers makes the grid. Saving
 * runs the other way: a grid view, either the terrain's own or an enlarged or cut copy, goes to
 * WriteData and then to WriteFileConfined. ReadStream and WriteData must agree on the order of
 * fields. FreeData comes before every new content, so values not set afterwards are the defaults.
 * The end of the code registers both terrain types with the resource pools and loads them by name.
 */
#include "engine/terrain/TerrainData.h"

#include <string_view>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/io/Pack.h"
#include "platform/PathResolver.h"
#include "platform/Random.h"
#include "engine/foundation/io/ByteWriter.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The version whose files carry a texture and a scale per cell. WriteData writes this version
// whatever version was read.
constexpr int kVersionTiles = 11;
// A TER file of the largest grid holds about 120 MB.
constexpr long kMaxFileBytes = 256L << 20;
// A texture name of kNameSize bytes and 17 floats (68 bytes). The texture scales are not part of
// it; they follow all the records.
constexpr size_t kMaterialRecordBytes = 328;

// Low byte first, whatever the machine's byte order: the bytes FE FF give -2.
int16_t ReadI16At(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// Starts at 2, so a side of 1 answers false; PowerOfTwoAbove(1) is still 1, so enlarging leaves
// such a side as it is.
bool IsPowerOfTwoSide(int side) {
    for (int k = 1; k <= 15; ++k)
        if (side == 1 << k) return true;
    return false;
}

// The smallest power of two not below the side (sides are at most
// kMaxSide, so this stays within the grid bound).
int PowerOfTwoAbove(int side) {
    // A side of 100 gives 128, and 128 stays 128.
    int p = 1;
    while (p < side) p <<= 1;
    return p;
}

// The v != v test catches NaN, which passes both comparisons. Converting a NaN or a negative value
// to an unsigned integer in PackTerrainColour would be undefined.
float ClampUnit(float v) { return v > 1.0f ? 1.0f : v < 0.0f || v != v ? 0.0f : v; }

// A texture name from a file is used to find a texture under the resource
// folder; one that would leave it is dropped.
void ConfineTextureName(char* name, size_t size, const char* terrain) {
    // The name field may fill all its bytes, so it is terminated before anything treats it as a
    // string.
    name[size - 1] = '\0';
    if (!name[0]) return;
    if (!vokplat::IsConfinedRelative(name)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: texture name %s leaves the resource folder and is dropped",
                        terrain, name);
        // The whole field is cleared, not just its first byte, because WriteData stores all of it.
        memset(name, 0, size);
    }
}

}  // namespace

// Takes what follows the last dot, so "a.b.TER" gives "ter". A null name or one without a dot
// gives an empty string, and only the letters A to Z are lowered.
std::string LowerExtension(const char* name) {
    const char* dot = name ? strrchr(name, '.') : nullptr;
    std::string ext = dot ? dot + 1 : "";
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return ext;
}

// Red lands in the lowest byte and alpha in the highest. Each channel is clamped and then cut
// down, not rounded: 0.5 becomes 127.
uint32_t PackTerrainColour(const Color4& c) {
    auto channel = [](float v) { return static_cast<uint32_t>(ClampUnit(v) * 255.0f); };
    return channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16 | channel(c.a) << 24;
}

Color4 UnpackTerrainColour(uint32_t packed) {
    return Color4((packed & 0xFF) / 255.0f, ((packed >> 8) & 0xFF) / 255.0f, ((packed >> 16) & 0xFF) / 255.0f,
                  (packed >> 24) / 255.0f);
}

// ---- CTerrainData: resource -------------------------------------------------

CTerrainData::CTerrainData(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name), m_saveName(m_szName) {}

CTerrainData::~CTerrainData() { Unload(); }

bool CTerrainData::Load(CPack* pack, int) {
    if (m_bLoaded) return true;
    if (LowerExtension(m_szName) != "ter") return false;
    // A name that is nothing but the extension has no file to open, so it goes straight to
    // MarkLoaded.
    if (strcmp(m_szName, ".ter") == 0) return MarkLoaded();
    if (!OpenResourceFile(*this, *this, pack, m_szName)) return false;
    bool ok = ReadData();
    Close();
    return ok;
}

// The destructor calls this too; from there the call reaches this class's version even for a
// derived object.
void CTerrainData::Unload() {
    Close();
    FreeData();
    Resource::Unload();
}

// Puts the content back to its defaults and drops the undo snapshots with it, since they fit only
// the grid they were taken from. The save name is not touched and so outlives a reload.
void CTerrainData::FreeData() {
    m_nHeader[0] = 0;
    m_nHeader[1] = 0;
    m_nHeader[2] = 64;
    m_nMaterialCount = 2;
    memset(m_szTextureNames, 0, sizeof m_szTextureNames);
    for (int i = 0; i < kMaxMaterials; ++i) {
        m_materials[i] = Material();
        m_fTextureScales[i] = 0;
    }
    m_fCellSizeX = m_fCellSizeZ = m_fVerticalUnit = 0;
    m_nWidth = m_nHeight = 0;
    m_fCarriedScale = m_fHeightScale = 0;
    m_fFileHeightScale = 0;
    m_bFileHeightScale = false;
    m_fOriginX = m_fOriginZ = 0;
    m_nBorder = 0;
    m_fTextureNormal = 0;
    m_fMaterialFactor = 0.2f;
    m_heights = {};
    m_vertexFlags = {};
    m_cellMaterials = {};
    m_tileTextures = {};
    m_tileScales = {};
    for (auto& layer : m_normals) layer = {};
    m_fMaxHeight = m_fMinHeight = 0;
    m_environmentStates = {};
    m_bEnvironmentReady = 0;
    m_bNotLoaded = 1;
    FreeUndo();
}

// Sizes every layer for a grid of width by height cells and resets its content. There are
// (W+1)(H+1) vertices, while the per-cell layers use (W+2)(H+2) entries at their start. Callers
// check the sides first and fill in heights afterwards.
void CTerrainData::AllocateLayers(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    // The sides must be set before this call, which takes them from the members.
    size_t vertices = VertexCount();
    // The per-cell layers keep room beyond (W+2)(H+2) for the render objects.
    size_t room = static_cast<size_t>(width + 20) * static_cast<size_t>(height + 20);
    m_heights.assign(vertices, 0);
    m_vertexFlags.assign(vertices, 0);
    m_cellMaterials.assign(room, 0);
    m_tileTextures.assign(room, 0);
    m_tileScales.assign(room, 0);
    // The outer vertices are never computed: they face up.
    for (auto& layer : m_normals) {
        // Three floats per vertex, x, y and z; setting the middle one to 1 gives (0, 1, 0).
        layer.assign(vertices * 3, 0.0f);
        for (size_t v = 0; v < vertices; ++v) layer[3 * v + 1] = 1.0f;
    }
}

// ---- CTerrainData: reading ----------------------------------------------------

bool CTerrainData::ReadData() {
    if (!IsFileOpen() && !GetPack()) return false;
    const size_t remaining = RemainingBytes();
    // The limit applies to an open disk file only; data from a package skips it.
    if (IsFileOpen() && remaining > static_cast<size_t>(kMaxFileBytes)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: the file cannot be read or holds more than %ld bytes", m_szName,
                        kMaxFileBytes);
        return false;
    }
    const uint8_t* data = Data();
    // Parsing starts at the current read position: with 1000 bytes in all and 900 remaining, it
    // begins at byte 100.
    return ReadFromMemory(data ? data + (DataSize() - remaining) : nullptr, remaining);
}

bool CTerrainData::ReadFromMemory(const uint8_t* data, size_t size) {
    // The old content goes before the new bytes are looked at, so a refused file leaves an empty
    // terrain, not the previous one.
    FreeData();
    ByteCursor in(data, size);
    bool ok = false;
    try {
        // The layers of a large grid can exhaust memory. Catching that here makes it an ordinary
        // failed load, cleaned up below like the others.
        ok = ReadStream(in);
    } catch (const std::bad_alloc&) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: no memory for its grid", m_szName);
    }
    if (!ok) {
        // A terrain loads whole or not at all.
        FreeData();
        return false;
    }
    MarkLoaded();
    m_nSize = static_cast<int>(size);
    return true;
}

bool CTerrainData::ReadStream(ByteCursor& in) {
    // Logs the reason and returns false, so each check can end the read in one statement. Whatever
    // was read by then is cleared by ReadFromMemory.
    auto refuse = [this](const char* why) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s is refused: %s", m_szName, why);
        return false;
    };
    m_bNotLoaded = 0;
    uint8_t tag[4];
    // Four bytes are compared, so the zero that ends the string "TER" is part of the tag.
    if (!in.ReadBytes(tag, 4) || memcmp(tag, "TER", 4) != 0) return refuse("it is not a TER file");

    int32_t version = 0;
    uint8_t countBytes[2];
    if (!in.ReadI32(version) || !in.ReadI32(m_nHeader[0]) || !in.ReadI32(m_nHeader[1]) || !in.ReadI32(m_nHeader[2]) ||
        !in.ReadBytes(countBytes, 2))
        return refuse("the header is cut short");
    m_nMaterialCount = static_cast<uint16_t>(countBytes[0] | countBytes[1] << 8);
    if (m_nMaterialCount < 1 || m_nMaterialCount > kMaxMaterials)
        return refuse("its material count is not within 1..8");
    // Each material needs its record and 4 bytes for its texture scale: 8 materials take 8 * 332 =
    // 2656 bytes. After this check the reads in both material loops cannot run short, so their
    // results are not tested.
    if (!in.Holds(m_nMaterialCount, kMaterialRecordBytes + 4)) return refuse("its materials are cut short");
    for (int i = 0; i < m_nMaterialCount; ++i) {
        Material& m = m_materials[i];
        float v[17];
        in.ReadBytes(m_szTextureNames[i], kNameSize);
        for (float& f : v) in.ReadF32(f);
        m.ambient = Color4(v[0], v[1], v[2], v[3]);
        m.diffuse = Color4(v[4], v[5], v[6], v[7]);
        m.specular = Color4(v[8], v[9], v[10], v[11]);
        m.emissive = Color4(v[12], v[13], v[14], v[15]);
        m.power = v[16];
        ConfineTextureName(m_szTextureNames[i], kNameSize, m_szName);
    }
    // The scales form a block of their own behind the last record, not a field of each record.
    for (int i = 0; i < m_nMaterialCount; ++i) in.ReadF32(m_fTextureScales[i]);

    float cellSize = 0;
    int32_t width = 0, height = 0;
    if (!in.ReadF32(cellSize) || !in.ReadF32(m_fVerticalUnit) || !in.ReadI32(width) || !in.ReadI32(height) ||
        !in.ReadF32(m_fCarriedScale) || !in.ReadF32(m_fFileHeightScale) || !in.ReadF32(m_fOriginX) ||
        !in.ReadF32(m_fOriginZ) || !in.ReadI32(m_nBorder) || !in.ReadF32(m_fTextureNormal) ||
        !in.ReadF32(m_fMaterialFactor))
        return refuse("the grid settings are cut short");
    // Checked before any arithmetic with the sides, so the additions below cannot overflow and no
    // side is zero or negative.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return refuse("its sides are not within 1..4096 cells");
    m_fCellSizeX = m_fCellSizeZ = cellSize;
    // Heights are stored as 16-bit steps; this product is the size of one step. The raw file value
    // is kept as well, so WriteData can store it again unchanged.
    m_fHeightScale = m_fFileHeightScale * m_fVerticalUnit;
    m_bFileHeightScale = true;

    // Sizes in 64 bits; every layer must be in the data before any is made.
    uint64_t vertices = static_cast<uint64_t>(width + 1) * static_cast<uint64_t>(height + 1);
    uint64_t cells = static_cast<uint64_t>(width + 2) * static_cast<uint64_t>(height + 2);
    bool tiles = version == kVersionTiles;
    // Per vertex, 2 bytes of height and 1 of flags; per cell, 1 byte of material and, with tiles,
    // 2 of texture and 1 of scale; then 4 for the state count. A 1 x 1 grid has 4 vertices and 9
    // cells, so it needs 12 + 36 + 4 = 52 bytes with tiles and 25 without.
    uint64_t need = vertices * 3 + cells * (tiles ? 4 : 1) + 4;
    if (need > in.Remaining()) return refuse("its layers are cut short");

    AllocateLayers(width, height);
    // Both start outside the 16-bit range, so the first height replaces them.
    int largest = -99999, smallest = 99999;
    const uint8_t* p = in.Here();
    for (size_t i = 0; i < vertices; ++i) {
        int16_t h = ReadI16At(p + 2 * i);
        m_heights[i] = h;
        largest = std::max<int>(largest, h);
        smallest = std::min<int>(smallest, h);
    }
    // The heights were decoded through p, which does not move the cursor, so it is advanced by
    // hand before the flags are read.
    in.Skip(2 * vertices);
    in.ReadBytes(m_vertexFlags.data(), vertices);
    m_fMaxHeight = largest * m_fHeightScale;
    m_fMinHeight = smallest * m_fHeightScale;

    in.ReadBytes(m_cellMaterials.data(), cells);
    // Other versions have no tile data here; their tile layers keep the zeros from AllocateLayers.
    if (tiles) {
        p = in.Here();
        for (size_t i = 0; i < cells; ++i) m_tileTextures[i] = static_cast<uint16_t>(ReadI16At(p + 2 * i));
        in.Skip(2 * cells);
        in.ReadBytes(m_tileScales.data(), cells);
    }
    BuildLighting();
    m_bEnvironmentReady = 1;

    int32_t states = 0;
    // Needs no test: the 4 bytes of the count are included in need.
    in.ReadI32(states);
    // A count outside 1 to 19 is not an error; the terrain loads without environment states and
    // nothing more is read.
    if (states > 0 && states <= kMaxEnvironmentStates) {
        m_environmentStates.resize(static_cast<size_t>(states));
        for (SEnvironmentState& s : m_environmentStates)
            if (!ReadEnvironmentState(in, s, true)) return refuse("its environment states are cut short");
    }
    return true;
}

// ---- CTerrainData: new terrain ------------------------------------------------

bool CTerrainData::NewData(const char* textureName, int width, int height, int withHills, int hillAmount, int hillSize,
                           int heightSteps, float cellSize, float heightRange) {
    // heightSteps is a divisor below, so zero is refused along with bad sides. The check comes
    // before FreeData, which lets a refused call keep the present terrain.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide || heightSteps < 1) {
        PLog(0)->Output(kLogSinks, LOG_3D, "new terrain of %d x %d cells with %d height steps is refused", width,
                        height, heightSteps);
        return false;
    }
    FreeData();
    m_bNotLoaded = 0;
    m_nHeader[1] = 0;
    m_nHeader[2] = 64;
    SetSingleMaterial(textureName, Color4(0.5f, 0.5f, 0.5f, 1.0f), Color4(0, 0, 0, 0));
    m_fCellSizeX = m_fCellSizeZ = cellSize;
    m_fVerticalUnit = heightRange;
    m_nBorder = 0;
    // An integer division: 50 steps give 2, and more than 128 steps give 0.
    m_fCarriedScale = static_cast<float>(128 / heightSteps);
    // The height range is shared out over the steps: a range of 100 in 50 steps makes each stored
    // unit 2 high.
    m_fHeightScale = heightRange * (1.0f / heightSteps);
    // Places the grid's centre at the world origin: 64 cells of size 10 start at -320.
    m_fOriginX = cellSize * -width * 0.5f;
    m_fOriginZ = cellSize * -height * 0.5f;
    m_fTextureNormal = 0;
    m_fMaterialFactor = 0.2f;
    AllocateLayers(width, height);
    m_fMaxHeight = m_fMinHeight = 0;
    // Without hills every height is 0, so the range of 0 set above is already right.
    if (withHills) {
        RandomHills(0, 0, width, height, hillAmount, hillSize, hillSize);
        // The pick search is bounded by the range, so it must hold the hills.
        auto [lo, hi] = std::minmax_element(m_heights.begin(), m_heights.end());
        m_fMinHeight = *lo * m_fHeightScale;
        m_fMaxHeight = *hi * m_fHeightScale;
    }
    BuildLighting();
    m_bEnvironmentReady = 1;
    m_environmentStates.assign(1, NewTerrainEnvironmentState());
    return true;
}

void CTerrainData::SetSingleMaterial(const char* textureName, const Color4& ambient, const Color4& specular) {
    m_nMaterialCount = 1;
    // A null name is stored as an empty one, and a long one is cut to fit with its final zero.
    // Callers run FreeData first, which leaves zeros behind the name in the field that WriteData
    // stores whole.
    snprintf(m_szTextureNames[0], kNameSize, "%s", textureName ? textureName : "");
    Material& m = m_materials[0];
    m.ambient = ambient;
    m.diffuse = Color4(1, 1, 1, 1);
    m.specular = specular;
    m.emissive = Color4(0, 0, 0, 0);
    m.power = 1.0f;
    m_fTextureScales[0] = 4.0f;
}

// ---- CTerrainData: writing ----------------------------------------------------

CTerrainData::OutputGrid CTerrainData::OwnGrid() const {
    OutputGrid g;
    g.width = m_nWidth;
    g.height = m_nHeight;
    g.originX = m_fOriginX;
    g.originZ = m_fOriginZ;
    g.heights = m_heights.data();
    g.vertexFlags = m_vertexFlags.data();
    g.cellMaterials = m_cellMaterials.data();
    g.tileTextures = m_tileTextures.data();
    g.tileScales = m_tileScales.data();
    return g;
}

// Takes the sides, origin and layers from g and everything else from the terrain itself, so a grid
// of another size is saved with the same materials and environment states. Each field must stand
// where ReadStream expects it.
std::vector<uint8_t> CTerrainData::WriteData(const OutputGrid& g) const {
    size_t vertices = static_cast<size_t>(g.width + 1) * static_cast<size_t>(g.height + 1);
    size_t cells = static_cast<size_t>(g.width + 2) * static_cast<size_t>(g.height + 2);
    ByteWriter out;
    // The fixed fields take 22 bytes of header, 44 of grid settings and 4 for the state count,
    // which fits in the 100. Environment states are not counted and may make the buffer grow.
    out.Reserve(100 + m_nMaterialCount * (kMaterialRecordBytes + 4) + 3 * vertices + 4 * cells);
    out.Bytes("TER", 4);
    out.I32(kVersionTiles);
    for (int32_t v : m_nHeader) out.I32(v);
    out.U16(m_nMaterialCount);
    for (int i = 0; i < m_nMaterialCount; ++i) {
        const Material& m = m_materials[i];
        out.Bytes(m_szTextureNames[i], kNameSize);
        for (const Color4* c : {&m.ambient, &m.diffuse, &m.specular, &m.emissive}) {
            out.F32(c->r);
            out.F32(c->g);
            out.F32(c->b);
            out.F32(c->a);
        }
        out.F32(m.power);
    }
    out.F32s(m_fTextureScales, m_nMaterialCount);
    out.F32(m_fCellSizeX);
    out.F32(m_fVerticalUnit);
    out.I32(g.width);
    out.I32(g.height);
    out.F32(m_fCarriedScale);
    // The value read is written again while the scale is unchanged, so a
    // load and save gives the same bytes whatever the rounding of the product.
    bool same = m_bFileHeightScale && m_fFileHeightScale * m_fVerticalUnit == m_fHeightScale;
    // With a stored value of 0.02 and a vertical unit of 100 the scale is 2. If it has since
    // become 3, the division gives 0.03; if not, 0.02 itself goes out.
    out.F32(same ? m_fFileHeightScale : m_fHeightScale / m_fVerticalUnit);
    out.F32(g.originX);
    out.F32(g.originZ);
    out.I32(m_nBorder);
    out.F32(m_fTextureNormal);
    out.F32(m_fMaterialFactor);
    out.I16s(g.heights, vertices);
    out.Bytes(g.vertexFlags, vertices);
    // Only the first (W+2)(H+2) entries are written; the extra room that AllocateLayers adds stays
    // out of the file.
    out.Bytes(g.cellMaterials, cells);
    out.U16s(g.tileTextures, cells);
    out.Bytes(g.tileScales, cells);
    int states = static_cast<int>(m_environmentStates.size());
    out.I32(states);
    // States follow only a count of 1 to 19, the same condition under which ReadStream looks for
    // them.
    if (states > 0 && states <= kMaxEnvironmentStates)
        for (const SEnvironmentState& s : m_environmentStates) WriteEnvironmentState(out, s);
    return std::move(out.Data());
}

std::vector<uint8_t> CTerrainData::SaveData(bool powerOfTwo) const {
    // No grid gives no bytes.
    if (!HasGrid()) return {};
    if (!powerOfTwo || IsPowerOfTwoSide(m_nWidth)) return WriteData(OwnGrid());

    // Enlarged to powers of two around the old grid; the new border takes
    // the height and flags of the old vertex (0, 0).
    OwnedGrid out(PowerOfTwoAbove(m_nWidth), PowerOfTwoAbove(m_nHeight), m_heights[0], m_vertexFlags[0]);
    // A side of 100 in 128 is shifted by 14 cells. Both grids being centred, the old edge stays
    // where it was: -64 + 14 = -50 cells. An odd difference puts the spare cell on the far side.
    CopyBlock(out, 0, 0, (out.width - m_nWidth) / 2, (out.height - m_nHeight) / 2, m_nWidth, m_nHeight);
    return WriteData(out.Grid(m_fCellSizeX, m_fCellSizeZ));
}

// Fills the vertex layers with one height and one flag value and the cell layers with zeros, so
// whatever CopyBlock does not cover has defined content.
CTerrainData::OwnedGrid::OwnedGrid(int w, int h, int16_t height, uint8_t flag)
    : width(w),
      height(h),
      heights(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), height),
      vertexFlags(heights.size(), flag),
      cellMaterials(static_cast<size_t>(w + 2) * static_cast<size_t>(h + 2), 0),
      tileTextures(cellMaterials.size(), 0),
      tileScales(cellMaterials.size(), 0) {}

// Gives WriteData a view with its origin set so that the grid is centred. The pointers are good
// only while this OwnedGrid lives.
CTerrainData::OutputGrid CTerrainData::OwnedGrid::Grid(float cellX, float cellZ) const {
    OutputGrid g;
    g.width = width;
    g.height = height;
    g.originX = cellX * -width * 0.5f;
    g.originZ = cellZ * -height * 0.5f;
    g.heights = heights.data();
    g.vertexFlags = vertexFlags.data();
    g.cellMaterials = cellMaterials.data();
    g.tileTextures = tileTextures.data();
    g.tileScales = tileScales.data();
    return g;
}

// Copies a block of cols by rows cells with all its layers. The caller must make sure that the
// block fits both grids, as nothing is checked here.
void CTerrainData::CopyBlock(OwnedGrid& out, int fromCol, int fromRow, int toCol, int toRow, int cols, int rows) const {
    // The bounds are inclusive because n cells in a row have n + 1 vertices.
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            size_t to =
                static_cast<size_t>(toCol + c) + static_cast<size_t>(toRow + r) * static_cast<size_t>(out.width + 1);
            out.heights[to] = m_heights[Vertex(fromCol + c, fromRow + r)];
            out.vertexFlags[to] = m_vertexFlags[Vertex(fromCol + c, fromRow + r)];
        }
    // The cell layers are two entries wider than the count of cells, so they take one step more
    // than the vertices and a row length of width + 2. For a cut piece the last entries come from
    // the neighbouring cells of the source.
    for (int r = 0; r <= rows + 1; ++r)
        for (int c = 0; c <= cols + 1; ++c) {
            size_t to =
                static_cast<size_t>(toCol + c) + static_cast<size_t>(toRow + r) * static_cast<size_t>(out.width + 2);
            size_t from = Cell(fromCol + c, fromRow + r);
            out.cellMaterials[to] = m_cellMaterials[from];
            out.tileTextures[to] = m_tileTextures[from];
            out.tileScales[to] = m_tileScales[from];
        }
}

bool CTerrainData::WriteFileConfined(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path;
    // A name that does not resolve to a disk path fails here before anything is written.
    if (!ResolveDiskPath(name.c_str(), path)) return false;
    std::string error;
    if (vokplat::WriteFileWhole(
            path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error))
        return true;
    PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s could not be written to %s: %s", m_szName, path.c_str(),
                    error.c_str());
    return false;
}

bool CTerrainData::Save(const char* fileName, bool powerOfTwo) {
    // A terrain that is not loaded or has no grid has nothing to save, and that counts as success.
    if (!m_bLoaded || !HasGrid()) return true;
    // The new name is kept for later saves even if this write fails.
    if (fileName) m_saveName = fileName;
    bool ok = WriteFileConfined(m_saveName, SaveData(powerOfTwo));
    m_bEnvironmentReady = 1;
    return ok;
}

bool CTerrainData::SetInterceptData(const char* fileName, int firstCol, int firstRow, int size) {
    if (!m_bLoaded || !HasGrid()) return false;
    // The sums are made in 64 bits so that huge arguments cannot wrap round and pass. In a grid of
    // 128 cells a piece of 64 may start at 64 but not at 65.
    if (size < 1 || firstCol < 0 || firstRow < 0 || static_cast<int64_t>(firstCol) + size > m_nWidth ||
        static_cast<int64_t>(firstRow) + size > m_nHeight) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: a piece of %d cells at (%d, %d) does not lie in the grid",
                        m_szName, size, firstCol, firstRow);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        // The zeros do not reach the file: the block spans the whole piece, so CopyBlock
        // overwrites every entry.
        OwnedGrid out(size, size, 0, 0);
        CopyBlock(out, firstCol, firstRow, 0, 0, size, size);
        bytes = WriteData(out.Grid(m_fCellSizeX, m_fCellSizeZ));
    } catch (const std::bad_alloc&) {
        OS_MessageBoxCaption("VokGame", "内存分配失败！！\r\n");
        return false;
    }
    // A piece goes to its own file: the terrain keeps its save name.
    bool ok = WriteFileConfined(fileName ? std::string(fileName) : m_saveName, bytes);
    m_bEnvironmentReady = 1;
    return ok;
}

// ---- CTerrainData: undo -------------------------------------------------------

int CTerrainData::AddUndo() {
    if (!HasGrid()) return -1;
    if (m_undo.empty()) m_undo.resize(kUndoSlots);
    int slot = m_nUndoCount;
    if (m_nUndoCount >= kMaxUndo) {
        // Full: the oldest goes, the others move down, and its buffers take
        // the new snapshot in the last slot.
        std::rotate(m_undo.begin(), m_undo.begin() + 1, m_undo.begin() + kMaxUndo);
        slot = kMaxUndo - 1;
    }
    STerrainUndo& u = m_undo[static_cast<size_t>(slot)];
    size_t cells = CellCount();
    u.heights.assign(m_heights.begin(), m_heights.end());
    // Only the entries in use are kept, not the extra room; RestoreUndo compares against this same
    // count.
    u.cellMaterials.assign(m_cellMaterials.begin(), m_cellMaterials.begin() + static_cast<ptrdiff_t>(cells));
    u.tileTextures.assign(m_tileTextures.begin(), m_tileTextures.begin() + static_cast<ptrdiff_t>(cells));
    u.tileScales.assign(m_tileScales.begin(), m_tileScales.begin() + static_cast<ptrdiff_t>(cells));
    m_nUndoCurrent = slot;
    if (m_nUndoCount < kMaxUndo) ++m_nUndoCount;
    return slot;
}

void CTerrainData::RestoreUndo(int index) {
    if (index < 0 || index >= m_nUndoCount || !HasGrid()) return;
    const STerrainUndo& u = m_undo[static_cast<size_t>(index)];
    size_t cells = CellCount();
    // Copying a snapshot of another size would run past the end of a layer or leave part of it
    // old, so it is refused before anything changes.
    if (u.heights.size() != m_heights.size() || u.cellMaterials.size() != cells) {
        PLog(0)->Output(kLogSinks, LOG_3D, "terrain %s: undo snapshot %d belongs to another grid", m_szName, index);
        return;
    }
    std::copy(u.heights.begin(), u.heights.end(), m_heights.begin());
    std::copy(u.cellMaterials.begin(), u.cellMaterials.end(), m_cellMaterials.begin());
    std::copy(u.tileTextures.begin(), u.tileTextures.end(), m_tileTextures.begin());
    std::copy(u.tileScales.begin(), u.tileScales.end(), m_tileScales.begin());
    // The heights have changed, so the range is worked out again over the whole grid. The start is
    // minus half of each side and the extent is in vertices: for 64 cells, -32 and 65.
    UpdateHeightRange(-(m_nWidth >> 1), -(m_nHeight >> 1), m_nWidth + 1, m_nHeight + 1);
    m_nUndoCurrent = index;
}

void CTerrainData::FreeUndo() {
    m_undo = {};
    // With the count at 0 RestoreUndo refuses every index, and the next AddUndo makes its slots
    // anew.
    m_nUndoCount = 0;
    m_nUndoCurrent = 0;
}

const STerrainUndo* CTerrainData::GetUndoSlot(int slot) const {
    // Checks against the slots made, not the snapshots taken, so a slot not yet filled is returned
    // with empty layers.
    return slot >= 0 && static_cast<size_t>(slot) < m_undo.size() ? &m_undo[static_cast<size_t>(slot)] : nullptr;
}

// ---- CTerrainData: materials --------------------------------------------------

void CTerrainData::GetMaterial(int index, uint32_t& ambient, uint32_t& diffuse, uint32_t& specular, uint32_t& emissive,
                               float& shininess, float& textureScale, float& textureNormal,
                               float& materialFactor) const {
    // These two belong to the whole terrain, so they are given even when the index is bad; the
    // values of the material itself are then zero.
    textureNormal = m_fTextureNormal;
    materialFactor = m_fMaterialFactor;
    if (!IsMaterialIndex(index)) {
        ambient = diffuse = specular = emissive = 0;
        shininess = textureScale = 0;
        return;
    }
    const Material& m = m_materials[index];
    ambient = PackTerrainColour(m.ambient);
    diffuse = PackTerrainColour(m.diffuse);
    specular = PackTerrainColour(m.specular);
    emissive = PackTerrainColour(m.emissive);
    shininess = m.power;
    textureScale = m_fTextureScales[index];
}

void CTerrainData::SetMaterialAmbient(int index, uint32_t packed) {
    // A bad index is ignored without a message, as in the setters that follow.
    if (IsMaterialIndex(index)) m_materials[index].ambient = UnpackTerrainColour(packed);
}
void CTerrainData::SetMaterialDiffuse(int index, uint32_t packed) {
    if (IsMaterialIndex(index)) m_materials[index].diffuse = UnpackTerrainColour(packed);
}
void CTerrainData::SetMaterialSpecular(int index, uint32_t packed) {
    if (IsMaterialIndex(index)) m_materials[index].specular = UnpackTerrainColour(packed);
}
void CTerrainData::SetMaterialEmissive(int index, uint32_t packed) {
    if (IsMaterialIndex(index)) m_materials[index].emissive = UnpackTerrainColour(packed);
}
void CTerrainData::SetMaterialShininess(int index, float value) {
    if (IsMaterialIndex(index)) m_materials[index].power = value;
}
void CTerrainData::SetMaterialTextureScale(int index, float value) {
    if (IsMaterialIndex(index)) m_fTextureScales[index] = value;
}
void CTerrainData::SetMaterialTextureNormal(float value) {
    // One value for the whole terrain, hence no index. It must be stored before BuildLighting
    // runs, so that the rebuild works with the new value.
    m_fTextureNormal = value;
    BuildLighting();
}

int CTerrainData::GetCellMaterial(int col, int row) const {
    if (!HasGrid() || col < 0 || row < 0 || col >= m_nWidth + 2 || row >= m_nHeight + 2) return -1;
    // The material index is the low 4 bits of the cell's byte: 0x23 gives 3. An index with no
    // material behind it gives -1, as does a position outside the (W+2) by (H+2) entries.
    int index = m_cellMaterials[Cell(col, row)] & 0x0F;
    return index < m_nMaterialCount && index < kMaxMaterials ? index : -1;
}

const char* CTerrainData::GetTextureName(int index) const {
    // Never null: a bad index gives an empty string. The pointer otherwise leads into the
    // terrain's own buffer, so the text changes when the material does.
    return IsMaterialIndex(index) ? m_szTextureNames[index] : "";
}

// ---- CTerrainData: environment states -----------------------------------------

bool CTerrainData::GetEnvironmentStateInfo(int index, SEnvironmentState* state) const {
    if (!state || index < 0 || index >= GetEnvironmentStateCount()) return false;
    *state = m_environmentStates[static_cast<size_t>(index)];
    return true;
}

bool CTerrainData::SetEnvironmentStateInfo(int index, const SEnvironmentState* state) {
    if (!state || index < 0 || index >= GetEnvironmentStateCount()) return false;
    // Replaces the state with a copy, lights included, so the caller may go on changing its own.
    m_environmentStates[static_cast<size_t>(index)] = *state;
    return true;
}

bool CTerrainData::AddEnvironmentState() {
    // More than 19 states would be written as a bare count and not be read back.
    if (GetEnvironmentStateCount() >= kMaxEnvironmentStates) return false;
    m_environmentStates.push_back(NewTerrainEnvironmentState());
    return true;
}

bool CTerrainData::DeleteEnvironmentState(int index) {
    // The last remaining state cannot be deleted. After a deletion the states behind it move down
    // by one index.
    if (index < 0 || index >= GetEnvironmentStateCount() || GetEnvironmentStateCount() <= 1) return false;
    m_environmentStates.erase(m_environmentStates.begin() + index);
    return true;
}

// ---- conversion of read-only terrain -------------------------------------------

bool CTerrainData::ConvertFrom(const CoreTerrain& core, const char* textureName) {
    if (!core.HasGrid()) return false;
    FreeData();
    m_bNotLoaded = 0;
    const int w = PowerOfTwoAbove(core.m_nWidth), h = PowerOfTwoAbove(core.m_nHeight);
    AllocateLayers(w, h);
    // The area around the old grid takes the height of its first vertex. This must come before the
    // copy, which overwrites the middle.
    std::fill(m_heights.begin(), m_heights.end(), core.m_heights[0]);
    // Half the added cells go on each side: 100 cells in 128 start at column 14.
    const int dc = (w - core.m_nWidth) / 2, dr = (h - core.m_nHeight) / 2;
    for (int r = 0; r <= core.m_nHeight; ++r)
        for (int c = 0; c <= core.m_nWidth; ++c) m_heights[Vertex(c + dc, r + dr)] = core.m_heights[core.Vertex(c, r)];
    for (int i = 0; i < 3; ++i) m_nHeader[i] = core.m_nHeader[i];
    SetSingleMaterial(textureName, Color4(1, 1, 1, 1), Color4(1, 1, 1, 1));
    m_fCellSizeX = core.m_fCellSizeX;
    m_fCellSizeZ = core.m_fCellSizeZ;
    m_fVerticalUnit = core.m_fVerticalUnit;
    m_fCarriedScale = core.m_fCarriedScale;
    // Set directly, with no file value behind it, so WriteData derives the stored scale by
    // division.
    m_fHeightScale = core.m_fHeightScale;
    m_fOriginX = -w * m_fCellSizeX * 0.5f;
    m_fOriginZ = m_fCellSizeZ * -h * 0.5f;
    m_nBorder = core.m_nBorder;
    m_fTextureNormal = 0;
    m_fMaterialFactor = 0.5f;
    // Taken from the finished grid, after filling and copying; the range needs the height scale
    // set above.
    auto [lo, hi] = std::minmax_element(m_heights.begin(), m_heights.end());
    m_fMinHeight = *lo * m_fHeightScale;
    m_fMaxHeight = *hi * m_fHeightScale;
    BuildLighting();
    m_bEnvironmentReady = 1;
    m_environmentStates = core.m_environmentStates;
    // Save skips a terrain that is not marked as loaded.
    MarkLoaded();
    return true;
}

// ---- the pools ------------------------------------------------------------------

namespace {
template <class T>
Resource* MakeTerrain(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    // Yields null instead of throwing when there is no memory for the object. One instance of this
    // template serves each terrain type.
    return new (std::nothrow) T(manager, folder, name);
}
}  // namespace

// Tells each pool which class to create, so it has to run before LoadTerrain or LoadClayTerrain is
// used with this manager.
void RegisterTerrainResourceKinds(ResourceManager& manager) {
    SResourceKind terrain;
    terrain.create = MakeTerrain<CTerrainData>;
    manager.SetResourceKind(RESPOOL_TERRAIN, terrain);
    SResourceKind clay;
    clay.create = MakeTerrain<CoreTerrain>;
    manager.SetResourceKind(RESPOOL_CLAY_TERRAIN, clay);
}

CTerrainData* LoadTerrain(ResourceManager& manager, const char* name) {
    Resource* r = manager.LoadResource(RESPOOL_TERRAIN, name, 0);
    // The pool hands out the base type, so the real type is checked. A failed load stays null
    // through the cast, and only an object of another type is logged.
    CTerrainData* data = dynamic_cast<CTerrainData*>(r);
    if (r && !data) PLog(0)->Output(kLogSinks, LOG_3D, "terrain pool holds %s of another type", r->m_szName);
    return data;
}

CoreTerrain* LoadClayTerrain(ResourceManager& manager, const char* name) {
    Resource* r = manager.LoadResource(RESPOOL_CLAY_TERRAIN, name, 0);
    // The same check for the read-only type: callers get null both for a failed load and for a
    // wrong type.
    CoreTerrain* data = dynamic_cast<CoreTerrain*>(r);
    if (r && !data) PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain pool holds %s of another type", r->m_szName);
    return data;
}

}  // namespace VokD3D
