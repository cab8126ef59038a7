/*
 * Derives the database tables from the game's classes and creates them in the store. Build gives
 * each class with stored slots one table and each stored slot one column, and refuses names that
 * are not allowed, too long or shared before any statement is made from them. Create and Table
 * work from what Build left in m_tables and m_byClass, so Build must have succeeded first. Columns
 * are addressed by their index in a table, which ColumnOf finds from a slot, and AppendRowForm
 * turns a column's value into the bytes of a row.
 */
#include "net/dbserver/DBSchema.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"

namespace VokDBServer {

using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;

// Booleans and every other type not named here are kept as integers, which is why AppendRowForm
// must look at the type, not the kind, to find a boolean.
EColumnKind KindOfType(uint32_t type) {
    switch (type) {
    case VokD3D::EDT_FLOAT: return EColumnKind::Float;
    case VokD3D::EDT_STRING: return EColumnKind::Text;
    default: return EColumnKind::Int;
    }
}

// The first slot of the array a slot belongs to, and its element: an
// element slot lies inside the length of the nearest array head before it.
void ElementOf(const SSubstance& cls, uint32_t slot, uint32_t& head, uint32_t& element) {
    // A slot outside any array is its own head, element 0. With a length of 3 at slot 4 and 1 at
    // the slots after it, slot 6 gives head 4, element 2; slot 7 lies past the end, since 4 + 3 is
    // not above 7, and stays its own head.
    head = slot;
    element = 0;
    for (uint32_t h = slot + 1; h-- > 0 && slot - h < 0xFFFF;) {
        // An absent slot ends the search, so no array reaches across a gap.
        if (cls.TypeOf(h) == VokD3D::EDT_ABSENT) break;
        uint16_t len = h < cls.arrayLength.size() ? cls.arrayLength[h] : 1;
        if (len > 1 && h + len > slot) {
            head = h;
            element = slot - h;
            return;
        }
        // The nearest array head before the slot decides: if it ends too early, no farther one is
        // tried.
        if (h != slot && len > 1) break;
    }
}

// Build reserves these names in the actor's table, and Create writes the same columns out by hand,
// so a column added in one place must be added in the other.
const char* kActorExtra[] = {"account", "line_state", "unit_id", "map_id", "fresh"};

}  // namespace

// The result is a position in `columns`, not a slot: with slots 0, 2 and 5 stored, slot 5 gives 2.
// A slot that is not stored gives -1, to be tested before it is used as an index.
int SDBTable::ColumnOf(uint32_t slot) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].slot == slot) return int(i);
    return -1;
}

// `at` holds column positions, which are not range-checked; their order is kept, and an empty list
// gives an empty string.
std::string SDBTable::ColumnList(const std::vector<size_t>& at) const {
    std::string out;
    for (size_t i : at) {
        if (!out.empty()) out += ",";
        out += IDBStore::Quote(columns[i].name);
    }
    return out;
}

// The kinds follow the order of `at`, so they line up with the names ColumnList gives for the same
// positions.
std::vector<EColumnKind> SDBTable::KindsOf(const std::vector<size_t>& at) const {
    std::vector<EColumnKind> k;
    for (size_t i : at) k.push_back(columns[i].kind);
    return k;
}

// A boolean takes one byte, a text its bytes and a NUL, anything else four bytes. Nothing marks
// where a column begins, so a reader must walk the columns in the order they were appended.
void AppendRowForm(const SDBColumn& column, const SDBValue& value, std::string& out) {
    if (column.type == VokD3D::EDT_BOOL) {
        out += char(value.kind != SDBValue::EKind::Null && value.number != 0 ? 1 : 0);
        return;
    }
    if (column.kind == EColumnKind::Text) {
        // A text ends at its first NUL, so the row stays readable.
        if (value.kind == SDBValue::EKind::Text) out.append(value.text.c_str());
        out += '\0';
        return;
    }
    uint32_t bits = 0;
    if (column.kind == EColumnKind::Float) {
        // A value that is not of the Float kind is converted, not copied bit by bit: the number 1
        // becomes 1.0f, written as 00 00 80 3F.
        float f = value.kind == SDBValue::EKind::Float ? value.real : float(value.number);
        std::memcpy(&bits, &f, 4);
    } else {
        bits = uint32_t(value.number);
    }
    // The lowest byte goes first whatever the host's own order: 258 is written as 02 01 00 00.
    for (int b = 0; b < 4; ++b) out += char((bits >> (8 * b)) & 0xFF);
}

