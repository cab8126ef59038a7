/*
 * Holds a Go record in memory as two parallel byte arrays of entries, with a header kept by the
 * board and comments tied to entry positions, and moves it between memory and files. A ".go" file
 * is parsed into locals and checked before it replaces the current record. A ".sh" collection or a
 * library file supplies fixed-size problems, which are decoded into entries. ResetRecord comes
 * first whenever a load replaces the record, and the entries, comments and cursor are filled in
 * after it. Saving writes the record first and then a text listing of its comments.
 */
#include "game/functions/go/GoRecord.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/data/AssetPack.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"
#include "platform/WholeFile.h"

namespace VokGo {

using VokD3D::ByteCursor;
using VokD3D::ByteWriter;

namespace {

constexpr const char* kOpenCaption = "CChessData::OpenGo";
// The first byte of a problem tells its form: 1 to 68 is a coded problem, and the same byte is
// also the key its other bytes are decoded with; 102 is a plain one.
constexpr int kCodedFirst = 1, kCodedLast = 68, kPlainTag = 102;
// The 19 by 19 grid takes 361 bytes and the move pairs follow at once: 100 + 361 = 461 in the
// coded form, 300 + 361 = 661 in the plain one. With 761 bytes in a problem that leaves room for
// 150 pairs or 50.
constexpr int kGridOffsetCoded = 100, kGridOffsetPlain = 300;
constexpr int kPairsCoded = 461, kPairsPlain = 661;
constexpr int kDescription = 100, kDescriptionSize = 200;

// Reads a fixed-size text field. The last byte is overwritten with a terminator, so a field filled
// to its end loses its last character instead of running on into the next member.
bool ReadText(ByteCursor& in, char* text, int size) {
    if (!in.ReadBytes(text, size_t(size))) return false;
    text[size - 1] = 0;
    return true;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte of a non-ASCII path
    // can be.
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The last path component (after "\" or "/").
size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The extension of the last component, lower-cased, with its dot; empty
// when the name has none.
std::string Extension(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    // A dot before the last component belongs to a folder: "games.old/first" has no extension.
    if (dot == std::string::npos || dot < start) return "";
    return Lower(path.substr(dot));
}

// The record's name: the last component without its extension.
std::string RecordName(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return path.substr(start);
    return path.substr(start, dot - start);
}

// The listing beside the record: the last component's extension becomes
// ".txt" (appended when it has none).
std::string ListingPath(const std::string& path) {
    size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < start) return path + ".txt";
    return path.substr(0, dot) + ".txt";
}

// Reads a file of at most limit bytes. False with tooLarge set means the file was longer; false
// without it means it could not be opened or read, so callers can report the two differently.
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& out, bool* tooLarge) {
    *tooLarge = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Tested before the chunk is appended, so the buffer does not grow past the limit whatever
        // the length of the file.
        if (out.size() + n > limit) {
            *tooLarge = true;
            std::fclose(f);
            return false;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    // fread gives 0 both at the end and on an error; only ferror tells a complete file from a
    // broken read.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

// ---- comments ---------------------------------------------------------------

bool SGoComment::Read(ByteCursor& in) {
    // One check for the whole fixed-size comment up front, which is why the results of the single
    // reads below are not looked at. The reads must keep the order and sizes used by Write.
    if (!in.Holds(1, kSize)) return false;
    int32_t steps = 0;
    in.ReadI32(position);
    ReadText(in, text, kTextSize);
    ReadText(in, voice, kTextSize);
    ReadText(in, extra, kTextSize);
    in.ReadI32(mode);
    in.ReadF32(speed);
    in.ReadI32(value3);
    for (int32_t& v : values) in.ReadI32(v);
    in.ReadI32(lastStepPosition);
    in.ReadI32(steps);
    in.ReadU16s(commands, kMaxSteps);
    in.ReadU16s(times, kMaxSteps);
    // The count is checked before it is stored, since it bounds the use of the two step arrays. On
    // false the other fields are already filled, so the caller has to drop the object, as
    // ReadRecord does.
    if (steps < 0 || steps > kMaxSteps) return false;
    stepCount = steps;
    return true;
}

// The field order mirrors Read. Both step arrays are written at full length whatever stepCount is,
// so a comment takes the same number of bytes with no steps or with many.
void SGoComment::Write(ByteWriter& out) const {
    out.I32(position);
    out.FixedText(text, kTextSize);
    out.FixedText(voice, kTextSize);
    out.FixedText(extra, kTextSize);
    out.I32(mode);
    out.F32(speed);
    out.I32(value3);
    for (int32_t v : values) out.I32(v);
    out.I32(lastStepPosition);
    out.I32(stepCount);
    out.U16s(commands, kMaxSteps);
    out.U16s(times, kMaxSteps);
}

// ---- the record -------------------------------------------------------------

CChessData::CChessData() : m_pack(std::make_unique<VokD3D::CAssetPack>()), m_pBoard(std::make_unique<CGoBoard>()) {
    // ResetRecord loops over m_nComments to free old comments, so the count must be zero before it
    // is called.
    m_nStartOverride = -1;
    m_nReserved = -1;
    m_nDepth = 0;
    m_cursor[0] = 0;
    m_nComments = 0;
    ResetRecord(nullptr);
    m_szPackPath[0] = 0;
    m_problemCounts.fill(0);
}

// Defined where CAssetPack is a complete type, as unique_ptr needs that to delete it.
CChessData::~CChessData() = default;

// Null is kept as an empty path, and GetLibraryPath then uses its default base without reading an
// ini.
void CChessData::SetIniPath(const char* path) {
    std::snprintf(m_szIniPath, sizeof m_szIniPath, "%s", path ? path : "");
}

// Null or an empty path makes LoadProblem read the library from disk files instead of a package.
void CChessData::SetPackagePath(const char* path) {
    const char* next = path ? path : "";
    // The pack keeps the first package it opened until it is closed.
    if (std::strcmp(next, m_szPackPath) != 0) m_pack->Close();
    std::snprintf(m_szPackPath, sizeof m_szPackPath, "%s", next);
}

// Positions are clamped to 0..m_nCount; m_nCount itself is valid and means past the last entry.
// Only the cursor of the current depth changes.
void CChessData::SetCursor(int position) {
    if (position < 0) position = 0;
    if (position > m_nCount) position = m_nCount;
    m_cursor[m_nDepth] = position;
}

// A depth out of range is ignored, not clamped, since it indexes m_cursor. The cursor stored for
// the new level is left as it was.
void CChessData::SetDepth(int depth) {
    if (depth >= 0 && depth < kCursorLevels) m_nDepth = depth;
}

// Empties the record and sets the board up again. With a header it takes that one; with null it
// makes a fresh one dated today. It leaves m_fExtent alone, so a loader may set the extent before
// or after calling it.
void CChessData::ResetRecord(const SGoHeader* header) {
    for (int i = 0; i < m_nComments; ++i) m_comments[i].reset();
    m_nComments = 0;
    m_nCount = 0;
    m_a.fill(0);
    m_b.fill(0);
    m_c.fill(0);
    m_d.fill(0);
    m_spare.fill(0);
    SGoHeader& h = m_pBoard->Header();
    if (header) {
        h = *header;
    } else {
        h.Clear();
        vokplat::LocalTime now = vokplat::Now();
        // The year is stored from 1900 and the month from 0: March 2024 becomes 124 and 2.
        h.SetU16(SGoHeader::YEAR, uint16_t(now.year - 1900));
        h.SetU8(SGoHeader::MONTH, uint8_t(now.month - 1));
        h.SetU8(SGoHeader::DAY, uint8_t(now.day));
        h.SetU8(SGoHeader::ITEM9, 2);
        h.SetU8(SGoHeader::ITEM10, 0);
        h.SetU8(SGoHeader::BYTE795, 0);
    }
    m_pBoard->SetTag(0);
    // The board is set up only after the new header is in place, and the cursor is then put at the
    // end of the empty stream.
    m_pBoard->InitBoard();
    m_nDepth = 0;
    m_cursor[0] = m_nCount;
}

// Checks what the navigation relies on: back-references below the count,
// every diagram end closing a begin, nesting within the cursor levels. A
// diagram still open at the end of the stream is kept (the editor can leave
// one open when it jumps to the main line); stepping treats it as running to
// the end.
bool CChessData::CheckStream(const uint8_t* a, const uint8_t* b, int count) const {
    int depth = 0;
    for (int i = 0; i < count; ++i) {
        if (IsBackReference(a[i])) {
            // A back-reference spreads its target over both bytes: a = 61, b = 5 gives 1 * 256 + 5
            // = 261, which needs a stream of at least 262 entries.
            int target = (a[i] - 60) * 256 + b[i];
            if (target >= count) return false;
        } else if (a[i] == 0 && b[i] == MARKER_BEGIN) {
            if (++depth >= kCursorLevels) return false;
        } else if (a[i] == 0 && b[i] == MARKER_END) {
            if (--depth < 0) return false;
        }
    }
    return true;
}

// Parses into locals and calls ResetRecord only when everything has passed, so a false result
// leaves the current record as it was. The layout is the one WriteRecord produces: header, entry
// count, all first bytes, all second bytes, comment count, comments.
bool CChessData::ReadRecord(const uint8_t* data, size_t size) {
    ByteCursor in(data, size);
    SGoHeader header;
    uint16_t count = 0, comments = 0;
    if (!in.ReadBytes(header.raw, SGoHeader::kSize) || !in.ReadU16(count)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: the header is cut short");
        return false;
    }
    // The entries are later copied into arrays of fixed size, so this limit guards the memcpy
    // below.
    if (count > kMaxEntries) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: %u entries, at most %d", unsigned(count),
                                kMaxEntries);
        return false;
    }
    if (header.U8(SGoHeader::HANDICAP) > 9) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: handicap %d, at most 9",
                                header.U8(SGoHeader::HANDICAP));
        return false;
    }
    std::vector<uint8_t> a(count), b(count);
    if (!in.ReadBytes(a.data(), count) || !in.ReadBytes(b.data(), count) || !in.ReadU16(comments)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: the stream is cut short");
        return false;
    }
    if (!CheckStream(a.data(), b.data(), count)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR,
                                "Go record: unbalanced diagrams or a back-reference past the stream");
        return false;
    }
    // Holds is asked before any comment is allocated, so a count the data cannot back is refused
    // at once.
    if (comments > kMaxComments || !in.Holds(comments, SGoComment::kSize)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: %u comments do not fit (at most %d)",
                                unsigned(comments), kMaxComments);
        return false;
    }
    std::vector<std::unique_ptr<SGoComment>> read;
    for (int i = 0; i < comments; ++i) {
        auto c = std::make_unique<SGoComment>();
        // A comment must point at an existing entry; a record with no entries can therefore have
        // no comments.
        if (!c->Read(in) || c->position < 0 || c->position >= count) {
            VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record: comment %d is not sound", i);
            return false;
        }
        read.push_back(std::move(c));
    }
    // From here on nothing can fail. The reset must come before the copies, because it clears both
    // the entry arrays and the comments.
    ResetRecord(&header);
    m_nCount = count;
    if (count) {
        std::memcpy(m_a.data(), a.data(), count);
        std::memcpy(m_b.data(), b.data(), count);
    }
    for (int i = 0; i < comments; ++i) m_comments[i] = std::move(read[size_t(i)]);
    m_nComments = comments;
    // Below 2, so the next GetExtent measures the new stream instead of returning the extent of
    // the record before.
    m_fExtent = 0.0f;
    m_nDepth = 0;
    m_cursor[0] = m_nCount;
    // When the last entry is a marker, the cursor is put on it and StepForward settles where it
    // ends up, instead of it simply standing past the end.
    if (m_nCount > 0 && m_a[m_nCount - 1] == 0) {
        m_cursor[0] = m_nCount - 1;
        StepForward(m_cursor[0]);
    }
    return true;
}

