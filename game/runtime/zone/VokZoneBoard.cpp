// Board data a host delivers as binary rows: boards and pieces queued in two
// lists and turned into instances by the tick, an existing instance with the
// same key taking the row's values instead of a second one being made; and
// buildings, one at a time. The host adds from a thread of its own, so the
// lists change hands under a lock; rows are outside input and are read
// through their bounds.
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/runtime/zone/VokZone.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// The devKind value ExDevSlots() looks for; only slots carrying it are read from a row or copied
// between instances.
constexpr int32_t kDevExtended = 165;
// What a new board, piece or building instance carries as its net state.
constexpr int32_t kNetStateNewLocal = 57;

// The "ex_dev" attributes of a class: first slot and element count, in slot
// order.
struct SExDev {
    uint32_t slot;
    uint32_t length;
};

// Steps from attribute to attribute rather than slot to slot: an array is one entry and its other
// elements are jumped over. With arrayLength 3 at slot 4 the entry is {4, 3} and the walk goes on
// at slot 7. The resulting order is also the order of the fields in a row, so a change here
// changes how rows are read.
std::vector<SExDev> ExDevSlots(const SSubstance& cls) {
    std::vector<SExDev> out;
    for (uint32_t s = 0; s < cls.nwAttribNum && s < cls.devKind.size();) {
        // A missing, 0 or 1 array length counts as one slot, which also guarantees that the walk
        // moves on.
        const uint32_t length = s < cls.arrayLength.size() && cls.arrayLength[s] > 1 ? cls.arrayLength[s] : 1;
        if (cls.devKind[s] == kDevExtended && cls.TypeOf(s) != EDT_ABSENT) out.push_back({s, length});
        s += length;
    }
    return out;
}

// Compares by the type table of the first instance, or as integers if it has none. A slot outside
// either instance never matches, so such a key cannot pick out an instance by accident.
bool SameValue(const SInstance* a, const SInstance* b, uint32_t slot) {
    if (slot >= a->nwSlotCount || slot >= b->nwSlotCount) return false;
    const uint32_t type = a->pndType ? a->pndType[slot] : uint32_t(EDT_INT);
    if (type == EDT_STRING) {
        const char* x = a->uData[slot].pcData;
        const char* y = b->uData[slot].pcData;
        // A null text and an empty one count as equal.
        return std::strcmp(x ? x : "", y ? y : "") == 0;
    }
    if (type == EDT_BOOL) return a->uData[slot].bData == b->uData[slot].bData;
    return a->uData[slot].ndData == b->uData[slot].ndData;
}

}  // namespace

// Checks and copies the whole block before taking the lock, so the tick is not held up by the
// copying. Each offset must lie inside the data; CreateChessBoardIns() relies on that when it
// subtracts the offset from the block size. An empty block without rows is accepted, but with
// length 0 any row is refused.
bool CVokZone::AddChessBoardToList(const char* data, int length, const unsigned* offsets, int rowCount) {
    if (length < 0 || rowCount < 0 || (length > 0 && !data) || (rowCount > 0 && !offsets)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "board block refused: length %d, %d rows", length, rowCount);
        return false;
    }
    STavikChessBoard block;
    block.data.assign(data, data + length);
    for (int r = 0; r < rowCount; ++r) {
        // The cast is sound because negative lengths were turned away above.
        if (offsets[r] >= unsigned(length)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "board block refused: row %d starts at %u, past its %d bytes", r,
                            offsets[r], length);
            return false;
        }
        block.offsets.push_back(offsets[r]);
    }
    std::lock_guard<std::mutex> hold(m_boardLock);
    // New blocks go in at the front and the tick walks from the front, so blocks waiting together
    // are taken newest first.
    m_boards.push_front(std::move(block));
    return true;
}

// A piece block holds exactly one row starting at its first byte, so there are no offsets to check
// and an empty block is refused.
bool CVokZone::AddChessInfoToList(const char* data, int length) {
    if (length <= 0 || !data) {
        PLog(0)->Output(kSinks, LOG_ERROR, "piece block refused: length %d", length);
        return false;
    }
    STavikChessInfo block;
    block.data.assign(data, data + length);
    std::lock_guard<std::mutex> hold(m_boardLock);
    m_pieces.push_front(std::move(block));
    return true;
}

