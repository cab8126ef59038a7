/*
 * Turns the database events of the rule spaces into prepared SQL statements, kept by operation id.
 * For each event the compiler picks the tables it may touch, translates the event's postfix
 * condition into SQL for each table and prepares the statements that run it. A table that fails is
 * passed over, and an event left with no table is recorded as refused. When a request comes in,
 * Find gives the operation and BindCondition lays its values out in the order of the placeholders.
 * Variants point into the schema's tables, so the schema has to outlive the compiled operations.
 */
#include "net/dbserver/DBCompiler.h"

#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"
#include "game/runtime/rules/VokExprProgram.h"

namespace VokDBServer {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SRunOperate;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr uint32_t kCmdSearch = 257, kCmdSearchAsc = 258, kCmdSearchDesc = 259;
constexpr uint32_t kCmdInsert = 262, kCmdUpdate = 263, kCmdDelete = 264;
// Marks absence in several 16-bit fields: an item without an attribute, an index expression that
// is not there, and an event without a condition.
constexpr uint16_t kNoSlot = 0xFFFF;

// A null result makes CompileCondition refuse the whole condition, so a new operator needs its SQL
// form here before events can use it.
const char* OperatorSql(uint32_t code) {
    switch (code) {
    case VokD3D::OP_DIFFER: return "<>";
    case VokD3D::OP_MUL: return "*";
    case VokD3D::OP_DIV: return "/";
    case VokD3D::OP_MOD: return "%";
    case VokD3D::OP_ADD: return "+";
    case VokD3D::OP_SUB: return "-";
    case VokD3D::OP_LT: return "<";
    case VokD3D::OP_LE: return "<=";
    case VokD3D::OP_GT: return ">";
    case VokD3D::OP_GE: return ">=";
    case VokD3D::OP_EQ: return "=";
    case VokD3D::OP_NE: return "<>";
    case VokD3D::OP_AND: return "AND";
    case VokD3D::OP_OR: return "OR";
    default: return nullptr;
    }
}

// One place on the reduction list. It starts as a raw item and becomes a piece once an operator
// has folded it into SQL text; params then holds one entry for each "?" in sql, in the same order.
struct Entry {
    bool piece = false;
    const SRunOperate* item = nullptr;
    std::string sql;
    std::vector<SDBParam> params;
};

// Type 0 counts as an operator just like VT_OPERATOR. The piece test comes first because a piece
// has no item to look at.
bool IsOperator(const Entry& e) { return !e.piece && (e.item->type == 0 || e.item->type == VokD3D::VT_OPERATOR); }

// One operand as the runtime's builder treats it: the SQL it stands for and
// whether the request carries its value.
bool Operand(const SDBExprSource& source, const SDBTable& table, const SRunOperate& item, bool left, uint32_t code,
             Entry& out, std::string& why) {
    // A right operand's value is always carried. A left one is carried only for codes from
    // OP_DIFFER to OP_DIFFER2, and not for OP_EQ, so a left operand of OP_EQ has to be a column or
    // a bool or integer constant.
    const bool written = !(left && (code == VokD3D::OP_EQ || code < VokD3D::OP_DIFFER || code > VokD3D::OP_DIFFER2));
    auto wire = [&]() {
        if (!written) {
            why = "an operand whose value the request never carries (type " + std::to_string(item.type) + ")";
            return false;
        }
        // The value is unknown at this point: the empty parameter is marked as wire, and
        // BindCondition fills it from the request.
        out.sql = "?";
        out.params.push_back({true, {}});
        return true;
    };
    switch (item.type) {
    case VokD3D::VT_CONSTANT:
    case VokD3D::EDT_FLOAT:
    case VokD3D::EDT_STRING:
    case VokD3D::VT_KEYSET:
    case VokD3D::VT_FUNC_CALL: return wire();
    // Bool and integer constants are bound from the event itself and take no value from the
    // request, which is why they work on either side of any operator. Only the low byte of a bool
    // counts: 0x100 gives 0 and 0x101 gives 1.
    case VokD3D::EDT_BOOL:
        out.sql = "?";
        out.params.push_back({false, SDBValue::Int((item.value.raw & 0xFF) != 0 ? 1 : 0)});
        return true;
    case VokD3D::EDT_INT:
        out.sql = "?";
        out.params.push_back({false, SDBValue::Int(item.value.nData)});
        return true;
    case VokD3D::VT_ATTRIB_OBJ: {
        const auto* paths = source.paths;
        const VokD3D::SAttribObj* path =
            paths && item.value.ndData < paths->size() ? &(*paths)[item.value.ndData] : nullptr;
        if (!path) {
            why = "an attribute path outside its table";
            return false;
        }
        // A one-step path of these kinds names a column of the table being searched. The constant
        // index is added to the attribute id, so attribute 40 with index 2 looks for the column of
        // slot 42. It adds no parameter, so the written rule does not touch it.
        if (path->stepCount == 1 && path->kind[0] != '5' && path->kind[0] != '#') {
            int32_t element = 0;
            if (!source.constIndex || !source.constIndex(uint16_t(path->indexExpress[0] & 0xFFFF), element) ||
                element < 0) {
                why = "a column whose element is not a constant";
                return false;
            }
            int at = table.ColumnOf(path->attribIds[0] + uint32_t(element));
            if (at < 0) {
                why = "attribute " + std::to_string(path->attribIds[0]) + " is no stored column of " + table.className;
                return false;
            }
            out.sql = IDBStore::Quote(table.columns[size_t(at)].name);
            return true;
        }
        // Other paths do not name a column here; their value has to come with the request.
        return wire();
    }
    default:
        if (item.type >= VokD3D::VT_EQUALITY_FIRST && item.type <= VokD3D::VT_EQUALITY_LAST) return wire();
        why = "an operand of type " + std::to_string(item.type) + " no condition may hold";
        return false;
    }
}

}  // namespace

