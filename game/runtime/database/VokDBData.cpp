// The database layer: value lists, names and conditions of the requests,
// the actor requests and the answers about deleted actors and line
// information. Searches are VokDBSearch.cpp.
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/database/VokDBData.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Store kinds above this value mark an attribute that has a database column; Stored() tests
// exactly that, so 169 itself is not stored and 170 is.
constexpr int32_t kStoreNone = 169;
constexpr int32_t kStoreIdentity = 174;
constexpr int32_t kStoreNoExit = 176;
constexpr int32_t kStoreActorKey = 177;
// An expression id with this value means no condition was given. Update and delete give up on it,
// so neither sends a request without a condition.
constexpr uint16_t kNoExpr = 0xFFFF;
constexpr uint32_t kSlotNetState = 1;
constexpr uint32_t kSlotY = 8;
constexpr uint32_t kSlotTargetY = 13;
constexpr int32_t kNetStateDBDeleted = 59;
constexpr size_t kLineInfoName = 64;

// Both 0 and 0xFFFF stand for "not set". The same test serves the actor-id attribute and the actor
// class in MakeDBActMapSQL.
bool HasActorIdSlot(uint16_t slot) { return slot != 0 && slot != 0xFFFF; }

// Packs three texts into one item, each closed by its own NUL, so the item's length must be kept
// with it. A null text still leaves its NUL, which keeps the positions fixed: "ab", null, "c"
// gives ab, NUL, NUL, c, NUL, six bytes.
void AddUserInfo(CDBItemList& msg, const char* t1, const char* t2, const char* t3) {
    std::string b;
    for (const char* t : {t1, t2, t3}) {
        b += t ? t : "";
        b += '\0';
    }
    msg.items.push_back({0, std::move(b)});
}

}  // namespace

CVokDBData::CVokDBData() = default;

CVokDBData::~CVokDBData() {
    for (SSearchInfo& s : m_searches) FreeSearch(s);
}

// ---- set-up ----

void CVokDBData::InitDBSvr(const char* iniPath) {
    // When the file cannot be read the search time keeps the value it had. When it is read but has
    // no entry, 3600 applies, and a negative entry becomes 0 before the cast, where it would
    // otherwise turn into a huge unsigned time.
    ConfigFile ini;
    if (!iniPath || ini.ReadFile(iniPath) < 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:InitDBSvr() 载入配置文件失败：文件名=%s", iniPath ? iniPath : "");
        return;
    }
    int seconds = 3600;
    ini.GetInt("Other", "DBSearchMaxTime", &seconds, 3600);
    m_ndSearchMaxTime = uint32_t(std::max(seconds, 0));
}

// Each text is cut to its first 7 bytes, so "12345678" is kept as "1234567". A null pointer clears
// the text, and ActorMapPlace later writes an empty one as 0.
void CVokDBData::SetUnitMapText(const char* unit, const char* map) {
    m_unitText = unit ? std::string(unit).substr(0, 7) : "";
    m_mapText = map ? std::string(map).substr(0, 7) : "";
}

uint32_t CVokDBData::Now() const { return m_clock ? m_clock() : GetTick(); }

// The requests built here leave through this one gate. The size is checked before the link is
// looked up, so a message that is too large is logged even with no connection. A missing link
// gives a plain false without a log entry.
bool CVokDBData::SendDB(EDBPeer peer, const CDBItemList& msg) {
    if (!msg.Fits()) {
        PLog(0)->Output(kSinks, LOG_ERROR, "database message %u of %zu bytes does not fit the message; not sent",
                        msg.id, msg.WireBytes());
        return false;
    }
    IVokNetLink* link = DBNetLink();
    return link && link->SendDBItems(peer, msg);
}

// ---- the game's names ----

const SSubstance* CVokDBData::ClassOf(uint32_t cls) const {
    return cls < Substances().size() ? &Substances()[cls] : nullptr;
}

// A slot has a column only if the class has the attribute and its store kind lies above
// kStoreNone. The size test comes before the index because storeKind may be shorter than the
// number of slots asked about. The value builders and GetColNames share this test, so columns and
// values agree on what is stored.
bool CVokDBData::Stored(const SSubstance& cls, uint32_t slot) const {
    return cls.TypeOf(slot) != EDT_ABSENT && slot < cls.storeKind.size() && cls.storeKind[slot] > kStoreNone;
}

const char* CVokDBData::AttribName(uint32_t slot) const {
    const CObjName* names = AttribNames();
    return names ? names->GetObjName(slot) : nullptr;
}

// The id is at most 16 bytes and need not end in a NUL, so the length is counted up to that bound
// instead of treating the bytes as a C string.
std::string CVokDBData::VersionIdText() const {
    const uint8_t* id = GameDataId();
    size_t n = 0;
    while (n < 16 && id[n]) ++n;
    return std::string(reinterpret_cast<const char*>(id), n);
}

