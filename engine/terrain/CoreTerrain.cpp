/*
 * Loads CMP terrain from disk or a package into a grid of heights, texture indices, weights, flags
 * and normals, and answers height, normal, slope and cell queries on it. Load and MarkLoaded lead
 * to ReadOpened, which copies the opened bytes and closes the file before ReadFromMemory passes
 * them to ReadStream. ReadStream consumes the bytes strictly in order, the version deciding which
 * fields exist. A refusal there makes ReadFromMemory clear the members again, so no half-filled
 * grid remains. The position queries work through a TerrainGridView of the loaded vectors, and
 * TranTerData converts the grid to a CTerrainData and saves it.
 */
#include "engine/terrain/CoreTerrain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/core/Log.h"
#include "engine/terrain/TerrainData.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Limit of 256 MiB, tested in ReadOpened before the bytes are copied.
constexpr size_t kMaxFileBytes = 256u << 20;
constexpr int kNewestVersion = 8;

// Builds the value byte by byte, low byte first, so p needs no alignment; the bytes FF FF give -1.
int16_t I16At(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// Everything before the path's last "\" or "/" ("" without one).
std::string FolderPart(const char* path) {
    // A null path counts as an empty one and so gives an empty folder.
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

}  // namespace

// Nine bits per vertex, rounded so that DecodeNineBit may always read the byte after the one a
// value starts in: 7 vertices take 8 bytes, 9 take 11.
size_t NineBitLayerBytes(size_t vertices) { return vertices + 1 + vertices / 8; }

// Values are packed high bit first with no padding. Each one is cut from a 16-bit window that
// starts at the byte holding its first bit: for k = 1 the bit is 9, so bytes 1 and 2 are joined
// and shifted right by 6. At k = 7 the value starts at the last bit of byte 7 and the shift is 0.
// The source must hold NineBitLayerBytes(n) bytes.
void DecodeNineBit(const uint8_t* src, size_t n, uint16_t* out) {
    for (size_t k = 0; k < n; ++k) {
        size_t bit = 9 * k;
        unsigned window = static_cast<unsigned>(src[bit >> 3]) << 8 | src[(bit >> 3) + 1];
        out[k] = static_cast<uint16_t>((window >> (7 - (bit & 7))) & 0x1FF);
    }
}

CoreTerrain::CoreTerrain(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {}

CoreTerrain::~CoreTerrain() { Unload(); }

bool CoreTerrain::MarkLoaded() {
    if (m_bLoaded) return true;
    // A name with another extension reports success, yet nothing is read and the base class is not
    // told it is loaded.
    if (LowerExtension(m_szName) != "cmp") return true;
    // The base class is marked only after the read succeeded, so a failed read never counts as
    // loaded here.
    if (!ReadTerrainFile(m_szSource)) return false;
    return Resource::MarkLoaded();
}

// Without a package this falls back to the disk path of MarkLoaded; with one, the pool's name
// serves both to find the entry and to derive the folder for its texture names.
bool CoreTerrain::Load(CPack* pack, int) {
    if (!pack) return MarkLoaded();
    if (m_bLoaded) return true;
    if (LowerExtension(m_szName) != "cmp") return true;
    // A packaged game carries its terrain in the package, under the pool's
    // name; its texture names then lie beside it there.
    if (!OpenResourceFile(*this, *this, pack, m_szName)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s is not in the resource package", m_szName);
        return false;
    }
    return ReadOpened(m_szName) && Resource::MarkLoaded();
}

void CoreTerrain::Unload() {
    Close();
    FreeData();
    Resource::Unload();
}

// Puts the members back to their state before a load. ReadFromMemory runs it before parsing and
// again after a failure, so a new per-file member has to be reset here too.
void CoreTerrain::FreeData() {
    m_lists = {};
    m_fCellSizeX = m_fCellSizeZ = m_fVerticalUnit = 0;
    m_nWidth = m_nHeight = 0;
    m_fCarriedScale = m_fHeightScale = 0;
    m_fOriginX = m_fOriginZ = 0;
    m_nBorder = 0;
    m_fTextureNormal = 0;
    m_nHeader[0] = 0;
    m_nHeader[1] = 0;
    // Version 1 files do not store this field, so they keep the 64 set here.
    m_nHeader[2] = 64;
    m_nVersion = 0;
    m_heights = {};
    m_fMaxHeight = m_fMinHeight = 0;
    m_vertexTextures = {};
    m_weights = {};
    m_flags = {};
    m_normals = {};
    m_bEnvironmentStates = 0;
    m_environmentStates = {};
}

bool CoreTerrain::ReadTerrainFile(const char* path) {
    if (!path || !*path) return false;
    std::string disk;
    if (!ResolveDiskPath(path, disk) || !Open(disk.c_str(), true)) return false;
    return ReadOpened(path);
}

bool CoreTerrain::ReadOpened(const char* path) {
    const bool read = RemainingBytes() <= kMaxFileBytes;
    const uint8_t* data = Data();
    std::vector<uint8_t> bytes;
    // Copies from the current read position to the end: with 1000 bytes in all and 900 remaining,
    // the copy starts at offset 100. It must happen before Close, as the parser works on this
    // copy.
    if (read && data) bytes.assign(data + (DataSize() - RemainingBytes()), data + DataSize());
    Close();
    if (!read) {
        PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s cannot be read or is too large", path);
        return false;
    }
    return ReadFromMemory(bytes.data(), bytes.size(), path);
}

bool CoreTerrain::ReadFromMemory(const uint8_t* data, size_t size, const char* path) {
    FreeData();
    ByteCursor in(data, size);
    bool ok = false;
    // The grid vectors are sized from the file, so running out of memory is treated as a failed
    // read and cleared like any other refusal.
    try {
        ok = ReadStream(in, FolderPart(path));
    } catch (const std::bad_alloc&) {
        PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s: no memory for its grid", m_szName);
    }
    if (!ok) {
        FreeData();
        return false;
    }
    m_nSize = static_cast<int>(size);
    return true;
}

// Reads a count and then entries of 5 bytes, a 32-bit vertex index and a byte value, into
// whichever target is not null. The target must already have VertexCount() elements. When an index
// occurs twice, the later entry wins.
bool CoreTerrain::ReadSparseList(ByteCursor& in, std::vector<uint8_t>* bytes, std::vector<uint16_t>* words) {
    int32_t count = 0;
    // The whole list is checked against the remaining bytes here, which is why the reads in the
    // loop go unchecked.
    if (!in.ReadI32(count) || count < 0 || !in.Holds(static_cast<uint64_t>(count), 5)) return false;
    const size_t vertices = VertexCount();
    int skipped = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0;
        uint8_t value = 0;
        in.ReadI32(index);
        in.ReadU8(value);
        // Both fields are consumed before this test, so a skipped entry leaves the cursor at the
        // next one.
        if (index < 0 || static_cast<size_t>(index) >= vertices) {
            ++skipped;
            continue;
        }
        if (bytes) (*bytes)[static_cast<size_t>(index)] = value;
        if (words) (*words)[static_cast<size_t>(index)] = value;
    }
    if (skipped)
        PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s: %d entries of a sparse list name no vertex", m_szName,
                        skipped);
    return true;
}