// Folds the postfix items from the left until one piece remains. With columns a and c, the items a
// 5 = c 7 > AND become (a = ?), then (c > ?), then ((a = ?) AND (c > ?)). Every fold adds its own
// parentheses, so SQL precedence never changes the event's meaning.
bool CompileCondition(const SDBExprSource& source, const SDBTable& table, SDBCondition& out, std::string& why) {
    out = {};
    if (!source.items || source.count < 3) {
        why = "fewer than 3 items";
        return false;
    }
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < source.count; ++i) entries.push_back({false, &source.items[i], {}, {}});
    // Each pass replaces three entries by one, so an even count ends at two entries and is refused
    // below for want of an operator.
    while (entries.size() > 1) {
        // The search starts at 2 because an operator needs two entries before it. An operator
        // found earlier in the list shows up as one of those two and is refused.
        size_t op = 2;
        while (op < entries.size() && !IsOperator(entries[op])) ++op;
        if (op >= entries.size() || IsOperator(entries[op - 1]) || IsOperator(entries[op - 2])) {
            why = "an operator without two operands";
            return false;
        }
        const uint32_t code = entries[op].item->value.ndData;
        const char* sqlOp = OperatorSql(code);
        if (!sqlOp) {
            why = "operator " + std::to_string(code) + " has no statement form";
            return false;
        }
        Entry l = std::move(entries[op - 2]), r = std::move(entries[op - 1]);
        // Operands are translated only now because the operator and the side decide whether a
        // value is carried. Pieces made by an earlier fold already have their SQL and are left
        // alone.
        if (!l.piece && !Operand(source, table, *l.item, true, code, l, why)) return false;
        if (!r.piece && !Operand(source, table, *r.item, false, code, r, why)) return false;
        Entry made;
        made.piece = true;
        made.sql = "(" + l.sql + " " + sqlOp + " " + r.sql + ")";
        // Left parameters go before right ones, as their placeholders do in the text. Swapping
        // them would bind values to the wrong comparison.
        made.params = std::move(l.params);
        made.params.insert(made.params.end(), r.params.begin(), r.params.end());
        entries.erase(entries.begin() + ptrdiff_t(op - 2), entries.begin() + ptrdiff_t(op + 1));
        entries.insert(entries.begin() + ptrdiff_t(op - 2), std::move(made));
    }
    if (!entries[0].piece) {
        why = "no operator";
        return false;
    }
    out.sql = std::move(entries[0].sql);
    out.params = std::move(entries[0].params);
    // Counts the values the request must bring, which BindCondition demands exactly.
    for (const SDBParam& p : out.params) out.wireCount += p.wire ? 1 : 0;
    return true;
}