std::vector<uint8_t> CChessData::WriteRecord() const {
    ByteWriter out;
    // Only a capacity estimate to spare reallocations; the size written does not depend on it.
    out.Reserve(820 + 2 * size_t(m_nCount) + size_t(m_nComments) * SGoComment::kSize);
    const SGoHeader& h = m_pBoard->Header();
    out.Bytes(h.raw, SGoHeader::kSize);
    out.U16(uint16_t(m_nCount));
    out.Bytes(m_a.data(), size_t(m_nCount));
    out.Bytes(m_b.data(), size_t(m_nCount));
    out.U16(uint16_t(m_nComments));
    for (int i = 0; i < m_nComments; ++i) m_comments[i]->Write(out);
    return std::move(out.Data());
}

// Chooses by extension, in any letter case: a ".go" record is read whole, a ".sh" collection gives
// its next problem, and a ".sgf" only has to open. setupFlag, which may be null, is cleared first
// and can become 1 only for a ".go" record.
bool CChessData::OpenGo(const char* pathIn, int* setupFlag) {
    if (setupFlag) *setupFlag = 0;
    std::string path = pathIn ? pathIn : "";
    std::string ext = Extension(path);
    if (ext != ".go" && ext != ".sh" && ext != ".sgf") {
        vokplat::ShowMessageBox(kOpenCaption, "不识别的棋谱文件类型!");
        return false;
    }
    std::string file = vokplat::ResolveCaseInsensitive(path);
    if (ext == ".sh") return OpenCollection(file);
    if (ext == ".sgf") {
        // Recognised and not read: the record stays as it is.
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) {
            vokplat::ShowMessageBox(kOpenCaption, "棋谱文件打开失败，\n请检查VOK中OpenGoFile函数参数!");
            return false;
        }
        std::fclose(f);
        return true;
    }
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadWholeFile(file, kMaxRecordFile, bytes, &tooLarge)) {
        if (tooLarge) {
            VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record %s is larger than any record", path.c_str());
            return false;
        }
        vokplat::ShowMessageBox(kOpenCaption, "棋谱文件打开失败，\n请检查VOK中OpenGoFile函数参数!");
        return false;
    }
    if (!ReadRecord(bytes.data(), bytes.size())) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record %s not read", path.c_str());
        return false;
    }
    // The header flag alone is not enough: a record that also contains a move is reported as 0, so
    // 1 stands for a flagged record without moves.
    if (setupFlag && m_pBoard->Header().U8(SGoHeader::SETUP_FLAG)) {
        bool anyMove = false;
        for (int i = 0; i < m_nCount && !anyMove; ++i) anyMove = IsMove(m_a[i]);
        *setupFlag = anyMove ? 0 : 1;
    }
    return true;
}

