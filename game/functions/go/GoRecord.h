// A Go game or problem as a record: header, a stream of entries (moves,
// passes, setup stones, marks, reference diagrams, answer variations) and a
// table of comments, with the cursor into the stream, the board the position
// is rebuilt on, the ".go" record file, its ".txt" comment listing and the
// ".sh" problem collections.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/functions/go/GoBoard.h"

namespace VokD3D {
class CAssetPack;
class ByteCursor;
class ByteWriter;
}

namespace VokGo {

// One comment of a stream entry; the same record holds a lecture recording.
struct SGoComment {
    static constexpr int kSize = 2856;
    static constexpr int kTextSize = 256;
    static constexpr int kMaxSteps = 512;

    int32_t position = 0;
    char text[kTextSize] = {};
    char voice[kTextSize] = {};
    char extra[kTextSize] = {};
    // The seven animation values (mode -1 is none).
    int32_t mode = -1;
    float speed = 1.0f;
    int32_t value3 = 3;
    int32_t values[4] = {10, 10, 10, 10};
    int32_t lastStepPosition = 0;
    int32_t stepCount = 0;
    uint16_t commands[kMaxSteps] = {};
    uint16_t times[kMaxSteps] = {};

    // False on a short record or a step count outside 0-512; texts are cut to
    // stay terminated within their 256 bytes.
    bool Read(VokD3D::ByteCursor& in);
    void Write(VokD3D::ByteWriter& out) const;
};

// Kinds of stream entries, by the A byte.
inline bool IsMove(int a) { return a >= 1 && a <= 19; }
inline bool IsMarker(int a) { return a == 0; }
inline bool IsMark(int a) { return a >= 21 && a <= 39; }
inline bool IsSetup(int a) { return a >= 41 && a <= 59; }
inline bool IsBackReference(int a) { return a >= 60; }

enum EMarker : uint8_t { MARKER_BEGIN = 0, MARKER_END = 1, MARKER_VARIATION = 2 };

class CChessData {
public:
    static constexpr int kMaxEntries = 4096;
    static constexpr int kCommentSlots = 4096;
    static constexpr int kMaxComments = 4095;
    static constexpr int kCursorLevels = 1024;
    static constexpr int kMaxDiagramList = 100;
    static constexpr int kProblemSize = 761;
    // The buffer a package is opened with.
    static constexpr int kPackBufferSize = 1048576;
    static constexpr int kProblemTables = 30;
    static constexpr int kPathSize = 260;
    // A ".go" file of the largest record: header, counts, entries, comments.
    static constexpr size_t kMaxRecordFile = 816 + 2 + 2 * kMaxEntries + 2 + size_t(kMaxComments) * SGoComment::kSize;
    // Collections larger than this are refused rather than read whole.
    static constexpr size_t kMaxCollectionFile = 64u << 20;

    CChessData();
    virtual ~CChessData();
    CChessData(const CChessData&) = delete;
    CChessData& operator=(const CChessData&) = delete;

    // ---- records and files ------------------------------------------------
    void ResetRecord(const SGoHeader* header);
    bool OpenGo(const char* path, int* setupFlag);
    bool SaveGo(const char* path);
    // Reads a record from the bytes of a ".go" file; false (record unchanged)
    // when they do not hold a sound record.
    bool ReadRecord(const uint8_t* data, size_t size);
    std::vector<uint8_t> WriteRecord() const;

    // A 761-byte collection record in coded (byte 0 in 1-68) or plain (102)
    // form.
    bool LoadProblemRecord(const uint8_t* record);
    bool LoadCodedProblem(const uint8_t* record);
    bool LoadPlainProblem(const uint8_t* record);
    // The collection file of (type, index) under the ini's [Go] "Pubpath".
    void GetLibraryPath(char* out, int type, int index) const;
    int GetProblemCount(int type, int index);
    // Loads problem `number` (negative: from the end); with `load` false it
    // only reports the count.
    bool LoadProblem(int type, int index, int number, int* count, bool load = true);
    float GetExtent();