// Finds which array a slot belongs to by walking back from it. With a head at slot 10 of length 3,
// slot 12 passes slots 12 and 11 (length 1) and stops at 10, since 10 + 3 > 12, giving element 2.
// A slot that belongs to no array comes back as its own head with element 0.
void CVokDBData::ElementOf(const SSubstance& cls, uint32_t slot, uint32_t& head, uint32_t& element) const {
    head = slot;
    element = 0;
    // An element slot carries length 1; its head is the nearest slot before
    // it of the same attribute whose length reaches it.
    for (uint32_t h = slot + 1; h-- > 0 && slot - h < 0xFFFF;) {
        // A slot the class lacks ends the walk, so an array is never joined across a gap.
        if (cls.TypeOf(h) == EDT_ABSENT) break;
        uint16_t len = h < cls.arrayLength.size() ? cls.arrayLength[h] : 1;
        if (len > 1 && h + len > slot) {
            head = h;
            element = slot - h;
            return;
        }
        // A longer array that ends before the slot also ends the walk: what lies in front of it is
        // not searched for a head.
        if (h != slot && len > 1) break;
    }
}

// Builds the name from a fixed prefix, the data id, the class name and the class number, so two
// classes of the same name still get different tables. On failure the name is left empty.
bool CVokDBData::GetDBTableName(uint32_t cls, std::string& name) {
    name.clear();
    const CObjName* names = SubstanceNames();
    const char* className = names ? names->GetObjName(cls) : nullptr;
    if (!ClassOf(cls) || !className) {
        PLog(0)->Output(kSinks, LOG_ERROR, "class %u has no name for its table", cls);
        return false;
    }
    name = std::string("VOK.1.011") + "_" + VersionIdText() + className + std::to_string(cls);
    // Every point in the joined name is replaced, including those in the data id and the class
    // name, so this must run after the parts are put together. The prefix becomes VOK^1^011.
    std::replace(name.begin(), name.end(), '.', '^');
    if (!DBCheckedName(name)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the table name of class %u holds a byte no statement may take; refused",
                        cls);
        name.clear();
        return false;
    }
    return true;
}

// Counts the stored columns the mask selects and, when a text is given, also appends their names.
// A null mask selects all of them; with a mask, slots from kMaskBytes on are left out because it
// has no byte for them.
int CVokDBData::GetColNames(uint32_t clsIndex, const uint8_t* mask, std::string* text) {
    const SSubstance* cls = ClassOf(clsIndex);
    if (!cls) return 0;
    int count = 0;
    for (uint32_t p = 0; p < cls->nwAttribNum; ++p) {
        if (!Stored(*cls, p) || (mask && p < SSearchInfo::kMaskBytes && !mask[p])) continue;
        if (mask && p >= SSearchInfo::kMaskBytes) continue;
        if (text) {
            uint32_t head = 0, element = 0;
            ElementOf(*cls, p, head, element);
            const char* n = AttribName(head);
            // The comma depends on the count of this call, not on whether the text is empty, so a
            // text that already holds something gets no comma before the first name.
            if (count) *text += ",";
            *text += n ? n : "";
            // Array elements share the attribute name of their head and are told apart by a
            // number: element 2 of an array is name_2, and the head itself is name_0.
            if (cls->arrayLength[head] > 1) *text += "_" + std::to_string(element);
        }
        ++count;
    }
    return count;
}

// ---- value lists ----

bool CVokDBData::CatInstanceData(const SInstance* instance, uint32_t slot, std::vector<SDBValue>& out) const {
    // The slot must exist in the record as well as in the class: types come from the class, values
    // from the record. On false nothing is added to the list.
    if (!instance || !instance->uData || slot >= instance->nwSlotCount) return false;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    if (!cls) return false;
    const UVokData& v = instance->uData[slot];
    const uint32_t type = cls->TypeOf(slot);
    switch (type) {
    // Only the low byte decides a bool, so other bits left in the 64-bit slot cannot turn false
    // into true.
    case EDT_BOOL: out.push_back(SDBValue::Bool((v.raw & 0xFF) != 0)); break;
    case EDT_FLOAT: out.push_back(SDBValue::Float(v.fData)); break;
    // A null pointer becomes NULL while an empty text becomes two quotes, so the two stay
    // different in the database. SDBValue::Text copies the bytes, and the record keeps its own
    // text.
    case EDT_STRING: out.push_back(v.pcData ? SDBValue::Text(v.pcData) : SDBValue::Null()); break;
    default: out.push_back(SDBValue::Int(int32_t(SlotBits(v, type)))); break;
    }
    return true;
}

// Lists the record's stored values in slot order. The identity or actor-key column is left out of
// the list and its name handed back instead; if several slots have such a kind, the last one names
// the column. A record with no other stored value gives false.
bool CVokDBData::CatInsertInstanceStr(std::string& text, std::string& identityColumn, const SInstance* instance) {
    identityColumn = "X_X";
    const SSubstance* cls = instance ? ClassOf(instance->ndSubID) : nullptr;
    if (!cls) return false;
    std::vector<SDBValue> values;
    for (uint32_t p = 0; p < cls->nwAttribNum && p < instance->nwSlotCount; ++p) {
        if (!Stored(*cls, p)) continue;
        int32_t store = cls->storeKind[p];
        if (store == kStoreIdentity || store == kStoreActorKey) {
            uint32_t head = 0, element = 0;
            ElementOf(*cls, p, head, element);
            const char* n = AttribName(head);
            identityColumn = n ? n : "";
            continue;
        }
        CatInstanceData(instance, p, values);
    }
    if (values.empty()) return false;
    // The name is checked because it travels as a bare name and not as a quoted literal. An
    // attribute without a name gives an empty text, which is refused here too.
    if (!DBCheckedName(identityColumn)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the identity column of class %u is no name a statement may take",
                        instance->ndSubID);
        return false;
    }
    return AppendList(text, values, false);
}

