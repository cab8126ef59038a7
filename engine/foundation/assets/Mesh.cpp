/*
 * Reads binary models from a package or from disk into a material list and one sub-mesh set per
 * file, answers lookups on them, and can build a four-vertex plane in memory. Load opens the base
 * file, lets ReadFile parse it, and goes on to numbered part files, m_nSetsRead telling which set
 * comes next. ReadFile works on local data and hands it to the mesh only after its checks have
 * passed. m_pCurrent points either at the first set read or at one made by CreateOwnSubMeshes; the
 * bounds and GetSubMesh work on that set alone. A refusal is logged and returned as false, and
 * Load then empties the mesh.
 */
#include "engine/foundation/assets/Mesh.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/PreloadedFiles.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// Smallest possible records, used to refuse counts the data cannot hold
// before anything is allocated for them.
constexpr size_t kMinMaterialBytes = 4 + 16 + 4 + 4 + 4 + 1 + 4;
// These add up to 93 bytes, so with 930 bytes left in the file a count above 10 sub-meshes is
// refused.
constexpr size_t kMinSubMeshBytes = 1 + 40 + 4 + 4 + 40 + 4;
// Two vertex indices, a coefficient and a rest length, four bytes each.
constexpr size_t kSpringBytes = 16;
// Three 32-bit vertex indices, which ReadGeometry narrows to 16 bits in memory.
constexpr size_t kFaceBytes = 12;
constexpr size_t kPairBytes = 8;
// 16-bit vertex indices, 16-bit counts.
constexpr int32_t kMax16 = 65535;

// The texture-coordinate entry is a mask: one of its three bits is enough to announce coordinates,
// and the number of streams comes from the material, not from the bits.
enum StreamBits : uint8_t {
    kPositions = 1,
    kNormals = 2,
    kColours = 4,
    kTexCoords = 0x70,
};

// A sub-mesh record up to its name: node flag, own translation, rotation and
// scale, material, parent, axis translation, rotation and scale.
constexpr size_t kSubMeshHeadBytes = 1 + 40 + 4 + 4 + 40;

// Decoders over bytes the cursor has vouched for; each returns the byte
// after what it decoded.
const uint8_t* DecodeVec3(const uint8_t* p, Vector3& v) {
    v.x = ByteCursor::F32At(p);
    v.y = ByteCursor::F32At(p + 4);
    v.z = ByteCursor::F32At(p + 8);
    return p + 12;
}

const uint8_t* DecodeQuat(const uint8_t* p, Quaternion& q) {
    q.x = ByteCursor::F32At(p);
    q.y = ByteCursor::F32At(p + 4);
    q.z = ByteCursor::F32At(p + 8);
    q.w = ByteCursor::F32At(p + 12);
    return p + 16;
}

Color4 ColourFromBytes(const uint8_t b[4]) {
    return Color4(b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f);
}

void LowerAsciiInPlace(std::string& s) {
    // Only A to Z change, whatever the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
}

// Text before the last "\" or "/", "" when there is neither.
std::string FolderOf(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Walks up the parent links from one record. The records not linked yet must have a null parent,
// or the walk has no end to reach.
bool HasCycle(const SubMesh* set, int count, int start) {
    // A chain longer than the set must revisit a record.
    int steps = 0;
    for (const SubMesh* p = set[start].m_pParent; p; p = p->m_pParent)
        if (++steps > count) return true;
    return false;
}

// Returns null instead of throwing when memory runs out. A request for zero elements still
// allocates one, so null can only mean failure. Plain number types are left uninitialised.
template <class T>
T* NewArray(size_t n) {
    return new (std::nothrow) T[n > 0 ? n : 1];
}

// Places an array after those placed before it in a block, at its
// alignment: its offset; `bytes` ends as the block's size.
template <class T>
size_t Place(size_t& bytes, size_t count) {
    // Rounds the running size up to the type's alignment: with 10 bytes used, three floats go to
    // offset 12 and the size becomes 24. A count of 0 still gives an offset, which the caller must
    // not turn into a used array.
    const size_t at = (bytes + alignof(T) - 1) / alignof(T) * alignof(T);
    bytes = at + sizeof(T) * count;
    return at;
}

// The block must come from a byte-array new, which returns memory aligned for ordinary types;
// offsets from Place are then aligned too.
template <class T>
T* In(unsigned char* block, size_t at) {
    return reinterpret_cast<T*>(block + at);
}

}  // namespace

Mesh::Mesh(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name), m_fileName(m_szName) {}

// A mesh built in memory or left half-filled need not be marked loaded, so the contents are
// released in either case.
Mesh::~Mesh() {
    if (m_bLoaded) Unload();
    FreeAll();
}

// The log names m_fileName, the file being read at the moment, so a bad part file is told apart
// from its base.
bool Mesh::Refuse(const char* format, ...) const {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PLog(0)->Output(kLogSinks, LOG_3D, "mesh %s refused: %s", m_fileName.c_str(), text);
    return false;
}