// The count holds only for the moment of the call, as the host may add or the tick may take blocks
// right after.
size_t CVokZone::QueuedBoards() {
    std::lock_guard<std::mutex> hold(m_boardLock);
    return m_boards.size();
}

size_t CVokZone::QueuedPieces() {
    std::lock_guard<std::mutex> hold(m_boardLock);
    return m_pieces.size();
}

// Drops only what is still queued; blocks GetTavikDataFromList() has already swapped out are still
// turned into instances.
void CVokZone::FreeBoardLists() {
    std::lock_guard<std::mutex> hold(m_boardLock);
    m_boards.clear();
    m_pieces.clear();
}

// The tick's side of the queues. The lists are swapped into locals so that the host can go on
// adding while instances are made, and the board lock is released before the tick's lock is taken,
// so the two are never held together here. A block that is refused later is gone; it does not
// return to the queue.
bool CVokZone::GetTavikDataFromList() {
    std::list<STavikChessBoard> boards;
    std::list<STavikChessInfo> pieces;
    {
        std::lock_guard<std::mutex> hold(m_boardLock);
        // While a class number is still 0 its blocks stay queued and wait for a later call.
        if (m_boardClasses.boardClass != 0) boards.swap(m_boards);
        if (m_boardClasses.pieceClass != 0) pieces.swap(m_pieces);
    }
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    // Boards come before pieces because CreateChessBoardIns() sets m_nBoardKeySlot, which
    // CreateChessInfoIns() uses for matching.
    for (const STavikChessBoard& block : boards) CreateChessBoardIns(block);
    for (const STavikChessInfo& block : pieces) CreateChessInfoIns(block);
    return true;
}

// Fills the extended slots from a packed row: one byte for a bool, text up to and including its
// zero, four bytes with the lowest first for the rest. A bool, a text and an integer with bytes
// 01, 'a' 'b' 00, 2A 00 00 00 take 8 bytes and give true, "ab" and 42. On false the instance may
// be half filled, so the caller has to delete it. Bytes left over at the end are ignored.
bool CVokZone::ReadExDevRow(SInstance* instance, const char* row, size_t size) {
    const SSubstance* cls = instance->ndSubID < Substances().size() ? &Substances()[instance->ndSubID] : nullptr;
    if (!cls) return false;
    // Never exceeds size, since every branch checks before it advances; size - at therefore cannot
    // wrap around.
    size_t at = 0;
    for (const SExDev& attr : ExDevSlots(*cls)) {
        const uint32_t type = cls->TypeOf(attr.slot);
        for (uint32_t e = 0; e < attr.length; ++e) {
            const uint32_t slot = attr.slot + e;
            if (slot >= instance->nwSlotCount) return false;
            UVokData& v = instance->uData[slot];
            if (type == EDT_BOOL) {
                if (at + 1 > size) return false;
                // The whole value is cleared first, because the field written next may be narrower
                // and CopyExDevSlot() copies raw.
                v.raw = 0;
                v.bData = row[at] != 0;
                at += 1;
            } else if (type == EDT_STRING) {
                // The search stops at the end of the data, so a text without its closing zero
                // fails the row instead of being read past the block.
                const void* end = std::memchr(row + at, 0, size - at);
                if (!end) return false;
                const size_t n = static_cast<const char*>(end) - (row + at);
                FreeText(v.pcData);
                v.pcData = DupText(row + at, n);
                at += n + 1;
            } else {
                if (at + 4 > size) return false;
                // Unsigned bytes keep values from 0x80 up from being sign-extended when they are
                // put together.
                const auto* b = reinterpret_cast<const unsigned char*>(row + at);
                v.raw = 0;
                v.ndData = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
                at += 4;
            }
        }
    }
    return true;
}

// Flags and marks the slot even if the value is the same as before. Slots missing on either side
// are passed over without a word.
void CVokZone::CopyExDevSlot(SInstance* to, const SInstance* from, uint32_t slot) {
    if (slot >= to->nwSlotCount || slot >= from->nwSlotCount) return;
    const uint32_t type = to->pndType ? to->pndType[slot] : uint32_t(EDT_INT);
    if (type == EDT_STRING) {
        const char* text = from->uData[slot].pcData ? from->uData[slot].pcData : "";
        FreeText(to->uData[slot].pcData);
        // The text is duplicated, not shared, because the callers delete the source row once the
        // copying is done.
        to->uData[slot].pcData = DupText(text, std::strlen(text));
    } else {
        to->uData[slot].raw = from->uData[slot].raw;
    }
    if (to->pcNetFlag) to->pcNetFlag.Set(slot, 1);
    MarkModified(to, slot);
}