// The list is encoded into its own string first, so the caller's text is unchanged on every
// failure. The caller says whether a comma is due, since only it knows if something stands before
// the list.
bool CVokDBData::AppendList(std::string& text, const std::vector<SDBValue>& values, bool comma) {
    std::string list;
    if (!DBEncodeList(values, list, kDBTextLimit)) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "a database value list holds a value no literal carries or passes %zu bytes; not sent",
                        kDBTextLimit);
        return false;
    }
    // The sum counts the comma and the closing NUL. A text of 31990 bytes, a comma, 8 bytes of
    // list and the NUL make exactly 32000 and still fit; one byte more is refused.
    if (text.size() + (comma ? 1 : 0) + list.size() + 1 > kDBTextLimit) {
        PLog(0)->Output(kSinks, LOG_ERROR, "a database text passes %zu bytes; not sent", kDBTextLimit);
        return false;
    }
    if (comma) text += ",";
    text += list;
    return true;
}

// Appends the masked values in slot order. With the flag off there is nothing to add, which counts
// as success, whereas a mask that selects no stored value is a failure.
bool CVokDBData::CatUpdateInstanceStr(std::string& text, const SInstance* instance, const uint8_t* mask, bool flag) {
    if (!flag) return true;
    const SSubstance* cls = instance ? ClassOf(instance->ndSubID) : nullptr;
    if (!cls) return false;
    const SSubstance* actor = ClassOf(ActorClass());
    std::vector<SDBValue> values;
    for (uint32_t p = 0; p < cls->nwAttribNum && p < instance->nwSlotCount; ++p) {
        if (!Stored(*cls, p)) continue;
        // The identity test reads the actor class's store kinds at the same slot, whatever class
        // the record has.
        if (actor && p < actor->storeKind.size() && actor->storeKind[p] == kStoreIdentity) continue;
        if (mask && (p >= SSearchInfo::kMaskBytes || !mask[p])) continue;
        CatInstanceData(instance, p, values);
    }
    if (values.empty()) return false;
    return AppendList(text, values, !text.empty());
}

// On entering no values are needed, so the text stays empty and the result is true; DBSaveActor
// relies on this to send only the leading fields. For other methods, slots the actor class marks
// as identity or as not saved on exit are left out.
bool CVokDBData::CatSaveActorStr(std::string& text, const SInstance* instance, int32_t method) {
    if (method == SAVE_ENTER) return true;
    const SSubstance* cls = instance ? ClassOf(instance->ndSubID) : nullptr;
    if (!cls) return false;
    const SSubstance* actor = ClassOf(ActorClass());
    std::vector<SDBValue> values;
    for (uint32_t p = 0; p < cls->nwAttribNum && p < instance->nwSlotCount; ++p) {
        if (!Stored(*cls, p)) continue;
        if (actor && p < actor->storeKind.size() &&
            (actor->storeKind[p] == kStoreIdentity || actor->storeKind[p] == kStoreNoExit))
            continue;
        CatInstanceData(instance, p, values);
    }
    if (values.empty()) return false;
    return AppendList(text, values, !text.empty());
}

// Builds the query for an actor's row in the map table. The text is assigned only at the very end,
// so after false it is as the caller left it, and the requests then send an empty query.
bool CVokDBData::MakeDBActMapSQL(std::string& text, const SInstance* instance) {
    const uint16_t idSlot = ActorIdAttrib();
    if (!HasActorIdSlot(idSlot) || !HasActorIdSlot(ActorClass()) || !instance) return false;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    if (!cls || idSlot >= cls->nwAttribNum || idSlot >= instance->nwSlotCount) return false;
    if (cls->TypeOf(idSlot) == EDT_ABSENT || cls->storeKind[idSlot] < 170 || cls->storeKind[idSlot] > 177)
        return false;
    // The value goes into the statement itself: only a decimal integer may.
    if (cls->TypeOf(idSlot) != EDT_INT) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the actor-id attribute is not an integer; no actor-map query");
        return false;
    }
    const char* column = AttribName(idSlot);
    std::string table;
    if (!column || !DBCheckedName(column) || !GetDBTableName(ActorClass(), table)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "the actor-id attribute's name is no name a statement may take");
        return false;
    }
    // The column stands in the query without brackets, unlike the table name, so characters that
    // would end or split a bare name are refused on top of those DBCheckedName rejects.
    for (const char* c = column; *c; ++c)
        if (*c == ' ' || *c == ',' || *c == '=' || *c == '(' || *c == ')' || *c == ';') {
            PLog(0)->Output(kSinks, LOG_ERROR, "the actor-id attribute's name is no name a statement may take");
            return false;
        }
    // The id is printed from the slot's integer, so with an id of 42 the query ends in the column
    // name followed by =42.
    text = std::string("SELECT line_state,unit_id,map_id,") + column + " FROM [" + table + "] WHERE " + column +
           "=" + std::to_string(instance->uData[idSlot].nData);
    return true;
}