bool CoreTerrain::ReadStream(ByteCursor& in, const std::string& folder) {
    auto refuse = [this](const char* why) {
        PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s is refused: %s", m_szName, why);
        return false;
    };
    uint8_t tag[4];
    // Four bytes are compared, so the tag must include the zero byte after "CMP".
    if (!in.ReadBytes(tag, 4) || memcmp(tag, "CMP", 4) != 0) return refuse("it is not a CMP file");
    if (!in.ReadI32(m_nVersion) || !in.ReadI32(m_nHeader[0]) || !in.Skip(128)) return refuse("the header is cut short");
    if (m_nVersion < 1) return refuse("its version is below 1");
    // A file newer than version 8 is parsed with the version 8 layout, while m_nVersion keeps the
    // stored number.
    const int version = std::min(m_nVersion, kNewestVersion);

    // Versions below 6 store 18 material floats here. They have to be consumed in versions 1 and 2
    // as well, though only versions 3 to 5 use them, in the environment state built near the end.
    float material[18] = {};
    if (version < 6)
        for (float& f : material)
            if (!in.ReadF32(f)) return refuse("the terrain material is cut short");
    if (version >= 2 && (!in.ReadI32(m_nHeader[1]) || !in.ReadI32(m_nHeader[2])))
        return refuse("the header is cut short");

    for (CmpTextureList& list : m_lists) {
        uint8_t countBytes[2];
        if (!in.ReadBytes(countBytes, 2)) return refuse("a texture list is cut short");
        int count = countBytes[0] | countBytes[1] << 8;
        if (count > CmpTextureList::kMaxEntries) return refuse("a texture list holds more than 512 entries");
        // An entry takes at least 17 bytes: one length byte and four 32-bit numbers. Testing this
        // first keeps a short file from causing the allocations below.
        if (!in.Holds(static_cast<uint64_t>(count), 17)) return refuse("a texture list is cut short");
        list.names.assign(static_cast<size_t>(count), std::string());
        list.first.assign(static_cast<size_t>(count), {0, 0});
        list.second.assign(static_cast<size_t>(count), {0, 0});
        for (int i = 0; i < count; ++i) {
            uint8_t length = 0;
            char name[256];
            int32_t p = 0, q = 0, r = 0, s = 0;
            if (!in.ReadU8(length) || !in.ReadBytes(name, length) || !in.ReadI32(p) || !in.ReadI32(q) ||
                !in.ReadI32(r) || !in.ReadI32(s))
                return refuse("a texture entry is cut short");
            // Cuts the name at an embedded zero byte; the length byte is at most 255, so the
            // 256-byte buffer holds any name.
            std::string stored(name, strnlen(name, length));
            // An empty or dropped name still keeps its slot, because the vertices refer to
            // textures by position in the list.
            if (length > 0) {
                // The texture lies beside the CMP file: a name that would
                // leave that folder is dropped.
                if (vokplat::IsConfinedRelative(stored) && !stored.empty())
                    list.names[static_cast<size_t>(i)] = folder + "\\" + stored;
                else
                    PLog(0)->Output(kLogSinks, LOG_3D, "clay terrain %s: texture name %s is dropped", m_szName,
                                    stored.c_str());
            }
            // Only the low 16 bits of each stored number are kept.
            list.first[static_cast<size_t>(i)] = {static_cast<uint16_t>(p), static_cast<uint16_t>(q)};
            list.second[static_cast<size_t>(i)] = {static_cast<uint16_t>(r), static_cast<uint16_t>(s)};
        }
        if (!in.ReadF32(list.values[0]) || !in.ReadF32(list.values[1])) return refuse("a texture list is cut short");
    }

    float cellSize = 0;
    uint8_t sides[4];
    if (!in.ReadF32(cellSize) || !in.ReadF32(m_fVerticalUnit) || !in.ReadBytes(sides, 4) ||
        !in.ReadF32(m_fCarriedScale) || !in.ReadF32(m_fHeightScale) || !in.ReadF32(m_fOriginX) ||
        !in.ReadF32(m_fOriginZ))
        return refuse("the grid settings are cut short");
    m_fCellSizeX = m_fCellSizeZ = cellSize;
    // From here on the scale includes the vertical unit, so a stored height times m_fHeightScale
    // is the final height: scale 0.5 and unit 2 turn a stored 100 into 100.
    m_fHeightScale *= m_fVerticalUnit;
    const int width = sides[0] | sides[1] << 8, height = sides[2] | sides[3] << 8;
    if (version >= 8) {
        int32_t layers = 0;
        if (!in.ReadI32(layers)) return refuse("the layer count is cut short");
        if (layers != 3) return refuse("its layer count is not 3");
    }
    if (version >= 5 && !in.ReadI32(m_nBorder)) return refuse("the border is cut short");
    if (version >= 7 && !in.ReadF32(m_fTextureNormal)) return refuse("the normal factor is cut short");
    uint8_t sparse = 0;
    if (!in.ReadU8(sparse)) return refuse("the sparse flag is cut short");
    // The sides are checked before they reach the members, since VertexCount and the vector sizes
    // depend on them.
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        return refuse("its sides are not within 1..4096 cells");

    // Sizes in 64 bits; the heights and the texture layer must be there
    // before anything is made for them.
    m_nWidth = width;
    m_nHeight = height;
    const size_t vertices = VertexCount();
    // A byte can't number more than 255 textures here, so longer lists use nine bits, whose range
    // 0..511 covers the 512 entries allowed.
    const bool nineBit = m_lists[0].Count() > 255;
    const size_t textureBytes = nineBit ? NineBitLayerBytes(vertices) : vertices;
    // One test covers heights and texture layer together; the direct reads through in.Here() below
    // rely on it.
    if (!in.Holds(1, 2 * vertices + textureBytes)) return refuse("its heights are cut short");
    m_heights.resize(vertices);
    // Both seeds lie outside the 16-bit range, so the first height replaces them.
    int largest = -99999, smallest = 99999;
    for (size_t i = 0; i < vertices; ++i) {
        int16_t h = I16At(in.Here() + 2 * i);
        m_heights[i] = h;
        largest = std::max<int>(largest, h);
        smallest = std::min<int>(smallest, h);
    }
    in.Skip(2 * vertices);
    m_fMaxHeight = largest * m_fHeightScale;
    m_fMinHeight = smallest * m_fHeightScale;

    m_vertexTextures.assign(vertices, 0);
    if (nineBit) DecodeNineBit(in.Here(), vertices, m_vertexTextures.data());
    else
        for (size_t i = 0; i < vertices; ++i) m_vertexTextures[i] = in.Here()[i];
    in.Skip(textureBytes);

    // Zeroed first because a sparse list writes only the vertices it names, and versions below 8
    // fill only the first layer.
    for (auto& layer : m_weights) layer.assign(vertices, 0);
    if (!sparse) {
        for (int layer = 0; layer < (version >= 8 ? 2 : 1); ++layer) {
            if (!in.Holds(vertices, 1)) return refuse("a weight layer is cut short");
            for (size_t i = 0; i < vertices; ++i) m_weights[static_cast<size_t>(layer)][i] = in.Here()[i];
            in.Skip(vertices);
        }
    } else if (version >= 8) {
        // This number is read only to move the cursor to the first list.
        int32_t ignored = 0;
        if (!in.ReadI32(ignored) || !ReadSparseList(in, nullptr, &m_weights[0]) ||
            !ReadSparseList(in, nullptr, &m_weights[1]))
            return refuse("a weight list is cut short");
    } else if (!ReadSparseList(in, nullptr, &m_weights[0])) {
        return refuse("a weight list is cut short");
    }

    for (auto& layer : m_flags) layer.assign(vertices, 0);
    for (int layer = 0; layer < (version >= 8 ? 3 : 2); ++layer)
        if (!ReadSparseList(in, &m_flags[static_cast<size_t>(layer)], nullptr))
            return refuse("a flag list is cut short");

    // Needs the heights, the scales, the first flag layer and m_fTextureNormal, so it has to
    // follow their reading.
    BuildNormals();

    if (version >= 3) m_bEnvironmentStates = 1;
    if (version >= 3 && version <= 5) {
        SEnvironmentState s;
        if (!ReadEnvironmentState(in, s, false)) return refuse("its environment state is cut short");
        s.materialAmbient = Color4(material[0], material[1], material[2], material[3]);
        s.materialDiffuse = Color4(material[4], material[5], material[6], material[7]);
        s.materialSpecular = Color4(material[8], material[9], material[10], material[11]);
        s.materialEmissive = Color4(material[12], material[13], material[14], material[15]);
        s.materialShininess = material[16];
        s.lastValue = material[17];
        m_environmentStates.push_back(std::move(s));
    } else if (version >= 6) {
        int32_t count = 0;
        if (!in.ReadI32(count)) return refuse("the state count is cut short");
        // A count outside this range is not refused: the terrain loads with no environment states.
        if (count > 0 && count <= kMaxEnvironmentStates) {
            m_environmentStates.resize(static_cast<size_t>(count));
            for (SEnvironmentState& s : m_environmentStates)
                if (!ReadEnvironmentState(in, s, true)) return refuse("its environment states are cut short");
        }
    }
    return true;
}

