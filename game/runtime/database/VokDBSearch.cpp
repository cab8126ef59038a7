// Database searches: the requests, the rows the server answers (checked
// whole before they are kept), reading rows as instances or values, and the
// server's notices of inserted, changed and deleted rows.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/foundation/core/Log.h"
#include "game/runtime/database/VokDBData.h"

namespace VokD3D {

namespace {

// Keeps the list of database searches and carries each one from request to result. DBSearchBegin
// counts a pending answer and sends the condition; FinishSearch checks the answer and appends its
// rows to the search as raw bytes plus offsets. DBReadInstance then turns the held rows into
// instances, while DBReadInsAttrVal copies one attribute from the row under the cursor, which
// DBUpdateSearch moves on. The search's class and column mask are shared by the request and the
// row readers, so both must agree on them. The server's notices of inserted, changed and deleted
// rows find their search by id and act on live instances of its class.
constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr int32_t kStoreNone = 169;
// Marks the column whose value InsertBackSearch takes from the notice's own identity item rather
// than from the value list.
constexpr int32_t kStoreIdentity = 174;
constexpr uint16_t kNoExpr = 0xFFFF;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
constexpr uint32_t kKindCache = 1;
constexpr uint32_t kKindPeriodic = 2;
// A periodic answer from a later start position needs more rows than this, so at least 20, or
// FinishSearch begins again from position 0.
constexpr int32_t kFewRows = 19;
constexpr int32_t kCacheLinkWorking = 4;

// The offsets of an answer up to the first "none": strictly increasing and
// inside the data.
bool TakeOffsets(const std::string& bytes, int32_t n, size_t dataSize, std::vector<uint32_t>& out) {
    out.clear();
    if (n < 0 || bytes.size() != size_t(n) * 4) return false;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t o = 0;
        std::memcpy(&o, bytes.data() + size_t(i) * 4, 4);
        if (o == kNoOffset) break;
        if (o >= dataSize || (!out.empty() && o <= out.back())) return false;
        out.push_back(o);
    }
    return true;
}

}  // namespace

// Evaluates one operand outside a whole expression. A text result is reported as EDT_STRING
// whichever way it was held, and value then carries a fresh copy that the caller has to free.
bool CVokExpress::EvalDBOperand(const SRunOperate& item, uint32_t& type, UVokData& value) {
    m_nErrorCode = EXPR_OK;
    m_errorText.clear();
    SExprStep step;
    step.type = item.type;
    step.value = item.value.raw;
    Value v{};
    if (!GetOpndVal(step, v)) {
        FreeScratch(v);
        return false;
    }
    type = v.type;
    value.raw = 0;
    if (v.type == EDT_STRING || v.type == VT_SCRATCH_STRING) {
        type = EDT_STRING;
        // The copy has to be made before FreeScratch below, which may release the text v points
        // to.
        const char* text = reinterpret_cast<const char*>(uintptr_t(v.raw));
        value.pcData = text ? DupText(text, std::strlen(text)) : nullptr;
    } else {
        value.raw = v.raw;
    }
    FreeScratch(v);
    return true;
}

// ---- the search list ----

SSearchInfo* CVokDBData::GetDBSearchInfo(uint32_t id) {
    for (SSearchInfo& s : m_searches)
        if (s.ndID == id) return &s;
    return nullptr;
}

// Refuses an id already in the list by returning null. The new search has every column masked in,
// but no class and a maximum of 0: the caller has to raise nMaximum, or FinishSearch turns away
// any answer with rows.
SSearchInfo* CVokDBData::AddDBSearchInfo(uint32_t id) {
    if (GetDBSearchInfo(id)) return nullptr;
    m_searches.emplace_front();
    SSearchInfo& s = m_searches.front();
    s.ndID = id;
    std::fill(s.mask.begin(), s.mask.end(), 1);
    return &s;
}

// The pending instances are held by plain pointers, so erasing a search without this call would
// leak them.
void CVokDBData::FreeSearch(SSearchInfo& search) {
    for (SInstance* i : search.pendingInstances) DelInstanceData(i);
    search.pendingInstances.clear();
}

bool CVokDBData::DelSearchByID(uint32_t id) {
    for (auto it = m_searches.begin(); it != m_searches.end(); ++it)
        if (it->ndID == id) {
            FreeSearch(*it);
            m_searches.erase(it);
            return true;
        }
    return false;
}

// Rows carry no length of their own. With offsets {0, 12} and 30 bytes of data, row 0 ends at 12
// and row 1 at 30.
size_t CVokDBData::RowEnd(const SSearchInfo& search, size_t row) const {
    return row + 1 < search.offsets.size() ? search.offsets[row + 1] : search.data.size();
}

// ---- rows ----

