// The statements of a game's database events, compiled once at start-up.
// An event's operation id (project × 1000000 + rule space × 10000 + event
// index) selects it. The runtime sends only the values of a condition, never
// its operators; the compiler walks the same postfix items the runtime's
// condition builder walks and puts a parameter wherever that builder writes a
// value, a column where it names the searched table's own column, and the
// game's own integer literals as bound constants. A request's values are
// then bound in order, and a value count that differs is refused.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "net/dbserver/DBSchema.h"

namespace VokD3D {
class CVokData;
struct SRunOperate;
struct SAttribObj;
}  // namespace VokD3D

namespace VokDBServer {

// One parameter of a condition: a value of the request, or a constant of
// the game data.
struct SDBParam {
    bool wire = true;
    SDBValue constant;
};

struct SDBCondition {
    std::string sql;
    std::vector<SDBParam> params;
    size_t wireCount = 0;
};

// What the compiler needs of an expression: its items and the attribute
// paths of its rule space.
struct SDBExprSource {
    const VokD3D::SRunOperate* items = nullptr;
    uint32_t count = 0;
    const std::vector<VokD3D::SAttribObj>* paths = nullptr;
    // The integer value of a constant index expression (0xFFFF: none = 0);
    // false when the index is not a constant.
    std::function<bool(uint16_t, int32_t&)> constIndex;
};

// Compiles a condition over the columns of `table`; false with the reason.
bool CompileCondition(const SDBExprSource& source, const SDBTable& table, SDBCondition& out, std::string& why);
// Binds the values of a request to a condition's parameters; false when the
// counts differ.
bool BindCondition(const SDBCondition& cond, const std::vector<SDBValue>& wire, size_t firstWire,
                   std::vector<SDBValue>& out);

enum class EDBOp : uint8_t { Search, Insert, Update, Delete };

// One class an operation may write: insert and update name no class, so
// every class the event could target has its own statements, and the value
// count picks the one (two that fit equally are refused).
struct SDBVariant {
    const SDBTable* table = nullptr;
    bool named = false;  // the event's own class: it wins when it fits
    std::vector<size_t> valueColumns;  // insert and update values, in order
    std::vector<size_t> identityColumns;  // insert: filled by the server
    SDBCondition cond;
    int statement = -1;
    // Update, delete: every column of the rows concerned; search: whether a
    // row (its key first) meets the condition.
    int rowsStatement = -1;
    std::vector<int> nextIdentity;  // insert: one per identity column
};

struct SDBOperation {
    int32_t id = 0;
    EDBOp op = EDBOp::Search;
    uint32_t command = 0;
    std::vector<SDBVariant> variants;
    // Searches: the masked columns of the rows, in slot order.
    std::vector<size_t> rowColumns;
    std::vector<uint8_t> mask;  // per slot, 1 when the row holds it
};

class CDBCompiler {
public:
    // Compiles every database event of every rule space and prepares its
    // statements. Events that cannot be compiled are logged and left out
    // (their requests are refused); false only when the store fails.
    bool Compile(VokD3D::CVokData& data, int projectId, const CDBSchema& schema, IDBStore& store);
    const SDBOperation* Find(int32_t id) const;
    size_t Count() const { return m_ops.size(); }
    const std::vector<std::string>& Refused() const { return m_refused; }

private:
    std::map<int32_t, SDBOperation> m_ops;
    std::vector<std::string> m_refused;
};

}  // namespace VokDBServer
