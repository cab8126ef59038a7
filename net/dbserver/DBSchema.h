// The tables of a game: one per class with a stored slot, named as the
// runtime's database layer names them, with a column per stored slot
// element; the actor class's table also keeps the account, the line state,
// the unit and the map of each actor. Start-up is refused when two classes
// would share a table, two slots a column, or a name does not fit whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/dbserver/DBStore.h"

namespace VokD3D {
class CVokData;
struct SSubstance;
}

namespace VokDBServer {

constexpr int32_t kStoreNone = 169;
constexpr int32_t kStoreIdentity = 174;
constexpr int32_t kStoreNoExit = 176;
constexpr int32_t kStoreActorKey = 177;

struct SDBColumn {
    uint32_t slot = 0;
    std::string name;
    EColumnKind kind = EColumnKind::Int;
    uint32_t type = 0;   // the slot's data type
    int32_t store = 0;   // its store kind
};

struct SDBTable {
    uint32_t cls = 0;
    std::string className;
    std::string name;
    std::vector<SDBColumn> columns;  // slot order
    bool actor = false;

    int ColumnOf(uint32_t slot) const;
    // The quoted list of the columns at these indexes.
    std::string ColumnList(const std::vector<size_t>& at) const;
    std::vector<EColumnKind> KindsOf(const std::vector<size_t>& at) const;
};

// The row form the runtime reads: per column a byte (bool), a text and its
// NUL, or 4 little-endian bytes.
void AppendRowForm(const SDBColumn& column, const SDBValue& value, std::string& out);

class CDBSchema {
public:
    // False with the reason (naming both classes of a collision).
    bool Build(const VokD3D::CVokData& data, size_t maxNameBytes, std::string& error);
    // Makes the missing tables and the account table.
    bool Create(IDBStore& store, std::string& error) const;

    const SDBTable* Table(uint32_t cls) const;
    const SDBTable* ActorTable() const { return m_actor < 0 ? nullptr : &m_tables[size_t(m_actor)]; }
    const std::vector<SDBTable>& Tables() const { return m_tables; }
    uint32_t ActorClass() const { return m_actorClass; }
    uint32_t ActorIdSlot() const { return m_actorIdSlot; }
    uint32_t NameSlot() const { return m_nameSlot; }
    const std::string& ActorIdName() const { return m_actorIdName; }

    static bool IsStored(const VokD3D::SSubstance& cls, uint32_t slot);

private:
    std::vector<SDBTable> m_tables;
    std::vector<int> m_byClass;
    int m_actor = -1;
    uint32_t m_actorClass = 0, m_actorIdSlot = 0, m_nameSlot = 0;
    std::string m_actorIdName;
};

// The account table: name, salt, hash and rounds.
constexpr const char* kAccountTable = "vok_account";

}  // namespace VokDBServer