std::vector<CVokDBData::SRowSlot> CVokDBData::RowSlots(const SSearchInfo& search) const {
    std::vector<SRowSlot> slots;
    const SSubstance* cls = ClassOf(search.ndClass);
    if (!cls) return slots;
    // Texts, truth values and references each read their own way.
    auto plain = [](uint32_t type) { return type != EDT_BOOL && type != EDT_STRING && type != EDT_INSTANCE; };
    for (uint32_t p = 0; p < cls->nwAttribNum && p < SSearchInfo::kMaskBytes; ++p) {
        if (!search.mask[p] || !Stored(*cls, p)) continue;
        const uint32_t type = cls->TypeOf(p);
        // A run grows only while slots are adjacent, so a masked-out slot starts a new entry.
        // Number slots 5, 6 and 7 followed by a text in slot 8 become {5, type, 3} and {8, text,
        // 1}. The entry keeps the type of its first slot.
        if (!slots.empty() && plain(type) && plain(slots.back().type) && slots.back().slot + slots.back().count == p)
            ++slots.back().count;
        else
            slots.push_back({p, type, 1});
    }
    return slots;
}

// Walks every row as the reader would, without storing anything. The offsets must already have
// passed TakeOffsets: that keeps cursor below end at the start of each row, so end - cursor cannot
// wrap. Bytes left over after the last value are accepted.
bool CVokDBData::RowsFit(uint32_t clsIndex, const uint8_t* mask, const std::vector<uint32_t>& offsets,
                         const std::string& data) {
    const SSubstance* cls = ClassOf(clsIndex);
    if (!cls) return true;  // a search the cache server opened names no class yet
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
    for (size_t r = 0; r < offsets.size(); ++r) {
        size_t cursor = offsets[r];
        size_t end = r + 1 < offsets.size() ? offsets[r + 1] : data.size();
        for (uint32_t p = 0; p < cls->nwAttribNum && p < SSearchInfo::kMaskBytes; ++p) {
            if (!mask[p] || !Stored(*cls, p)) continue;
            uint32_t type = cls->TypeOf(p);
            // A number, a text "ab" and a truth value take 4 + 3 + 1 = 8 bytes, the text counting
            // its closing zero.
            size_t need = type == EDT_BOOL ? 1 : 4;
            if (type == EDT_STRING) {
                // The search for the closing zero stops at the row's end, so a text cannot run
                // into the next row.
                const void* nul = std::memchr(bytes + cursor, 0, end - cursor);
                if (!nul) return false;
                cursor = size_t(static_cast<const uint8_t*>(nul) - bytes) + 1;
                continue;
            }
            if (end - cursor < need) return false;
            cursor += need;
        }
    }
    return true;
}

// In each caller's loop: a call of its own was a twentieth of a row.
[[gnu::always_inline]] inline SInstance* CVokDBData::RowInstance(SSearchInfo& search, const SRowMaking& making,
                                                                 const std::vector<SRowSlot>& slots,
                                                                 const uint8_t* data, size_t begin, size_t end,
                                                                 unsigned ownActor) {
    // A class outside the table goes the general way, which logs it.
    SInstance* instance = making.cls ? MakeRowInstance(making, ownActor)
                                     : CreateInstance(search.ndClass, 0, nullptr, nullptr, -1, ownActor);
    if (!instance) return nullptr;
    // The row's bounds are checked again while reading, because RowsFit passes rows of a search
    // without a class, and the readers may set another class after the answer was checked.
    if (!ReadRow(instance, slots, data, begin, end)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %u: a row does not hold the class's values; skipped", search.ndID);
        DelInstanceData(instance);
        return nullptr;
    }
    return instance;
}

// ---- starting and answering ----

void CVokDBData::SendSearchRequest(SSearchInfo& search, const std::string& condition, uint32_t ip, int32_t port) {
    CDBItemList msg(53);
    msg.AddByte(0, search.ucCache);
    msg.AddInt(1, int32_t(search.ndID));
    msg.AddInt(2, search.nStart);
    msg.AddInt(3, search.nMaximum);
    msg.AddInt(4, search.nRequestID);
    msg.AddText(5, condition);
    msg.AddInt(6, int32_t(ip));
    msg.AddInt(7, port);
    // A request that is not sent gets no answer: it is not waited for.
    if (!SendDB(EDBPeer::Database, msg)) --search.nPending;
}

