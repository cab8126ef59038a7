/*
 * Turns the game's resource, scene and server files into the tables of CResData, and writes scene
 * files back. The loaders read through the current position of a CVokDataFile, so tables must be
 * taken in the order they lie in the file. Small helpers fetch one record at a time and the Parse
 * functions take its fields in byte order. LoadRes and LoadGsc clear their tables first and again
 * on failure, so no half-read data remain. Scene files come in two record layouts; LoadGsc picks
 * one by a mark byte and the file size, and old records are converted to the present structures.
 */
#include "game/data/ResData.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "engine/foundation/core/Log.h"
#include "game/data/DataFile.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

void Refuse(const char* what, const char* why) { PLog(0)->Output(kSinks, LOG_ERROR, "%s is refused: %s", what, why); }

// Bytes behind the read position. Both values are unsigned, so the position must not lie past the
// size, or the difference wraps to a huge number.
uint32_t Left(const CVokDataFile& file) { return file.GetSize() - file.GetPt(); }

// Reads one record of `size` bytes from the file into `buf`.
bool TakeRecord(CVokDataFile& file, uint8_t* buf, uint32_t size, ByteCursor& out) {
    if (!file.ReadData(buf, size, 1)) return false;
    // The cursor works on `buf` itself, so it is good only until the next record overwrites that
    // buffer.
    out = ByteCursor(buf, size);
    return true;
}

// Reads a u16 count and checks that count records of `size` bytes follow.
bool TakeCount(CVokDataFile& file, uint32_t size, uint16_t& count) {
    uint8_t b[2];
    if (!file.ReadData(b, 2, 1)) return false;
    count = uint16_t(b[0] | b[1] << 8);
    // Checked before the caller allocates, so a large count in a short file costs no memory. With
    // a size of 0 the test holds for any count, which ReadRest uses for a table that has a count
    // but no records.
    return uint64_t(count) * size <= Left(file);
}

// A u16 count and that many records of `size` bytes, each handed to `parse`
// (false refuses the table).
template <class T, class Parse>
bool ReadTable(CVokDataFile& file, uint32_t size, std::vector<T>& out, Parse parse) {
    uint16_t count = 0;
    if (!TakeCount(file, size, count)) return false;
    // On failure the vector keeps its full size with the remaining items unread, so the callers
    // clear it. A count of 0 succeeds with an empty table.
    out.resize(count);
    // Holds any of the record forms read here; a `size` above kOldEntityBytes would overrun it.
    uint8_t rec[kOldEntityBytes];
    ByteCursor r;
    for (T& item : out)
        if (!TakeRecord(file, rec, size, r) || !parse(r, item)) return false;
    return true;
}