// Puts the contents back to those of an empty mesh. The current-set pointer is cleared along with
// the sets because it points into one of them and owns nothing.
void Mesh::FreeAll() {
    m_components.clear();
    m_materials.clear();
    for (int k = 0; k < kMaxSets; ++k) {
        m_sets[k].reset();
        m_setCounts[k] = 0;
    }
    m_ownCurrent.reset();
    m_nOwnsCurrent = 0;
    m_pCurrent = nullptr;
    m_nCurrentCount = 0;
    m_nSubMeshCount = 0;
    m_nSetsRead = 0;
    m_nFormatVersion = 1;
    m_nEffectOffset = 0;
    m_box.Reset();
    m_bBoundsDirty = false;
}

void Mesh::Unload() {
    Close();
    FreeAll();
    Resource::Unload();
}

// ---- loading ---------------------------------------------------------------

bool Mesh::Load(CPack* pack, int extraParts) {
    if (m_bLoaded) return true;
    FreeAll();
    // The base file takes one set itself, so at most kMaxSets - 1 parts can follow. A negative
    // argument counts as none.
    m_nExtraParts = extraParts < 0 ? 0 : extraParts > kMaxSets - 1 ? kMaxSets - 1 : extraParts;
    // An earlier load may have left the name of a part file here, so each load starts from the
    // resource's name again.
    m_fileName = m_szName;

    size_t dot = m_fileName.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : m_fileName.substr(dot + 1);
    LowerAsciiInPlace(ext);
    if (ext != "tms" && ext != "cmh") return false;
    if (!OpenBase(pack)) return false;

    int bytes = 0;
    bool ok = false;
    // One round reads one file. With two extra parts the rounds read the base, _1 and _2, and the
    // loop ends when three sets are in.
    for (;;) {
        bytes += static_cast<int>(DataSize());
        ok = ReadOpened();
        Close();
        if (!ok || m_nSetsRead > m_nExtraParts) break;
        // a.tms -> a_1.tms -> a_2.tms
        size_t cut = m_nSetsRead == 1 ? m_fileName.rfind('.') : m_fileName.rfind('_');
        char suffix[32];
        snprintf(suffix, sizeof suffix, "_%d.tms", m_nSetsRead);
        m_fileName = m_fileName.substr(0, cut) + suffix;
        // A part that cannot be opened ends the series with ok still true, so the model keeps the
        // sets it has. A part that opens but fails to parse loses the whole model.
        if (!OpenPart(pack, m_fileName)) break;
    }
    if (!ok) {
        // A model is whole or absent: nothing of it stays behind.
        FreeAll();
        return false;
    }
    MarkLoaded();
    m_nSize = bytes;
    return true;
}

// Tries the name as asked first, then the fallbacks: parent "common" folders in a package, a
// search by FindResFile on disk. m_fileName itself is not changed by a fallback.
bool Mesh::OpenBase(CPack* pack) {
    if (pack) {
        if (OpenFromPack(pack, m_fileName.c_str())) return true;
        // Shared parts of several models lie in "common" folders above them:
        // a\b\x.cmh falls back to a\common\x.cmh, then common\x.cmh.
        std::string folder = FolderOf(m_fileName);
        size_t back = m_fileName.rfind('\\');
        std::string file = back == std::string::npos ? m_fileName : m_fileName.substr(back + 1);
        // The first step already drops the file's own folder, so a\b\common is not tried. A name
        // without a folder has no fallback at all.
        while (!folder.empty()) {
            size_t cut = folder.find_last_of("\\/");
            folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
            // Package names are relative to the package: no leading "\".
            std::string candidate = folder.empty() ? "common\\" + file : folder + "\\common\\" + file;
            if (OpenFromPack(pack, candidate.c_str())) return true;
        }
        return false;
    }
    std::string path;
    // The pool's key is lower-cased; on disk the name as asked is opened.
    const char* own = m_fileName == m_szName ? m_szSource : m_fileName.c_str();
    if (ResolveDiskPath(own, path) && ReadDiskFile(path)) return true;
    std::string root = GetRootFolder();
    const char* found = FindResFile(m_fileName.c_str(), root.c_str());
    if (!found || !*found) return false;
    std::string candidate = found;
    return ResolveDiskPath(candidate.c_str(), path) && ReadDiskFile(path);
}

// Parts are opened under their exact name only, without the fallbacks the base file has.
bool Mesh::OpenPart(CPack* pack, const String& name) {
    if (pack) return OpenFromPack(pack, name.c_str());
    std::string path;
    return ResolveDiskPath(name.c_str(), path) && ReadDiskFile(path);
}

namespace {
// Bytes a mesh took from the files read ahead, until its next read.
std::unordered_map<const Mesh*, std::vector<uint8_t>>& AheadBytes() {
    // Keyed by the mesh's address: ReadDiskFile puts an entry in and ReadOpened takes it out. The
    // map is shared by all meshes and has no lock of its own, so two meshes must not be loaded on
    // different threads at once.
    static std::unordered_map<const Mesh*, std::vector<uint8_t>> ahead;
    return ahead;
}
}  // namespace