bool CDBSchema::IsStored(const SSubstance& cls, uint32_t slot) {
    // A slot beyond the end of storeKind counts as not stored; Build relies on this test when it
    // later reads storeKind without one.
    return cls.TypeOf(slot) != VokD3D::EDT_ABSENT && slot < cls.storeKind.size() && cls.storeKind[slot] > kStoreNone;
}

bool CDBSchema::Build(const VokD3D::CVokData& data, size_t maxNameBytes, std::string& error) {
    m_tables.clear();
    // One entry per class, -1 until the class gets a table; classes that store nothing keep it.
    m_byClass.assign(data.Substances().size(), -1);
    m_actor = -1;
    m_actorClass = data.ActorClass();
    m_actorIdSlot = data.ActorIdAttrib();
    m_nameSlot = data.NameAttrib();
    const VokD3D::CObjName* classNames = data.SubstanceNames();
    const VokD3D::CObjName* attribNames = data.AttribNames();
    const uint8_t* id = data.GameDataId();
    std::string version;
    // The id ends at its first zero byte or after 16 bytes, as a full one has no terminator.
    for (size_t n = 0; n < 16 && id[n]; ++n) version += char(id[n]);
    // An id of bytes no name may hold (the runtime then names no table and
    // sends no actor-map query) is written in hex, so the game still keeps
    // its rows.
    if (!version.empty() && !VokD3D::DBCheckedName(version)) {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        // All 16 bytes are written, those after a zero too, so the hex always has 32 characters; a
        // byte A7 becomes "a7".
        for (size_t n = 0; n < 16; ++n) {
            hex += digits[id[n] >> 4];
            hex += digits[id[n] & 15];
        }
        PLog(0)->Output(kSinks, LOG_INFO, "the game data id holds bytes no table name may; its hex %s is used",
                        hex.c_str());
        version = hex;
    }
    std::map<std::string, std::string> tableOwner;  // table name -> class
    // Class numbers 0 and 0xFFFF both mean that the game has no actor class, and then no table
    // gets the actor's extra columns.
    const bool hasActor = m_actorClass != 0 && m_actorClass != 0xFFFF;
    for (uint32_t c = 0; c < data.Substances().size(); ++c) {
        const SSubstance& cls = data.Substances()[c];
        SDBTable t;
        t.cls = c;
        t.actor = hasActor && c == m_actorClass;
        for (uint32_t p = 0; p < cls.nwAttribNum; ++p) {
            if (!IsStored(cls, p)) continue;
            uint32_t head = 0, element = 0;
            ElementOf(cls, p, head, element);
            const char* n = attribNames ? attribNames->GetObjName(head) : nullptr;
            SDBColumn col;
            col.slot = p;
            // An attribute without a name (a game without its name files)
            // is named by its slot.
            col.name = n && *n ? n : "slot" + std::to_string(head);
            // Elements share the name of their array's head, so the number tells them apart: an
            // array "item" of 3 gives item_0, item_1 and item_2. The head gets its _0 as well.
            if (head < cls.arrayLength.size() && cls.arrayLength[head] > 1) col.name += "_" + std::to_string(element);
            col.type = cls.TypeOf(p);
            col.kind = KindOfType(col.type);
            col.store = cls.storeKind[p];
            t.columns.push_back(std::move(col));
        }
        if (t.columns.empty()) continue;
        // A game without class names still keeps its rows: the table is
        // named by the class number alone.
        const char* cn = classNames ? classNames->GetObjName(c) : nullptr;
        t.className = cn ? cn : "";
        t.name = "VOK.1.011_" + version + t.className + std::to_string(c);
        // Every dot goes, those of the prefix included: id "abc" and class 12 named "Hero" give
        // VOK^1^011_abcHero12. This comes before the checks below, so they judge the name the
        // store will see.
        std::replace(t.name.begin(), t.name.end(), '.', '^');
        if (!VokD3D::DBCheckedName(t.name)) {
            error = "the table name of class " + std::to_string(c) + " (" + t.className +
                    ") holds a byte no statement may take";
            return false;
        }
        // Bytes are counted, not characters, and a name of exactly maxNameBytes passes.
        if (t.name.size() > maxNameBytes) {
            error = "the table name of class " + std::to_string(c) + " (" + t.className + ") has " +
                    std::to_string(t.name.size()) + " bytes; the store keeps " + std::to_string(maxNameBytes);
            return false;
        }
        // The class number alone does not keep names apart: class 2 named "Orc1" and class 12
        // named "Orc" both end in Orc12. A failed emplace leaves the first owner in place for the
        // message.
        auto [at, fresh] = tableOwner.emplace(t.name, t.className + " (class " + std::to_string(c) + ")");
        if (!fresh) {
            error = "classes " + at->second + " and " + t.className + " (class " + std::to_string(c) +
                    ") would share the table " + t.name;
            return false;
        }
        // The value 0xFFFFFFFF marks a name the server keeps for itself, so a game column of that
        // name is refused with a message that says so.
        std::map<std::string, uint32_t> columnOwner{{"vok_row", 0xFFFFFFFFu}};
        if (t.actor)
            for (const char* extra : kActorExtra) columnOwner.emplace(extra, 0xFFFFFFFFu);
        for (const SDBColumn& col : t.columns) {
            if (!VokD3D::DBCheckedName(col.name) || col.name.size() > maxNameBytes) {
                error = "slot " + std::to_string(col.slot) + " of class " + t.className +
                        " has a column name the store cannot take whole";
                return false;
            }
            // An attribute "a_1" and element 1 of an array "a" would meet here under one name.
            auto [owner, ok] = columnOwner.emplace(col.name, col.slot);
            if (!ok) {
                error = "slot " + std::to_string(col.slot) + " of class " + t.className + " and " +
                        (owner->second == 0xFFFFFFFFu ? std::string("the server's own column")
                                                      : "slot " + std::to_string(owner->second)) +
                        " would share the column " + col.name;
                return false;
            }
        }
        // The index is taken before the push, so it is that of the table about to be added.
        // Indices are kept because pointers would go bad as m_tables grows.
        m_byClass[c] = int(m_tables.size());
        if (t.actor) m_actor = int(m_tables.size());
        m_tables.push_back(std::move(t));
    }
    if (const SDBTable* actor = ActorTable()) {
        // The actor's id column is optional: when its slot is not stored, or not as an integer,
        // Build still succeeds and sets no name here.
        int at = actor->ColumnOf(m_actorIdSlot);
        if (at >= 0 && actor->columns[size_t(at)].kind == EColumnKind::Int) m_actorIdName = actor->columns[size_t(at)].name;
    }
    return true;
}