// The low byte comes first: bytes 0x34 0x12 give 0x1234. The result of the read is not reported,
// so a Parse function must not take more bytes than its record has.
uint16_t U16(ByteCursor& c) {
    uint8_t b[2] = {};
    c.ReadBytes(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}
uint8_t U8(ByteCursor& c) {
    uint8_t v = 0;
    c.ReadU8(v);
    return v;
}
uint32_t U32(ByteCursor& c) {
    uint32_t v = 0;
    c.ReadU32(v);
    return v;
}
float F32(ByteCursor& c) {
    float v = 0;
    c.ReadF32(v);
    return v;
}
// A fixed text field, always ended inside the field.
void Text(ByteCursor& c, char* dst, size_t n) {
    c.ReadBytes(dst, n);
    // A field filled to its last byte loses that byte to the NUL, so later string calls stay
    // inside the field.
    dst[n - 1] = 0;
}

// f32 x 100 cut to an integer and kept in 16 bits, without undefined
// conversions for values out of range.
uint16_t Percent(float f) {
    // 0.5 gives 50. A negative result keeps its low 16 bits, so -1.0 gives 65436, and 700.0 gives
    // 70000, stored as 4464. The limits come before the cast, because converting a value outside
    // the integer's range is undefined.
    double d = double(f) * 100.0;
    if (std::isnan(d)) return 0;
    if (d > 2147483647.0) d = 2147483647.0;
    if (d < -2147483648.0) d = -2147483648.0;
    return uint16_t(int32_t(d));
}

// The order of the statements is the layout of the record, and WriteEntity must mirror it. The
// first text starts at byte 32 and the second at 296; the last byte of the record is left unread.
void ParseEntity(ByteCursor& c, SEntity& e) {
    e.value0 = U16(c);
    e.spaceIndex = U16(c);
    e.objGroupCopy = U8(c);
    e.objGroup = U8(c);
    e.value6 = U8(c);
    c.Skip(1);
    for (float& v : e.offset) v = F32(c);
    e.defaultAnimation = U32(c);
    e.value24 = U32(c);
    e.value28 = U32(c);
    Text(c, e.file1, sizeof e.file1);
    e.value292 = U32(c);
    Text(c, e.file2, sizeof e.file2);
    for (float& v : e.position) v = F32(c);
    e.panelWidth = F32(c);
    e.panelHeight = F32(c);
    for (uint32_t& v : e.values576) v = U32(c);
    e.value592 = U16(c);
    e.cutType = U8(c);
}

// Percent lies at byte 44 and the two file names start at 48; WriteSceneData puts out the same
// order. A field added to one of the two functions must be added to the other.
void ParseSceneData(ByteCursor& c, SSceneData& s) {
    s.entity = U32(c);
    s.value4 = U8(c);
    s.placement = U8(c);
    s.objGroup = U8(c);
    s.value7 = U8(c);
    for (float& v : s.position) v = F32(c);
    for (float& v : s.rotation) v = F32(c);
    for (float& v : s.scale) v = F32(c);
    s.percent = U16(c);
    s.value46 = U8(c);
    s.value47 = U8(c);
    Text(c, s.skeletonFile, sizeof s.skeletonFile);
    Text(c, s.animationFile, sizeof s.animationFile);
    s.animationSpeed = F32(c);
    s.animationEffect = U32(c);
}

// Old entity record (600 bytes) to the present one.
void ParseOldEntity(ByteCursor& c, SEntity& e) {
    // The whole record is read into locals before anything is assigned, as the old fields lie in a
    // different order from the present ones. The numbers in the names and notes are byte positions
    // in the old record.
    uint8_t head[4];
    c.ReadBytes(head, 4);
    uint32_t v[6];
    for (uint32_t& x : v) x = U32(c);
    char text1[kFileNameBytes], text2[kFileNameBytes];
    Text(c, text1, sizeof text1);
    uint32_t at288 = U32(c);
    Text(c, text2, sizeof text2);
    uint32_t tail[10];  // 552..588
    for (uint32_t& x : tail) x = U32(c);
    uint16_t at592 = U16(c);
    uint16_t at594 = U16(c);

    // Copies the bit pattern without converting the number: bits 0x3F800000 become 1.0, not
    // 1065353216.0.
    auto asFloat = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    // Starts from defaults, so that fields without a source in the old record hold defined values.
    e = SEntity();
    // Of the four leading bytes only the last is carried over.
    e.value0 = head[3];
    e.spaceIndex = 0;
    e.objGroupCopy = 1;
    e.objGroup = 1;
    e.value6 = uint8_t(at594);
    e.offset[0] = asFloat(v[0]);
    e.offset[1] = asFloat(v[1]);
    e.offset[2] = asFloat(v[2]);
    e.defaultAnimation = v[3];
    e.value24 = v[4];
    e.value28 = v[5];
    std::memcpy(e.file1, text1, sizeof text1);
    e.value292 = at288;
    std::memcpy(e.file2, text2, sizeof text2);
    e.position[0] = asFloat(tail[0]);        // 552
    e.position[1] = asFloat(tail[1]);        // 556
    e.position[2] = asFloat(tail[2]);        // 560
    e.panelWidth = asFloat(tail[3]);         // 564
    e.panelHeight = asFloat(tail[5]);        // 572
    e.values576[0] = tail[5];                // 572
    e.values576[1] = tail[6];                // 576
    e.values576[2] = tail[7];                // 580
    e.values576[3] = tail[8];                // 584
    // The old record holds this as a float and the present one as a 16-bit percentage, so 1.0
    // becomes 100.
    e.value592 = Percent(asFloat(tail[9]));  // 588
    e.cutType = uint8_t(at592);
}

// Old scene record (56 bytes) to the present one.
void ParseOldScene(ByteCursor& c, SSceneData& s) {
    // Takes the 56 bytes in order. The skips matter as much as the reads, since a missing one
    // would shift each field behind it.
    uint32_t at0 = U32(c);
    uint8_t b[4];
    c.ReadBytes(b, 4);
    float f[6];
    for (float& x : f) x = F32(c);  // 8..28
    c.Skip(4);                      // 32: dropped
    float g[4];
    for (float& x : g) x = F32(c);  // 36..48
    c.Skip(2);                      // 52, 53
    uint16_t at54 = U16(c);

    // The old record has no file names, animation speed or effect; the names keep their defaults,
    // and the other two are set to 1 below.
    s = SSceneData();
    s.entity = at0;
    s.value4 = b[3];
    s.placement = 1;
    s.objGroup = 1;
    s.value7 = uint8_t(at54);
    s.position[0] = f[0];
    s.position[1] = f[1];
    s.position[2] = f[2];
    s.rotation[0] = f[3];
    s.rotation[1] = f[4];
    s.rotation[2] = f[5];
    s.scale[0] = g[0];
    s.scale[1] = g[1];
    s.scale[2] = g[2];
    s.percent = Percent(g[3]);
    s.value46 = 0;
    s.value47 = uint8_t(at0);
    s.animationSpeed = 1.0f;
    s.animationEffect = 1;
}

// Writes one record in exactly the order ParseEntity reads it. The zero bytes fill places 7 and
// 595, which the reader skips or leaves, and keep the record at 596 bytes.
void WriteEntity(ByteWriter& o, const SEntity& e) {
    o.U16(e.value0);
    o.U16(e.spaceIndex);
    o.U8(e.objGroupCopy);
    o.U8(e.objGroup);
    o.U8(e.value6);
    o.U8(0);
    for (float v : e.offset) o.F32(v);
    o.U32(e.defaultAnimation);
    o.U32(e.value24);
    o.U32(e.value28);
    o.FixedText(e.file1, kFileNameBytes);
    o.U32(e.value292);
    o.FixedText(e.file2, kFileNameBytes);
    for (float v : e.position) o.F32(v);
    o.F32(e.panelWidth);
    o.F32(e.panelHeight);
    for (uint32_t v : e.values576) o.U32(v);
    o.U16(e.value592);
    o.U8(e.cutType);
    o.U8(0);
}

// Mirror of ParseSceneData. The record has no filler bytes, so each field starts right behind the
// one before it.
void WriteSceneData(ByteWriter& o, const SSceneData& s) {
    o.U32(s.entity);
    o.U8(s.value4);
    o.U8(s.placement);
    o.U8(s.objGroup);
    o.U8(s.value7);
    for (float v : s.position) o.F32(v);
    for (float v : s.rotation) o.F32(v);
    for (float v : s.scale) o.F32(v);
    o.U16(s.percent);
    o.U8(s.value46);
    o.U8(s.value47);
    o.FixedText(s.skeletonFile, kFileNameBytes);
    o.FixedText(s.animationFile, kFileNameBytes);
    o.F32(s.animationSpeed);
    o.U32(s.animationEffect);
}

}  // namespace