// Answers -1 without a condition, -2 without a class, 1 when the held rows already reach maximum,
// and otherwise 0, whether or not a request went out. For an id already known, the mask, kind and
// request id of the first call stay in force.
int CVokDBData::DBSearchBegin(SInstance* actor, int32_t request, uint32_t cls, const uint8_t* mask,
                              uint16_t condition, uint32_t kind, uint32_t id, int32_t start, int32_t maximum) {
    if (condition == kNoExpr) return -1;
    if (cls == 0xFFFFFFFFu) return -2;
    SSearchInfo* search = GetDBSearchInfo(id);
    if (search && kind == kKindPeriodic) {
        uint32_t now = Now();
        // Until the search time has passed, the rows already held go on serving. The 32-bit
        // difference stays right when the tick wraps: from 0xFFFFFF00 to 0x100 is 512 ms. The
        // limit is worked out in 64 bits so that a large number of seconds does not overflow.
        if (now - search->ndLastTick < uint64_t(m_ndSearchMaxTime) * 1000) return 0;
        search->ndLastTick = now;
        // Moves on to the next page, or back to the beginning after a short one. With a maximum of
        // 100 and a start of 200, 100 held rows lead to 300, while 40 lead to 0. An unanswered
        // search holds -1 and also goes back to 0.
        start = search->nRowCount < search->nMaximum ? 0 : search->nStart + search->nMaximum;
        search->nStart = start;
        // Marks the search as awaiting its first answer, so that DBReadInsAttrVal answers -3
        // meanwhile. Offsets and bytes are cleared together because the offsets point into the
        // bytes.
        search->nRowCount = -1;
        search->offsets.clear();
        search->data.clear();
    }
    if (!search) {
        m_searches.emplace_front();
        search = &m_searches.front();
        search->ndID = id;
        search->ndClass = cls;
        search->nMaximum = maximum;
        // The caller's mask must be kMaskBytes long, whatever the number of attributes in the
        // class.
        if (mask) std::memcpy(search->mask.data(), mask, SSearchInfo::kMaskBytes);
        search->ndKind = kind;
        search->ucCache = kind == kKindCache ? 1 : 0;
        search->nRequestID = request;
        search->ndLastTick = Now();
        search->nStart = start;
    }
    if (search->nRowCount >= maximum) return 1;
    // Counted before anything can fail; both failing paths, the condition text and the sending,
    // take it back. DBSearchFinish reports the search unfinished as long as the count is not 0.
    ++search->nPending;
    // A mask that names no stored column, as when none was given, becomes a mask of all columns.
    // It is changed in the search itself because the row readers go by the same mask.
    if (GetColNames(cls, search->mask.data(), nullptr) == 0) std::fill(search->mask.begin(), search->mask.end(), 1);
    uint32_t ip = 0;
    int32_t port = 0;
    // Without an actor or a link, the address and port stay 0.
    if (actor && DBNetLink()) DBNetLink()->LineUserAddress(actor, ip, port);
    std::string text;
    if (!CatSqlSearchExp(actor, text, condition)) {
        // Nothing is sent, so nothing is awaited.
        --search->nPending;
        return 0;
    }
    if (kind == kKindPeriodic) {
        search->bHasCondition = true;
        // Kept because FinishSearch may have to ask again from position 0, where there is no actor
        // to build the condition with.
        search->condition = text;
    }
    SendSearchRequest(*search, text, ip, port);
    return 0;
}