// Each open of a collection takes its next valid problem; the file is read
// whole the first time, one buffer per path. When none is left the buffer
// goes and the open answers false, leaving the record as it was.
bool CChessData::OpenCollection(const std::string& path) {
    auto it = m_collections.find(path);
    if (it == m_collections.end()) {
        Collection c;
        bool tooLarge = false;
        if (!ReadWholeFile(path, kMaxCollectionFile, c.bytes, &tooLarge)) {
            if (tooLarge) VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go collection %s is too large", path.c_str());
            else vokplat::ShowMessageBox(kOpenCaption, "棋谱文件打开失败，\n请检查VOK中OpenGoFile函数参数!");
            return false;
        }
        // Stored only after a complete read, so a failed one leaves no empty collection behind and
        // the next open tries the file again.
        it = m_collections.emplace(path, std::move(c)).first;
    }
    Collection& c = it->second;
    // Bytes after the last whole problem are ignored: 1600 bytes hold two problems of 761 and 78
    // bytes over.
    const size_t records = c.bytes.size() / kProblemSize;
    while (c.next < records) {
        const uint8_t* rec = c.bytes.data() + c.next * kProblemSize;
        // Advanced before the checks, so a refused problem is not met again at the next open. It
        // also makes the number in the log start at 1.
        size_t number = ++c.next;
        int tag = rec[0];
        bool coded = tag >= kCodedFirst && tag <= kCodedLast;
        // The same limit LoadCodedProblem applies, tested here to log which problem was skipped.
        // The cast keeps the difference in 0..255; without it a byte smaller than the key would
        // give a negative value and pass.
        if (coded && uint8_t(rec[2] - rec[0]) > 9) {
            VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "第%d题 题目目标无效！", int(number));
            continue;
        }
        if (!coded && tag != kPlainTag) {
            VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "第%d题 不是题目记录", int(number));
            continue;
        }
        if (LoadProblemRecord(rec)) return true;
    }
    // With the buffer gone the following open reads the file again and starts at its first
    // problem. The reference c is invalid after this.
    m_collections.erase(it);
    return false;
}