// A null or empty name is accepted, because it means the record refers to no file; only a real
// name is put to the path test.
bool IsConfinedFileName(const char* name) {
    if (!name || !*name) return true;
    return vokplat::IsConfinedRelative(name);
}

// A set m_adjust replaces the built-in test altogether: its result alone decides, and it receives
// the writable buffer with its size, so it may change the name in place. The buffer must therefore
// be kFileNameBytes long.
bool CResData::Adjust(char* name) const {
    if (m_adjust) return m_adjust(name, kFileNameBytes);
    return IsConfinedFileName(name);
}

// Resets what LoadRes fills. The scene tables and the server lines are not touched; they are
// cleared by ClearGscData and LoadUgi.
void CResData::ClearResData() {
    std::memset(m_gameId, 0, sizeof m_gameId);
    m_title.clear();
    m_secondText.clear();
    // The full-screen flag does not come from the file, so it is carried across the reset;
    // otherwise each load would lose the configured value.
    uint8_t fullScreen = m_renderer.fullScreen;
    m_renderer = SRenderer();
    m_renderer.fullScreen = fullScreen;
    m_baseWidth = m_baseHeight = 0;
    m_keySets.clear();
    m_views.clear();
    m_spaces.clear();
    m_cameras.clear();
    m_animations.clear();
    m_entities.clear();
    m_lights.clear();
    m_fonts.clear();
    m_uiCtrls.clear();
    m_cursors.clear();
}