// On success the bytes wait in one of two places, the map above or the file opened here;
// ReadOpened looks in the map first.
bool Mesh::ReadDiskFile(const std::string& path) {
    // The display's loader thread may have read it already.
    std::vector<uint8_t> ahead;
    if (m_pManager && TakePreloadedFile(m_pManager, path, ahead)) {
        if (ahead.size() > static_cast<size_t>(kMaxFileBytes)) {
            Refuse("the file holds %zu bytes, more than a mesh may (%ld)", ahead.size(), kMaxFileBytes);
            return false;
        }
        Close();
        AheadBytes()[this] = std::move(ahead);
        return true;
    }
    if (!Open(path.c_str(), true)) return false;
    if (DataSize() > static_cast<size_t>(kMaxFileBytes)) {
        Refuse("the file holds %zu bytes, more than a mesh may (%ld)", DataSize(), kMaxFileBytes);
        Close();
        return false;
    }
    return true;
}

bool Mesh::ReadOpened() {
    auto it = AheadBytes().find(this);
    if (it == AheadBytes().end()) return ReadFromMemory(Data(), DataSize());
    // The bytes are moved out before the entry is erased, since erasing destroys the vector in it.
    // The entry is gone even if parsing then fails.
    const std::vector<uint8_t> bytes = std::move(it->second);
    AheadBytes().erase(it);
    return ReadFromMemory(bytes.data(), bytes.size());
}

// ---- the file form -----------------------------------------------------------

bool Mesh::ReadFromMemory(const uint8_t* data, size_t size) {
    // m_nSetsRead is the index the new set will be stored at, so it has to stay below the array's
    // size.
    if (m_nSetsRead >= kMaxSets) return Refuse("no room for a sub-mesh set beyond %d", kMaxSets);
    ByteCursor in(data, size);
    return ReadFile(in);
}

// Parses one file as header, materials, then sub-meshes. Nothing lasting is stored in the mesh
// until the checks are done, so a refused file leaves the earlier sets as they were.
bool Mesh::ReadFile(ByteCursor& in) {
    static const uint8_t kCmh[8] = {'C', 'M', 'H', 0, 104, 0, 0, 0};
    uint8_t head[8] = {};
    bool headRead = in.ReadBytes(head, 8);
    int version = 1;
    int32_t effectOffset = 0;
    if (headRead && memcmp(head, kCmh, 8) == 0) {
    } else if (headRead && memcmp(head, "TMS_0001", 8) == 0) {
    } else if (headRead && memcmp(head, "TMS_0002", 8) == 0) {
        // The second format has one more number in its header. The mesh only keeps it;
        // CEffectParamterParser reads the same field to find the effect section.
        if (!in.ReadI32(effectOffset)) return Refuse("the header ends before its effect offset");
        version = 2;
    } else {
        PLog(0)->Output(kLogSinks, LOG_3D, "Mesh文件格式不对: %s", m_szName);
        return false;
    }

    std::vector<MeshMaterial> materials;
    if (!ReadMaterials(in, materials)) return false;

    int32_t count;
    if (!in.ReadI32(count)) return Refuse("the file ends before the sub-mesh count");
    if (count < 0 || count > kMax16 || !in.Holds(static_cast<uint64_t>(count), kMinSubMeshBytes))
        return Refuse("sub-mesh count %d does not fit the file", count);
    const int k = m_nSetsRead;
    // A part must match the base in its number of sub-meshes, so that an index valid in one set is
    // valid in all of them.
    if (k > 0 && count != m_setCounts[0])
        return Refuse("part file %d holds %d sub-meshes where the base file holds %d", k, count, m_setCounts[0]);
    // Owned from the start, so each early return below frees the set with whatever has been read
    // into it.
    std::unique_ptr<SubMesh[]> set(NewArray<SubMesh>(static_cast<size_t>(count)));
    if (!set) return Refuse("%d sub-meshes cannot be allocated", count);

    // The texture-coordinate streams depend on the materials of this file.
    std::swap(materials, m_materials);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) ok = ReadSubMesh(in, set.get(), count, i, set[i]);
    // Swapped back before the result is looked at, so a failed file leaves the mesh with the
    // materials it had before.
    std::swap(materials, m_materials);
    if (!ok) return false;

    // The materials of the last file read are the mesh's: every set read
    // must index them.
    for (int s = 0; s < k; ++s)
        for (int i = 0; i < m_setCounts[s]; ++i)
            if (m_sets[s][i].m_nMaterial >= static_cast<int32_t>(materials.size()))
                return Refuse("set %d sub-mesh %d names material %d of %zu", s, i, m_sets[s][i].m_nMaterial,
                              materials.size());

    std::vector<Component> found;
    // Each file adds its own matches to the list, and the limit below counts them together.
    // Without a manager there are no components.
    for (int i = 0; i < count; ++i)
        if (m_pManager && m_pManager->IsSuperString(set[i].m_name)) found.push_back({set[i].m_name, i});
    if (m_components.size() + found.size() > static_cast<size_t>(kMaxComponents))
        return Refuse("more than %d component sub-meshes", kMaxComponents);

    // The checks are over; from here on the file's contents become the mesh's.
    m_materials = std::move(materials);
    m_sets[k] = std::move(set);
    m_setCounts[k] = count;
    m_nSubMeshCount = count;
    m_nFormatVersion = version;
    m_nEffectOffset = version == 2 ? effectOffset : 0;
    // Only the first file sets the current set. Later parts are reached through GetSubMeshSet and
    // do not change the bounds.
    if (!m_pCurrent) {
        m_pCurrent = m_sets[0].get();
        m_nCurrentCount = m_setCounts[0];
    }
    for (auto& c : found) m_components.push_back(std::move(c));
    ++m_nSetsRead;
    RecomputeBounds();
    return true;
}