bool CChessData::LoadProblemRecord(const uint8_t* record) {
    int tag = record[0];
    if (tag >= kCodedFirst && tag <= kCodedLast) return LoadCodedProblem(record);
    if (tag == kPlainTag) return LoadPlainProblem(record);
    return false;
}

// Decodes a problem whose bytes were stored with the first byte added to them, modulo 256: with
// key 5 a stored 8 is 3, and with key 60 a stored 4 is 200. The level is checked before the reset,
// so a refusal leaves the record alone.
bool CChessData::LoadCodedProblem(const uint8_t* rec) {
    const uint8_t k = rec[0];
    auto val = [&](int i) { return uint8_t(rec[i] - k); };
    int level = val(2);
    if (level > 9) return false;
    // Taken from the problem itself; a value below 2 makes GetExtent measure the stones instead.
    m_fExtent = float(val(3));
    SGoHeader h;
    h.SetU8(SGoHeader::KIND, 2);
    h.SetU8(SGoHeader::LEVEL, uint8_t(level + 1));
    h.SetU8(SGoHeader::SIZE_FLAG, 1);
    ResetRecord(&h);
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 19; ++j) {
            // The grid is stored row by row, while SetSetupStone takes the column first, both from
            // 1: i = 2, j = 5 is byte 100 + 38 + 5 = 143 and the point (6, 3). Only the values 1
            // and 2 place a stone.
            int v = val(kGridOffsetCoded + 19 * i + j);
            if (v == 1 || v == 2) SetSetupStone(j + 1, i + 1, v);
        }
    // Pairs while both bytes lie inside the 761-byte record.
    for (int p = kPairsCoded; p + 1 < kProblemSize; p += 2) {
        int x = val(p), y = val(p + 1);
        // A first value 0 ends the line in every form: (0, 0) and (0, 1)
        // would open and close diagrams the problem does not have.
        if (x > 20 || x == 0) break;
        // A first value of 20 is no column but the start of a variation; its second value is not
        // used.
        if (x == 20) InsertEntry(0, MARKER_VARIATION);
        else InsertEntry(uint8_t(x), uint8_t(y));
    }
    // Back to the start, so the problem opens before its first entry and not after the answer just
    // inserted.
    m_cursor[m_nDepth] = 0;
    m_nStartOverride = -1;
    return true;
}