// Reads the fixed header, the renderer's extra bytes and the key sets, then hands over to
// ReadRest. With `headerOnly` it stops after the key sets and leaves the other tables empty.
bool CResData::LoadRes(CVokDataFile& file, bool headerOnly) {
    ClearResData();
    uint8_t head[kTagBytes + kIdBytes + 2 * kFileNameBytes + kRendererBytes];
    // The whole header has to be present before the tag is compared. The tables are already empty
    // at this point, so nothing needs undoing.
    if (!file.ReadData(head, sizeof head, 1) || std::memcmp(head, kTag, kTagBytes) != 0) return false;
    ByteCursor c(head, sizeof head);
    c.Skip(kTagBytes);
    c.ReadBytes(m_gameId, kIdBytes);
    char text[kFileNameBytes];
    Text(c, text, sizeof text);
    m_title = text;
    Text(c, text, sizeof text);
    m_secondText = text;
    m_renderer.value0 = U32(c);
    U8(c);  // the full-screen flag comes from the configuration
    m_renderer.value5 = U8(c);
    m_renderer.width = U16(c);
    m_renderer.height = U16(c);
    m_renderer.value10 = U8(c);
    c.Skip(1);
    m_renderer.extraLength = U16(c);
    // The extra bytes lie between the header and the key sets, so they must be consumed even by a
    // caller that has no use for them, or the next count would be read from the wrong place.
    if (m_renderer.extraLength) {
        m_renderer.extra.resize(m_renderer.extraLength);
        if (!file.ReadData(m_renderer.extra.data(), m_renderer.extraLength, 1)) {
            Refuse("resource file", "its renderer data are cut short");
            ClearResData();
            return false;
        }
    }
    m_baseWidth = m_renderer.width;
    m_baseHeight = m_renderer.height;

    bool ok = ReadTable(file, kKeySetBytes, m_keySets, [](ByteCursor& r, SKeySet& k) {
        k.trigger = U32(r);
        k.timeStep = U32(r);
        k.keyCount = U32(r);
        // The record has room for every key whatever keyCount says, so all entries are read to
        // reach the flag behind them.
        for (SKeySetEntry& e : k.keys) {
            e.key = int32_t(U32(r));
            e.timeLow = U32(r);
            e.timeHigh = U32(r);
            e.value = U32(r);
        }
        k.noKeySwitch = U8(r);
        // Later code may use keyCount as a bound on `keys`, so a count above the array's length
        // refuses the whole file.
        if (k.keyCount <= SKeySet::kMaxKeys) return true;
        Refuse("resource file", "a key set holds more than 10 keys");
        return false;
    });
    if (!ok) {
        ClearResData();
        return false;
    }
    if (headerOnly) return true;
    if (!ReadRest(file)) {
        ClearResData();
        return false;
    }
    return true;
}