// ---- reading values back ----

void CVokDBData::FillInstanceDefAtrrVal(SInstance* instance, uint32_t slot) {
    if (!instance || !instance->uData || slot >= instance->nwSlotCount) return;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    uint32_t type = cls ? cls->TypeOf(slot) : uint32_t(EDT_ABSENT);
    UVokData& v = instance->uData[slot];
    if (type == EDT_STRING) {
        FreeText(v.pcData);
        v.pcData = DupText("", 0);
    } else {
        v.raw = 0;
    }
}

// Decodes one literal and stores it if its kind suits the attribute's type. NULL is accepted for a
// string, where it becomes a null pointer, but for numbers and bools it counts as a mismatch. A
// failed field still leaves the slot with its default, so the record stays usable when false comes
// back.
bool CVokDBData::DBStrInstanceData(SInstance* instance, uint32_t slot, std::string_view field) {
    if (!instance || !instance->uData || slot >= instance->nwSlotCount) return false;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    if (!cls) return false;
    const uint32_t type = cls->TypeOf(slot);
    SDBValue value;
    bool ok = DBDecodeValue(field, value);
    UVokData& v = instance->uData[slot];
    if (ok) {
        switch (type) {
        case EDT_STRING:
            if (value.kind == SDBValue::EKind::Null) {
                FreeText(v.pcData);
                v.pcData = nullptr;
            } else if (value.kind == SDBValue::EKind::Text) {
                FreeText(v.pcData);
                v.pcData = DupText(value.text.data(), value.text.size());
            } else {
                ok = false;
            }
            break;
        // A whole number is a proper float value here: the literal 3 is stored as 3.0, not as the
        // bit pattern of the integer 3.
        case EDT_FLOAT:
            if (value.kind == SDBValue::EKind::Float)
                v.raw = std::bit_cast<uint32_t>(value.real);
            else if (value.kind == SDBValue::EKind::Int)
                v.raw = std::bit_cast<uint32_t>(float(value.number));
            else
                ok = false;
            break;
        case EDT_INSTANCE:
            // A number never becomes an address.
            v.raw = 0;
            break;
        case EDT_BOOL:
            if (value.kind == SDBValue::EKind::Int || value.kind == SDBValue::EKind::Bool)
                v.raw = value.number != 0;
            else
                ok = false;
            break;
        default:
            if (value.kind == SDBValue::EKind::Int)
                v.raw = uint32_t(value.number);
            else
                ok = false;
            break;
        }
    }
    if (!ok) {
        PLog(0)->Output(kSinks, LOG_ERROR, "database value of attribute %u is no literal of its type; default taken",
                        slot);
        FillInstanceDefAtrrVal(instance, slot);
    }
    return ok;
}

namespace {

// Little-endian on the wire: one load where the host agrees.
inline uint32_t WireU32(const uint8_t* at) {
    uint32_t bits;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bits, at, 4);
    } else {
        bits = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    return bits;
}

// A run of plain values: each 32-bit word widened into its 64-bit slot,
// two at a time where the host is little-endian with SSE2.
inline void WidenWords(UVokData* to, const uint8_t* from, uint32_t count) {
    uint32_t k = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        // Interleaving with zero puts each word in the low half of its slot and clears the high
        // half: words A and B become A, 0, B, 0.
        const __m128i zero = _mm_setzero_si128();
        for (; k + 2 <= count; k += 2) {
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size_t(k) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi32(two, zero));
        }
    }
#endif
    // Takes what the paired loop leaves, or the whole run without SSE2. For a count of 5 the pairs
    // cover 0 to 3 and this loop handles value 4.
    for (; k < count; ++k) to[k].raw = WireU32(from + size_t(k) * 4);
}

// One value of a row at `cursor`; false when the row ends first. Inline in
// both readers: a row's values are read without a call each.
inline bool ReadOneValue(UVokData& v, uint32_t type, const uint8_t* data, size_t end, size_t& cursor) {
    if (type == EDT_BOOL) {
        if (end - cursor < 1) return false;
        v.raw = data[cursor++];
        return true;
    }
    if (type == EDT_STRING) {
        size_t n = 0;
        char* text = DupTextToZero(reinterpret_cast<const char*>(data + cursor), end - cursor, n);
        if (!text) return false;
        // The old text is freed only once the new copy exists, so a text without its closing NUL
        // inside the row leaves the old one in place.
        if (v.pcData) FreeText(v.pcData);
        v.pcData = text;
        // The step of one beyond the length passes the closing NUL.
        cursor += n + 1;
        return true;
    }
    if (end - cursor < 4) return false;
    const uint32_t bits = WireU32(data + cursor);
    cursor += 4;
    // A number from outside never becomes an address.
    v.raw = type == EDT_INSTANCE ? 0 : bits;
    return true;
}

}  // namespace

bool CVokDBData::ReadRowValue(UVokData& v, uint32_t type, const uint8_t* data, size_t end, size_t& cursor) {
    return ReadOneValue(v, type, data, end, cursor);
}

