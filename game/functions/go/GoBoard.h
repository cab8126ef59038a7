// One Go position: the bordered grid, stone placement with captures, the ko
// point and suicide, handicap stones, the list of played moves, move labels
// for display and area counting with komi.
#pragma once
#include <cstdint>
#include <cstring>

namespace VokGo {

// The 816-byte record header, kept as its bytes: fields the program does not
// know are read and written unchanged.
struct SGoHeader {
    static constexpr int kSize = 816;
    enum Offset : int {
        KIND = 0,
        TITLE = 164,     // char[64]
        TEXT_228 = 228,  // char[160]
        TEXT_388 = 388,  // char[69]
        TEXT_457 = 457,  // char[69]
        NOTE = 526,      // char[256]
        TIME = 782,      // u16 seconds
        U16_784 = 784,
        U16_786 = 786,
        YEAR = 788,   // u16 years since 1900
        MONTH = 790,  // 0-11
        DAY = 791,
        ITEM9 = 793,
        ITEM10 = 794,
        BYTE795 = 795,
        SETUP_FLAG = 796,
        SIZE_FLAG = 797,
        F32_800 = 800,
        HANDICAP = 804,
        LEVEL = 805,
    };
    static constexpr int kTitleSize = 64, kText228Size = 160, kText388Size = 69, kNoteSize = 256;

    uint8_t raw[kSize] = {};

    void Clear() { std::memset(raw, 0, sizeof raw); }
    uint8_t U8(int off) const { return raw[off]; }
    void SetU8(int off, uint8_t v) { raw[off] = v; }
    uint16_t U16(int off) const { return uint16_t(raw[off] | raw[off + 1] << 8); }
    void SetU16(int off, uint16_t v);
    float F32(int off) const;
    void SetF32(int off, float v);
    // A text field of `size` bytes; the result is always terminated within it.
    void Text(int off, int size, char* out, int outSize) const;
    void SetText(int off, int size, const char* text);

    bool IsThirteen() const { return raw[SIZE_FLAG] != 0; }
};

class CGoBoard {
public:
    static constexpr int kGrid = 21;
    static constexpr int kMaxMoves = 512;
    static constexpr int kLabelTextSize = 1000;
    static constexpr uint8_t kPass = 20;

    enum EPlaceResult : int {
        PLACE_PLAYED = 0,
        PLACE_OCCUPIED = 1,
        PLACE_SUICIDE = 2,
        PLACE_KO = 3,
        PLACE_OUTSIDE = 4,
    };

    enum ECell : uint8_t {
        CELL_EMPTY = 0,
        CELL_BLACK = 1,
        CELL_WHITE = 2,
        CELL_BLACK_AREA = 3,
        CELL_BORDER = 4,  // also white area in a counted position
        CELL_WHITE_AREA = 4,
        CELL_DEAD_BLACK = 5,
        CELL_DEAD_WHITE = 6,
        CELL_NO_OWNER = 10,
    };

    CGoBoard();

    int InitBoard();
    int PlaceStone(int row, int column);
    // The replay entry of the record stream: (column, row) as the stream
    // stores them; the two further bytes are carried and not used.
    int Play(int column, int row, int c = 0, int d = 0);
    // Writes a cell without any rule (setup entries). Cells outside the grid
    // are ignored.
    void SetPoint(int row, int column, uint8_t value);
    uint8_t GetPoint(int row, int column) const;

    // The stone count of the group at (row, column) when it has no liberty,
    // 0 when it has one (or the start cell holds no stone). The grid is not
    // changed; the group's cells are left in GroupCells().
    int WalkGroup(int row, int column);

    // 3 black, 4 white, 0 both colours, 10 no stone touches the region of
    // empty and dead-stone cells around (row, column).
    int RegionOwner(int row, int column);
    // Counts the position by area: see the result meanings in the source.
    void CountScore(int rule, uint16_t* black, uint16_t* white, uint16_t* winner, uint16_t* margin);

    void GetMovesSinceMark(uint8_t* columns, uint8_t* rows, int* count, int* colour) const;
    // Labels of the moves since the mark; the arrays hold kMaxMoves items.
    void GetMoveLabels(int limit, int* count, int* numbers, int* rows, int* columns);
    int CountNewStones() const;

    // ---- state the record and the view read and set -----------------------
    SGoHeader& Header() { return m_header; }
    const SGoHeader& Header() const { return m_header; }
    int Lines() const { return m_nLines; }
    int MoveCount() const { return m_nMoveCount; }
    int Side() const { return m_side; }
    int KoRow() const { return m_koRow; }
    int KoColumn() const { return m_koColumn; }
    int Handicap() const { return m_nHandicap; }
    int Mark() const { return m_nMark; }
    void SetMark(int mark) { m_nMark = mark < 0 ? 0 : (mark > m_nMoveCount ? m_nMoveCount : mark); }
    bool Scoring() const { return m_bScoring != 0; }
    void SetScoring(bool on) { m_bScoring = on ? 1 : 0; }
    int32_t Tag() const { return m_nTag; }
    void SetTag(int32_t tag) { m_nTag = tag; }
    const char* LabelText() const { return m_szLabelText; }
    uint8_t MoveColumn(int i) const { return m_moveColumns[i]; }
    uint8_t MoveRow(int i) const { return m_moveRows[i]; }
    const int* GroupCells() const { return m_group; }
    int GroupSize() const { return m_nGroup; }

    // The handicap point i (0-7) of a board with this many lines.
    static void HandicapPoint(int lines, int i, int* row, int* column);

private:
    bool OnBoard(int row, int column) const { return row >= 1 && column >= 1 && row <= m_nLines && column <= m_nLines; }
    void AppendMove(int column, int row);
    template <class InSet, class Edge>
    bool Flood(int row, int column, InSet inSet, Edge edge);
    void RemoveGroup(uint8_t value);

    int32_t m_nTag = 0;
    SGoHeader m_header;
    uint8_t m_bScoring = 0;
    uint8_t m_nLines = 19;
    int32_t m_nMoveCount = 0;
    uint8_t m_grid[kGrid][kGrid] = {};
    int32_t m_nHandicap = 0;
    uint8_t m_side = 1;
    uint8_t m_koRow = 0, m_koColumn = 0;
    int32_t m_dir[4][2] = {};
    uint8_t m_moveColumns[kMaxMoves] = {};
    uint8_t m_moveRows[kMaxMoves] = {};
    int32_t m_nMark = 0;
    char m_szLabelText[kLabelTextSize] = {};

    // Group and region walks mark visited cells in a plane of their own, so
    // cells written by setup entries (which may carry any value) survive.
    uint32_t m_visit[kGrid][kGrid] = {};
    uint32_t m_nVisitStamp = 0;
    int m_group[kGrid * kGrid] = {};  // row * kGrid + column
    int m_nGroup = 0;
    uint32_t NextStamp();
};

}  // namespace VokGo