// Reads the tables behind the key sets in file order: views, spaces, cameras, animations,
// entities, lights, fonts, controls, cursors. It leaves clearing after a failure to LoadRes.
bool CResData::ReadRest(CVokDataFile& file) {
    // Passes both names of a record through Adjust and logs `what` if either is refused. The
    // second is not looked at once the first has failed.
    auto entityNames = [this](const char* what, char* a, char* b) {
        if (Adjust(a) && Adjust(b)) return true;
        Refuse("resource file", what);
        return false;
    };
    if (!ReadTable(file, kViewBytes, m_views, [](ByteCursor& r, SDIView& v) {
            v.kind = U32(r);
            v.value = U32(r);
            v.order = U16(r);
            v.left = U16(r);
            v.top = U16(r);
            v.width = U16(r);
            v.height = U16(r);
            return true;
        }))
        return false;

    uint16_t count = 0;
    // Spaces have only a count in the file, so a record size of 0 is passed and the items are made
    // with default values.
    if (!TakeCount(file, 0, count)) return false;
    m_spaces.assign(count, SSpace());

    // The && chain stops at the first table that fails and keeps the reads in order; swapping two
    // operands would read one table's bytes as another's.
    return ReadTable(file, kCameraBytes, m_cameras,
                     [](ByteCursor& r, SCamera& cam) {
                         cam.kind = U32(r);
                         cam.farPlane = F32(r);
                         cam.nearPlane = F32(r);
                         cam.fov = F32(r);
                         cam.unused = F32(r);
                         for (float& v : cam.position) v = F32(r);
                         for (float& v : cam.target) v = F32(r);
                         cam.value = U32(r);
                         return true;
                     }) &&
           ReadTable(file, kAnimationBytes, m_animations,
                     [&](ByteCursor& r, SAnimation& a) {
                         Text(r, a.skeletonFile, sizeof a.skeletonFile);
                         Text(r, a.animationFile, sizeof a.animationFile);
                         a.speed = F32(r);
                         a.value0 = U32(r);
                         a.value1 = U32(r);
                         return entityNames("an animation names a file outside the data folder", a.skeletonFile,
                                            a.animationFile);
                     }) &&
           ReadTable(file, kEntityBytes, m_entities,
                     [&](ByteCursor& r, SEntity& e) {
                         ParseEntity(r, e);
                         return entityNames("an entity names a file outside the data folder", e.file1, e.file2);
                     }) &&
           ReadTable(file, kLightBytes, m_lights,
                     [](ByteCursor& r, SLight& l) {
                         for (uint32_t& v : l.values) v = U32(r);
                         l.ambient = U32(r);
                         l.diffuse = U32(r);
                         l.specular = U32(r);
                         for (float& v : l.attenuation) v = F32(r);
                         l.range = F32(r);
                         l.value52 = U32(r);
                         return true;
                     }) &&
           ReadTable(file, kFontBytes, m_fonts,
                     [](ByteCursor& r, SFont& f) {
                         Text(r, f.name, sizeof f.name);
                         f.width = U16(r);
                         f.height = U16(r);
                         f.style = U32(r);
                         return true;
                     }) &&
           ReadTable(file, kUICtrlBytes, m_uiCtrls,
                     [](ByteCursor& r, SUICtrl& u) {
                         u.kind = U32(r);
                         u.left = U16(r);
                         u.top = U16(r);
                         u.right = U16(r);
                         u.bottom = U16(r);
                         Text(r, u.prefix, sizeof u.prefix);
                         u.value76 = U32(r);
                         u.fontIndex = U32(r);
                         u.depth = U16(r);
                         u.lineCount = U16(r);
                         u.lineLength = U16(r);
                         return true;
                     }) &&
           ReadTable(file, kFileNameBytes, m_cursors, [](ByteCursor& r, std::string& name) {
               char text[kFileNameBytes];
               Text(r, text, sizeof text);
               name = text;
               // Cursor names are held as strings and not as fixed fields, so they are tested
               // directly instead of through Adjust, which needs a full-size buffer.
               if (IsConfinedFileName(text)) return true;
               Refuse("resource file", "a cursor names a file outside the data folder");
               return false;
           });
}

void CResData::ClearGscData() {
    m_gateEntities.clear();
    m_sceneData.clear();
}

// Records below the new size are kept and added ones get default values. Resizing can move the
// storage, so pointers from EntityForNumber must be fetched again afterwards.
void CResData::ModifyGateEntitySize(uint32_t n) { m_gateEntities.resize(n); }

void CResData::ModifySceneDataSize(uint32_t n) { m_sceneData.resize(n); }

