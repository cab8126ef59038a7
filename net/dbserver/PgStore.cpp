// The store over a PostgreSQL server through libpq. The conninfo names the
// host (a Unix socket folder or a machine), the database and the user; a
// password comes only from libpq's password file, never from the ini, and
// is never logged.
#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "net/dbserver/DBStore.h"

namespace VokDBServer {

using VokD3D::LOG_ERROR;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// PostgreSQL's fixed type numbers as PQftype reports them; Run picks the decoding of a binary
// column by them.
constexpr unsigned kOidBytea = 17, kOidInt8 = 20, kOidInt2 = 21, kOidInt4 = 23, kOidText = 25, kOidFloat4 = 700,
                   kOidFloat8 = 701;

// "?" outside quoted names and texts becomes $1, $2, ...
std::string Numbered(const std::string& sql, int& count) {
    // `quote` holds the mark that opened the current quoted stretch, or 0 outside one. `"a?" = ?
    // AND b = ?` becomes `"a?" = $1 AND b = $2` with count 2. A doubled mark closes and at once
    // reopens the stretch, so names made by Quote pass through unchanged.
    std::string out;
    count = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += "$" + std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

// Reads n bytes, most significant first, the order of PostgreSQL's binary results: 00 00 01 02
// gives 258. n is at most 8, the size of the result.
uint64_t Big(const char* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | uint8_t(p[i]);
    return v;
}

// Owns one libpq connection and closes it on destruction. A statement number is an index into
// m_counts, and the same number with an "s" before it is the statement's name in the session:
// number 3 is "s3". Prepared statements belong to that session, and no reconnect is made, so after
// a loss Keeps goes on reporting false.
class CPgStore final : public IDBStore {
public:
    explicit CPgStore(PGconn* c) : m_conn(c) {}
    ~CPgStore() override { PQfinish(m_conn); }
    const char* Kind() const override { return "postgresql"; }
    // PostgreSQL cuts longer identifiers to 63 bytes, so two long names could otherwise become
    // one.
    size_t MaxNameBytes() const override { return 63; }
    std::string ColumnType(EColumnKind kind) const override {
        switch (kind) {
        case EColumnKind::Int: return "BIGINT";
        case EColumnKind::Float: return "REAL";
        // Texts are GBK bytes; a TEXT column would have them checked against the database's
        // encoding, while BYTEA takes any bytes and compares them as such.
        default: return "BYTEA";
        }
    }
    std::string RowKeyDeclaration() const override { return "\"vok_row\" BIGSERIAL PRIMARY KEY"; }
    bool Exec(const std::string& sql) override {
        PGresult* r = PQexec(m_conn, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement of the server failed: %s", PQerrorMessage(m_conn));
        PQclear(r);
        return ok;
    }
    int Prepare(const std::string& sql) override {
        int count = 0;
        std::string text = Numbered(sql, count);
        // The name comes from the number the statement will get. A failed prepare adds nothing to
        // m_counts, so the next attempt uses the same name and numbers stay without gaps.
        std::string name = "s" + std::to_string(m_counts.size());
        // No parameter types are given; the server infers them from the columns and expressions
        // each parameter meets.
        PGresult* r = PQprepare(m_conn, name.c_str(), text.c_str(), 0, nullptr);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement does not prepare: %s", PQerrorMessage(m_conn));
            return -1;
        }
        m_counts.push_back(count);
        return int(m_counts.size() - 1);
    }
    int ParameterCount(int statement) const override {
        return statement >= 0 && size_t(statement) < m_counts.size() ? m_counts[size_t(statement)] : -1;
    }
    // Binds the values, executes, and decodes the binary result by column type. Rows are appended,
    // so what the caller already has in `rows` stays. An unknown statement number or a wrong count
    // of values returns false before anything reaches the server.
    bool Run(int statement, const std::vector<SDBValue>& values, std::vector<SDBRow>* rows,
             const std::vector<EColumnKind>* kinds) override {
        if (statement < 0 || size_t(statement) >= m_counts.size()) return false;
        if (int(values.size()) != m_counts[size_t(statement)]) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: %zu values for %d parameters; not run", values.size(),
                            m_counts[size_t(statement)]);
            return false;
        }
        // Sized once and not resized afterwards, because `data` keeps pointers into these strings
        // until the statement has run.
        std::vector<std::string> texts(values.size());
        std::vector<const char*> data(values.size());
        std::vector<int> lengths(values.size()), formats(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const SDBValue& v = values[i];
            switch (v.kind) {
            case SDBValue::EKind::Null: data[i] = nullptr; break;
            case SDBValue::EKind::Bool:
            case SDBValue::EKind::Int: texts[i] = std::to_string(v.number); break;
            case SDBValue::EKind::Float: {
                char b[64];
                // Nine significant digits are enough for a 32-bit float to come back as the same
                // value.
                std::snprintf(b, sizeof b, "%.9g", double(v.real));
                texts[i] = b;
                break;
            }
            // Format 1 sends the bytes as they are with their length, so zero bytes and
            // backslashes survive. Numbers keep format 0, plain digits that the server parses.
            case SDBValue::EKind::Text: texts[i] = v.text; formats[i] = 1; break;
            }
            // Null is marked by a null pointer alone. An empty text keeps a valid pointer with
            // length 0 and is stored as an empty value, not as null.
            if (v.kind != SDBValue::EKind::Null) {
                data[i] = texts[i].data();
                lengths[i] = int(texts[i].size());
            }
        }
        std::string name = "s" + std::to_string(statement);
        // The final 1 asks for all result columns in binary, which is what the decoding below
        // relies on.
        PGresult* r = PQexecPrepared(m_conn, name.c_str(), int(values.size()), data.data(), lengths.data(),
                                     formats.data(), 1);
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            PLog(0)->Output(kSinks, LOG_ERROR, "store: a statement failed: %s", PQerrorMessage(m_conn));
            PQclear(r);
            return false;
        }
        if (rows && st == PGRES_TUPLES_OK) {
            for (int t = 0; t < PQntuples(r); ++t) {
                SDBRow row;
                for (int c = 0; c < PQnfields(r); ++c) {
                    // Columns beyond `kinds`, or all of them when none are given, are read as Int.
                    const EColumnKind kind =
                        kinds && size_t(c) < kinds->size() ? (*kinds)[size_t(c)] : EColumnKind::Int;
                    if (PQgetisnull(r, t, c)) {
                        row.push_back(SDBValue::Null());
                        continue;
                    }
                    const char* p = PQgetvalue(r, t, c);
                    const int n = PQgetlength(r, t, c);
                    const unsigned type = PQftype(r, c);
                    // Byte and text columns come back as Text whatever kind was asked for; `kind`
                    // decides only between the two number forms.
                    if (type == kOidBytea || type == kOidText) {
                        row.push_back(SDBValue::Text(std::string(p, size_t(n))));
                        continue;
                    }
                    double d = 0;
                    int64_t i = 0;
                    bool real = false;
                    if (type == kOidFloat4 && n == 4) {
                        // The four bytes are the float's bit pattern: 3F C0 00 00 gives
                        // 0x3FC00000, which copied into a float is 1.5.
                        uint32_t b = uint32_t(Big(p, 4));
                        float f;
                        std::memcpy(&f, &b, 4);
                        d = f;
                        real = true;
                    } else if (type == kOidFloat8 && n == 8) {
                        uint64_t b = Big(p, 8);
                        std::memcpy(&d, &b, 8);
                        real = true;
                    } else if (type == kOidInt8 && n == 8) {
                        i = int64_t(Big(p, 8));
                    } else if (type == kOidInt4 && n == 4) {
                        i = int32_t(uint32_t(Big(p, 4)));
                    } else if (type == kOidInt2 && n == 2) {
                        // Going through the 16-bit type restores the sign: FF FE reads as 65534
                        // and becomes -2.
                        i = int16_t(uint16_t(Big(p, 2)));
                    }
                    // The wanted kind wins over the column's type: an integer column asked for as
                    // Float is converted, and a real one asked for as Int loses its fraction, 2.75
                    // giving 2. Int values keep their low 32 bits, so a BIGINT of 4294967295 comes
                    // out as -1.
                    if (kind == EColumnKind::Float)
                        row.push_back(SDBValue::Float(real ? float(d) : float(i)));
                    else
                        row.push_back(SDBValue::Int(int32_t(uint32_t(real ? int64_t(d) : i))));
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(r);
        return true;
    }
    bool Keeps(std::string& why) override {
        // PQstatus tells what libpq already knows and sends nothing, so a lost server shows only
        // after some call has run into the loss.
        if (PQstatus(m_conn) == CONNECTION_OK) return true;
        why = std::string("the PostgreSQL connection is lost: ") + PQerrorMessage(m_conn);
        return false;
    }
    bool Begin() override { return Exec("BEGIN"); }
    bool Commit() override { return Exec("COMMIT"); }
    void Rollback() override { PQclear(PQexec(m_conn, "ROLLBACK")); }
    bool TableNames(std::vector<std::string>& names) override {
        PGresult* r = PQexec(m_conn, "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()");
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        for (int t = 0; ok && t < PQntuples(r); ++t) names.emplace_back(PQgetvalue(r, t, 0));
        PQclear(r);
        return ok;
    }

private:
    PGconn* m_conn;
    // Parameter count of each prepared statement, by statement number; it only grows.
    std::vector<int> m_counts;
};

// The password file libpq would read: readable by its owner alone, or
// refused (libpq itself only warns and goes on).
bool PasswordFileSafe(std::string& error) {
    std::string path;
    // PGPASSFILE, when set, replaces the file in the home folder, and only the one chosen is
    // checked.
    if (const char* env = std::getenv("PGPASSFILE")) path = env;
    else if (const char* home = std::getenv("HOME")) path = std::string(home) + "/.pgpass";
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return true;  // no file: no password
    // Any permission bit for group or others is enough to refuse: 0640 & 077 leaves 040, while
    // 0600 leaves 0. Something that is not a regular file is refused too.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        error = "the password file " + path + " is readable by others; set its mode to 0600";
        return false;
    }
    return true;
}

}  // namespace

// All checks on the password's source come before PQconnectdb, so a refused setup never contacts
// the server.
std::unique_ptr<IDBStore> OpenPgStore(const std::string& conninfo, std::string& error) {
    char* parseError = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &parseError);
    if (!opts) {
        // A fixed text is given, as libpq's own parse message can quote parts of the conninfo.
        error = "[Store] Conninfo does not parse";
        PQfreemem(parseError);
        return nullptr;
    }
    bool password = false;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
    PQconninfoFree(opts);
    if (password) {
        error = "[Store] Conninfo holds a password; it belongs in libpq's password file";
        return nullptr;
    }
    if (!PasswordFileSafe(error)) return nullptr;
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // The message lives inside the connection object and must be copied before PQfinish, which
        // is needed even for a connection that failed.
        error = std::string("postgresql: ") + PQerrorMessage(c);
        PQfinish(c);
        return nullptr;
    }
    // Keeps notices, such as the one for a table that already exists, off stderr, where libpq
    // prints them by default.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    return std::make_unique<CPgStore>(c);
}

}  // namespace VokDBServer
