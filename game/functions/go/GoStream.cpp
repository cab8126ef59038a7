// The record's own operations on its stream: rebuilding the position for the
// cursor, stepping, inserting and removing entries with their comments and
// back-references, setup stones, marks, reference diagrams and comments.
#include <cstdio>
#include <cstring>

#include "game/functions/go/GoRecord.h"

namespace VokGo {

namespace {

// A back-reference stores a stream position in two bytes, the high part as A minus 60. A 61 with B
// 44 gives 1 * 256 + 44 = 300.
inline int BackReferenceTarget(uint8_t a, uint8_t b) { return (a - 60) * 256 + b; }

}  // namespace

// ---- entries, comments and back-references -----------------------------

void CChessData::OpenGap(int i, int k) {
    // The caller must pass i within 0 to m_nCount and have made sure that m_nCount + k fits in
    // kMaxEntries, as nothing is checked here. Cursors are left alone too, so callers adjust their
    // own.
    std::memmove(&m_a[size_t(i + k)], &m_a[size_t(i)], size_t(m_nCount - i));
    std::memmove(&m_b[size_t(i + k)], &m_b[size_t(i)], size_t(m_nCount - i));
    std::memmove(&m_c[size_t(i + k)], &m_c[size_t(i)], size_t(m_nCount - i));
    std::memmove(&m_d[size_t(i + k)], &m_d[size_t(i)], size_t(m_nCount - i));
    m_nCount = uint16_t(m_nCount + k);
    for (int j = 0; j < m_nComments; ++j)
        if (m_comments[j]->position >= i) m_comments[j]->position += k;
    // Every back-reference past the gap moves, whatever its high byte: a
    // diagram beyond position 255 keeps its branch point too.
    for (int j = 0; j < m_nCount; ++j) {
        // The gap still holds the bytes from before the move until the caller fills it, so they
        // must not be taken for back-references.
        if (j >= i && j < i + k) continue;
        if (!IsBackReference(m_a[j])) continue;
        int t = BackReferenceTarget(m_a[j], m_b[j]);
        // A target is a boundary: the entries before it belong to the branch point. A gap opened
        // exactly at the target leaves those entries in place, so only larger targets move.
        if (t > i) {
            t += k;
            m_a[j] = uint8_t(60 + t / 256);
            m_b[j] = uint8_t(t % 256);
        }
    }
}

void CChessData::RemoveEntries(int i, int k) {
    if (k <= 0 || i < 0 || i + k > m_nCount) return;
    // Comments on the removed entries go first, while positions still match the old stream.
    // Counting down matters because RemoveComment fills the slot with the table's last comment,
    // which this loop has already examined.
    for (int j = m_nComments - 1; j >= 0; --j) {
        int p = m_comments[j]->position;
        if (p >= i && p < i + k) RemoveComment(j);
    }
    for (int j = 0; j < m_nComments; ++j)
        if (m_comments[j]->position >= i + k) m_comments[j]->position -= k;
    int tail = m_nCount - (i + k);
    std::memmove(&m_a[size_t(i)], &m_a[size_t(i + k)], size_t(tail));
    std::memmove(&m_b[size_t(i)], &m_b[size_t(i + k)], size_t(tail));
    std::memmove(&m_c[size_t(i)], &m_c[size_t(i + k)], size_t(tail));
    std::memmove(&m_d[size_t(i)], &m_d[size_t(i + k)], size_t(tail));
    m_nCount = uint16_t(m_nCount - k);
    for (int j = m_nCount; j < m_nCount + k; ++j) m_a[size_t(j)] = m_b[size_t(j)] = m_c[size_t(j)] = m_d[size_t(j)] = 0;
    for (int j = 0; j < m_nCount; ++j) {
        if (!IsBackReference(m_a[j])) continue;
        int t = BackReferenceTarget(m_a[j], m_b[j]);
        if (t > i) {
            // Targets behind the removed range move down by k, and targets inside it fall back to
            // its start. With i = 10 and k = 3, target 15 becomes 12 and target 12 becomes 10.
            t = t >= i + k ? t - k : i;
            m_a[j] = uint8_t(60 + t / 256);
            m_b[j] = uint8_t(t % 256);
        }
    }
}

// Inserts at the current level's cursor, clamped into the stream, and leaves the cursor behind the
// new entry so that successive calls append in order. The cursors of outer levels stay as they
// were.
bool CChessData::InsertEntry(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    if (m_nCount >= kMaxEntries) return false;
    int at = m_cursor[m_nDepth];
    if (at < 0) at = 0;
    if (at > m_nCount) at = m_nCount;
    OpenGap(at, 1);
    m_a[at] = a;
    m_b[at] = b;
    m_c[at] = c;
    m_d[at] = d;
    m_cursor[m_nDepth] = at + 1;
    return true;
}

// The C and D bytes, the comments and the back-references stay as they are, so changing the kind
// of an entry is left to the caller to keep consistent.
bool CChessData::SetEntry(int i, uint8_t a, uint8_t b) {
    if (i < 0 || i >= m_nCount) return false;
    m_a[i] = a;
    m_b[i] = b;
    return true;
}

// Value 0 clears the point. A setup entry holds 40 + row in A and 20 * value + column in B, so row
// 4, column 16, value 2 is stored as 44 and 56. An existing entry for the point is recoded in
// place, which keeps one entry per point.
void CChessData::SetSetupStone(int row, int column, int value) {
    if (row < 1 || row > 19 || column < 1 || column > 19 || value < 0 || value > 12) return;
    for (int i = 0; i < m_nCount; ++i) {
        if (!IsSetup(m_a[i]) || m_a[i] % 20 != row || m_b[i] % 20 != column) continue;
        if (value > 0) {
            m_b[i] = uint8_t(20 * value + column);
        } else {
            int& cur = m_cursor[m_nDepth];
            RemoveEntries(i, 1);
            // RemoveEntries does not touch cursors, so one standing behind the removed entry has
            // to follow it down.
            if (i < cur) --cur;
        }
        return;
    }
    if (value == 0 || m_nCount >= kMaxEntries) return;
    int i = m_nCount;
    m_a[i] = uint8_t(40 + row);
    m_b[i] = uint8_t(20 * value + column);
    m_c[i] = m_d[i] = 0;
    ++m_nCount;
    ++m_cursor[m_nDepth];
    if (m_cursor[m_nDepth] > m_nCount) m_cursor[m_nDepth] = m_nCount;
}

// Neither the entry kind nor an existing comment is checked. InsertDiagram relies on this to
// attach a name to a begin marker, which NewComment would refuse. Longer text is cut to 255
// characters.
int CChessData::AddComment(int position, const char* text) {
    if (m_nComments >= kMaxComments) return -1;
    auto c = std::make_unique<SGoComment>();
    c->position = position;
    if (text) std::snprintf(c->text, sizeof c->text, "%s", text);
    m_comments[m_nComments] = std::move(c);
    return m_nComments++;
}

// The table is unordered, so an index held by a caller may name another comment after this call.
void CChessData::RemoveComment(int index) {
    if (index < 0 || index >= m_nComments) return;
    // The table's last comment takes the slot.
    m_comments[index] = std::move(m_comments[m_nComments - 1]);
    --m_nComments;
}

// Finds comments on moves only. The name of a diagram hangs on its begin marker and gives -1 here,
// although it is in the table.
int CChessData::FindComment(int position) const {
    if (position < 0 || position >= m_nCount || !IsMove(m_a[position])) return -1;
    for (int i = 0; i < m_nComments; ++i)
        if (m_comments[i]->position == position) return i;
    return -1;
}

int CChessData::NewComment(int position) {
    if (position < 0 || position >= m_nCount || !IsMove(m_a[position])) return -1;
    int found = FindComment(position);
    if (found >= 0) return found;
    return AddComment(position, nullptr);
}

// Empty text does not create a comment, but it does clear the text of an existing one.
void CChessData::SetCommentText(int position, const char* text) {
    int i = FindComment(position);
    bool empty = !text || !text[0];
    if (i < 0) {
        if (empty) return;
        i = NewComment(position);
        if (i < 0) return;
    }
    SGoComment& c = *m_comments[i];
    std::snprintf(c.text, sizeof c.text, "%s", text ? text : "");
    // A comment left with neither text nor voice is dropped, and its animation values go with it.
    if (!c.text[0] && !c.voice[0]) RemoveComment(i);
}

// The pointer leads into the comment record itself, so it must not be kept past a change or
// removal of that comment.
const char* CChessData::GetCommentText(int position) const {
    int i = FindComment(position);
    return i >= 0 ? m_comments[i]->text : "";
}

void CChessData::SetCartoon(const int32_t mode, float speed, const int32_t value3, const int32_t values[4]) {
    // The cursor stands behind the last entry passed, so the values belong to the entry at cursor
    // - 1. When that is not a move, NewComment returns -1 and nothing is stored.
    int i = NewComment(m_cursor[m_nDepth] - 1);
    if (i < 0) return;
    SGoComment& c = *m_comments[i];
    c.mode = mode;
    c.speed = speed;
    c.value3 = value3;
    for (int k = 0; k < 4; ++k) c.values[k] = values[k];
}

void CChessData::GetCartoon(int32_t* mode, float* speed, int32_t* value3, int32_t values[4]) const {
    int i = FindComment(m_cursor[m_nDepth] - 1);
    // Without a comment the caller gets the same values a new SGoComment starts with.
    if (i < 0) {
        *mode = -1;
        *speed = 1.0f;
        *value3 = 3;
        for (int k = 0; k < 4; ++k) values[k] = 10;
        return;
    }
    const SGoComment& c = *m_comments[i];
    *mode = c.mode;
    *speed = c.speed;
    *value3 = c.value3;
    for (int k = 0; k < 4; ++k) values[k] = c.values[k];
}

void CChessData::ResetCartoon() {
    int i = FindComment(m_cursor[m_nDepth] - 1);
    if (i < 0) return;
    m_comments[i]->mode = -1;
    m_comments[i]->value3 = 0;
}

// ---- position and stepping ---------------------------------------------------

int CChessData::FindDiagramEnd(int position, int end) const {
    if (end > m_nCount) end = m_nCount;
    int depth = 0;
    // The scan starts behind the begin marker at `position`, so depth counts only the diagrams
    // nested inside it.
    for (int i = position + 1; i < end; ++i) {
        if (m_a[i] != 0) continue;
        if (m_b[i] == MARKER_BEGIN) {
            ++depth;
        } else if (m_b[i] == MARKER_END) {
            if (depth == 0) return i;
            --depth;
        }
    }
    // Zero can mean "no end" because an end marker found from a valid position lies at index 1 or
    // later.
    return 0;
}

// Works in two passes. The first finds the branch point of the diagram the cursor is in, and the
// second plays the stream. With a back-reference to 6 at index 11 and the cursor at 15, moves at 0
// to 5 are played, those at 6 to 10 are skipped, and those at 12 to 14 are played.
void CChessData::ReplayToCursor() {
    CGoBoard& board = *m_pBoard;
    const int end = m_cursor[m_nDepth] < m_nCount ? m_cursor[m_nDepth] : m_nCount;
    board.InitBoard();
    int limit = end;
    const int lines = board.Lines();
    auto applySetup = [&](int i) {
        int row = m_a[i] - 40, column = m_b[i] % 20;
        // A setup entry never writes the border or past it.
        if (row < 1 || row > lines || column < 1 || column > lines) return;
        board.SetPoint(row, column, uint8_t(m_b[i] / 20));
    };
    // At the very start the setup stones leading the stream are shown already, though the cursor
    // has not passed them.
    if (end == 0) {
        for (int i = 0; i < m_nCount && m_a[i] > 40; ++i)
            if (IsSetup(m_a[i])) applySetup(i);
        return;
    }
    for (int i = 0; i < end; ++i) {
        if (m_a[i] == 0 && m_b[i] == MARKER_BEGIN) {
            int e = FindDiagramEnd(i, m_nCount);
            // A diagram closed before the cursor does not contain it and is jumped over whole. An
            // open one is entered, and its back-reference is the one wanted.
            if (e != 0 && e < end) {
                i = e;
                continue;
            }
        }
        if (IsBackReference(m_a[i])) {
            int t = BackReferenceTarget(m_a[i], m_b[i]);
            if (t > m_nCount) t = m_nCount;
            // A target standing right behind a mark or setup entry is pushed past the rest of that
            // run and over the entry after it. With marks at 4 and 5 and a move at 6, target 5
            // becomes 7, so the move at 6 is still played.
            if (t > 0 && m_a[t - 1] >= 21) {
                int j = t;
                while (j < m_nCount && m_a[j] > 20) ++j;
                t = j < m_nCount ? j + 1 : m_nCount;
            }
            limit = t;
            break;
        }
    }
    bool firstPlayed = false;
    for (int i = 0; i < end; ++i) {
        int a = m_a[i];
        if (IsBackReference(a)) {
            // From the back-reference on, the diagram's own moves count, so the limit opens up to
            // the cursor.
            limit = end;
            continue;
        }
        if (IsSetup(a)) {
            applySetup(i);
            continue;
        }
        if (a == 0) {
            if (m_b[i] == MARKER_BEGIN) {
                int e = FindDiagramEnd(i, m_nCount);
                if (e != 0 && e < end) i = e;
                else board.SetMark(board.MoveCount());
            }
            // Other markers stand on no point.
            continue;
        }
        if (a > 20 || i >= limit) continue;
        if (!firstPlayed) {
            firstPlayed = true;
            if (m_nStartOverride > 0 && m_nStartOverride < end && m_nStartOverride != i) {
                // The loop's increment then lands on the override itself. It is cleared once used,
                // so the next replay starts from the first move again.
                i = m_nStartOverride - 1;
                m_nStartOverride = -1;
                continue;
            }
        }
        board.Play(a, m_b[i], m_c[i], m_d[i]);
    }
}

bool CChessData::StepForward(int& p) const {
    if (p < 0) p = 0;
    while (p < m_nCount && m_a[p] > 20) ++p;
    if (p >= m_nCount) {
        p = m_nCount;
        return false;
    }
    if (m_a[p] == 0 && m_b[p] == MARKER_END) {
        // Back to where the diagram (and the diagrams right before it)
        // branched off, before the marks and setup entries of that move.
        int q = p;
        // Adjacent diagrams share a branch point, so the walk goes on to the begin marker of the
        // first one. Take a move at 0, a mark at 1, a diagram from 2 to 5 and p = 5: q becomes 2,
        // then 1 past the mark, right behind the move.
        for (;;) {
            int depth = 0;
            int j = q - 1;
            for (; j >= 0; --j) {
                if (m_a[j] != 0) continue;
                if (m_b[j] == MARKER_END) {
                    ++depth;
                } else if (m_b[j] == MARKER_BEGIN) {
                    if (depth == 0) break;
                    --depth;
                }
            }
            // An end marker with no matching begin sends the position to the start of the stream.
            if (j < 0) {
                p = 0;
                return true;
            }
            q = j;
            if (q > 0 && m_a[q - 1] == 0 && m_b[q - 1] == MARKER_END) {
                q = q - 1;
                continue;
            }
            break;
        }
        while (q > 0 && m_a[q - 1] >= 21 && m_a[q - 1] <= 59) --q;
        p = q;
        return true;
    }
    if (m_a[p] == 0 && m_b[p] == MARKER_BEGIN) {
        while (p < m_nCount && m_a[p] == 0 && m_b[p] == MARKER_BEGIN) {
            int e = FindDiagramEnd(p, m_nCount);
            if (e == 0) {
                p = m_nCount;
                return false;
            }
            // Diagrams standing here are passed without being entered, then the step covers the
            // next entry that is not a mark, setup entry or back-reference.
            p = e + 1;
        }
        while (p < m_nCount && m_a[p] > 20) ++p;
        if (p < m_nCount) ++p;
        return p < m_nCount;
    }
    // A variation marker holds the position: p stays on it and further steps do not pass it.
    if (m_a[p] == 0 && m_b[p] == MARKER_VARIATION) return true;
    ++p;
    if (p < m_nCount && m_a[p] == 0 && m_b[p] == MARKER_VARIATION) return false;
    return p < m_nCount;
}

void CChessData::StepBack() {
    int& cur = m_cursor[m_nDepth];
    int p = cur;
    // The cursor is not taken back past the first entry.
    if (p < 2) return;
    if (IsBackReference(m_a[p - 1])) --p;
    if (p >= 1 && m_a[p - 1] == 0) {
        --p;
        // On an end marker StepForward moves to where that diagram branched off, which is the
        // position before it was entered.
        StepForward(p);
        cur = p;
        return;
    }
    // Undoes one move, then backs over the marks of the move before. With moves at 0 and 2 and a
    // mark at 1, cursor 3 becomes 1.
    --p;
    if (p >= 1 && m_a[p - 1] == 0) {
        --p;
        StepForward(p);
    }
    while (p > 0 && m_a[p - 1] >= 21 && m_a[p - 1] <= 59) --p;
    cur = p;
}

// The first move is reached directly and the others by n - 1 steps, so any n below 2 gives the
// first move. Closed diagrams on the way are stepped over.
void CChessData::GoToMove(int n) {
    m_nDepth = 0;
    int p = 0;
    while (p < m_nCount && m_a[p] > 20) ++p;
    p = p < m_nCount ? p + 1 : m_nCount;
    for (int i = 1; i < n; ++i) StepForward(p);
    m_cursor[0] = p;
}

void CChessData::ToEnd() {
    m_nDepth = 0;
    m_nDiagramList = 0;
    int p = m_nCount;
    // A stream ending in a diagram ends, for the game itself, at the point where that diagram
    // branched off.
    if (p > 0 && m_a[p - 1] == 0) {
        --p;
        StepForward(p);
    }
    m_cursor[0] = p;
}

// ---- marks, diagrams, deletion --------------------------------------------

int CChessData::LastEntryBefore(int position) const {
    for (int i = position - 1; i >= 0; --i)
        if (!IsMark(m_a[i])) return i;
    return -1;
}

void CChessData::ToggleMark(int column, int row, int cursor, int kind) {
    if (row < 1 || row > 19 || column < 1 || column > 19 || kind < 0 || kind > 4) return;
    if (cursor < 0 || cursor > m_nCount) return;
    int owner = LastEntryBefore(cursor);
    // A mark needs a move or setup entry to belong to, so none is placed behind a marker or
    // back-reference.
    if (owner < 0 || m_a[owner] == 0 || IsBackReference(m_a[owner])) return;
    int& cur = m_cursor[m_nDepth];
    int j = owner + 1;
    for (; j < m_nCount && m_a[j] > 20; ++j) {
        if (!IsMark(m_a[j]) || m_a[j] % 20 != row || m_b[j] % 20 != column) continue;
        int k = m_b[j] / 20;
        // A mark already on the point advances and `kind` is ignored. In column 4, kind 1 runs
        // through B = 24, 44, 64 and 84, and the next toggle removes it. Kind 0 is removed at
        // once.
        if (k >= 1 && k <= 3) {
            m_b[j] = uint8_t(m_b[j] + 20);
        } else {
            RemoveEntries(j, 1);
            if (j < cur) --cur;
        }
        return;
    }
    if (m_nCount >= kMaxEntries) return;
    OpenGap(j, 1);
    m_a[j] = uint8_t(20 + row);
    m_b[j] = uint8_t(20 * kind + column);
    m_c[j] = m_d[j] = 0;
    if (j <= cur) ++cur;
}

bool CChessData::InsertDiagram(const char* name) {
    // Room for both entries is checked up front, so a begin marker is not left without its
    // back-reference.
    if (m_nDepth + 1 >= kCursorLevels || m_nCount + 2 > kMaxEntries) return false;
    const int p = m_cursor[m_nDepth];
    m_cursor[m_nDepth + 1] = p;
    ++m_nDepth;
    InsertEntry(0, MARKER_BEGIN);
    // The name is added after the marker is in place. Added earlier, it would be moved to p + 1
    // when the gap opens.
    AddComment(p, name ? name : "");
    InsertEntry(uint8_t(60 + p / 256), uint8_t(p % 256));
    return true;
}

// The outer cursor takes over the inner one, so entries added next follow the end marker instead
// of landing inside the diagram.
bool CChessData::EndDiagram() {
    if (m_nDepth <= 0 || m_nCount >= kMaxEntries) return false;
    InsertEntry(0, MARKER_END);
    int inner = m_cursor[m_nDepth];
    --m_nDepth;
    m_cursor[m_nDepth] = inner;
    return true;
}

int CChessData::BuildDiagramList(int p, bool mainLine) {
    if (p < 0) p = 0;
    if (p > m_nCount) p = m_nCount;
    int n = 0;
    // Counting goes on past the table's size while storing stops, so that end markers still pair
    // off correctly in very deep nesting.
    auto push = [&](int value) {
        if (n < kMaxDiagramList) m_diagramList[size_t(n)] = value;
        ++n;
    };
    // Lists the diagrams open at p, outermost first. Begin markers at 4 and 9 that are still open
    // give -1, 4, 9 and a result of 3.
    push(-1);  // the game itself
    for (int i = 0; i < p; ++i) {
        if (m_a[i] != 0) continue;
        if (m_b[i] == MARKER_BEGIN || m_b[i] == MARKER_VARIATION) push(i);
        else if (m_b[i] == MARKER_END && n > 1) --n;
    }
    if (n > kMaxDiagramList) n = kMaxDiagramList;
    const int levels = n;
    // Diagrams starting right at p are listed too but left out of the returned level count, which
    // lets a caller tell them apart.
    if (mainLine) {
        int q = p;
        while (q < m_nCount && m_a[q] == 0 && m_b[q] == MARKER_BEGIN && n < kMaxDiagramList) {
            push(q);
            int e = FindDiagramEnd(q, m_nCount);
            if (e == 0) break;
            q = e + 1;
        }
    }
    m_nDiagramList = n;
    return levels;
}

void CChessData::DeleteLastMove() {
    int& cur = m_cursor[m_nDepth];
    if (cur < 1 || cur > m_nCount || !IsMove(m_a[cur - 1])) return;
    RemoveEntries(cur - 1, 1);
    --cur;
    // Behind an end marker the cursor goes back to the branch point, as in StepBack.
    if (cur >= 1 && m_a[cur - 1] == 0) {
        int p = cur - 1;
        StepForward(p);
        cur = p;
    }
}

// Removes the entry before the cursor and all that follows, up to the end marker of the enclosing
// diagram, which stays. With cursor 5 and that marker at 9, entries 4 to 8 go and the cursor
// becomes 4.
void CChessData::DeleteFromCursor() {
    int& cur = m_cursor[m_nDepth];
    if (cur < 1 || cur > m_nCount) return;
    int from = cur - 1;
    int depth = 0, to = m_nCount;
    for (int i = from; i < m_nCount; ++i) {
        if (m_a[i] != 0) continue;
        if (m_b[i] == MARKER_BEGIN) {
            ++depth;
        } else if (m_b[i] == MARKER_END) {
            if (depth == 0) {
                to = i;
                break;
            }
            --depth;
        }
    }
    // True when the entry before the cursor is itself the enclosing end marker, so there is
    // nothing to remove.
    if (to <= from) return;
    RemoveEntries(from, to - from);
    --cur;
}

}  // namespace VokGo