bool Mesh::ReadMaterials(ByteCursor& in, std::vector<MeshMaterial>& out) {
    int32_t count;
    if (!in.ReadI32(count)) return Refuse("the file ends before the material count");
    if (count < 0 || !in.Holds(static_cast<uint64_t>(count), kMinMaterialBytes))
        return Refuse("material count %d does not fit the file", count);
    // The count has been held against the bytes left, so this cannot be made to allocate far
    // beyond what the file could describe.
    out.resize(static_cast<size_t>(count));
    // Texture names are relative to the model's folder as it was asked for, even if OpenBase found
    // the file in a "common" folder.
    std::string folder = FolderOf(m_fileName);
    for (int i = 0; i < count; ++i) {
        MeshMaterial& m = out[i];
        std::string name;
        if (!in.ReadString(name, kMaxName)) return Refuse("material %d: bad name", i);
        m.m_name = name;
        uint8_t c[16];
        float level, gloss;
        int32_t textures;
        if (!in.ReadBytes(c, 16) || !in.ReadF32(level) || !in.ReadF32(gloss) || !in.ReadF32(m.m_fValue) ||
            !in.ReadU8(m.m_nTwoSided) || !in.ReadI32(textures))
            return Refuse("material %d is cut short", i);
        m.m_ambient = ColourFromBytes(c);
        m.m_diffuse = ColourFromBytes(c + 4);
        m.m_specular = ColourFromBytes(c + 8);
        m.m_emissive = ColourFromBytes(c + 12);
        // The level scales the specular colour by fifths and the result is capped at 1: a channel
        // of 0.8 becomes 0.4 at level 2.5, and at level 10 it would be 1.6 and is held at 1.0.
        // Alpha is scaled like the others.
        for (float* ch : {&m.m_specular.r, &m.m_specular.g, &m.m_specular.b, &m.m_specular.a}) {
            *ch *= level / 5.0f;
            if (*ch > 1.0f) *ch = 1.0f;
        }
        m.m_fPower = gloss * 128.0f;
        // Only the low byte counts.
        m.m_nTextureCount = static_cast<uint8_t>(textures & 0xFF);
        m.m_textureNames.resize(m.m_nTextureCount);
        for (int t = 0; t < m.m_nTextureCount; ++t) {
            std::string tex;
            if (!in.ReadString(tex, kMaxName)) return Refuse("material %d texture %d: bad name", i, t);
            // For a\b\x.tms, "skin.tga" becomes a\b\skin.tga. An empty name stays empty but keeps
            // its slot, so the textures after it keep their indices.
            if (!tex.empty()) tex = folder + "\\" + tex;
            m.m_textureNames[t] = tex;
        }
    }
    return true;
}

// Reads one record into sm, which is set[index]. ReadFile has swapped this file's materials into
// m_materials by now, so the material index is checked against the right list.
bool Mesh::ReadSubMesh(ByteCursor& in, SubMesh* set, int count, int index, SubMesh& sm) {
    // The fixed head of a sub-mesh record, checked once.
    const uint8_t* p;
    if (!in.Take(kSubMeshHeadBytes, p)) return Refuse("sub-mesh %d is cut short", index);
    sm.m_nNodeOnly = p[0];
    p = DecodeVec3(p + 1, sm.m_ownTranslation);
    p = DecodeQuat(p, sm.m_ownRotation);
    p = DecodeVec3(p, sm.m_ownScale);
    // The pointer stands at byte 41 of the head here: material at 41, parent at 45, and the axis
    // placement from 49 to the end at 89.
    sm.m_nMaterial = ByteCursor::I32At(p);
    const int32_t parent = ByteCursor::I32At(p + 4);
    p = DecodeVec3(p + 8, sm.m_axisTranslation);
    p = DecodeQuat(p, sm.m_axisRotation);
    DecodeVec3(p, sm.m_axisScale);
    // -1 is the one negative value let through and means no material.
    if (sm.m_nMaterial < -1 || sm.m_nMaterial >= static_cast<int32_t>(m_materials.size()))
        return Refuse("sub-mesh %d names material %d of %zu", index, sm.m_nMaterial, m_materials.size());
    // A negative parent, or a record naming itself, makes a root.
    if (parent < 0 || parent == index) {
        sm.m_nParent = -1;
        sm.m_pParent = nullptr;
    } else if (parent >= count) {
        return Refuse("sub-mesh %d names parent %d of %d", index, parent, count);
    } else {
        sm.m_nParent = parent;
        // Points into the same array, which stays valid because ReadFile later moves ownership of
        // the array and not its elements.
        sm.m_pParent = &set[parent];
        // Parents may come later in the set; a loop can only close on the
        // sub-mesh just linked.
        if (HasCycle(set, count, index)) return Refuse("sub-mesh %d closes a loop of parents", index);
    }
    std::string name;
    if (!in.ReadString(name, kMaxName)) return Refuse("sub-mesh %d: bad name", index);
    // Names are kept in lower case because GetSubMeshIDByName lowers what it looks for and then
    // compares exactly.
    LowerAsciiInPlace(name);
    sm.m_name = name;
    // A non-zero flag means the record ends at its name and has no vertices or faces.
    if (sm.m_nNodeOnly == 0 && !ReadGeometry(in, sm))
        return Refuse("sub-mesh %d (%s): bad geometry", index, name.c_str());
    return true;
}