// No value moves the cursor past the end, so the end is checked once; the
// values and the slot count are held apart from the record, whose fields a
// text's copy could otherwise be taken to change.
bool CVokDBData::ReadRow(SInstance* into, const std::vector<SRowSlot>& slots, const uint8_t* data, size_t begin,
                         size_t end) {
    if (!into || !into->uData || begin > end) return false;
    UVokData* const values = into->uData.get();
    const uint32_t count = into->nwSlotCount;
    size_t cursor = begin;
    for (const SRowSlot& s : slots) {
        // A count above one marks a run of plain four-byte values. It is copied without a look at
        // the type, so texts, bools and instance references must not be part of a run.
        if (s.count > 1) {
            // The run length is compared first so that the subtraction cannot wrap. With 10 slots,
            // a run of 3 may start at slot 7 at the latest; slot 8 is refused because 8 > 10 - 3.
            if (s.count > count || s.slot > count - s.count || end - cursor < size_t(s.count) * 4) return false;
            WidenWords(values + s.slot, data + cursor, s.count);
            cursor += size_t(s.count) * 4;
            continue;
        }
        if (s.slot >= count || !ReadOneValue(values[s.slot], s.type, data, end, cursor)) return false;
    }
    return true;
}

// The single-value way in for callers that have no slot list. It checks the cursor against the end
// because ReadRowValue takes that for granted.
bool CVokDBData::DBReadInstanceDataByAttrID(SInstance* instance, uint32_t slot, const uint8_t* data, size_t end,
                                            size_t& cursor) {
    if (!instance || !instance->uData || slot >= instance->nwSlotCount || cursor > end) return false;
    const SSubstance* cls = ClassOf(instance->ndSubID);
    if (!cls) return false;
    return ReadRowValue(instance->uData[slot], cls->TypeOf(slot), data, end, cursor);
}

// ---- conditions ----

bool CVokDBData::CatSqlCol(SInstance* instance, std::vector<SDBValue>& piece, const SRunOperate& operand, bool left,
                           uint32_t nextOperator) {
    (void)instance;
    // A left operand passes a value only for operators from OP_DIFFER to OP_DIFFER2, OP_EQ
    // excepted. For the others it is skipped before its type is even looked at.
    if (left && (nextOperator == OP_EQ || nextOperator < OP_DIFFER || nextOperator > OP_DIFFER2)) return true;
    switch (operand.type) {
    case VT_CONSTANT:
    case EDT_FLOAT:
    case EDT_STRING:
    case VT_KEYSET:
    case VT_FUNC_CALL: break;
    case EDT_BOOL:
    case EDT_INT: return true;
    case VT_ATTRIB_OBJ: {
        const SAttribObj* path = GetAttribObj(operand.value.ndData);
        // A path of a single step adds no value unless its kind is '5' or '#'. Longer paths and
        // those two kinds are evaluated now, and their current value goes into the list.
        if (path && path->stepCount == 1 && path->kind[0] != '5' && path->kind[0] != '#') return true;
        break;
    }
    default:
        if (operand.type >= VT_EQUALITY_FIRST && operand.type <= VT_EQUALITY_LAST) {
            piece.push_back(SDBValue::Int(operand.value.nData));
            return true;
        }
        return false;
    }
    uint32_t type = 0;
    UVokData value{};
    if (!EvalDBOperand(operand, type, value)) return false;
    switch (type) {
    case EDT_BOOL: piece.push_back(SDBValue::Bool((value.raw & 0xFF) != 0)); break;
    case EDT_FLOAT: piece.push_back(SDBValue::Float(value.fData)); break;
    case EDT_STRING:
        piece.push_back(value.pcData ? SDBValue::Text(value.pcData) : SDBValue::Null());
        // The evaluated text belongs to this function. It is freed after SDBValue::Text has copied
        // it, and freeing it any earlier would copy released memory.
        FreeText(value.pcData);
        break;
    default: piece.push_back(SDBValue::Int(int32_t(SlotBits(value, type)))); break;
    }
    return true;
}