// Gives each interior vertex a normal blended from the six triangles that meet there. Vertices on
// the outer edge keep the straight-up normal (0, 1, 0) set first, and a grid one cell wide or high
// has no others.
void CoreTerrain::BuildNormals() {
    const int w = m_nWidth, h = m_nHeight;
    const size_t vertices = VertexCount();
    m_normals.assign(3 * vertices, 0.0f);
    for (size_t v = 0; v < vertices; ++v) m_normals[3 * v + 1] = 1.0f;
    if (!HasGrid()) return;
    // Two triangle normals per cell; the last row and column hold none.
    std::vector<Vector3> first(vertices), second(vertices);
    const TerrainGridView g = View();
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) TerrainCellNormals(g, c, r, first[Vertex(c, r)], second[Vertex(c, r)], 1);
    // Every real cell (columns 0..W-1, rows 0..H-1) takes part.
    auto cell = [&](int c, int r) { return c >= 0 && c < w && r >= 0 && r < h; };
    for (int row = 1; row <= h - 1; ++row)
        for (int col = 1; col <= w - 1; ++col) {
            Vector3 n;
            // The starting normal is one of the neighbouring triangles, chosen by whether the
            // vertex is in the last interior column or row. That triangle may be added again below
            // and then counts twice.
            if (col < w - 1) n = row < h - 1 ? first[Vertex(col, row)] : first[Vertex(col, row - 1)];
            else n = row < h - 1 ? second[Vertex(col - 1, row)] : first[Vertex(col - 1, row - 1)];
            auto add = [&](int c, int r, bool useFirst) {
                if (!cell(c, r)) return;
                // The threshold of 180 radians admits every angle.
                n += useFirst ? first[Vertex(c, r)] : second[Vertex(c, r)];
                // Normalizing after each addition makes later triangles weigh more than earlier
                // ones, so changing the order of the six calls changes the result.
                n.Normalize();
            };
            add(col, row, true);
            add(col, row, false);
            add(col, row - 1, true);
            add(col - 1, row - 1, true);
            add(col - 1, row - 1, false);
            add(col - 1, row, false);
            // The factor stays 0 for files below version 7, which do not store it.
            n = BendTerrainNormal(n, m_fTextureNormal);
            size_t at = 3 * Vertex(col, row);
            m_normals[at] = n.x;
            m_normals[at + 1] = n.y;
            m_normals[at + 2] = n.z;
        }
}