// Appends the condition's values to out without clearing it, so values for earlier placeholders
// can already be there. With firstWire 2 and a wireCount of 3, the request must hold exactly 5
// values.
bool BindCondition(const SDBCondition& cond, const std::vector<SDBValue>& wire, size_t firstWire,
                   std::vector<SDBValue>& out) {
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (wire.size() < firstWire || wire.size() - firstWire != cond.wireCount) return false;
    size_t next = firstWire;
    for (const SDBParam& p : cond.params) out.push_back(p.wire ? wire[next++] : p.constant);
    return true;
}

namespace {

// The slots an event's items mark, as the runtime marks them for a class;
// false when an item cannot be marked before the request is sent.
bool ItemMask(const VokD3D::SEvent& event, const VokD3D::SSubstance& cls, const SDBExprSource& source,
              std::vector<uint8_t>& mask) {
    // The mask has one byte for each attribute slot of the class. An event that marks nothing
    // succeeds with all zeros, which a search later widens to the whole row and an update refuses.
    mask.assign(cls.nwAttribNum, 0);
    if (event.items.empty() || event.items[0].attrib == kNoSlot) return true;
    for (const VokD3D::SAttrExpress& item : event.items) {
        if (cls.TypeOf(item.attrib) == VokD3D::EDT_ABSENT) return false;
        int32_t element = 0;
        if (!source.constIndex(item.indexExpress, element) || element < 0) return false;
        uint32_t slot = uint32_t(item.attrib) + uint32_t(element);
        if (slot >= cls.nwAttribNum) return false;
        mask[slot] = 1;
    }
    return true;
}

std::vector<size_t> AllColumns(const SDBTable& t) {
    std::vector<size_t> all;
    for (size_t i = 0; i < t.columns.size(); ++i) all.push_back(i);
    return all;
}

}  // namespace