// Reduces an expression in postfix order to the list of values its condition needs. For a b = c d
// = AND the first three entries become one piece, then c d = becomes another, and AND joins both,
// leaving one piece with the values in left-to-right order.
bool CVokDBData::CatSqlSearchExp(SInstance* instance, std::string& text, uint16_t expressionId) {
    std::vector<SRunOperate> items(kMaxExprItems);
    uint32_t count = 0;
    GetExpOprt(expressionId, items.data(), uint32_t(items.size()), count);
    // The smallest condition is two operands and one operator.
    if (count < 3) {
        PLog(0)->Output(kSinks, LOG_ERROR, "数据库表达式无效运算！算子不够！UGD:%s 系统%d 表达式ID%d ！", UgdPath(),
                        CurRuleSpace(), int(expressionId));
        return false;
    }
    // Each entry is an item of the expression or a piece built from an
    // operator and its two operands.
    struct Entry {
        bool piece = false;
        SRunOperate item;
        std::vector<SDBValue> values;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) entries.push_back({false, items[i], {}});
    auto isOperator = [](const Entry& e) { return !e.piece && (e.item.type == 0 || e.item.type == VT_OPERATOR); };
    SInstance* previousTarget = TargetInstance();
    // Operands are evaluated against the target instance, so the record is made the target for the
    // whole reduction. The previous one is put back below before any return that follows.
    SetTargetInstance(instance);
    bool ok = true;
    while (ok && entries.size() > 1) {
        // The search restarts at 2 in each round, since an operator needs two entries before it
        // and the last reduction has moved everything behind it forward.
        size_t op = 2;
        while (op < entries.size() && !isOperator(entries[op])) ++op;
        // No operator left, or one without two operands before it: the
        // condition is malformed.
        if (op >= entries.size() || isOperator(entries[op - 1]) || isOperator(entries[op - 2])) {
            ok = false;
            break;
        }
        const uint32_t code = entries[op].item.value.ndData;
        Entry& l = entries[op - 2];
        Entry& r = entries[op - 1];
        std::vector<SDBValue> piece;
        if (l.piece)
            piece = std::move(l.values);
        else
            ok = CatSqlCol(instance, piece, l.item, true, code);
        if (ok) {
            if (r.piece)
                piece.insert(piece.end(), r.values.begin(), r.values.end());
            else
                ok = CatSqlCol(instance, piece, r.item, false, code);
        }
        Entry made{true, {}, std::move(piece)};
        // The references to both operands point into this vector, so the joined piece must be
        // complete before the erase. Three entries go and one comes in their place, so each round
        // shortens the list by two and the loop ends.
        entries.erase(entries.begin() + ptrdiff_t(op - 2), entries.begin() + ptrdiff_t(op + 1));
        entries.insert(entries.begin() + ptrdiff_t(op - 2), std::move(made));
    }
    SetTargetInstance(previousTarget);
    if (!ok || !entries[0].piece) {
        PLog(0)->Output(kSinks, LOG_ERROR, "数据库表达式无效字段！%sUGD:%s 系统%d 表达式ID%d ！", ErrorText().c_str(),
                        UgdPath(), CurRuleSpace(), int(expressionId));
        return false;
    }
    // A condition may need no values at all, for instance when its operands are all integers. That
    // is a success, and the text stays as it is.
    if (entries[0].values.empty()) return true;
    return AppendList(text, entries[0].values, !text.empty());
}

// ---- requests ----

namespace {

// Where an actor-map row belongs: "^unit^map^", 0 for a text not yet known.
std::string ActorMapPlace(const std::string& unit, const std::string& map) {
    return "^" + (unit.empty() ? std::string("0") : unit) + "^" + (map.empty() ? std::string("0") : map) + "^";
}

}  // namespace

// A record that gives no actor-map query is still inserted; query and place then go out as empty
// texts. The result is 0 whether or not anything was sent.
int CVokDBData::DBInsertInstance(int32_t operation, SInstance* instance) {
    std::string values, identity;
    if (!CatInsertInstanceStr(values, identity, instance)) return 0;
    std::string query, place;
    if (MakeDBActMapSQL(query, instance))
        place = ActorMapPlace(m_unitText, m_mapText);
    CDBItemList msg(55);
    msg.AddInt(0, operation);
    msg.AddText(1, values);
    msg.AddText(2, identity);
    msg.AddText(3, query);
    msg.AddText(4, place);
    SendDB(EDBPeer::Database, msg);
    return 0;
}

int CVokDBData::DBUpdateInstance(int32_t operation, SInstance* instance, const uint8_t* mask, uint16_t condition) {
    if (condition == kNoExpr) return 0;
    std::string values;
    if (!CatUpdateInstanceStr(values, instance, mask, true)) return 0;
    // The condition's values are appended to the same text after the new column values. This order
    // has to stay, because nothing in the list marks where one group ends and the other begins.
    if (!CatSqlSearchExp(instance, values, condition)) return 0;
    std::string query, place;
    if (MakeDBActMapSQL(query, instance))
        place = ActorMapPlace(m_unitText, m_mapText);
    CDBItemList msg(56);
    msg.AddInt(0, operation);
    msg.AddText(1, values);
    msg.AddText(2, query);
    msg.AddText(2, place);
    SendDB(EDBPeer::Database, msg);
    return 0;
}

int CVokDBData::DBDelete(int32_t operation, uint32_t cls, uint16_t condition) {
    if (condition == kNoExpr || cls == 0xFFFFFFFFu || !ClassOf(cls)) return 0;
    // The condition is built for a blank record of the class.
    SInstance* blank = CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
    if (!blank) return 0;
    std::string values;
    bool ok = CatSqlSearchExp(blank, values, condition);
    // The blank record is deleted before the result is looked at, so a failed condition does not
    // leave it behind.
    DelInstanceData(blank);
    if (!ok) return 0;
    CDBItemList msg(58);
    msg.AddInt(0, operation);
    msg.AddText(1, values);
    msg.AddText(2, "");
    msg.AddText(3, "");
    SendDB(EDBPeer::Database, msg);
    return 0;
}

