/*
 * Turns configuration, store, game data and listener into one running database server, and also
 * holds the client side of the operator's unlock request. Start builds the parts in order of
 * dependence and opens the port last, so no request can arrive before the tables and statements
 * exist. After that the caller repeats Step: it drains the listener through Dispatch, which hands
 * each item list to CDBServer, and Send queues the answers back on the listener. Password answers
 * come later from Poll, so the map from connection key to listener address has to outlive the
 * request that filled it. AskLiftRefusal shares none of this state; it logs in over a link of its
 * own and waits for one reply.
 */
#include "net/dbserver/DBServerHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/runtime/data/VokData.h"
#include "net/transport/NetUtil.h"
#include "platform/Platform.h"

namespace VokDBServer {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokNet::CVokNetMsg;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr uint32_t kQueueBytes = 32000000;
constexpr int kMaxConnections = 256;
// Connections one address may have open without having logged in; Start sets it on the listener
// before Init.
constexpr int kPendingPerAddress = 16;

// The folder part of a path, without its slash: "conf/server.ini" gives "conf" and "server.ini"
// gives ".". For "/server.ini" the result is empty, and the caller's added "/" still makes a path
// in the root.
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

CDBServerHost::CDBServerHost() : m_msg(std::make_unique<CVokNetMsg>()), m_out(std::make_unique<CVokNetMsg>()) {}

// CDBServer keeps a bare pointer to the store, so it has to go before the store does; the listener
// goes first because it is where requests come from. The game data is the first member declared
// and is therefore destroyed after all of these.
CDBServerHost::~CDBServerHost() {
    m_listener.Release();
    m_server.reset();
    m_store.reset();
}

// On false, `error` holds the reason and the object may be half built, so Server(), which
// dereferences m_server, is for use after a true result.
bool CDBServerHost::Start(const SDBHostOptions& options, std::string& error) {
    VokD3D::ConfigFile ini;
    if (ini.ReadFile(options.iniPath.c_str()) < 0) {
        error = "the server ini " + options.iniPath + " cannot be read";
        return false;
    }
    // Every setting here is the server's own: one that cannot be read as
    // written (a secret or a password holding "#") stops the start.
    if (!ini.DroppedForHash().empty()) {
        error = VokD3D::HashLineRefusal(ini.DroppedForHash()[0].first, ini.DroppedForHash()[0].second);
        return false;
    }
    char ip[256] = {}, kind[256] = {}, conninfo[256] = {}, file[256] = {};
    int port = 0, project = 0;
    ini.GetString("DBServer", "DBServerIp", ip, "127.0.0.1");
    if (ini.GetPort("DBServer", "DBServerPort", &port, 0) == -2) {
        error = "[DBServer] DBServerPort is not a port number (0 to 65535)";
        return false;
    }
    ini.GetInt("Project", "ProjectID", &project, 0);
    ini.GetString("Store", "Kind", kind, "sqlite");
    ini.GetString("Store", "File", file, "vokdb.sqlite");
    ini.GetString("Store", "Conninfo", conninfo, "");
    if (port < 0 || port > 65535) {
        error = "[DBServer] DBServerPort is no port";
        return false;
    }
    // The secret is demanded only when a port is to be opened; a start with listen false works on
    // an ini without one.
    if (options.listen) {
        // Whoever reaches the port could delete or overwrite any actor: the
        // server serves only peers that log in with the shared secret, and
        // without one it serves nobody.
        char secret[256] = {};
        ini.GetString("DBServer", "LinkSecret", secret, "");
        // Measured before the buffer is zeroed below, since afterwards strlen would give 0 for
        // every secret.
        const size_t length = std::strlen(secret);
        m_listener.SetLinkSecret(secret);
        std::memset(secret, 0, sizeof secret);
        if (length == 0) {
            error = "[DBServer] LinkSecret is not set: the database server needs the secret its peers log in with";
            return false;
        }
        // The limit counts the terminating zero, so the longest secret accepted has kLinkSecretMax
        // - 1 bytes.
        if (length >= size_t(VokNet::kLinkSecretMax)) {
            error = "[DBServer] LinkSecret is longer than " + std::to_string(VokNet::kLinkSecretMax - 1) + " bytes";
            return false;
        }
    }
    // The comparison is exact and case counts: "SQLite" falls through to the error at the end.
    if (std::strcmp(kind, "postgresql") == 0) {
        m_store = OpenPgStore(conninfo, error);
    } else if (std::strcmp(kind, "sqlite") == 0) {
        // The file is a plain name inside the server's data folder.
        if (!*file || std::strchr(file, '/') || std::strcmp(file, "..") == 0) {
            error = "[Store] File must be a plain file name";
            return false;
        }
        // The file lies beside the ini, not in the working directory: "/srv/server.ini" with the
        // default name opens "/srv/vokdb.sqlite".
        m_store = OpenSQLiteStore(FolderOf(options.iniPath) + "/" + file, error);
    } else {
        error = std::string("[Store] Kind \"") + kind + "\" is neither sqlite nor postgresql";
        return false;
    }
    // Both open functions have already put their reason into `error`.
    if (!m_store) return false;
    m_data = std::make_unique<VokD3D::CVokData>();
    // Net type and factory have to be set before LoadUGD: a game that names a function library
    // does not load without the factory.
    m_data->SetNetType(VokD3D::NET_ZONE_SERVER);
    m_data->SetFuncPluginFactory(options.funcFactory);
    if (!m_data->LoadUGD(options.ugdPath.c_str(), false)) {
        error = "the game " + options.ugdPath + " does not load";
        return false;
    }
    m_server = std::make_unique<CDBServer>();
    if (!m_server->Start(*m_data, project, *m_store, error)) return false;
    SLoginLimits limits;
    // The built-in limits serve as the defaults of the reads below, so a key missing from the ini
    // keeps its built-in value.
    int freeFailures = limits.freeFailures, delayMs = int(limits.delay.count()), lockAfter = limits.lockAfter,
        lockSeconds = int(limits.lockFor.count());
    ini.GetInt("DBServer", "LoginFreeFailures", &freeFailures, freeFailures);
    ini.GetInt("DBServer", "LoginDelayMs", &delayMs, delayMs);
    ini.GetInt("DBServer", "LoginLockAfter", &lockAfter, lockAfter);
    ini.GetInt("DBServer", "LoginLockSeconds", &lockSeconds, lockSeconds);
    if (freeFailures < 0 || delayMs < 0 || lockAfter < 1 || lockSeconds < 0) {
        error = "[DBServer] LoginFreeFailures, LoginDelayMs, LoginLockAfter or LoginLockSeconds is out of range";
        return false;
    }
    limits.freeFailures = freeFailures;
    limits.delay = std::chrono::milliseconds(delayMs);
    // The ceiling follows a larger configured delay. With a ceiling of 8000 ms, say, a
    // LoginDelayMs of 10000 raises it to 10000, while 500 leaves it alone. `forget` is treated the
    // same way below, so that it is never shorter than the lock.
    limits.delayMax = std::max(limits.delayMax, limits.delay);
    limits.lockAfter = lockAfter;
    limits.lockFor = std::chrono::seconds(lockSeconds);
    limits.forget = std::max(limits.forget, limits.lockFor);
    m_server->SetLoginLimits(limits);
    int rounds = kHashRounds;
    ini.GetInt("DBServer", "HashRounds", &rounds, rounds);
    // SetHashRounds would silently raise a low number to the minimum; stopping here tells the
    // operator that the setting was not usable.
    if (rounds < kHashRoundsMin) {
        error = "[DBServer] HashRounds is below " + std::to_string(kHashRoundsMin);
        return false;
    }
    m_server->SetHashRounds(rounds);
    if (!options.listen) return true;
    // Its peers are a few servers: a crowd of connections that never log
    // in comes from nobody it serves.
    m_listener.SetPendingPerAddress(kPendingPerAddress);
    if (m_listener.Init(VokNet::NET_STREAM_LISTEN_KEEP, ip, uint32_t(port), kMaxConnections, 50, 8000, kQueueBytes,
                        kQueueBytes, "DB服务器端", options.ugdPath.c_str()) < 0 ||
        m_listener.m_state != VokNet::NL_WORKING) {
        error = std::string("cannot listen on ") + ip + ":" + std::to_string(port);
        return false;
    }
    // Port() is logged rather than the ini's number, because with port 0 the listener picks a free
    // one.
    PLog(0)->Output(kSinks, LOG_INFO, "database server on %s:%u, store %s, %zu database events", ip, Port(),
                    m_store->Kind(), m_server->Compiler().Count());
    return true;
}

// False means that the connection must be closed, which is left to the caller. A request that is
// merely refused returns true, as its connection stays in use.
bool CDBServerHost::Dispatch(CVokNetMsg& msg) {
    const uint64_t conn = ConnKey(msg.m_clientIp, msg.m_clientPort);
    if (msg.m_head.id == VokNet::kNetMsgLogin) return true;
    // A login the listener refused (wrong link secret or versions) comes
    // back as the refusal it has already queued for the peer: the peer is
    // answered, and its next request closes the connection.
    if (msg.m_head.id == VokNet::kNetMsgProgramVersionWrong || msg.m_head.id == VokNet::kNetMsgDataVersionWrong) {
        PLog(0)->Output(kSinks, LOG_ERROR, "link login from %s:%u refused: %s", VokNet::BNetIntIPToPointSplitIp(msg.m_clientIp),
                        msg.m_clientPort,
                        msg.m_head.id == VokNet::kNetMsgDataVersionWrong ? "its game data version differs"
                                                                         : "wrong link secret or program version");
        return true;
    }
    // Dropping the map entry also makes Send skip a password answer that becomes ready after its
    // asker has gone.
    if (msg.m_head.id == VokNet::kNetMsgConnectionLost) {
        m_server->ConnectionClosed(conn);
        m_serverOf.erase(conn);
        return true;
    }
    CDBItemList list;
    if (!ReadDBItems(msg.m_head.id, msg.m_head.srcIp, msg.m_head.srcPort, msg.Items(), msg.m_head.dataLength,
                     msg.m_head.itemCount, list)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "database request %u with items that do not add up; connection closed",
                        msg.m_head.id);
        return false;
    }
    // Stored before Handle, because Send finds a connection only through this map. A peer that has
    // logged in but not yet sent a request has no entry.
    m_serverOf[conn] = {msg.m_serverIp, msg.m_serverPort};
    m_answers.clear();
    // Whatever Handle had put into m_answers is dropped unsent here, and the next use clears it.
    if (m_server->Handle(conn, list, m_answers) == EDBHandled::Malformed) return false;
    Send(m_answers);
    return true;
}