// Works in two passes: all rows are read into fresh instances, then each one either updates its
// match or becomes an instance itself. The first extended slot of the class is the key. Changes
// the instance lists, so the tick's lock must be held, as GetTavikDataFromList() does.
bool CVokZone::CreateChessBoardIns(const STavikChessBoard& block) {
    const uint32_t clsIndex = m_boardClasses.boardClass;
    SSubstance* cls = MutableSubstance(clsIndex);
    if (!cls) {
        PLog(0)->Output(kSinks, LOG_ERROR, "board class %u is not in the game; board block dropped", clsIndex);
        return false;
    }
    const std::vector<SExDev> slots = ExDevSlots(*cls);
    if (slots.empty()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "board class %u has no extended slots; board block dropped", clsIndex);
        return false;
    }
    // Every row is read before any is used: a block with one bad row is
    // dropped whole.
    std::vector<SInstance*> rows;
    for (uint32_t offset : block.offsets) {
        SInstance* i = CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0);
        // Listed before it is read, so that the clean-up below also deletes the row that failed.
        if (i) rows.push_back(i);
        // A row may read on to the end of the block, not just to the next offset; offsets need not
        // be in order.
        if (!i || !ReadExDevRow(i, block.data.data() + offset, block.data.size() - offset)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "board row at %u runs past its block; board block dropped", offset);
            for (SInstance* r : rows) DelInstanceData(r);
            return false;
        }
    }
    // Set only after every row has been read, so a dropped block leaves the earlier key slot in
    // place.
    m_nBoardKeySlot = slots.front().slot;
    for (SInstance* row : rows) {
        SInstance* match = nullptr;
        // Instances already listed for deletion are passed over; a row whose only match is on its
        // way out makes a new instance.
        for (SInstance* i = cls->psHead; i && !match; i = i->psNext)
            if (!IsListedForDeletion(i) && SameValue(i, row, m_nBoardKeySlot)) match = i;
        const int32_t key = row->uData[m_nBoardKeySlot].nData;
        if (match) {
            for (const SExDev& attr : slots)
                for (uint32_t e = 0; e < attr.length; ++e) {
                    CopyExDevSlot(match, row, attr.slot + e);
                    PLog(0)->Output(kSinks, LOG_INFO, "CreateChessBoardIns() 更新棋盘属性：棋盘ID[%d] 属性ID[%d]", key,
                                    int(attr.slot + e));
                }
            DelInstanceData(row);
        } else {
            row->uData[1].nData = kNetStateNewLocal;
            FiniAddInstance(row);
            PLog(0)->Output(kSinks, LOG_INFO, "CreateChessBoardIns() 新建棋盘实例：棋盘ID[%d]", key);
        }
    }
    return true;
}

