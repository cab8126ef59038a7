// Where the database server keeps its rows: a small interface with one
// implementation over SQLite (the default, one file) and one over
// PostgreSQL (for several machines sharing one store). Statements are made
// by the server alone from the game data; every value arrives bound, never
// as statement text. Texts are bytes (the game's texts are GBK), stored and
// compared as such.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/database/VokDBCodec.h"

namespace VokDBServer {

using VokD3D::SDBValue;
using SDBRow = std::vector<SDBValue>;

// Column kinds of the tables the server makes.
enum class EColumnKind : uint8_t { Int, Float, Text };

class IDBStore {
public:
    virtual ~IDBStore() = default;
    virtual const char* Kind() const = 0;
    // Longest table or column name the store keeps whole (bytes).
    virtual size_t MaxNameBytes() const = 0;
    // The declaration of a column of that kind, and of the row key.
    virtual std::string ColumnType(EColumnKind kind) const = 0;
    virtual std::string RowKeyDeclaration() const = 0;
    // A name as the statement quotes it ("..." with " doubled).
    static std::string Quote(const std::string& name);

    // Runs a statement the server built itself (tables, indexes).
    virtual bool Exec(const std::string& sql) = 0;
    // Prepares a statement with "?" for each parameter; -1 on failure
    // (logged). A prepared statement lives as long as the store.
    virtual int Prepare(const std::string& sql) = 0;
    // Runs a prepared statement with its values bound in order; the rows
    // (columns as the statement's kinds say) when asked for. False on any
    // failure, logged; nothing is left half-run inside a transaction the
    // caller rolls back.
    virtual bool Run(int statement, const std::vector<SDBValue>& values, std::vector<SDBRow>* rows,
                     const std::vector<EColumnKind>* kinds = nullptr) = 0;
    virtual int ParameterCount(int statement) const = 0;
    virtual bool Begin() = 0;
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    // Whether what is written now is kept: false, with the reason, when the
    // store went from under the server (a file deleted or replaced, made
    // read-only, a server that went away). SQLite writes on through its open
    // descriptor into a file nobody will read again, so the server asks
    // before and after each write rather than trusting the write's result.
    virtual bool Keeps(std::string& why) = 0;
    // Names of the existing tables.
    virtual bool TableNames(std::vector<std::string>& names) = 0;
};

// A SQLite file (made with mode 0600, journal in WAL mode). Null, with the
// reason in `error`, when it cannot be opened.
std::unique_ptr<IDBStore> OpenSQLiteStore(const std::string& path, std::string& error);
// A PostgreSQL server named by a conninfo (host, dbname, user, port); a
// password only from libpq's password file, which must not be readable by
// group or others. Null with the reason in `error` (never the password).
std::unique_ptr<IDBStore> OpenPgStore(const std::string& conninfo, std::string& error);

}  // namespace VokDBServer