bool CChessData::LoadPlainProblem(const uint8_t* rec) {
    SGoHeader h;
    h.SetU8(SGoHeader::KIND, 2);
    h.SetU8(SGoHeader::SIZE_FLAG, 1);
    ResetRecord(&h);
    // One byte longer than the field, so a description that fills all 200 bytes still ends in a
    // zero.
    char note[kDescriptionSize + 1] = {};
    std::memcpy(note, rec + kDescription, kDescriptionSize);
    // Trailing spaces and zeros are cut from the end. The loop stops at index 1, so the first byte
    // is kept whatever it is.
    for (int i = kDescriptionSize - 1; i >= 1 && (note[i] == ' ' || note[i] == 0); --i) note[i] = 0;
    // Set after ResetRecord, which would otherwise overwrite the note with the header passed to
    // it.
    Header().SetText(SGoHeader::NOTE, SGoHeader::kNoteSize, note);
    for (int i = 0; i < 19; ++i)
        for (int j = 0; j < 19; ++j) {
            int v = rec[kGridOffsetPlain + 19 * i + j];
            if (v == 1 || v == 2) SetSetupStone(j + 1, i + 1, v);
        }
    for (int p = kPairsPlain; p + 1 < kProblemSize; p += 2) {
        int x = rec[p], y = rec[p + 1];
        // Unlike in the coded form, 20 ends the line here too, so a plain problem has no
        // variations.
        if (x == 0 || x >= 20) break;
        InsertEntry(uint8_t(x), uint8_t(y));
    }
    m_cursor[m_nDepth] = 0;
    m_nStartOverride = -1;
    return true;
}

