// The database server as a process: the server ini's [DBServer] address,
// the store its [Store] section names, the game loaded as the zone server
// loads it, and a listener whose requests go to CDBServer. A connection
// that sends a malformed request is logged and closed.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "net/dbserver/DBServer.h"
#include "net/transport/MsgLink.h"

namespace VokD3D {
class CVokData;
class IFuncPluginFactory;
}

namespace VokDBServer {

struct SDBHostOptions {
    std::string iniPath, ugdPath;
    bool listen = true;  // false: the store and the game only (--add-account)
    // Makes the function library a game names (not owned); a game naming
    // one does not load without it.
    VokD3D::IFuncPluginFactory* funcFactory = nullptr;
};

class CDBServerHost {
public:
    CDBServerHost();
    ~CDBServerHost();
    bool Start(const SDBHostOptions& options, std::string& error);
    // One poll of the listener: requests handled, answers queued and sent.
    // The number of requests handled.
    int Step();
    uint32_t Port() const { return m_listener.ListenPort(); }
    // The servers linked now.
    int Links() const { return m_listener.ConnectionCount(); }
    CDBServer& Server() { return *m_server; }
    // A whole wire message as a connection would send it (the fuzz target
    // and tests): false when it was refused as malformed.
    bool HandleWire(const uint8_t* bytes, size_t size);

private:
    bool Dispatch(VokNet::CVokNetMsg& msg);
    void Send(const std::vector<SDBAnswer>& answers);

    std::unique_ptr<VokD3D::CVokData> m_data;
    std::unique_ptr<IDBStore> m_store;
    std::unique_ptr<CDBServer> m_server;
    VokNet::CMsgServer m_listener;
    std::unique_ptr<VokNet::CVokNetMsg> m_msg, m_out;
    std::vector<SDBAnswer> m_answers;
    // The listener's address each connection reached, for answers sent
    // after its request (password checks end later).
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> m_serverOf;
};

// Asks the database server an ini names ([DBServer] DBServerIp, DBServerPort)
// to lift a refusal of password attempts, of an account or of a dotted
// client address, logging in as a linked server does (its LinkSecret, the
// data version of GAME.ugd); `port`, when not 0, is the one it listens on
// (the ini's port 0: any free one). `lifted`: whether there was one. False,
// with `error`, when no answer came.
bool AskLiftRefusal(const std::string& iniPath, const std::string& ugdPath, int port, const std::string& what,
                    bool& lifted, std::string& error);

// The key a connection is known by: its client address.
inline uint64_t ConnKey(uint32_t ip, uint32_t port) { return uint64_t(ip) << 32 | port; }

}  // namespace VokDBServer