// Reads the vertices, one loose value, the springs and the faces, in that order. Arrays are
// attached to sm as soon as they are made, so after a refusal sm is only partly filled and must
// not be used.
bool Mesh::ReadGeometry(ByteCursor& in, SubMesh& sm) {
    GeometryRecord& g = sm.m_geometry;
    int32_t vertices;
    uint8_t flags;
    if (!in.ReadI32(vertices) || !in.ReadU8(flags)) return Refuse("geometry header cut short");
    if (vertices < 0 || vertices > kMax16) return Refuse("vertex count %d does not fit 16-bit indices", vertices);
    int streams = 0;
    if (flags & kTexCoords) {
        if (sm.m_nMaterial < 0) return Refuse("texture coordinates without a material");
        // The file does not store the number of streams: it is the material's texture count, at
        // most 4. A wrong material would shift the reading of each later field.
        streams = m_materials[sm.m_nMaterial].m_nTextureCount;
        if (streams > 4) streams = 4;
    }
    // The fixed bytes of one vertex. Flags 0x13 and a one-texture material give 12 + 12 + 8 + 8 +
    // 4 + 4 = 48: position, normal, two integers, one coordinate pair, influence count and spring
    // weight.
    size_t perVertex = (flags & kPositions ? 12 : 0) + (flags & kNormals ? 12 : 0) + (flags & kColours ? 4 : 0) + 8 +
                       8 * static_cast<size_t>(streams) + 4 + 4;
    if (!in.Holds(static_cast<uint64_t>(vertices), perVertex))
        return Refuse("%d vertices do not fit the file", vertices);

    const size_t n = static_cast<size_t>(vertices);
    // A vertex is a fixed head (up to its influence count), its influence
    // pairs and its spring weight. A first pass checks every vertex against
    // the data (two checks a vertex, not one a field) and counts the pairs;
    // then every array of the geometry is carved out of one block, and the
    // second pass decodes what the first vouched for.
    const size_t head = perVertex - 4;
    // The first pass moves the cursor past the vertices; the second starts again from this pointer
    // and leaves the cursor alone.
    const uint8_t* const first = in.Here();
    size_t pairTotal = 0;
    for (size_t v = 0; v < n; ++v) {
        const uint8_t* p;
        if (!in.Take(head, p)) return Refuse("vertex %zu cut short", v);
        // The influence count is the last field of the head: bytes 40 to 43 in the 48-byte
        // example, where the head is 44 long.
        const int32_t pairCount = ByteCursor::I32At(p + head - 4);
        if (pairCount < 0 || !in.Holds(static_cast<uint64_t>(pairCount), kPairBytes))
            return Refuse("vertex %zu: influence count %d does not fit the file", v, pairCount);
        // Takes the pairs and the spring weight behind them: three pairs make 28 bytes. The check
        // before it keeps the product from growing beyond the file's size.
        if (!in.Take(kPairBytes * static_cast<size_t>(pairCount) + 4, p)) return Refuse("vertex %zu cut short", v);
        pairTotal += static_cast<size_t>(pairCount);
    }

    size_t bytes = 0;
    // Only offsets are worked out here, each place aligned for its type; the block itself is
    // allocated once the total is known.
    const size_t atInfluences = Place<SVertexInfluence*>(bytes, n);
    const size_t atEntries = Place<SVertexInfluence>(bytes, n);
    const size_t atPairs = Place<SBoneWeight>(bytes, pairTotal);
    const size_t atPositions = Place<float>(bytes, (flags & kPositions) ? 3 * n : 0);
    const size_t atNormals = Place<float>(bytes, (flags & kNormals) ? 3 * n : 0);
    const size_t atColours = Place<uint32_t>(bytes, (flags & kColours) ? n : 0);
    size_t atTexCoords[4] = {};
    for (int s = 0; s < streams; ++s) atTexCoords[s] = Place<float>(bytes, 2 * n);
    // At least one byte: a geometry of no vertices still has its arrays.
    g.storageBytes = std::max<size_t>(bytes, 1);
    // One allocation backs the arrays below, so they are pointers into it and cannot be deleted
    // one by one. BuildPlane differs: it allocates each array separately.
    g.storage = NewArray<unsigned char>(g.storageBytes);
    if (!g.storage) {
        g.storageBytes = 0;
        return Refuse("%d vertices cannot be allocated", vertices);
    }
    unsigned char* const block = g.storage;
    g.vertexCount = static_cast<uint16_t>(vertices);
    g.influences = In<SVertexInfluence*>(block, atInfluences);
    g.influenceBlock = In<SVertexInfluence>(block, atEntries);
    // Without pairs the geometry is not marked as skinned and gets no pair block.
    if (pairTotal > 0) {
        g.pairBlock = In<SBoneWeight>(block, atPairs);
        g.pairBlockCount = pairTotal;
        g.skinned = 1;
    }
    // A stream missing from the flags gets no pointer here, and the decoding loop uses these
    // pointers to tell which fields a vertex has.
    if (flags & kPositions) g.positions = In<float>(block, atPositions);
    if (flags & kNormals) {
        g.hasNormals = 1;
        g.normals = In<float>(block, atNormals);
    }
    if (flags & kColours) {
        g.hasColours = 1;
        g.colours = In<uint32_t>(block, atColours);
    }
    g.texCoordSetCount = static_cast<uint16_t>(streams);
    for (int s = 0; s < streams; ++s) {
        // Two floats for each vertex.
        g.texCoordSizes[s] = 2;
        g.texCoords[s] = In<float>(block, atTexCoords[s]);
    }

    // Nothing below can fail: every entry is made before the record is seen.
    const uint8_t* p = first;
    // Runs through the pair block across the vertices: if vertex 0 has two pairs, those of vertex
    // 1 begin at index 2.
    SBoneWeight* pair = g.pairBlock;
    float* const outPositions = g.positions;
    float* const outNormals = g.normals;
    uint32_t* const outColours = g.colours;
    SVertexInfluence* const outEntries = g.influenceBlock;
    SVertexInfluence** const outInfluences = g.influences;
    float* outTexCoords[4] = {g.texCoords[0], g.texCoords[1], g.texCoords[2], g.texCoords[3]};
    for (size_t v = 0; v < n; ++v) {
        if (outPositions) {
            ByteCursor::F32sAt(p, outPositions + 3 * v, 3);
            p += 12;
        }
        if (outNormals) {
            ByteCursor::F32sAt(p, outNormals + 3 * v, 3);
            p += 12;
        }
        if (outColours) {
            // The four file bytes pass through a float colour to reach the packed ARGB form.
            outColours[v] = ColourFromBytes(p).GetAsARGB();
            p += 4;
        }
        // The block is raw bytes in which no constructor has run, so the entry is constructed in
        // place before it is filled in.
        SVertexInfluence* inf = new (&outEntries[v]) SVertexInfluence;
        outInfluences[v] = inf;
        inf->valueA = ByteCursor::I32At(p);
        inf->valueB = ByteCursor::I32At(p + 4);
        p += 8;
        for (int s = 0; s < streams; ++s) {
            ByteCursor::F32sAt(p, outTexCoords[s] + 2 * v, 2);
            p += 8;
        }
        const int32_t pairCount = ByteCursor::I32At(p);
        p += 4;
        inf->count = pairCount;
        if (pairCount > 0) {
            inf->pairs = pair;
            for (int32_t k = 0; k < pairCount; ++k, p += kPairBytes) {
                SBoneWeight* w = new (pair++) SBoneWeight;
                w->boneId = ByteCursor::I32At(p);
                w->weight = ByteCursor::F32At(p + 4);
            }
        }
        // This field lies behind the pairs, so it can only be found once they have been passed
        // over.
        inf->springWeight = ByteCursor::F32At(p);
        p += 4;
    }
    if (flags & kPositions) sm.m_box.MergePoints(g.positions, n);

    int32_t springs;
    // The cursor is already behind the last vertex, where the first pass left it.
    if (!in.ReadI32(sm.m_nValue) || !in.ReadI32(springs)) return Refuse("geometry cut short after the vertices");
    if (springs < 0 || springs > kMax16 || !in.Holds(static_cast<uint64_t>(springs), kSpringBytes))
        return Refuse("spring count %d does not fit the file", springs);
    g.springCount = static_cast<uint16_t>(springs);
    if (springs > 0) {
        g.springs = NewArray<SSpring>(static_cast<size_t>(springs));
        if (!g.springs) return Refuse("%d springs cannot be allocated", springs);
    }
    // From here p is reused for the spring records, and below for the faces.
    if (!in.Take(kSpringBytes * static_cast<size_t>(springs), p)) return Refuse("spring list cut short");
    for (int32_t s = 0; s < springs; ++s, p += kSpringBytes) {
        SSpring& sp = g.springs[s];
        sp.first = ByteCursor::I32At(p);
        sp.second = ByteCursor::I32At(p + 4);
        sp.coefficient = ByteCursor::F32At(p + 8);
        sp.restLength = ByteCursor::F32At(p + 12);
        // Both ends must be existing vertices, since they are used as indices into this geometry.
        if (sp.first < 0 || sp.first >= vertices || sp.second < 0 || sp.second >= vertices)
            return Refuse("spring %d joins vertices %d and %d of %d", s, sp.first, sp.second, vertices);
        // Lengths are kept at a hundredth of the file's value: 50 becomes 0.5.
        sp.restLength *= 0.01f;
    }

    int32_t faces;
    if (!in.ReadI32(faces)) return Refuse("geometry cut short before the faces");
    // With at most 65535 faces, the 3 * faces used below stays well within an int.
    if (faces < 0 || faces > kMax16 || !in.Holds(static_cast<uint64_t>(faces), kFaceBytes))
        return Refuse("face count %d does not fit the file", faces);
    sm.m_nFaceCount = static_cast<uint16_t>(faces);
    if (faces > 0) {
        sm.m_pFaces = NewArray<uint16_t>(3 * static_cast<size_t>(faces));
        if (!sm.m_pFaces) return Refuse("%d faces cannot be allocated", faces);
    }
    if (!in.Take(kFaceBytes * static_cast<size_t>(faces), p)) return Refuse("face list cut short");
    // Every index is checked, the first bad one named; negative ones are
    // huge as unsigned numbers.
    const uint32_t limit = static_cast<uint32_t>(vertices);
    // Failures are collected here and reported after the loop. An index is narrowed before the
    // verdict is known, but a valid one is below 65535 and loses nothing, and a bad one gets the
    // whole mesh refused.
    uint32_t bad = 0;
    uint16_t* const out = sm.m_pFaces;
    for (int32_t f = 0; f < 3 * faces; ++f) {
        const uint32_t index = ByteCursor::U32At(p + 4 * static_cast<size_t>(f));
        bad |= static_cast<uint32_t>(index >= limit);
        out[f] = static_cast<uint16_t>(index);
    }
    if (bad) {
        // No end condition is needed: bad is set, so an index over the limit exists. Entry 7, for
        // example, is reported as face 2.
        for (int32_t f = 0;; ++f) {
            const int32_t index = ByteCursor::I32At(p + 4 * static_cast<size_t>(f));
            if (static_cast<uint32_t>(index) >= limit)
                return Refuse("face %d names vertex %d of %d", f / 3, index, vertices);
        }
    }
    return true;
}