// False is kept for an answer of the wrong shape. A well-formed answer that is dropped, for an
// unknown search or for too many rows or bytes, still gives true.
bool CVokDBData::FinishSearch(const CDBItemList& answer) {
    int32_t id = 0, ip = 0, port = 0, n = 0;
    if (!answer.Int(0, id) || !answer.Int(1, ip) || !answer.Int(2, port) || !answer.Int(3, n) || n < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search answer with items of the wrong size; dropped");
        return false;
    }
    SSearchInfo* search = GetDBSearchInfo(uint32_t(id));
    if (!search) return true;
    // Counted off before the rows are checked, so a malformed answer does not leave the search
    // waiting. The test keeps an answer nobody asked for from driving the count below 0.
    if (search->nPending > 0) --search->nPending;
    if (n == 0) {
        // An empty answer settles the search at 0 rows only if none arrived before and no other
        // answer is due. With two requests out, the first empty answer leaves -1 and the second
        // sets 0.
        if (search->nRowCount == -1 && search->nPending == 0) {
            search->nRowCount = 0;
            search->offsets.clear();
            search->data.clear();
        }
        return true;
    }
    const SDBItem* offsetItem = answer.At(4);
    const SDBItem* dataItem = answer.At(5);
    int32_t size = 0;
    std::vector<uint32_t> offsets;
    // The order of the tests matters: TakeOffsets fills the offsets and proves them in range
    // before RowsFit reads through them.
    if (!offsetItem || !dataItem || !answer.Int(6, size) || size < 0 || size_t(size) != dataItem->bytes.size() ||
        !TakeOffsets(offsetItem->bytes, n, dataItem->bytes.size(), offsets) ||
        !RowsFit(search->ndClass, search->mask.data(), offsets, dataItem->bytes)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %d: answer with offsets, rows or size that do not hold; dropped",
                        id);
        return false;
    }
    int32_t held = std::max(search->nRowCount, 0);
    // The answer is taken whole or not at all. With 40 rows held and a maximum of 50, an answer of
    // 20 is dropped and the 40 stay. The sum is made in 64 bits so that it cannot overflow.
    if (int64_t(held) + int64_t(offsets.size()) > search->nMaximum) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:FinishSearch() 查询返回数量超过查询的最大值：查询对象ID[%d] 查询数量[%d] 最大数量[%d]", id,
                        held + int32_t(offsets.size()), search->nMaximum);
        return true;
    }
    if (search->data.size() + size_t(size) > SSearchInfo::kDataBytes) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:FinishSearch() 结果集的实例缓存溢出：查询对象ID[%d] 实例数量[%d] 数据尺寸[%d]", id,
                        held + int32_t(offsets.size()), int32_t(search->data.size() + size_t(size)));
        return true;
    }
    // Room for the largest permitted result is made once. Clearing keeps the capacity, so later
    // answers are appended without moving the bytes.
    if (search->data.capacity() == 0) search->data.reserve(SSearchInfo::kDataBytes);
    const uint32_t base = uint32_t(search->data.size());
    // The answer's offsets count from its own first byte and are shifted past the bytes already
    // held: with 300 bytes held, 0 and 40 become 300 and 340. The list stays strictly increasing,
    // as RowEnd needs.
    for (uint32_t o : offsets) search->offsets.push_back(o + base);
    search->data.insert(search->data.end(), dataItem->bytes.begin(), dataItem->bytes.end());
    search->nRowCount = held + int32_t(offsets.size());

    if (search->ndKind == kKindCache && DBNetLink() && DBNetLink()->CacheLinkState() == kCacheLinkWorking) {
        if (ip != 0 && port != 0) {
            CDBItemList msg(53);
            msg.srcIp = uint32_t(ip);
            msg.srcPort = uint32_t(port);
            int32_t rows = int32_t(offsets.size());
            msg.AddBytes(0, &id, 4);
            msg.AddInt(1, 1);
            msg.AddBytes(2, &search->ndClass, 4);
            msg.AddInt(3, search->nMaximum);
            // The cache gets this answer alone, so it takes the offsets as received, not the
            // shifted ones, cut to the rows that were really taken.
            msg.AddBytes(4, &rows, 4);
            msg.AddBytes(5, offsetItem->bytes.data(), size_t(rows) * 4);
            msg.AddBytes(6, dataItem->bytes.data(), dataItem->bytes.size());
            msg.AddBytes(7, &size, 4);
            SendDB(EDBPeer::Cache, msg);
        } else {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]:FinishSearch() 查询对象所属玩家地址信息错误无法发送到CacheSvr：IP[%d] Port[%d]", ip,
                            port);
        }
    }
    if (search->ndKind == kKindPeriodic) {
        // A short page from a later position is thrown away and asked for again from 0: 12 rows at
        // start 300 are dropped, 12 rows at start 0 are kept. As nStart is then 0, the repeated
        // request cannot set off another one.
        if (search->nRowCount > kFewRows || search->nStart < 1) {
            search->ndCursor = uint32_t(m_dbRandom.Next() % search->nRowCount);
        } else {
            ++search->nPending;
            search->ndLastTick = Now();
            search->ndCursor = 0;
            search->nStart = 0;
            search->nRowCount = -1;
            search->offsets.clear();
            search->data.clear();
            PLog(0)->Output(kSinks, LOG_LOG,
                            "FinishSearch() 请求返回的数量过少，重置请求条件：查询对象ID[%d] 查询类别ID[%d] 起始位置[%d]",
                            id, int32_t(search->ndClass), int32_t(search->ndCursor));
            SendSearchRequest(*search, search->condition, uint32_t(ip), port);
        }
    }
    return true;
}

// ---- reading rows ----