// Queues the answers on the listener; Step's SendAll sends them on. They may be for connections
// other than the asker's, such as notices to a server holding a search, so each one is looked up
// by its own key.
void CDBServerHost::Send(const std::vector<SDBAnswer>& answers) {
    for (const SDBAnswer& a : answers) {
        auto server = m_serverOf.find(a.conn);
        if (server == m_serverOf.end()) continue;
        CVokNetMsg& m = *m_out;
        m.BNetAddMsgBegin(a.msg.id);
        m.m_head.srcIp = a.msg.srcIp;
        m.m_head.srcPort = a.msg.srcPort;
        m.m_head.subId = a.subId;
        bool ok = true;
        // After the first item that does not fit, `ok` stops further adding; the answer is then
        // skipped whole and the ones after it still go out.
        for (const VokD3D::SDBItem& i : a.msg.items)
            ok = ok && m.BNetAddMsgData(i.key, int(i.bytes.size()), i.bytes.data(), 0);
        if (!ok) {
            PLog(0)->Output(kSinks, LOG_ERROR, "answer %u does not fit a message; not sent", a.msg.id);
            continue;
        }
        m.m_serverIp = server->second.first;
        m.m_serverPort = server->second.second;
        // Undoes ConnKey: the high 32 bits are the client's address and the low 32 its port, so
        // key 0x7F00000100000001 gives 0x7F000001 and port 1.
        m.m_clientIp = uint32_t(a.conn >> 32);
        m.m_clientPort = uint32_t(a.conn & 0xFFFFFFFFu);
        m_listener.MsgIn(m);
    }
}