// Sends a row that starts with state, unit, map and actor id, followed by the stored values unless
// the actor is entering. Unit 3, map 12 and id 77 give 1,3,12,77 at the start, with 0 as the first
// number when the actor leaves.
int CVokDBData::DBSaveActor(SInstance* actor, const char* unit, const char* map, int32_t method,
                            const char* account) {
    if (!actor || !ClassOf(actor->ndSubID)) return 0;
    std::string list;
    if (!CatSaveActorStr(list, actor, method)) return 0;
    if (method != SAVE_ENTER && actor->nwSlotCount > kSlotTargetY) actor->uData[kSlotY] = actor->uData[kSlotTargetY];
    // Unit and map are numbers the main server gave; they are written as
    // the numbers they are.
    SDBValue unitValue, mapValue;
    // Only integers pass: an empty text, a quoted one or 3.5 stops the save. The row is later
    // built from the decoded numbers, not from the texts handed in.
    if (!DBDecodeValue(unit ? unit : "", unitValue) || unitValue.kind != SDBValue::EKind::Int ||
        !DBDecodeValue(map ? map : "", mapValue) || mapValue.kind != SDBValue::EKind::Int) {
        PLog(0)->Output(kSinks, LOG_ERROR, "actor save: unit \"%s\" or map \"%s\" is no number; not sent",
                        unit ? unit : "", map ? map : "");
        return 0;
    }
    const uint16_t idSlot = ActorIdAttrib();
    int32_t actorId = idSlot < actor->nwSlotCount ? int32_t(uint32_t(actor->uData[idSlot].raw)) : 0;
    std::vector<SDBValue> head = {SDBValue::Int(method == SAVE_LEAVE ? 0 : 1), unitValue, mapValue,
                                  SDBValue::Int(actorId)};
    std::string row;
    if (!AppendList(row, head, false)) return 0;
    if (!list.empty()) {
        // This joins two lists that each fitted on their own, so the sum is checked again with the
        // comma and the closing NUL.
        if (row.size() + 1 + list.size() + 1 > kDBTextLimit) return 0;
        row += "," + list;
    }
    CDBItemList msg(46);
    msg.AddInt(0, method == SAVE_ENTER ? 0 : 1);
    msg.AddText(1, unit ? unit : "");
    msg.AddText(2, map ? map : "");
    msg.AddText(3, row);
    if (method == SAVE_ENTER) msg.AddText(4, account ? account : "");
    SendDB(EDBPeer::Database, msg);
    return 0;
}

// The value list comes from the same builder as any other insert. The identity column's name it
// hands back is not part of this message.
int CVokDBData::DBInsertNewActor(const char* t1, const char* t2, const char* t3, SInstance* actor) {
    std::string values, identity;
    if (!CatInsertInstanceStr(values, identity, actor)) return 0;
    CDBItemList msg(36);
    AddUserInfo(msg, t1, t2, t3);
    msg.AddInt(0, 2);
    msg.AddText(0, values);
    SendDB(EDBPeer::Database, msg);
    return 0;
}

void CVokDBData::CanActorIn(int32_t value, const char* t1, const char* t2, const char* t3) {
    std::string literal;
    // The name is sent as a finished literal, so a quote inside it is doubled: a'b becomes 'a''b'.
    // A null name is sent as an empty literal.
    if (!DBEncodeValue(SDBValue::Text(t2 ? t2 : ""), literal)) return;
    CDBItemList msg(35);
    AddUserInfo(msg, t1, t2, t3);
    msg.AddInt(0, 6);
    msg.AddText(0, literal);
    msg.AddInt(1, value);
    SendDB(EDBPeer::Database, msg);
}

void CVokDBData::ActorRequest(const char* t1, const char* t2, const char* t3) {
    std::string literal;
    if (!DBEncodeValue(SDBValue::Text(t1 ? t1 : ""), literal)) return;
    CDBItemList msg(42);
    AddUserInfo(msg, t1, t2, t3);
    msg.AddInt(1, 5);
    msg.AddText(2, literal);
    SendDB(EDBPeer::Database, msg);
}

void CVokDBData::DBDelActor(const CDBItemList& received) {
    std::string name, literal;
    if (!received.Text(0, name) || !DBEncodeValue(SDBValue::Text(name), literal)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "actor deletion request without an actor name; not sent");
        return;
    }
    CDBItemList msg(40);
    // The new message starts without the sender's address and port, so they are carried over from
    // the received one.
    msg.srcIp = received.srcIp;
    msg.srcPort = received.srcPort;
    msg.AddInt(0, 3);
    msg.AddText(0, literal);
    SendDB(EDBPeer::Database, msg);
}

// ---- deleted actors ----

bool CVokDBData::DBDelActorOK(const CDBItemList& answer) {
    std::string name;
    if (!answer.Text(0, name) || name.size() >= kDBTextLimit) {
        PLog(0)->Output(kSinks, LOG_ERROR, "deleted-actor answer without a name; dropped");
        return false;
    }
    m_delActors.push_front(std::move(name));
    return true;
}