// ---- queries -----------------------------------------------------------------

void Mesh::RecomputeBounds() {
    // Joins the boxes of the current set as they stand, without applying any sub-mesh's
    // translation, rotation or scale. Records with no points have null boxes and are left out.
    m_box.Reset();
    for (int i = 0; i < m_nCurrentCount; ++i)
        if (!m_pCurrent[i].m_box.IsNull()) m_box.Merge(m_pCurrent[i].m_box);
    m_bBoundsDirty = false;
}

// The box is worked out again only when marked dirty. The pointer leads into the mesh, so its
// contents change with later updates.
AxisAlignedBox* Mesh::GetBoundingBox() {
    if (m_bBoundsDirty) RecomputeBounds();
    return &m_box;
}

SubMesh* Mesh::GetSubMesh(int index) {
    // Only the low 16 bits count: 65536 means sub-mesh 0, and -1 becomes 65535, which lies beyond
    // the end of any set read from a file.
    unsigned i = static_cast<uint16_t>(index);
    if (!m_pCurrent || i >= static_cast<unsigned>(m_nCurrentCount)) return nullptr;
    return &m_pCurrent[i];
}

// Reaches the sets read from files only; one made by CreateOwnSubMeshes is found through
// GetSubMesh.
SubMesh* Mesh::GetSubMeshSet(int k) { return k >= 0 && k < m_nSetsRead ? m_sets[k].get() : nullptr; }