// Builds the name of a library file; out must hold kPathSize bytes. Base and name are joined with
// nothing between them: a Pubpath of "x/" with type 1, index 1 gives "x/Pendrix_Go_FUN.obj". An
// unknown type or index gives the base alone.
void CChessData::GetLibraryPath(char* out, int type, int index) const {
    static const char* const kType1[12] = {"Pendrix.UAT",        "Pendrix_Go_FUN.obj", "Pendrix_Go_FUN.UST",
                                           "Pendrix_Go_UI.obj",  "Pendrix_Go_UI.UST",  "Pendrix_Go_OBJ.obj",
                                           "Pendrix_Go_OBJ.UST", "Pendrix_Go_NUM.obj", "Pendrix_Go_NUM.UST",
                                           "Pendrix_Go_SYS.obj", "Pendrix_Go_SYS.UST", ""};
    static const char* const kType2[12] = {"Pendrix_Go_TIME.obj", "Pendrix_Go_TIME.UST", "Pendrix_Go_FUN.obj",
                                           "Pendrix_Go_FUN.UST",  "Pendrix_Go_UI.obj",   "Pendrix_Go_UI.UST",
                                           "Pendrix_Go_OBJ.obj",  "Pendrix_Go_OBJ.UST",  "Pendrix_Go_NUM.obj",
                                           "Pendrix_Go_NUM.UST",  "Pendrix_Go_SYS.obj",  "Pendrix_Go_SYS.UST"};
    char base[256] = "/0";
    if (m_szIniPath[0]) {
        VokD3D::ConfigFile ini;
        ini.ReadFile(vokplat::ResolveCaseInsensitive(m_szIniPath).c_str());
        ini.GetString("Go", "Pubpath", base, "/0");
    }
    const char* name = "";
    if (index >= 0 && index < 12) {
        if (type == 1) name = kType1[index];
        if (type == 2) name = kType2[index];
    }
    std::snprintf(out, kPathSize, "%s%s", base, name);
}

int CChessData::GetProblemCount(int type, int index) {
    if (index < 0 || index >= kProblemTables) return 0;
    // Zero doubles as "not counted yet", so an empty or unreadable collection is looked up again
    // at each call.
    if (m_problemCounts[size_t(index)] == 0) {
        int count = 0;
        // With load false the call returns false even when it succeeds; the count is its only
        // result.
        LoadProblem(type, index, 0, &count, false);
        m_problemCounts[size_t(index)] = count;
    }
    return m_problemCounts[size_t(index)];
}