int CVokDBData::DBReadDelActor(uint32_t clsIndex) {
    const SSubstance* cls = ClassOf(clsIndex);
    const uint16_t nameSlot = NameAttrib();
    // The class is checked before the queue is touched, so a call with an unsuitable class keeps
    // the names for a later one.
    if (!cls || cls->TypeOf(nameSlot) != EDT_STRING) {
        PLog(0)->Output(kSinks, LOG_ERROR, "get_del_actor: class %u has no actor-name text; nothing read", clsIndex);
        return 1;
    }
    while (!m_delActors.empty()) {
        std::string name = std::move(m_delActors.front());
        m_delActors.pop_front();
        SInstance* instance = CreateInstance(clsIndex, 0, nullptr, nullptr, -1, 0);
        if (!instance) continue;
        // The slot owns its text, so the one it was created with is freed before the name replaces
        // it. The name is in place before FiniAddInstance gets the record.
        FreeText(instance->uData[nameSlot].pcData);
        instance->uData[nameSlot].pcData = DupText(name.data(), name.size());
        FiniAddInstance(instance);
        if (cls->TypeOf(kSlotNetState) != EDT_ABSENT) instance->uData[kSlotNetState].raw = uint32_t(kNetStateDBDeleted);
    }
    return 1;
}

// ---- line information ----

uint32_t CVokDBData::HolderHandle(SInstance* instance) {
    auto at = m_holderHandles.find(instance);
    if (at != m_holderHandles.end()) return at->second;
    uint32_t handle = m_ndNextHandle++;
    // The counter skips 0 when it wraps, so 0xFFFFFFFF is followed by 1.
    if (m_ndNextHandle == 0) m_ndNextHandle = 1;
    m_holderHandles[instance] = handle;
    m_handleHolders[handle] = instance;
    return handle;
}

void CVokDBData::RequestActorLineInfo(const char* name, SInstance* holder, uint32_t slot) {
    if (!name || !holder) return;
    // The limit leaves room for the NUL: 63 bytes are accepted, 64 are not.
    if (std::strlen(name) >= kLineInfoName) {
        PLog(0)->Output(kSinks, LOG_ERROR, "line information: actor name of %zu bytes; not asked", std::strlen(name));
        return;
    }
    uint32_t handle = HolderHandle(holder);
    // The request is noted before it is sent, since an answer is only used if it matches a noted
    // one in handle, name and slot.
    m_lineInfo.push_front({name, handle, slot});
    CDBItemList msg(47);
    msg.AddText(0, name);
    msg.AddInt(0, 4);
    msg.AddText(1, name);
    msg.AddBytes(2, &handle, 4);
    msg.AddInt(3, int32_t(slot));
    SendDB(EDBPeer::Database, msg);
}

// False means the answer itself is malformed. An answer for a holder that is gone is well formed
// and simply has no effect, so it returns true.
bool CVokDBData::GetActorLineInfo(const CDBItemList& answer) {
    std::string name;
    int32_t handle = 0, slot = 0, value = 0;
    if (!answer.Text(0, name) || !answer.Int(1, handle) || !answer.Int(2, slot) || !answer.Int(3, value)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "line-information answer with items of the wrong size; dropped");
        return false;
    }
    auto holder = m_handleHolders.find(uint32_t(handle));
    if (holder == m_handleHolders.end() || !InstanceValid(holder->second)) return true;
    SInstance* instance = holder->second;
    for (auto it = m_lineInfo.begin(); it != m_lineInfo.end();) {
        if (it->holder == uint32_t(handle) && it->name == name && it->slot == uint32_t(slot)) {
            const SSubstance* cls = ClassOf(instance->ndSubID);
            // The number is stored only in an integer slot the record really has; in a string slot
            // it would overwrite an owned pointer. The matching request is removed either way, and
            // the loop goes on so that repeated requests are cleared by one answer.
            if (cls && cls->TypeOf(uint32_t(slot)) == EDT_INT && uint32_t(slot) < instance->nwSlotCount)
                instance->uData[slot].raw = uint32_t(value);
            it = m_lineInfo.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

// Searches are freed before their list is cleared, and the base class clears last. The handle
// counter is not reset, so a late answer to an old request does not hit a holder registered
// afterwards under the same number.
void CVokDBData::ClearUGDData() {
    for (SSearchInfo& s : m_searches) FreeSearch(s);
    m_searches.clear();
    m_delActors.clear();
    m_lineInfo.clear();
    m_holderHandles.clear();
    m_handleHolders.clear();
    CVokInstance::ClearUGDData();
}

// Must run before the record's memory is reused: a new record at the same address would otherwise
// inherit the old handle and receive its answers. Waiting requests go first, while the handle is
// still known, then both map entries, then the pointers held by searches.
void CVokDBData::OnInstanceDeleted(SInstance* instance) {
    auto at = m_holderHandles.find(instance);
    if (at != m_holderHandles.end()) {
        uint32_t handle = at->second;
        m_lineInfo.remove_if([handle](const SLineInfoRequest& r) { return r.holder == handle; });
        m_handleHolders.erase(handle);
        m_holderHandles.erase(at);
    }
    for (SSearchInfo& s : m_searches)
        s.pendingInstances.erase(std::remove(s.pendingInstances.begin(), s.pendingInstances.end(), instance),
                                 s.pendingInstances.end());
    CVokInstance::OnInstanceDeleted(instance);
}

}  // namespace VokD3D