// A table that already exists is left as it is, rows and columns alike, so this can run at every
// start. It stops at the first failure and does not drop the tables made before it.
bool CDBSchema::Create(IDBStore& store, std::string& error) const {
    const std::string text = store.ColumnType(EColumnKind::Text), integer = store.ColumnType(EColumnKind::Int);
    std::string sql = "CREATE TABLE IF NOT EXISTS " + IDBStore::Quote(kAccountTable) + " (\"name\" " + text +
                      " PRIMARY KEY, \"salt\" " + text + " NOT NULL, \"hash\" " + text + " NOT NULL, \"rounds\" " +
                      integer + " NOT NULL)";
    if (!store.Exec(sql)) {
        error = "the account table cannot be made";
        return false;
    }
    for (const SDBTable& t : m_tables) {
        sql = "CREATE TABLE IF NOT EXISTS " + IDBStore::Quote(t.name) + " (" + store.RowKeyDeclaration();
        for (const SDBColumn& c : t.columns) sql += ", " + IDBStore::Quote(c.name) + " " + store.ColumnType(c.kind);
        // These columns are not in t.columns, so ColumnOf does not find them. The numbers default
        // to 0 and the account to null when an insert leaves them out.
        if (t.actor)
            sql += ", \"account\" " + text + ", \"line_state\" " + integer + " DEFAULT 0, \"unit_id\" " + integer +
                   " DEFAULT 0, \"map_id\" " + integer + " DEFAULT 0, \"fresh\" " + integer + " DEFAULT 0";
        sql += ")";
        if (!store.Exec(sql)) {
            error = "the table of class " + t.className + " cannot be made";
            return false;
        }
    }
    return true;
}

// Null for a class number out of range as well as for a class that stores nothing. The pointer
// leads into m_tables and is good until the next Build.
const SDBTable* CDBSchema::Table(uint32_t cls) const {
    return cls < m_byClass.size() && m_byClass[cls] >= 0 ? &m_tables[size_t(m_byClass[cls])] : nullptr;
}

}  // namespace VokDBServer