// There is no range check: the caller needs a loaded grid and a col and row within it.
Vector3 CoreTerrain::GetNormal(int col, int row) const {
    size_t at = 3 * Vertex(col, row);
    return Vector3(m_normals[at], m_normals[at + 1], m_normals[at + 2]);
}

// The limits include m_nWidth and m_nHeight because the grid has one more vertex than cells along
// each side. Loading does not check texture indices against the list, so an index past its end
// becomes -1 here.
int CoreTerrain::GetVertexTexture(int col, int row) const {
    if (!HasGrid() || col < 0 || row < 0 || col > m_nWidth || row > m_nHeight) return -1;
    int index = m_vertexTextures[Vertex(col, row)];
    return index < m_lists[0].Count() ? index : -1;
}

// The view receives raw pointers into the vectors, null when they are empty. Fetch a new one after
// a load or FreeData, as both replace the vectors; the queries below build one per call.
TerrainGridView CoreTerrain::View() const {
    return TerrainGridView::Of(m_nWidth, m_nHeight, m_fCellSizeX, m_fCellSizeZ, m_fHeightScale,
                               m_heights.empty() ? nullptr : m_heights.data(),
                               m_flags[0].empty() ? nullptr : m_flags[0].data());
}

bool CoreTerrain::GetTerrainY(float x, float z, float& y) const { return TerrainHeightAt(View(), x, z, y); }
bool CoreTerrain::GetTerrainNormal(float x, float z, Vector3& normal) const {
    return TerrainNormalAt(View(), x, z, normal);
}
bool CoreTerrain::GetTerrainK(float x, float z, float& angle) const { return TerrainSlopeAt(View(), x, z, angle); }
void CoreTerrain::WorldToCell(float u, float v, int& col, int& row) const {
    TerrainWorldToCell(View(), u, v, col, row);
}

// The border stays 0 for files below version 5.
bool CoreTerrain::IsInTerrain(float x, float z) const { return TerrainExtentContains(View(), m_nBorder, x, z); }

// Copies the state out, so the caller's copy does not depend on a later unload; a bad index or
// null target leaves it untouched.
bool CoreTerrain::GetEnvironmentStateInfo(int index, SEnvironmentState* state) const {
    if (!state || index < 0 || index >= GetEnvironmentStateCount()) return false;
    *state = m_environmentStates[static_cast<size_t>(index)];
    return true;
}

// Builds a temporary CTerrainData with this terrain's manager and folder, fills it from the loaded
// grid and saves it. It fails without a grid, and nothing is saved when the conversion fails.
bool CoreTerrain::TranTerData(const char* fileName, const char* textureName) {
    if (!fileName || !*fileName || !HasGrid()) return false;
    CTerrainData ter(m_pManager, m_szFolder, fileName);
    if (!ter.ConvertFrom(*this, textureName)) return false;
    return ter.Save(nullptr, false);
}

}  // namespace VokD3D