int CVokDBData::DBReadInstance(uint32_t cls, uint32_t id, uint32_t mode) {
    SSearchInfo* search = GetDBSearchInfo(id);
    if (!search) return -1;
    search->ndClass = cls;
    if (!ClassOf(cls)) return -1;
    const bool twins = ActorIdAttrib() != 0 && ActorIdAttrib() != 0xFFFF;
    // A class without the actor-id attribute has no twins: its absent slot
    // would compare equal with every local instance.
    const bool idSlot = twins && ClassOf(cls)->TypeOf(ActorIdAttrib()) != EDT_ABSENT;
    // The pointer is used for the whole loop, so nothing in the loop may add to or clear the
    // search's bytes.
    const uint8_t* data = search->data.data();
    const std::vector<SRowSlot> slots = RowSlots(*search);
    // Each new row goes before the rows taken before it, so the newest is
    // added first; they are gathered in row order and turned round once.
    // The list is kept between reads: a fresh large block would make the
    // allocator sweep every small block the last read's deletions freed. A
    // read started while adding these rows finds it taken and makes its own.
    std::vector<SInstance*> fresh;
    fresh.swap(m_rowScratch);
    fresh.clear();
    fresh.reserve(search->offsets.size() + search->pendingInstances.size());
    const SRowMaking making = RowMakingOf(cls);
    // The row count is tested as well as the offsets because DBReadInsAttrVal sets it to 0 at the
    // end of the rows while the offsets are still there.
    for (size_t r = 0; r < search->offsets.size() && search->nRowCount > 0; ++r) {
        SInstance* row =
            RowInstance(*search, making, slots, data, search->offsets[r], RowEnd(*search, r), mode == 0 ? 1 : 0);
        if (!row) continue;
        SInstance* twin = idSlot ? CompareInstance(row) : nullptr;
        // A row whose instance already exists passes its values to that instance and is then
        // deleted, so that no second one is added.
        if (twin) {
            CompareModifyInstance(twin, row);
            DelInstanceData(row);
        } else if (twins) {
            fresh.push_back(row);
        } else {
            // Without an actor id no row becomes live; none is kept either.
            DelInstanceData(row);
        }
    }
    std::reverse(fresh.begin(), fresh.end());
    const size_t rows = fresh.size();
    // The pending instances leave the search before any is added. A read of the same search
    // started by the adding then cannot add them a second time.
    fresh.insert(fresh.end(), search->pendingInstances.begin(), search->pendingInstances.end());
    search->pendingInstances.clear();
    // A row is made with no items, ini line or source, which marks no flag,
    // and reading it marks none: its flags are as the pool cleared them.
    const auto firstPending = fresh.begin() + ptrdiff_t(rows);
    for (auto i = fresh.begin(); i != firstPending; ++i) FiniAddInstance(*i, true);
    for (auto i = firstPending; i != fresh.end(); ++i) FiniAddInstance(*i, false);
    fresh.clear();
    // A read started in between may have handed back a list of its own; the larger of the two is
    // kept.
    if (fresh.capacity() > m_rowScratch.capacity()) m_rowScratch.swap(fresh);
    return 1;
}

// Copies an attribute from the row under the cursor without moving the cursor. Answers 1 when
// done, 0 past the last row, -1 without a target, -2 for an unknown search, -3 without an answer
// or class, and -4 for a row or types that do not fit. Apart from -1, each failure and the end of
// the rows give the target slot its default.
int CVokDBData::DBReadInsAttrVal(SInstance* target, uint32_t targetSlot, uint32_t clsIndex, uint32_t rowSlot,
                                 uint32_t id) {
    if (!target) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:DBReadInsAttrVal() 请求的玩家实例为空!");
        return -1;
    }
    const CObjName* names = SubstanceNames();
    const char* className = names ? names->GetObjName(clsIndex) : nullptr;
    SSearchInfo* search = GetDBSearchInfo(id);
    if (!search) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:DBReadInsAttrVal() 查找不到传入的查询对象:查询对象[%d] 类别[%s]",
                        int32_t(id), className ? className : "");
        FillInstanceDefAtrrVal(target, targetSlot);
        return -2;
    }
    const SSubstance* cls = ClassOf(clsIndex);
    if (search->nRowCount == -1 || !cls) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:DBReadInsAttrVal() 查询结果集缓冲区中数据错误:查询对象[%d] 类别[%s] 实例数量[%d]",
                        int32_t(id), className ? className : "", search->nRowCount);
        FillInstanceDefAtrrVal(target, targetSlot);
        return -3;
    }
    search->ndClass = clsIndex;
    // The -1 of an unanswered search was turned away above, so the count can be compared as
    // unsigned. Setting it to 0 makes DBSearchFinish report no rows from here on.
    if (search->ndCursor >= uint32_t(search->nRowCount) || search->ndCursor >= search->offsets.size()) {
        search->nRowCount = 0;
        FillInstanceDefAtrrVal(target, targetSlot);
        return 0;
    }
    const SSubstance* targetCls = ClassOf(target->ndSubID);
    uint32_t rowType = rowSlot < GlobalAttribs().size() ? GlobalAttribs()[rowSlot].type : uint32_t(EDT_ABSENT);
    uint32_t targetType = targetCls ? targetCls->TypeOf(targetSlot) : uint32_t(EDT_ABSENT);
    const SRowMaking making = RowMakingOf(search->ndClass);
    SInstance* row = RowInstance(*search, making, RowSlots(*search), search->data.data(),
                                 search->offsets[search->ndCursor], RowEnd(*search, search->ndCursor), 0);
    // The attribute table, the row's class and the target's class must all give the same type. The
    // row may have been made even so, hence its deletion below.
    if (!row || rowType != targetType || cls->TypeOf(rowSlot) != rowType || targetSlot >= target->nwSlotCount) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:DBReadInsAttrVal() 返回的属性类型与结果集的不匹配:查询对象[%d] 类别[%s] "
                        "结果集属性类型[%d] 返回属性类型[%d]",
                        int32_t(id), className ? className : "", int32_t(rowType), int32_t(targetType));
        FillInstanceDefAtrrVal(target, targetSlot);
        if (row) DelInstanceData(row);
        return -4;
    }
    // Only the elements both attributes have.
    uint32_t rowLength = std::max<uint32_t>(cls->arrayLength[rowSlot], 1);
    uint32_t targetLength = std::max<uint32_t>(targetCls->arrayLength[targetSlot], 1);
    // A length of 0 stands for a single value and counts as 1. A row array of 4 copied into a
    // target array of 3 gives 3 elements, and neither instance is passed beyond its slots.
    uint32_t n = std::min({rowLength, targetLength, uint32_t(row->nwSlotCount - rowSlot),
                           uint32_t(target->nwSlotCount - targetSlot)});
    for (uint32_t e = 0; e < n; ++e) {
        uint32_t from = rowSlot + e, to = targetSlot + e;
        // A slot outside the mask got no value from the row, so the target keeps what it has.
        if (from >= SSearchInfo::kMaskBytes || !search->mask[from]) continue;
        UVokData& slot = target->uData[to];
        const UVokData& value = row->uData[from];
        if (targetType == EDT_BOOL) {
            slot.raw = value.raw & 0xFF;
        } else if (targetType == EDT_STRING) {
            // The old text is freed first, and the new one is copied because the row is deleted
            // after the loop.
            FreeText(slot.pcData);
            slot.pcData = value.pcData ? DupText(value.pcData, std::strlen(value.pcData)) : nullptr;
        } else {
            slot.raw = uint32_t(value.raw);
        }
    }
    DelInstanceData(row);
    if (search->ucCache) {
        CDBItemList msg(53);
        msg.AddBytes(0, &search->ndID, 4);
        // Item 1 tells the cache messages apart: 1 goes with the rows in FinishSearch, 2 follows a
        // row that was read, 3 the end of the search.
        msg.AddInt(1, 2);
        SendDB(EDBPeer::Cache, msg);
    }
    return 1;
}

