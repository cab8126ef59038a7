#include "game/functions/go/GoBoard.h"

#include <cstdio>
#include <cstdlib>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"

namespace VokGo {

namespace {

// Handicap points of the 19-line board, in the order they are filled; the
// centre comes with an odd count.
constexpr int kHandicap19[8][2] = {{4, 4}, {16, 16}, {4, 16}, {16, 4}, {10, 4}, {10, 16}, {4, 10}, {16, 10}};
// The same places on the 13-line board (the 19-line table would put five of
// them outside the playing area).
constexpr int kHandicap13[8][2] = {{4, 4}, {10, 10}, {4, 10}, {10, 4}, {7, 4}, {7, 10}, {4, 7}, {10, 7}};
constexpr int kDirections[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
constexpr int kMaxHandicap = 9;

inline int CellIndex(int row, int column) { return row * CGoBoard::kGrid + column; }

}  // namespace

float SGoHeader::F32(int off) const { return VokD3D::ByteCursor::F32At(raw + off); }

// Fields are written through a writer over the whole record, so an offset
// past its end writes nothing.
void SGoHeader::SetU16(int off, uint16_t v) {
    VokD3D::ByteWriter w(raw, kSize);
    if (w.Seek(size_t(off))) w.U16(v);
}

void SGoHeader::SetF32(int off, float v) {
    VokD3D::ByteWriter w(raw, kSize);
    if (w.Seek(size_t(off))) w.F32(v);
}

void SGoHeader::Text(int off, int size, char* out, int outSize) const {
    if (outSize <= 0) return;
    int n = 0;
    while (n < size && n < outSize - 1 && raw[off + n]) {
        out[n] = char(raw[off + n]);
        ++n;
    }
    out[n] = 0;
}

void SGoHeader::SetText(int off, int size, const char* text) {
    VokD3D::ByteWriter w(raw, kSize);
    if (size > 0 && w.Seek(size_t(off))) w.FixedText(text, size_t(size));
}

CGoBoard::CGoBoard() {
    std::memcpy(m_dir, kDirections, sizeof m_dir);
    m_koRow = m_koColumn = 0;
    m_header.Clear();
    InitBoard();
}

void CGoBoard::HandicapPoint(int lines, int i, int* row, int* column) {
    const int(*table)[2] = lines == 13 ? kHandicap13 : kHandicap19;
    *row = table[i][0];
    *column = table[i][1];
}

int CGoBoard::InitBoard() {
    m_nLines = m_header.IsThirteen() ? 13 : 19;
    int handicap = m_header.U8(SGoHeader::HANDICAP);
    // Counts above 9 would run past the eight points and the centre.
    if (handicap > kMaxHandicap) handicap = kMaxHandicap;
    m_nHandicap = handicap;
    std::memset(m_grid, 0, sizeof m_grid);
    for (int i = 0; i <= m_nLines + 1; ++i) {
        m_grid[0][i] = CELL_BORDER;
        m_grid[m_nLines + 1][i] = CELL_BORDER;
        m_grid[i][0] = CELL_BORDER;
        m_grid[i][m_nLines + 1] = CELL_BORDER;
    }
    if (handicap > 1) {
        m_side = CELL_WHITE;
        for (int i = 0; i < handicap / 2 * 2; ++i) {
            int r, c;
            HandicapPoint(m_nLines, i, &r, &c);
            m_grid[r][c] = CELL_BLACK;
        }
        if (handicap % 2) {
            int centre = (m_nLines + 1) / 2;
            m_grid[centre][centre] = CELL_BLACK;
        }
    } else {
        m_side = CELL_BLACK;
    }
    // A new game starts without a ko point of the previous one.
    m_koRow = m_koColumn = 0;
    m_nMoveCount = 0;
    m_nMark = 0;
    return 0;
}

void CGoBoard::SetPoint(int row, int column, uint8_t value) {
    if (row < 0 || column < 0 || row >= kGrid || column >= kGrid) return;
    m_grid[row][column] = value;
}

uint8_t CGoBoard::GetPoint(int row, int column) const {
    if (row < 0 || column < 0 || row >= kGrid || column >= kGrid) return CELL_BORDER;
    return m_grid[row][column];
}

uint32_t CGoBoard::NextStamp() {
    if (++m_nVisitStamp == 0) {
        std::memset(m_visit, 0, sizeof m_visit);
        m_nVisitStamp = 1;
    }
    return m_nVisitStamp;
}

// Depth first from (row, column) over the connected cells that `inSet`
// accepts, in the fixed direction order, each cell once; every neighbour
// outside the set goes to `edge`, which ends the walk early by returning
// true. The cells reached are left in m_group. False when ended early.
template <class InSet, class Edge>
bool CGoBoard::Flood(int row, int column, InSet inSet, Edge edge) {
    m_nGroup = 0;
    const uint32_t stamp = NextStamp();
    int stack[kGrid * kGrid][3];
    int top = 0;
    auto push = [&](int r, int c) {
        m_visit[r][c] = stamp;
        m_group[m_nGroup++] = CellIndex(r, c);
        stack[top][0] = r;
        stack[top][1] = c;
        stack[top][2] = 0;
        ++top;
    };
    push(row, column);
    while (top > 0) {
        int* e = stack[top - 1];
        if (e[2] == 4) {
            --top;
            continue;
        }
        const int d = e[2]++;
        const int r = e[0] + m_dir[d][0], c = e[1] + m_dir[d][1];
        const uint8_t n = m_grid[r][c];
        if (!inSet(n)) {
            if (edge(n)) return false;
            continue;
        }
        if (m_visit[r][c] != stamp) push(r, c);
    }
    return true;
}

int CGoBoard::WalkGroup(int row, int column) {
    m_nGroup = 0;
    if (row < 1 || column < 1 || row >= kGrid - 1 || column >= kGrid - 1) return 0;
    const uint8_t v = m_grid[row][column];
    if (v != CELL_BLACK && v != CELL_WHITE) return 0;
    // Any other value stops the walk like a wall; an empty cell is a liberty.
    bool dead = Flood(
        row, column, [v](uint8_t n) { return n == v; }, [](uint8_t n) { return n == CELL_EMPTY; });
    return dead ? m_nGroup : 0;
}

void CGoBoard::RemoveGroup(uint8_t value) {
    for (int i = 0; i < m_nGroup; ++i) m_grid[m_group[i] / kGrid][m_group[i] % kGrid] = value;
}

void CGoBoard::AppendMove(int column, int row) {
    // The list holds 512 moves; later moves still change the position.
    if (m_nMoveCount >= kMaxMoves) return;
    m_moveColumns[m_nMoveCount] = uint8_t(column);
    m_moveRows[m_nMoveCount] = uint8_t(row);
    ++m_nMoveCount;
}

int CGoBoard::PlaceStone(int row, int column) {
    const uint8_t S = m_side, O = uint8_t(3 - m_side);
    if (row == kPass) {
        m_side = O;
        AppendMove(column, kPass);
        return PLACE_PLAYED;
    }
    // Bytes of the stream can hold anything: nothing outside the grid.
    if (row < 0 || column < 0 || row >= kGrid || column >= kGrid) return PLACE_OUTSIDE;
    if (m_grid[row][column] != CELL_EMPTY) return PLACE_OCCUPIED;
    // Beyond the border of a 13-line board: refused before any stone is set.
    if (!OnBoard(row, column)) return PLACE_OUTSIDE;

    m_grid[row][column] = S;
    int captured = 0;
    bool koStoneTaken = false;
    int takenRow = 0, takenColumn = 0;
    for (int d = 0; d < 4; ++d) {
        int r = row + m_dir[d][0], c = column + m_dir[d][1];
        if (m_grid[r][c] != O) continue;
        int n = WalkGroup(r, c);
        if (n == 0) continue;
        RemoveGroup(CELL_EMPTY);
        captured += n;
        if (n == 1 && r == m_koRow && c == m_koColumn) {
            koStoneTaken = true;
            takenRow = r;
            takenColumn = c;
        }
    }
    if (koStoneTaken && captured == 1) {
        // Retaking the ko at once: both stones come back.
        m_grid[takenRow][takenColumn] = O;
        m_grid[row][column] = CELL_EMPTY;
        return PLACE_KO;
    }
    if (captured == 0 && WalkGroup(row, column) > 0) {
        // Suicide: the stone goes, and the ko point of the last capture stays.
        m_grid[row][column] = CELL_EMPTY;
        return PLACE_SUICIDE;
    }
    if (captured == 1) {
        m_koRow = uint8_t(row);
        m_koColumn = uint8_t(column);
    } else {
        m_koRow = m_koColumn = 0;
    }
    m_side = O;
    AppendMove(column, row);
    return PLACE_PLAYED;
}

int CGoBoard::Play(int column, int row, int, int) { return PlaceStone(row, column); }

int CGoBoard::RegionOwner(int row, int column) {
    m_nGroup = 0;
    auto inRegion = [](uint8_t v) { return v == CELL_EMPTY || v == CELL_DEAD_BLACK || v == CELL_DEAD_WHITE; };
    if (row < 1 || column < 1 || row >= kGrid - 1 || column >= kGrid - 1 || !inRegion(m_grid[row][column]))
        return CELL_NO_OWNER;
    int owner = CELL_NO_OWNER;
    Flood(row, column, inRegion, [&owner](uint8_t n) {
        if (n == CELL_BLACK || n == CELL_WHITE) {
            if (owner == CELL_NO_OWNER) owner = n;
            else if (owner != n) owner = 0;
        }
        return false;
    });
    if (owner == CELL_BLACK) return CELL_BLACK_AREA;
    if (owner == CELL_WHITE) return CELL_WHITE_AREA;
    return owner;  // 0 both colours, 10 none
}

void CGoBoard::CountScore(int rule, uint16_t* black, uint16_t* white, uint16_t* winner, uint16_t* margin) {
    const int L = m_nLines;
    // Only the board's own lines: the border of a 13-line board stays.
    for (int r = 1; r <= L; ++r)
        for (int c = 1; c <= L; ++c)
            if (m_grid[r][c] == CELL_BLACK_AREA || m_grid[r][c] == CELL_WHITE_AREA) m_grid[r][c] = CELL_EMPTY;
    bool done[kGrid][kGrid] = {};
    for (int r = 1; r <= L; ++r) {
        for (int c = 1; c <= L; ++c) {
            if (m_grid[r][c] != CELL_EMPTY || done[r][c]) continue;
            int owner = RegionOwner(r, c);
            for (int i = 0; i < m_nGroup; ++i) {
                int rr = m_group[i] / kGrid, cc = m_group[i] % kGrid;
                done[rr][cc] = true;
                if (m_grid[rr][cc] == CELL_EMPTY) m_grid[rr][cc] = uint8_t(owner);
            }
        }
    }
    int b = 0, w = 0;
    for (int r = 1; r <= L; ++r) {
        for (int c = 1; c <= L; ++c) {
            uint8_t v = m_grid[r][c];
            if (v == CELL_BLACK || v == CELL_BLACK_AREA || v == CELL_DEAD_WHITE) ++b;
            if (v == CELL_WHITE || v == CELL_WHITE_AREA || v == CELL_DEAD_BLACK) ++w;
        }
    }
    *black = uint16_t(b);
    *white = uint16_t(w);
    int h = m_header.U8(SGoHeader::HANDICAP);
    if (h > kMaxHandicap) h = kMaxHandicap;
    if (h > 0) {
        *winner = b * 100 > (w + h) * 100 ? 1 : 0;
        *margin = uint16_t(std::abs((b - h - w) * 100) / 2);
        return;
    }
    int komi;
    if (rule == 0) komi = 550;
    else if (rule == 1) komi = 750;
    else return;
    *winner = w * 100 + komi > b * 100 ? 1 : 0;
    *margin = uint16_t(std::abs((b - w) * 100 - komi) / 2);
}

void CGoBoard::GetMovesSinceMark(uint8_t* columns, uint8_t* rows, int* count, int* colour) const {
    int n = 0;
    for (int i = m_nMark; i < m_nMoveCount; ++i, ++n) {
        columns[n] = m_moveColumns[i];
        rows[n] = m_moveRows[i];
    }
    *count = n;
    int who = m_nHandicap <= 1 ? 2 : 1;
    if (m_nMark % 2) who = 3 - who;
    *colour = who;
}

void CGoBoard::GetMoveLabels(int limit, int* count, int* numbers, int* rows, int* columns) {
    uint8_t xs[kMaxMoves], ys[kMaxMoves];
    int n = 0, colour = 0;
    GetMovesSinceMark(xs, ys, &n, &colour);
    m_szLabelText[0] = 0;
    size_t textLen = 0;
    int k = 0, hidden = 0, p = 1;
    for (int i = 0; i < n; ++i) {
        int x = xs[i], y = ys[i];
        if (x == kPass) p = 0;
        int later = -1;
        for (int j = i + 1; j < n; ++j) {
            if (xs[j] == x && ys[j] == y) {
                later = j;
                break;
            }
        }
        if (later >= 0) {
            char item[32];
            int len = std::snprintf(item, sizeof item, "%d=%d ", i + 1, later + 1);
            // The text holds 1,000 bytes: items that do not fit are left out.
            if (len > 0 && textLen + size_t(len) < sizeof m_szLabelText) {
                std::memcpy(m_szLabelText + textLen, item, size_t(len) + 1);
                textLen += size_t(len);
            }
            ++hidden;
            continue;
        }
        if (limit > 0 && i <= n - limit) continue;
        if (x >= 1 && x <= 19 && y >= 1 && y <= 19) {
            if (m_grid[y][x] != CELL_EMPTY) {
                rows[k] = y - 1;
                columns[k] = x - 1;
                numbers[k] = k + hidden + p;
                ++k;
            } else {
                ++hidden;
            }
        }
    }
    *count = k;
}

int CGoBoard::CountNewStones() const {
    int n = 0;
    for (int i = m_nMark; i < m_nMoveCount; ++i) {
        int x = m_moveColumns[i], y = m_moveRows[i];
        if (x >= 1 && x <= 19 && y >= 1 && y <= 19 && m_grid[y][x] != CELL_EMPTY) ++n;
    }
    return n;
}

}  // namespace VokGo