int Mesh::GetSetSubMeshCount(int k) const { return k >= 0 && k < m_nSetsRead ? m_setCounts[k] : 0; }

const Mesh::Component* Mesh::GetComponent(int i) const {
    return i >= 0 && i < static_cast<int>(m_components.size()) ? &m_components[i] : nullptr;
}

MeshMaterial* Mesh::GetMaterial(int index) {
    return index >= 0 && index < static_cast<int>(m_materials.size()) ? &m_materials[index] : nullptr;
}

namespace {
// Sub-mesh index 31 shifts out and gives 0, a bit every id holds.
uint32_t ComponentBit(int32_t subMesh) { return 2u << (static_cast<uint32_t>(subMesh) & 31u); }
}  // namespace

// Turns a bit set back into names. With "body" at sub-mesh 0 (bit 2) and "head" at 2 (bit 8), id
// 10 gives "body^head". Indices 32 apart share a bit, so both names would appear.
String Mesh::GetSubMeshNameByID(int id) const {
    String out;
    if (id <= 0) return out;
    for (size_t n = 0; n < m_components.size(); ++n) {
        uint32_t bit = ComponentBit(m_components[n].subMesh);
        if ((static_cast<uint32_t>(id) & bit) != bit) continue;
        // The separator depends on the place in the list, not on what was written before: id 8
        // alone gives "^head".
        if (n != 0) out += "^";
        out += m_components[n].name;
    }
    return out;
}