bool CVokDBData::DBUpdateSearch(uint32_t id) {
    SSearchInfo* search = GetDBSearchInfo(id);
    if (!search) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:DBUpdateSearch() 查找不到传入的查询对象:查询对象[%d]", int32_t(id));
        return false;
    }
    // Only a periodic search goes round: with 3 rows its cursor runs 0, 1, 2, 0. The others run
    // past the end, where DBReadInsAttrVal answers 0. True says that the search exists, not that a
    // row is left.
    ++search->ndCursor;
    if (search->ndKind == kKindPeriodic && search->nRowCount > 0 && search->ndCursor >= uint32_t(search->nRowCount))
        search->ndCursor = 0;
    return true;
}

// -1 stands for an unknown search, one with answers still due, and one that never got an answer,
// so the caller cannot tell these apart.
int CVokDBData::DBSearchFinish(uint32_t id) {
    SSearchInfo* search = GetDBSearchInfo(id);
    if (!search || search->nPending != 0) return -1;
    return search->nRowCount;
}

// The kind passed in, not the one stored, decides whether the servers are told, and they are told
// even when the id is not in the list.
int CVokDBData::DBSearchEnd(uint32_t kind, uint32_t id) {
    if (kind == kKindCache) {
        CDBItemList toDB(54);
        toDB.AddBytes(0, &id, 4);
        SendDB(EDBPeer::Database, toDB);
        CDBItemList toCache(54);
        toCache.AddBytes(0, &id, 4);
        toCache.AddInt(1, 3);
        SendDB(EDBPeer::Cache, toCache);
    }
    return DelSearchByID(id) ? 0 : -1;
}

// ---- back searches ----

bool CVokDBData::ReadRowBlock(const CDBItemList& answer, size_t at, SSearchInfo& search, SRowBlock& block) {
    int32_t n = 0;
    if (!answer.Int(at, n)) return false;
    // Only the low 16 bits are the count: 0x00010003 means 3 rows. This also keeps it from being
    // negative.
    block.count = n & 0xFFFF;
    if (block.count == 0) return true;
    const SDBItem* offsetItem = answer.At(at + 1);
    const SDBItem* dataItem = answer.At(at + 2);
    if (!offsetItem || !dataItem) return false;
    block.data = dataItem->bytes;
    return TakeOffsets(offsetItem->bytes, block.count, block.data.size(), block.offsets) &&
           RowsFit(search.ndClass, search.mask.data(), block.offsets, block.data);
}