    // ---- navigation and stream editing -----------------------------------
    void ReplayToCursor();
    int FindDiagramEnd(int position, int end) const;
    bool StepForward(int& position) const;
    bool StepForward() { return StepForward(m_cursor[m_nDepth]); }
    void StepBack();
    void GoToMove(int n);
    void ToEnd();
    bool InsertEntry(uint8_t a, uint8_t b, uint8_t c = 0, uint8_t d = 0);
    // Overwrites the A and B bytes of entry i; false outside the stream.
    bool SetEntry(int i, uint8_t a, uint8_t b);
    void SetSetupStone(int row, int column, int value);
    void ToggleMark(int column, int row, int cursor, int kind);
    void DeleteLastMove();
    void DeleteFromCursor();
    bool InsertDiagram(const char* name);
    bool EndDiagram();
    int BuildDiagramList(int position, bool mainLine);

    int FindComment(int position) const;
    int NewComment(int position);
    void SetCommentText(int position, const char* text);
    const char* GetCommentText(int position) const;
    void SetCartoon(const int32_t mode, float speed, const int32_t value3, const int32_t values[4]);
    void GetCartoon(int32_t* mode, float* speed, int32_t* value3, int32_t values[4]) const;
    void ResetCartoon();

    // ---- state ------------------------------------------------------------
    CGoBoard& Board() { return *m_pBoard; }
    const CGoBoard& Board() const { return *m_pBoard; }
    SGoHeader& Header() { return m_pBoard->Header(); }
    int Count() const { return m_nCount; }
    uint8_t A(int i) const { return m_a[i]; }
    uint8_t B(int i) const { return m_b[i]; }
    uint8_t C(int i) const { return m_c[i]; }
    uint8_t D(int i) const { return m_d[i]; }
    int CommentCount() const { return m_nComments; }
    const SGoComment* Comment(int i) const { return i >= 0 && i < m_nComments ? m_comments[i].get() : nullptr; }
    SGoComment* Comment(int i) { return i >= 0 && i < m_nComments ? m_comments[i].get() : nullptr; }
    int Depth() const { return m_nDepth; }
    int Cursor() const { return m_cursor[m_nDepth]; }
    int CursorAt(int depth) const { return m_cursor[depth]; }
    void SetCursor(int position);
    void SetDepth(int depth);
    int StartOverride() const { return m_nStartOverride; }
    void SetStartOverride(int p) { m_nStartOverride = p; }
    int DiagramListCount() const { return m_nDiagramList; }
    int DiagramListEntry(int i) const { return m_diagramList[i]; }
    void ClearDiagramList() { m_nDiagramList = 0; }
    void SetIniPath(const char* path);
    const char* IniPath() const { return m_szIniPath; }
    // Problem collections are read from this package's "assets\res\"
    // entries while it is set; empty: from disk. Another path closes the
    // package open before.
    void SetPackagePath(const char* path);
    const char* PackagePath() const { return m_szPackPath; }

protected:
    // Inserts k blank entries at i (moving later ones up) or removes k at i,
    // keeping comments and back-references on the entries they belong to.
    void OpenGap(int i, int k);
    void RemoveEntries(int i, int k);
    int AddComment(int position, const char* text);
    void RemoveComment(int index);
    int LastEntryBefore(int position) const;

private:
    bool OpenCollection(const std::string& path);
    bool CheckStream(const uint8_t* a, const uint8_t* b, int count) const;

    char m_szPackPath[kPathSize] = {};
    // The package the collections are read from while a package path is set.
    std::unique_ptr<VokD3D::CAssetPack> m_pack;
    std::unique_ptr<CGoBoard> m_pBoard;
    uint16_t m_nCount = 0;
    std::array<uint8_t, kMaxEntries> m_a{}, m_b{}, m_c{}, m_d{};
    std::array<uint8_t, 8192> m_spare{};
    uint16_t m_nComments = 0;
    std::array<std::unique_ptr<SGoComment>, kCommentSlots> m_comments;
    float m_fExtent = 0.0f;
    std::array<int32_t, kProblemTables> m_problemCounts{};
    int32_t m_nDiagramList = 0;
    std::array<int32_t, kMaxDiagramList> m_diagramList{};
    std::array<int32_t, kCursorLevels> m_cursor{};
    int32_t m_nDepth = 0;
    int32_t m_nStartOverride = -1;
    int32_t m_nReserved = -1;
    char m_szIniPath[kPathSize] = {};

    // Collection files being opened record by record, one buffer per path.
    struct Collection {
        std::vector<uint8_t> bytes;
        size_t next = 0;
    };
    std::map<std::string, Collection> m_collections;
};

}  // namespace VokGo