// Matches on up to three values. The slots are taken from the class's second, third and fourth
// extended attributes, plus m_nBoardKeySlot, which is a slot number of the board class used on
// pieces as well. It needs the tick's lock like the board version.
bool CVokZone::CreateChessInfoIns(const STavikChessInfo& block) {
    const uint32_t clsIndex = m_boardClasses.pieceClass;
    SSubstance* cls = MutableSubstance(clsIndex);
    if (!cls) {
        PLog(0)->Output(kSinks, LOG_ERROR, "piece class %u is not in the game; piece block dropped", clsIndex);
        return false;
    }
    const std::vector<SExDev> slots = ExDevSlots(*cls);
    if (slots.size() < 4) {
        PLog(0)->Output(kSinks, LOG_ERROR, "piece class %u has fewer than four extended slots; piece block dropped",
                        clsIndex);
        return false;
    }
    SInstance* row = CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0);
    if (!row) return false;
    if (!ReadExDevRow(row, block.data.data(), block.data.size())) {
        PLog(0)->Output(kSinks, LOG_ERROR, "piece row runs past its %zu bytes; piece block dropped", block.data.size());
        DelInstanceData(row);
        return false;
    }
    for (int k = 0; k < 3; ++k) m_nPieceKeySlot[k] = slots[size_t(k) + 1].slot;
    const uint32_t boardKey = m_nBoardKeySlot, key1 = m_nPieceKeySlot[0], key2 = m_nPieceKeySlot[1],
                   key3 = m_nPieceKeySlot[2];
    // A row with 0 in key2 names no piece of its own, so it is matched by board key and key1
    // together; any other value is matched by key2 alone.
    const bool byPlace = key2 < row->nwSlotCount && row->uData[key2].nData == 0;
    SInstance* match = nullptr;
    bool anyLive = false;
    for (SInstance* i = cls->psHead; i && !match; i = i->psNext) {
        if (IsListedForDeletion(i)) continue;
        // Only meaningful when nothing matched, as the walk stops at the first match.
        anyLive = true;
        if (byPlace ? SameValue(i, row, boardKey) && SameValue(i, row, key1) : SameValue(i, row, key2)) match = i;
    }
    const int32_t id = key2 < row->nwSlotCount ? row->uData[key2].nData : 0;
    if (match) {
        for (const SExDev& attr : slots)
            for (uint32_t e = 0; e < attr.length; ++e) {
                const uint32_t slot = attr.slot + e;
                // The match keeps its own key2 and key3; a row matched by place carries 0 in key2,
                // which would otherwise wipe the piece's number.
                if (slot == key2 || slot == key3) continue;
                CopyExDevSlot(match, row, slot);
                PLog(0)->Output(kSinks, LOG_INFO, "CreateChessInfoIns() 更新旗子属性：棋子ID[%d] 属性ID[%d]", id,
                                int(slot));
            }
        if (byPlace)
            for (uint32_t slot : {boardKey, key1})
                if (slot < match->nwSlotCount && match->pndType && match->pndType[slot] == EDT_INT)
                    match->uData[slot].nData = -1;
        DelInstanceData(row);
    } else if (byPlace && anyLive) {
        // With pieces live but none at that place the row is discarded, and this still counts as
        // success. Only when no piece is live does a row with key2 0 become an instance.
        DelInstanceData(row);
    } else {
        row->uData[1].nData = kNetStateNewLocal;
        FiniAddInstance(row);
    }
    return true;
}

// Not queued like boards and pieces: it changes the instances at once, under the tick's lock, and
// the first live building whose key is gameId is updated. The slot types are checked up front
// because the code below writes them as integer and text without looking again.
bool CVokZone::CreateChessBuildIns(int gameId, char* text, int value) {
    std::lock_guard<std::recursive_mutex> tick(m_tickLock);
    const SBoardClasses& b = m_boardClasses;
    SSubstance* cls = MutableSubstance(b.buildClass);
    if (!cls || cls->TypeOf(b.buildKeySlot) != EDT_INT || cls->TypeOf(b.buildTextSlot) != EDT_STRING ||
        cls->TypeOf(b.buildValueSlot) != EDT_INT) {
        PLog(0)->Output(kSinks, LOG_ERROR, "building class %u lacks an int key, a text and an int value slot",
                        b.buildClass);
        return false;
    }
    const char* t = text ? text : "";
    SInstance* found = nullptr;
    for (SInstance* i = cls->psHead; i && !found; i = i->psNext)
        if (!IsListedForDeletion(i) && i->uData[b.buildKeySlot].nData == gameId) found = i;
    SInstance* target = found;
    if (!target) {
        target = CreateInstance(b.buildClass, 0, nullptr, nullptr, -1, 0);
        if (!target) return false;
        // Only a new building needs its key written; a found one matched on it.
        target->uData[b.buildKeySlot].nData = gameId;
    }
    FreeText(target->uData[b.buildTextSlot].pcData);
    target->uData[b.buildTextSlot].pcData = DupText(t, std::strlen(t));
    target->uData[b.buildValueSlot].nData = value;
    if (found) {
        if (found->pcNetFlag)
            for (uint32_t slot : {b.buildKeySlot, b.buildTextSlot, b.buildValueSlot}) found->pcNetFlag.Set(slot, 1);
        PLog(0)->Output(kSinks, LOG_INFO, "CreateChessBuildIns() 更新建筑属性：GameID[%d]", gameId);
    } else {
        // All slots are filled before FiniAddInstance() is called, so the building is complete by
        // then.
        target->uData[1].nData = kNetStateNewLocal;
        FiniAddInstance(target);
        PLog(0)->Output(kSinks, LOG_INFO, "CreateChessBuildIns() 新建建筑实例：GameID[%d]", gameId);
    }
    return true;
}

}  // namespace VokD3D