// The new instance becomes live only after every value has been read; one value that does not fit
// discards it whole.
bool CVokDBData::InsertBackSearch(const CDBItemList& answer) {
    int32_t id = 0, identity = 0;
    std::string list;
    if (!answer.Int(0, id) || !answer.Int(1, identity) || !answer.Text(2, list)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "inserted-row notice with items of the wrong size; dropped");
        return false;
    }
    SSearchInfo* search = GetDBSearchInfo(uint32_t(id));
    const SSubstance* cls = search ? ClassOf(search->ndClass) : nullptr;
    if (!cls) return true;
    std::vector<std::string_view> fields;
    if (!DBSplitFields(list, fields)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %d: inserted row's value list does not split; dropped", id);
        return false;
    }
    SInstance* instance = CreateInstance(search->ndClass, 0, nullptr, nullptr, -1, 0);
    if (!instance) return true;
    size_t next = 0;
    bool ok = true;
    for (uint32_t p = 0; ok && p < cls->nwAttribNum && p < SSearchInfo::kMaskBytes; ++p) {
        if (!search->mask[p] || !Stored(*cls, p)) continue;
        // The identity column takes no field from the list. With an identity slot followed by two
        // others, fields 0 and 1 go to those two. An identity of 0 leaves the slot as it was
        // created.
        if (cls->storeKind[p] == kStoreIdentity) {
            if (identity != 0) instance->uData[p].raw = uint32_t(identity);
            continue;
        }
        if (next >= fields.size()) {
            ok = false;
            break;
        }
        ok = DBStrInstanceData(instance, p, fields[next++]);
    }
    if (!ok) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %d: inserted row's values do not fit the class; dropped", id);
        DelInstanceData(instance);
        return false;
    }
    FiniAddInstance(instance);
    return true;
}

// The changed values are first read into a temporary instance, and only the slots read
// successfully are passed on. The rows describe instances by the values they still have, before
// the change is applied.
bool CVokDBData::UpdateBackSearch(const CDBItemList& answer) {
    int32_t id = 0;
    std::string changes;
    if (!answer.Int(0, id) || !answer.Text(1, changes)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "changed-rows notice with items of the wrong size; dropped");
        return false;
    }
    SSearchInfo* search = GetDBSearchInfo(uint32_t(id));
    const SSubstance* cls = search ? ClassOf(search->ndClass) : nullptr;
    if (!cls) return true;
    SRowBlock block;
    if (!ReadRowBlock(answer, 2, *search, block)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %d: changed rows that do not hold; dropped", id);
        return false;
    }
    SInstance* temp = CreateInstance(search->ndClass, 0, nullptr, nullptr, -1, 0);
    if (!temp) return true;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    DBSplitPairs(changes, pairs);
    std::vector<uint32_t> changed;
    const CObjName* names = AttribNames();
    for (const auto& [name, value] : pairs) {
        uint32_t index = 0;
        uint32_t element = 0;
        std::string full(name);
        // The whole name is tried first, since an attribute's own name may end in an underscore
        // and digits.
        bool found = names && names->CmpObjName(full.c_str(), index) && index < names->GetCount();
        if (!found) {
            size_t us = full.rfind('_');
            // Otherwise the digits after the last underscore are an element index: abc_12 is
            // element 12 of abc, at the slot of abc plus 12. At most four digits are accepted, so
            // the conversion stays within 9999 and cannot throw.
            if (names && us != std::string::npos && us + 1 < full.size() &&
                full.find_first_not_of("0123456789", us + 1) == std::string::npos && full.size() - us <= 5) {
                element = uint32_t(std::stoul(full.substr(us + 1)));
                found = names->CmpObjName(full.substr(0, us).c_str(), index) && index < names->GetCount();
            }
        }
        // The element lies inside the attribute's array of this class.
        if (!found || cls->TypeOf(index) == EDT_ABSENT ||
            element >= std::max<uint32_t>(index < cls->arrayLength.size() ? cls->arrayLength[index] : 1, 1)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "search %d: change names no attribute element of the class; skipped",
                            id);
            continue;
        }
        uint32_t slot = index + element;
        if (slot >= temp->nwSlotCount) continue;
        // A value that cannot be read leaves its slot out of the list, so the default put in the
        // temporary instance does not reach live ones.
        if (DBStrInstanceData(temp, slot, value)) changed.push_back(slot);
    }
    DoWithBackSearch(block, *search, temp, changed);
    DelInstanceData(temp);
    return true;
}