// The reverse lookup: "Body^Head" gives 2 | 8 = 10 with the components above. Unknown names add
// nothing, and where a name occurs twice the first entry supplies the bit.
int Mesh::GetSubMeshIDByName(const String& names) const {
    if (names.empty() || names == "^") return 0;
    uint32_t id = 0;
    for (String piece : names.split("^")) {
        piece.toLowerCase();
        for (const Component& c : m_components) {
            if (c.name == piece) {
                id |= ComponentBit(c.subMesh);
                break;
            }
        }
    }
    return static_cast<int>(id);
}

// ---- procedural meshes ---------------------------------------------------------

MeshMaterial* Mesh::CreateMaterials(int count) {
    // Replaces the whole list, so pointers from GetMaterial or an earlier call are no longer
    // valid. A count of zero or less just empties it.
    m_materials.clear();
    if (count <= 0) return nullptr;
    m_materials.resize(static_cast<size_t>(count));
    return m_materials.data();
}

// Makes a blank set and switches the mesh over to it, leaving the sets read from files in place.
// If allocation fails, the previous current set remains.
SubMesh* Mesh::CreateOwnSubMeshes(int count) {
    if (count <= 0) return nullptr;
    std::unique_ptr<SubMesh[]> own(NewArray<SubMesh>(static_cast<size_t>(count)));
    if (!own) return nullptr;
    // This deletes an earlier set of the mesh's own, along with any pointers callers still hold
    // into it.
    m_ownCurrent = std::move(own);
    m_nOwnsCurrent = 1;
    m_pCurrent = m_ownCurrent.get();
    m_nCurrentCount = count;
    m_nSubMeshCount = count;
    // The caller fills in the sub-mesh boxes afterwards, so the bounds can only be worked out on a
    // later request.
    m_bBoundsDirty = true;
    return m_pCurrent;
}

namespace {

Resource* CreateMeshResource(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    return new (std::nothrow) Mesh(manager, folder, name);
}

// Fills a mesh with one material and one sub-mesh of four vertices taken from the description. No
// face list is made; the strip flag is passed on as given.
bool BuildPlane(Resource* resource, const SPlaneDesc& d) {
    Mesh* mesh = dynamic_cast<Mesh*>(resource);
    if (!mesh) return false;
    MeshMaterial* m = mesh->CreateMaterials(1);
    SubMesh* sm = mesh->CreateOwnSubMeshes(1);
    if (!m || !sm) return false;
    m->m_name = d.materialName ? d.materialName : "";
    m->m_ambient = Color4(d.ambient[0], d.ambient[1], d.ambient[2], d.ambient[3]);
    m->m_diffuse = Color4(d.diffuse[0], d.diffuse[1], d.diffuse[2], d.diffuse[3]);
    m->m_specular = Color4(d.specular[0], d.specular[1], d.specular[2], d.specular[3]);
    m->m_emissive = Color4(d.emissive[0], d.emissive[1], d.emissive[2], d.emissive[3]);
    m->m_fPower = d.power;
    m->m_nTwoSided = static_cast<uint8_t>(d.materialFlag);
    m->m_nTextureCount = static_cast<uint8_t>(d.textureCount);
    // Each texture slot gets the material's name, since the description has no texture names of
    // its own here.
    m->m_textureNames.assign(m->m_nTextureCount, m->m_name);

    sm->m_name = d.subMeshName ? d.subMeshName : "";
    sm->m_nMaterial = d.subMeshMaterial;
    sm->m_bStrip = d.strip;
    GeometryRecord& g = sm->m_geometry;
    // Four vertices with three floats each for positions and normals, and two each for texture
    // coordinates.
    g.positions = NewArray<float>(12);
    g.normals = NewArray<float>(12);
    g.texCoords[0] = NewArray<float>(8);
    if (!g.positions || !g.normals || !g.texCoords[0]) return false;
    g.vertexCount = 4;
    g.hasNormals = 1;
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = static_cast<uint16_t>(d.texCoordComponents);
    for (int v = 0; v < 4; ++v) {
        for (int c = 0; c < 3; ++c) {
            g.positions[3 * v + c] = d.positions[v][c];
            g.normals[3 * v + c] = d.normals[v][c];
        }
        g.texCoords[0][2 * v] = d.texCoords[v][0];
        g.texCoords[0][2 * v + 1] = d.texCoords[v][1];
        sm->m_box.Merge(d.positions[v][0], d.positions[v][1], d.positions[v][2]);
    }
    // The box is brought up to date at once. This has to come after the loop, because it is built
    // from the sub-mesh box filled there.
    mesh->SetBoundsDirty();
    mesh->GetBoundingBox();
    return true;
}

}  // namespace

// Ties both hooks to the pool. BuildPlane expects an object made by the create hook, and returns
// false for any other resource type.
SResourceKind MeshResourceKind() {
    SResourceKind kind;
    kind.create = CreateMeshResource;
    kind.buildPlane = BuildPlane;
    return kind;
}

}  // namespace VokD3D