// Reads one problem from the package if one is set, otherwise from a disk file. A negative number
// counts from the end: with 40 problems, -1 is 39, and -41 stays negative and is refused. The
// count is filled in before the load is decided, and a false result leaves the entries, header and
// comments untouched.
bool CChessData::LoadProblem(int type, int index, int number, int* count, bool load) {
    char path[kPathSize];
    GetLibraryPath(path, type, index);
    if (count) *count = 0;
    uint8_t rec[kProblemSize];
    if (m_szPackPath[0]) {
        if (m_pack->Open(m_szPackPath, kPackBufferSize) <= 0) {
            VokD3D::PLog(0)->Output(5, VokD3D::LOG_ERROR, "%s库: the package \"%s\" cannot be opened", path,
                                    m_szPackPath);
            return false;
        }
        // As from disk: an entry that is not there is a collection of none.
        const int size = m_pack->Extract(path);
        const int n = size > 0 ? size / kProblemSize : 0;
        if (count) *count = n;
        if (number < 0) number += n;
        if (!load || number < 0 || number >= n) return false;
        // Copied out of the buffer of the pack, so decoding works on a local problem just as it
        // does for one read from disk.
        std::memcpy(rec, m_pack->GetBuffer() + size_t(number) * kProblemSize, kProblemSize);
    } else {
        std::string file = vokplat::ResolveCaseInsensitive(path);
        FILE* f = std::fopen(file.c_str(), "rb");
        if (!f) return false;
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        int n = size > 0 ? int(size / kProblemSize) : 0;
        if (count) *count = n;
        if (number < 0) number += n;
        if (!load || number < 0 || number >= n) {
            std::fclose(f);
            return false;
        }
        bool ok = std::fseek(f, long(number) * kProblemSize, SEEK_SET) == 0 &&
                  std::fread(rec, 1, kProblemSize, f) == size_t(kProblemSize);
        std::fclose(f);
        if (!ok) return false;
    }
    // Makes GetExtent measure the stones unless a coded problem brings its own extent, which
    // LoadCodedProblem sets afterwards.
    m_fExtent = 1.0f;
    if (rec[0] >= kCodedFirst && rec[0] <= kCodedLast && uint8_t(rec[2] - rec[0]) > 9) {
        VokD3D::PLog(0)->Output(5, VokD3D::LOG_ERROR, "%s库 第%d题 题目目标无效！", path, number);
        return false;
    }
    return LoadProblemRecord(rec);
}

// Gives how much of the board the stones take up, plus a half. A stored value of 2 or more is
// returned as it is; otherwise the stream is scanned and the result kept, so later entries do not
// change it until the stored value drops below 2.
float CChessData::GetExtent() {
    if (m_fExtent < 2.0f) {
        int largest = 0;
        for (int i = 0; i < m_nCount; ++i) {
            int a = m_a[i], b = m_b[i];
            if (IsMove(a)) {
                largest = std::max(largest, std::max(a, int(b)));
            } else if (IsSetup(a)) {
                // Setup entries carry offsets that must come off first: a = 56, b = 23 gives 16
                // and 3.
                largest = std::max(largest, std::max(a - 40, b % 20));
            }
        }
        // One line of margin, but not past the board: a largest coordinate of 12 returns 13.5, and
        // both 18 and 19 return 19.5.
        largest += 1;
        if (largest > 19) largest = 19;
        m_fExtent = float(largest);
    }
    return m_fExtent + 0.5f;
}

// Writes the record, then the listing beside it. False can also mean that only the listing failed,
// with the new record already in place.
bool CChessData::SaveGo(const char* pathIn) {
    std::string path = pathIn ? pathIn : "";
    std::string file = vokplat::ResolveCaseInsensitive(path);
    std::vector<uint8_t> bytes = WriteRecord();
    // Written whole: a failed save keeps the record saved before.
    std::string error;
    if (!vokplat::WriteFileWhole(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 &error)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go record %s was not written: %s", path.c_str(), error.c_str());
        return false;
    }
    // Voice paths of the lecture to come; a path already recorded is kept.
    const std::string name = RecordName(path);
    // This runs after the record was written, so the paths exist in memory and reach a file with
    // the next save. For "games/first.go" comment 0 gets "first\first0.asf".
    for (int i = 0; i < m_nComments; ++i) {
        SGoComment& c = *m_comments[i];
        if (c.voice[0]) continue;
        std::snprintf(c.voice, sizeof c.voice, "%s\\%s%d.asf", name.c_str(), name.c_str(), i);
    }
    std::string listing;
    for (int i = 0; i < m_nComments; ++i) {
        const SGoComment& c = *m_comments[i];
        // Comments without text are left out but the numbers are not closed up, so a number in the
        // listing remains the index of its comment and matches its voice file.
        if (!c.text[0]) continue;
        listing += name + std::to_string(i) + " " + c.text + "\r\n";
    }
    std::string listingFile = vokplat::ResolveCaseInsensitive(ListingPath(path));
    if (!vokplat::WriteFileWhole(listingFile, listing, &error)) {
        VokD3D::PLog(0)->Output(4, VokD3D::LOG_ERROR, "Go listing %s was not written: %s", listingFile.c_str(),
                                error.c_str());
        return false;
    }
    return true;
}

}  // namespace VokGo