bool CVokDBData::DeleteBackSearch(const CDBItemList& answer) {
    int32_t id = 0;
    if (!answer.Int(0, id)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "deleted-rows notice without a search id; dropped");
        return false;
    }
    SSearchInfo* search = GetDBSearchInfo(uint32_t(id));
    if (!search || !ClassOf(search->ndClass)) return true;
    SRowBlock block;
    if (!ReadRowBlock(answer, 1, *search, block)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "search %d: deleted rows that do not hold; dropped", id);
        return false;
    }
    // Without a changes instance, the matching instances are deleted instead of altered.
    DoWithBackSearch(block, *search, nullptr, {});
    return true;
}

// A null text equals an empty one, and other values are compared by their low 32 bits.
// MaskedKeyHash must follow the same rules: if equal instances hashed differently,
// DoWithBackSearch would pass over them.
bool CVokDBData::SameStoredValues(const SInstance* a, const SInstance* b, const SSearchInfo& search) const {
    const SSubstance* cls = ClassOf(search.ndClass);
    if (!cls) return false;
    for (uint32_t p = 0; p < cls->nwAttribNum && p < SSearchInfo::kMaskBytes; ++p) {
        if (!search.mask[p] || !Stored(*cls, p)) continue;
        if (p >= a->nwSlotCount || p >= b->nwSlotCount) return false;
        if (cls->TypeOf(p) == EDT_STRING) {
            const char* x = a->uData[p].pcData;
            const char* y = b->uData[p].pcData;
            if (std::strcmp(x ? x : "", y ? y : "") != 0) return false;
        } else if (uint32_t(a->uData[p].raw) != uint32_t(b->uData[p].raw)) {
            return false;
        }
    }
    return true;
}

uint64_t CVokDBData::MaskedKeyHash(const SInstance* instance, const SSearchInfo& search) const {
    const SSubstance* cls = ClassOf(search.ndClass);
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (uint32_t p = 0; cls && p < cls->nwAttribNum && p < SSearchInfo::kMaskBytes; ++p) {
        if (!search.mask[p] || !Stored(*cls, p)) continue;
        if (p >= instance->nwSlotCount) {
            // Wider than 32 bits, so it differs from anything a real slot mixes in.
            mix(0xFFFFFFFFFFull);
        } else if (cls->TypeOf(p) == EDT_STRING) {
            const char* t = instance->uData[p].pcData;
            for (const char* c = t ? t : ""; *c; ++c) mix(uint8_t(*c));
            // Ends the text with a value no byte can have, so that "ab", "c" and "a", "bc" mix
            // different sequences.
            mix(0x100);
        } else {
            mix(uint32_t(instance->uData[p].raw));
        }
    }
    return h;
}

void CVokDBData::DoWithBackSearch(const SRowBlock& block, SSearchInfo& search, SInstance* changes,
                                  const std::vector<uint32_t>& changed) {
    const SSubstance* cls = ClassOf(search.ndClass);
    if (!cls) return;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(block.data.data());
    std::vector<SInstance*> rows(block.offsets.size(), nullptr);
    // Several rows may hold the same values, so one hash can lead to more than one row.
    std::unordered_multimap<uint64_t, size_t> byKey;
    byKey.reserve(rows.size());
    const std::vector<SRowSlot> slots = RowSlots(search);
    const SRowMaking making = RowMakingOf(search.ndClass);
    for (size_t r = 0; r < block.offsets.size(); ++r) {
        size_t end = r + 1 < block.offsets.size() ? block.offsets[r + 1] : block.data.size();
        rows[r] = RowInstance(search, making, slots, data, block.offsets[r], end, 0);
        if (rows[r]) byKey.emplace(MaskedKeyHash(rows[r], search), r);
    }
    // Every live instance is looked up once among the rows by the hash of
    // its masked values; the matches are then applied row by row, each row's
    // instances in list order, as comparing each row with every instance
    // would.
    std::vector<std::pair<size_t, SInstance*>> matches;
    if (!byKey.empty())
        for (SInstance* live = cls->psHead; live; live = live->psNext) {
            auto range = byKey.equal_range(MaskedKeyHash(live, search));
            for (auto it = range.first; it != range.second; ++it)
                if (SameStoredValues(live, rows[it->second], search)) matches.emplace_back(it->second, live);
        }
    // Matches were found in list order, and the stable sort keeps that order within a row: (2, A),
    // (0, B), (2, C) becomes (0, B), (2, A), (2, C). Applying them only now keeps the changes from
    // altering values still being compared.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [row, live] : matches) {
        if (!changes) {
            DelInstanceBuf(live, 0);
            continue;
        }
        for (uint32_t slot : changed) {
            AjustAttrib(live, changes, slot);
            MarkModified(live, slot);
        }
    }
    // The row instances served only for comparison and are freed once the matches are done; rows
    // that could not be read are null.
    for (SInstance* row : rows)
        if (row) DelInstanceData(row);
}

}  // namespace VokD3D
