// The store over one SQLite file.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "engine/foundation/core/Log.h"
#include "net/dbserver/DBStore.h"

namespace VokDBServer {

using VokD3D::LOG_ERROR;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;

// Owns the open database and the statements prepared on it. Prepare hands out indexes into
// m_statements, which stay valid until destruction because nothing is removed from that list. The
// device and inode recorded at opening let Keeps tell later whether the path still leads to the
// same file.
class CSQLiteStore final : public IDBStore {
public:
    CSQLiteStore(sqlite3* db, std::string path, const struct stat& opened)
        : m_db(db), m_path(std::move(path)), m_dev(opened.st_dev), m_ino(opened.st_ino) {}
    ~CSQLiteStore() override {
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so
        // these go first.
        for (sqlite3_stmt* s : m_statements) sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    const char* Kind() const override { return "sqlite"; }
    // SQLite keeps names of any length; the server still holds them to a
    // bound that PostgreSQL shares, so a game moves between stores.
    size_t MaxNameBytes() const override { return 1000; }
    std::string ColumnType(EColumnKind kind) const override {
        switch (kind) {
        case EColumnKind::Int: return "INTEGER";
        case EColumnKind::Float: return "REAL";
        // Text lands here as well: Run binds it as a blob, so its bytes are stored without any
        // text conversion.
        default: return "BLOB";
        }
    }
    // An INTEGER PRIMARY KEY is SQLite's own rowid, so an insert that leaves the column out gets a
    // number by itself.
    std::string RowKeyDeclaration() const override { return "\"vok_row\" INTEGER PRIMARY KEY"; }

    bool Exec(const std::string& sql) override {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement of the server failed: %s",
                            message ? message : "");
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    // Compiles one statement and returns its index for Run and ParameterCount: 0 for the first, 1
    // for the second, -1 when it does not compile. The persistent flag tells SQLite that the
    // statement will be kept and reused.
    int Prepare(const std::string& sql) override {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement does not prepare: %s", sqlite3_errmsg(m_db));
            return -1;
        }
        m_statements.push_back(s);
        return int(m_statements.size() - 1);
    }
    int ParameterCount(int statement) const override {
        return statement >= 0 && size_t(statement) < m_statements.size()
                   ? sqlite3_bind_parameter_count(m_statements[size_t(statement)])
                   : -1;
    }
    // Rows are appended to the caller's vector, which is not cleared first, and a failure in the
    // middle leaves those already added. Without a vector the statement is still stepped to its
    // end.
    bool Run(int statement, const std::vector<SDBValue>& values, std::vector<SDBRow>* rows,
             const std::vector<EColumnKind>* kinds) override {
        if (statement < 0 || size_t(statement) >= m_statements.size()) return false;
        sqlite3_stmt* s = m_statements[size_t(statement)];
        // SQLite refuses to bind to a statement that is still in the middle of a run, so the reset
        // must come before the bindings.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        // SQLite would read a parameter left unbound as NULL without complaint, so a count that
        // differs stops the run here.
        if (int(values.size()) != sqlite3_bind_parameter_count(s)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: %zu values for %d parameters; not run", values.size(),
                            sqlite3_bind_parameter_count(s));
            return false;
        }
        for (size_t i = 0; i < values.size(); ++i) {
            const SDBValue& v = values[i];
            // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
            int at = int(i + 1), rc = SQLITE_OK;
            switch (v.kind) {
            case SDBValue::EKind::Null: rc = sqlite3_bind_null(s, at); break;
            case SDBValue::EKind::Bool:
            case SDBValue::EKind::Int: rc = sqlite3_bind_int64(s, at, v.number); break;
            case SDBValue::EKind::Float: rc = sqlite3_bind_double(s, at, double(v.real)); break;
            case SDBValue::EKind::Text:
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on
                // the caller's values staying alive.
                rc = sqlite3_bind_blob(s, at, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) return false;
        }
        for (;;) {
            int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement failed: %s", sqlite3_errmsg(m_db));
                sqlite3_reset(s);
                return false;
            }
            if (!rows) continue;
            SDBRow row;
            const int n = sqlite3_column_count(s);
            for (int c = 0; c < n; ++c) {
                // A column beyond the end of kinds, or a call without kinds, is read as Int.
                const EColumnKind kind = kinds && size_t(c) < kinds->size() ? (*kinds)[size_t(c)] : EColumnKind::Int;
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL: row.push_back(SDBValue::Null()); break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    // SQLite stores a type per value, not per column, so the wanted kind decides
                    // here: a stored integer 3 asked for as Float comes back as 3.0. Int keeps the
                    // low 32 bits, so 4294967295 comes back as -1.
                    if (kind == EColumnKind::Float)
                        row.push_back(SDBValue::Float(float(sqlite3_column_double(s, c))));
                    else if (kind == EColumnKind::Text)
                        row.push_back(SDBValue::Text(reinterpret_cast<const char*>(sqlite3_column_text(s, c))));
                    else
                        row.push_back(SDBValue::Int(int32_t(uint32_t(sqlite3_column_int64(s, c)))));
                    break;
                default: {
                    const void* b = sqlite3_column_blob(s, c);
                    int len = sqlite3_column_bytes(s, c);
                    // SQLite gives a null pointer for a blob of no length; the empty literal
                    // stands in for it.
                    row.push_back(SDBValue::Text(std::string(static_cast<const char*>(b ? b : ""), size_t(len))));
                    break;
                }
                }
            }
            rows->push_back(std::move(row));
        }
        sqlite3_reset(s);
        return true;
    }
    // SQLite goes on writing to the file it has open even after the path is deleted or replaced,
    // and such rows would be lost to the next start. This check looks at the path afresh and puts
    // the reason for a refusal in why.
    bool Keeps(std::string& why) override {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0) {
            why = m_path + " is gone (" + std::strerror(errno) + ")";
            return false;
        }
        // An inode number is unique only within its device, so both are compared.
        if (st.st_dev != m_dev || st.st_ino != m_ino) {
            why = m_path + " is no longer the file the server opened";
            return false;
        }
        // The owner's write bit, not access(): a server run as root may write
        // anything, yet a file made read-only says its rows are not to change.
        if (!(st.st_mode & S_IWUSR)) {
            why = m_path + " is read-only";
            return false;
        }
        struct statvfs fs {};
        if (::statvfs(m_path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
            why = "the file system of " + m_path + " is read-only";
            return false;
        }
        return true;
    }
    // IMMEDIATE takes the write lock at once, so a database busy with another writer fails here
    // and not at a later statement.
    bool Begin() override { return Exec("BEGIN IMMEDIATE"); }
    bool Commit() override { return Exec("COMMIT"); }
    // SQLite may already have rolled back by itself after an error; the failure this then gives is
    // ignored.
    void Rollback() override { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }
    bool TableNames(std::vector<std::string>& names) override {
        int s = Prepare("SELECT name FROM sqlite_master WHERE type='table'");
        std::vector<SDBRow> rows;
        std::vector<EColumnKind> kinds{EColumnKind::Text};
        if (s < 0 || !Run(s, {}, &rows, &kinds)) return false;
        for (const SDBRow& r : rows) names.push_back(r[0].text);
        return true;
    }