// Leaves the chosen layout in m_gscForm, 1 for old and 2 for new. That value stays set when the
// load fails, so success has to be taken from the result.
bool CResData::LoadGsc(CVokDataFile& file) {
    ClearGscData();
    m_gscForm = 0;
    // The old form marks its fifth byte with 255. A new-form file can hold 255
    // there too (a space index or an entity number), so a file whose size
    // fits the new form exactly and does not fit the old one exactly (scene
    // records of 56 or 52 bytes) is read as new.
    bool oldMark = uint8_t(file.GetBufData(4)) == 255 && file.GetSize() > 4;
    // Works out from the two counts how long the file would be in each layout. One entity and one
    // scene record make 2 + 596 + 2 + 576 = 1176 bytes in the new form, and 2 + 600 + 2 + 56 = 660
    // or, with 52-byte scenes, 656 in the old.
    if (oldMark) {
        const uint32_t size = file.GetSize();
        // Looks at a count by absolute position without moving the read position, so the chosen
        // loader still starts at the beginning.
        auto u16At = [&](uint32_t at) {
            return uint32_t(uint8_t(file.GetBufData(at))) | uint32_t(uint8_t(file.GetBufData(at + 1))) << 8;
        };
        uint64_t n = u16At(0);
        uint64_t newMid = 2 + n * kEntityBytes;
        // The first comparison guards the reads after it: the scene count is fetched only when its
        // two bytes lie inside the file. A count of 0 does not fit, as LoadNewGsc refuses a file
        // without scene records.
        bool newFits = newMid + 2 <= size && newMid + 2 + u16At(uint32_t(newMid)) * uint64_t(kSceneDataBytes) == size &&
                       u16At(uint32_t(newMid)) != 0;
        uint64_t oldMid = 2 + n * kOldEntityBytes;
        // A file too short to hold the old scene count gives 0 here, which then rules the old form
        // out.
        uint64_t oldScenes = oldMid + 2 <= size ? u16At(uint32_t(oldMid)) : 0;
        bool oldFits = oldScenes != 0 && (oldMid + 2 + oldScenes * kOldSceneBytes == size ||
                                          oldMid + 2 + oldScenes * kOldSceneReadBytes == size);
        // The mark decides unless the size speaks clearly for the new form. When both layouts fit,
        // or neither does, the file goes to the old loader.
        if (!(newFits && !oldFits)) {
            m_gscForm = 1;
            return LoadOldGsc(file);
        }
    }
    m_gscForm = 2;
    bool ok = LoadNewGsc(file);
    if (!ok) ClearGscData();
    return ok;
}

// Needs the read position at the start of the file. An empty entity table is accepted, but at
// least one scene record is required.
bool CResData::LoadNewGsc(CVokDataFile& file) {
    if (!ReadTable(file, kEntityBytes, m_gateEntities, [this](ByteCursor& r, SEntity& e) {
            ParseEntity(r, e);
            if (Adjust(e.file1) && Adjust(e.file2)) return true;
            Refuse("scene file", "a scene entity names a file outside the data folder");
            return false;
        }))
        return false;
    return ReadTable(file, kSceneDataBytes, m_sceneData,
                     [this](ByteCursor& r, SSceneData& s) {
                         ParseSceneData(r, s);
                         if (Adjust(s.skeletonFile) && Adjust(s.animationFile)) return true;
                         Refuse("scene file", "a scene animation names a file outside the data folder");
                         return false;
                     }) &&
           !m_sceneData.empty();
}