// Returns true even when events are refused; the reasons are in m_refused. A second call drops the
// earlier operations first, and with them every pointer Find has given out.
bool CDBCompiler::Compile(VokD3D::CVokData& data, int projectId, const CDBSchema& schema, IDBStore& store) {
    m_ops.clear();
    m_refused.clear();
    const auto& classes = data.Substances();
    // Stays null when the schema has no usable actor class, and updates then leave out no identity
    // slots.
    const VokD3D::SSubstance* actorClass =
        schema.ActorClass() < classes.size() && schema.ActorTable() ? &classes[schema.ActorClass()] : nullptr;
    for (int r = 0; r < data.RuleSpaceCount() && r < VokD3D::kRuleSpaceCount; ++r) {
        VokD3D::CVokRuleSpace& space = data.RuleSpace(r);
        SDBExprSource base;
        base.paths = &space.m_attribObjs;
        // Reads an index expression that is known without running the game: no expression means
        // element 0, a single integer item gives its value, and anything else fails. It refers to
        // the current rule space, so it is of use only within this pass of the loop.
        base.constIndex = [&space](uint16_t index, int32_t& v) {
            v = 0;
            if (index == kNoSlot) return true;
            if (index >= space.m_expresses.size()) return false;
            const VokD3D::SRunExpress& e = space.m_expresses[index];
            if (e.itemCount != 1 || !e.items || e.items[0].type != VokD3D::EDT_INT) return false;
            v = e.items[0].value.nData;
            return true;
        };
        // The limit leaves four decimal digits for the event number; event 10000 would take the id
        // of event 0 in the next rule space.
        for (size_t e = 0; e < space.m_events.size() && e < 10000; ++e) {
            const VokD3D::SEvent& event = space.m_events[e];
            const uint32_t command = uint32_t(event.command);
            EDBOp kind;
            if (command >= kCmdSearch && command <= kCmdSearchDesc) kind = EDBOp::Search;
            else if (command == kCmdInsert) kind = EDBOp::Insert;
            else if (command == kCmdUpdate) kind = EDBOp::Update;
            else if (command == kCmdDelete) kind = EDBOp::Delete;
            else continue;
            SDBOperation op;
            // Project 3, rule space 2 and event 15 give 3020015.
            op.id = projectId * 1000000 + r * 10000 + int32_t(e);
            op.op = kind;
            op.command = command;
            SDBExprSource cond = base;
            // The condition hangs on the value expression of the first item, even for events with
            // several items.
            const uint16_t condId = event.items.empty() ? kNoSlot : event.items[0].valueExpress;
            if (condId < space.m_expresses.size()) {
                cond.items = space.m_expresses[condId].items;
                cond.count = space.m_expresses[condId].itemCount;
            }
            // Searches and deletes name their class. Inserts and updates
            // write their target, whatever class it has: the event's class
            // comes first, every other stored class after it.
            std::vector<const SDBTable*> candidates;
            const SDBTable* named = event.substance >= 0 ? schema.Table(uint32_t(event.substance)) : nullptr;
            if (named) candidates.push_back(named);
            if (kind == EDBOp::Insert || kind == EDBOp::Update)
                for (const SDBTable& t : schema.Tables())
                    if (&t != named) candidates.push_back(&t);
            // Holds the latest reason only, and it is reported only when no table works out.
            std::string why = candidates.empty() ? "no stored class" : "";
            for (const SDBTable* t : candidates) {
                SDBVariant v;
                v.table = t;
                v.named = t == named;
                const VokD3D::SSubstance& cls = classes[t->cls];
                const std::string table = IDBStore::Quote(t->name);
                std::vector<uint8_t> mask;
                // Searches mark the columns to return and updates those to write; inserts and
                // deletes work without a mask.
                if (kind != EDBOp::Insert && kind != EDBOp::Delete && !ItemMask(event, cls, base, mask)) {
                    why = "an item that marks no constant element of " + t->className;
                    continue;
                }
                // Compiled anew for each table, since the same attribute may be a column in one
                // and missing in another.
                if (kind != EDBOp::Insert && !CompileCondition(cond, *t, v.cond, why)) continue;
                std::string sql;
                if (kind == EDBOp::Search) {
                    // When no marked slot is stored in this table, all slots are marked, so the
                    // search returns whole rows instead of an empty column list.
                    size_t stored = 0;
                    for (size_t c = 0; c < t->columns.size(); ++c) stored += mask[t->columns[c].slot];
                    if (stored == 0) std::fill(mask.begin(), mask.end(), uint8_t(1));
                    for (size_t c = 0; c < t->columns.size(); ++c)
                        if (mask[t->columns[c].slot]) op.rowColumns.push_back(c);
                    // The mask and the row columns can sit on the operation because a search has
                    // at most one candidate, its named table.
                    op.mask = mask;
                    // Ending every order with vok_row settles ties, so pages taken with LIMIT and
                    // OFFSET neither repeat nor skip rows of equal value while the table is
                    // unchanged.
                    std::string order = "\"vok_row\"";
                    if (command != kCmdSearch && !event.items.empty()) {
                        int first = t->ColumnOf(event.items[0].attrib);
                        if (first >= 0)
                            order = IDBStore::Quote(t->columns[size_t(first)].name) +
                                    (command == kCmdSearchDesc ? " DESC" : " ASC") + ", \"vok_row\"";
                    }
                    // LIMIT and OFFSET are not among the condition's parameters; their two values
                    // are bound after those of the condition.
                    sql = "SELECT " + t->ColumnList(op.rowColumns) + " FROM " + table + " WHERE " + v.cond.sql +
                          " ORDER BY " + order + " LIMIT ? OFFSET ?";
                    // Whether a new row belongs to the search, for its notice.
                    v.rowsStatement =
                        store.Prepare("SELECT 1 FROM " + table + " WHERE \"vok_row\"=? AND " + v.cond.sql);
                } else if (kind == EDBOp::Insert) {
                    for (size_t c = 0; c < t->columns.size(); ++c) {
                        int32_t s = t->columns[c].store;
                        (s == kStoreIdentity || s == kStoreActorKey ? v.identityColumns : v.valueColumns).push_back(c);
                    }
                    if (v.valueColumns.empty()) continue;
                    // Values come first and identities last, and binding has to follow that order:
                    // two value columns and one identity give (?,?,?) with the identity third.
                    std::vector<size_t> all = v.valueColumns;
                    all.insert(all.end(), v.identityColumns.begin(), v.identityColumns.end());
                    std::string marks;
                    for (size_t i = 0; i < all.size(); ++i) marks += i ? ",?" : "?";
                    sql = "INSERT INTO " + table + " (" + t->ColumnList(all) + ") VALUES (" + marks +
                          ") RETURNING \"vok_row\"";
                    // One statement for each identity column, in the same order as
                    // identityColumns. COALESCE makes an empty table start at 1; a highest value
                    // of 41 gives 42.
                    for (size_t c : v.identityColumns) {
                        int s = store.Prepare("SELECT COALESCE(MAX(" + IDBStore::Quote(t->columns[c].name) +
                                              "),0)+1 FROM " + table);
                        v.nextIdentity.push_back(s);
                    }
                } else if (kind == EDBOp::Update) {
                    for (size_t c = 0; c < t->columns.size(); ++c) {
                        uint32_t slot = t->columns[c].slot;
                        if (!mask[slot]) continue;
                        // The test goes by slot number in the actor class, whichever table is
                        // being written, so such a slot is left out of SET in every candidate.
                        if (actorClass && slot < actorClass->storeKind.size() &&
                            actorClass->storeKind[slot] == kStoreIdentity)
                            continue;
                        v.valueColumns.push_back(c);
                    }
                    if (v.valueColumns.empty()) {
                        why = "no stored element to write in " + t->className;
                        continue;
                    }
                    std::string sets;
                    for (size_t c : v.valueColumns)
                        sets += (sets.empty() ? "" : ",") + IDBStore::Quote(t->columns[c].name) + "=?";
                    // The placeholders of SET stand before those of WHERE, so the new values are
                    // bound first and the condition's after them.
                    sql = "UPDATE " + table + " SET " + sets + " WHERE " + v.cond.sql;
                } else {
                    sql = "DELETE FROM " + table + " WHERE " + v.cond.sql;
                }
                // Reads the rows the change would touch, under the same condition and thus with
                // the same bound values. The row key comes last, after all stored columns.
                if (kind == EDBOp::Update || kind == EDBOp::Delete) {
                    v.rowsStatement = store.Prepare("SELECT " + t->ColumnList(AllColumns(*t)) + ",\"vok_row\" FROM " +
                                                    table + " WHERE " + v.cond.sql);
                }
                v.statement = store.Prepare(sql);
                // A negative number means the store could not prepare the statement. An insert has
                // no rowsStatement and is excused from that test, but all its identity statements
                // must be there.
                bool prepared = v.statement >= 0 && (kind == EDBOp::Insert || v.rowsStatement >= 0);
                for (int n : v.nextIdentity) prepared = prepared && n >= 0;
                if (!prepared) {
                    why = "the store does not prepare a statement of " + t->className;
                    continue;
                }
                op.variants.push_back(std::move(v));
            }
            // One usable table is enough to keep the operation; failures of the other candidates
            // are then not reported.
            if (op.variants.empty()) {
                std::string line = "operation " + std::to_string(op.id) + " (rule space " + std::to_string(r) +
                                   ", event " + std::to_string(e) + "): " + why;
                PLog(0)->Output(kSinks, LOG_ERROR, "database events: %s; its requests are refused", line.c_str());
                m_refused.push_back(std::move(line));
                continue;
            }
            m_ops.emplace(op.id, std::move(op));
        }
    }
    PLog(0)->Output(kSinks, LOG_INFO, "database events: %zu compiled, %zu refused", m_ops.size(), m_refused.size());
    return true;
}

// Null for an unknown id and for a refused event alike. The pointer holds until the next Compile.
const SDBOperation* CDBCompiler::Find(int32_t id) const {
    auto it = m_ops.find(id);
    return it == m_ops.end() ? nullptr : &it->second;
}

}  // namespace VokDBServer