private:
    sqlite3* m_db;
    std::string m_path;
    dev_t m_dev;
    ino_t m_ino;
    std::vector<sqlite3_stmt*> m_statements;
};

}  // namespace

// Inner quotes are doubled, as SQL asks: a"b becomes "a""b".
std::string IDBStore::Quote(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::unique_ptr<IDBStore> OpenSQLiteStore(const std::string& path, std::string& error) {
    // The file is made private before SQLite opens it: stored accounts and
    // actors are nobody else's to read.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    ::fchmod(fd, 0600);
    struct stat opened {};
    const bool known = ::fstat(fd, &opened) == 0;
    ::close(fd);
    if (!known) {
        error = "cannot stat " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    sqlite3* db = nullptr;
    // There is no create flag: the file was made above with its private mode, and if it has
    // vanished since, opening fails.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        error = std::string("sqlite: ") + (db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open usually still yields a handle, which has to be closed, but only after its
        // message has been read.
        sqlite3_close(db);
        return nullptr;
    }
    // A lock held by another connection is waited for up to 5000 ms, and this already covers the
    // journal change below.
    sqlite3_busy_timeout(db, 5000);
    auto store = std::make_unique<CSQLiteStore>(db, path, opened);
    // The store owns the handle from here on, so the early return closes it too. With WAL, NORMAL
    // syncs less often: a power cut may lose the latest commits but does not corrupt the database.
    if (!store->Exec("PRAGMA journal_mode=WAL") || !store->Exec("PRAGMA synchronous=NORMAL")) {
        error = "sqlite: the journal cannot be set to WAL";
        return nullptr;
    }
    // The WAL and shared-memory files SQLite makes beside it are private too.
    for (const char* suffix : {"-wal", "-shm"}) ::chmod((path + suffix).c_str(), 0600);
    return store;
}

}  // namespace VokDBServer