// Converts each record while reading, so the tables afterwards have the same structure as those of
// a new file.
bool CResData::LoadOldGsc(CVokDataFile& file) {
    ClearGscData();
    m_gscForm = 1;
    bool ok = ReadTable(file, kOldEntityBytes, m_gateEntities, [this](ByteCursor& r, SEntity& e) {
        ParseOldEntity(r, e);
        if (Adjust(e.file1) && Adjust(e.file2)) return true;
        Refuse("scene file", "a scene entity names a file outside the data folder");
        return false;
    });
    uint16_t count = 0;
    // The old scene section was read as count x 52 bytes although its records
    // lie 56 bytes apart: a section of count x 56 bytes is read whole, a
    // shorter one (at least count x 52) reads its missing tail as zeros.
    ok = ok && TakeCount(file, kOldSceneReadBytes, count) && count != 0;
    if (ok) {
        uint64_t full = uint64_t(count) * kOldSceneBytes;
        std::vector<uint8_t> section(full, 0);
        // Three records need 168 bytes. If only 156 are there, the last 12 stay zero, which covers
        // the third record from its byte 44 on: scale[2], percent and value7 become 0.
        uint32_t have = uint32_t(std::min<uint64_t>(full, Left(file)));
        ok = file.ReadData(section.data(), have, 1) != 0 || have == 0;
        m_sceneData.resize(count);
        ByteCursor s(section.data(), section.size());
        // Old scene records carry no file names, so nothing has to pass through Adjust here.
        for (uint32_t i = 0; ok && i < count; ++i) ParseOldScene(s, m_sceneData[i]);
    }
    if (!ok) ClearGscData();
    return ok;
}

// Always writes the new form, so a scene loaded from an old file is saved in the present layout.
bool CResData::WriteGsc(CVokDataFile& file) const {
    // Each table is preceded by a 16-bit count; a larger table would be written with a wrapped
    // count that does not match its records.
    if (m_gateEntities.size() > 0xFFFF || m_sceneData.size() > 0xFFFF) return false;
    ByteWriter o;
    o.U16(uint16_t(m_gateEntities.size()));
    for (const SEntity& e : m_gateEntities) WriteEntity(o, e);
    o.U16(uint16_t(m_sceneData.size()));
    for (const SSceneData& s : m_sceneData) WriteSceneData(o, s);
    const std::vector<uint8_t>& bytes = o.Data();
    // The size limit keeps the cast to int exact, because the number of bytes written is compared
    // as an int. A partial write counts as failure.
    return bytes.size() <= 0x7FFFFFFFu && file.WriteData(bytes.data(), uint32_t(bytes.size())) == int(bytes.size());
}

// Splits the text at each CR LF into m_ugiLines. Only closed lines are stored: "a", CR LF, "b"
// gives the single line "a", and two CR LF in a row give an empty line between them.
bool CResData::LoadUgi(CVokDataFile& file) {
    m_ugiLines.clear();
    uint32_t size = file.GetSize();
    // Tested before the buffer is allocated, so the size of the file cannot demand more memory
    // than the limit.
    if (size > kMaxUgiText) {
        Refuse("server file", "its text exceeds 200,000 bytes");
        return false;
    }
    std::string text(size, '\0');
    if (size) file.GetBuf(text.data());
    // Each line is a text of its own: one holding a NUL ends there.
    size_t start = 0;
    // `end + 2` steps over both bytes of the line end. The loop stops when no further CR LF is
    // found.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        line.resize(strnlen(line.c_str(), line.size()));
        m_ugiLines.push_back(std::move(line));
    }
    return true;
}

// Like the other look-ups here, gives null for an index outside the table, so callers must test
// the result. The pointer leads into the vector and is lost when the table is loaded again.
const SAnimation* CResData::AnimationAt(uint32_t index) const {
    return index < m_animations.size() ? &m_animations[index] : nullptr;
}

const SSpace* CResData::SpaceAt(uint32_t index) const { return index < m_spaces.size() ? &m_spaces[index] : nullptr; }

const SFont* CResData::FontAt(uint32_t index) const { return index < m_fonts.size() ? &m_fonts[index] : nullptr; }

// One number range serves two tables: 0 means no entity, numbers below kSceneEntityBase index
// m_entities, and those from the base on index the scene's own entities. Entry 0 of m_entities
// therefore cannot be reached this way.
const SEntity* CResData::EntityForNumber(uint32_t number) const {
    if (number == 0) return nullptr;
    if (number >= SSceneData::kSceneEntityBase) {
        // The test above keeps this unsigned subtraction from wrapping; a number of base + 2 leads
        // to m_gateEntities[2].
        uint32_t i = number - SSceneData::kSceneEntityBase;
        return i < m_gateEntities.size() ? &m_gateEntities[i] : nullptr;
    }
    return number < m_entities.size() ? &m_entities[number] : nullptr;
}

}  // namespace VokD3D