int CDBServerHost::Step() {
    m_listener.Timer();
    int handled = 0;
    while (m_listener.GetMsg(*m_msg)) {
        ++handled;
        if (!Dispatch(*m_msg)) {
            // Dispatch builds its answers in m_out, so m_msg still names the offending connection
            // here and DelSockConn can use it.
            const uint64_t conn = ConnKey(m_msg->m_clientIp, m_msg->m_clientPort);
            m_server->ConnectionClosed(conn);
            m_serverOf.erase(conn);
            m_listener.DelSockConn(*m_msg);
        }
    }
    m_answers.clear();
    // Called without a wait, so it does not hold up the listener. Its answers count as handled
    // too: a request with a password check can count once on arrival and again when its answer is
    // ready.
    m_server->Poll(m_answers);
    handled += int(m_answers.size());
    Send(m_answers);
    m_listener.SendAll();
    return handled;
}

// Every call acts as the same connection, so searches or players left by one message are still
// there for the next.
bool CDBServerHost::HandleWire(const uint8_t* bytes, size_t size) {
    CVokNetMsg& m = *m_msg;
    if (!m.ReadWire(bytes, size)) return false;
    m.m_clientIp = 0x7F000001;
    m.m_clientPort = 1;
    return Dispatch(m);
}

bool AskLiftRefusal(const std::string& iniPath, const std::string& ugdPath, int port, const std::string& what,
                    bool& lifted, std::string& error) {
    lifted = false;
    VokD3D::ConfigFile ini;
    if (ini.ReadFile(iniPath.c_str()) < 0) {
        error = "the server ini " + iniPath + " cannot be read";
        return false;
    }
    char ip[256] = {}, secret[256] = {};
    ini.GetString("DBServer", "DBServerIp", ip, "127.0.0.1");
    // A port given by the caller wins and the ini's is not read. An ini port of 0 is an error
    // here, since it does not tell which port the server got.
    if (port == 0 && (ini.GetPort("DBServer", "DBServerPort", &port, 0) != 0 || port == 0)) {
        error = "[DBServer] DBServerPort names no port to reach the server at (--port-file FILE gives it)";
        return false;
    }
    ini.GetString("DBServer", "LinkSecret", secret, "");
    // Only this key matters to the request, whereas Start refuses an ini with any line dropped
    // this way.
    if (ini.DroppedForHash("DBServer", "LinkSecret")) {
        error = VokD3D::HashLineRefusal("DBServer", "LinkSecret");
        return false;
    }
    // A server listening on every interface is reached on this machine's.
    if (std::strcmp(ip, "0.0.0.0") == 0) std::strcpy(ip, "127.0.0.1");
    char version[17];
    // The link login compares data versions, so this has to be read from the same game the server
    // has loaded.
    VokNet::ReadDataVersionFile(ugdPath.c_str(), version);
    VokNet::CMsgClient link;
    link.SetLinkSecret(secret);
    std::memset(secret, 0, sizeof secret);
    if (!link.Init(2, ip, uint32_t(port), 20, 8000, 0, 9000, 100000, 100000, "DB-operator", VokNet::kProgramVersion,
                   version)) {
        error = std::string("no link to ") + ip + ":" + std::to_string(port) + " could be made";
        return false;
    }
    auto msg = std::make_unique<CVokNetMsg>();
    bool sent = false;
    // A working server answers at once; this bound is for one that does not.
    const uint32_t start = vokplat::Tick();
    while (vokplat::Tick() - start < 10000) {
        const int state = link.Timer();
        if (state == VokNet::NL_FAILED) break;
        // The link needs some rounds of Timer before it works; `sent` keeps the request from going
        // out again in each round after that.
        if (state == VokNet::NL_WORKING && !sent) {
            msg->BNetAddMsgBegin(kMsgLiftRefusal);
            // The size includes the terminating zero: "abc" goes out as 4 bytes.
            msg->BNetAddMsgData(0, int(what.size() + 1), what.c_str(), 0);
            link.MsgIn(*msg);
            sent = true;
        }
        while (link.GetMsg(*msg)) {
            const uint32_t id = msg->m_head.id;
            if (id == VokNet::kNetMsgProgramVersionWrong || id == VokNet::kNetMsgDataVersionWrong) {
                error = "the server refused the link login: wrong link secret or versions";
                return false;
            }
            if (id == VokNet::kNetMsgConnectionLost) {
                error = "the server closed the link";
                return false;
            }
            // Other messages on the link, such as those of the login, are passed over.
            if (id != kMsgLiftRefusal) continue;
            int32_t answer = 0;
            msg->BNetGetMsgBegin();
            if (!msg->BNetGetMsgIntData(answer)) {
                error = "the server's answer holds no result";
                return false;
            }
            // An answer of 0 is a success as well: the function returns true with `lifted` false,
            // meaning that there was no refusal to lift.
            lifted = answer == 1;
            return true;
        }
        vokplat::SleepMs(5);
    }
    error = std::string("no answer from ") + ip + ":" + std::to_string(port);
    return false;
}

}  // namespace VokDBServer
