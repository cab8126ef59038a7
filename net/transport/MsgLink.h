// Links: one named end of the framed TCP protocol. CMsgClient connects,
// reconnects as its count allows and logs in with the program's and the
// data's versions; CMsgServer listens, accepts and checks each client's
// versions. Both keep their connections in CMsgCarry, which polls their
// sockets, reads and sends frames, closes broken connections and turns
// each loss into a connection-lost message (id 5) for the owner.
//
// A link has no thread: its owner calls Timer once per tick, then GetMsg
// until it yields nothing, and MsgIn for every message to send.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "net/transport/NetConnect.h"
#include "net/transport/NetUtil.h"
#include "net/transport/VokNetMsg.h"
#include "platform/Socket.h"

namespace VokNet {

enum ENLConnect : int {
    NL_IDLE = 0,
    NL_CONNECTING = 1,
    NL_CONNECTED = 2,  // login queued
    NL_FAILED = 3,
    NL_WORKING = 4,
};

constexpr unsigned kNetMsgLogin = 1;
constexpr unsigned kNetMsgProgramVersionWrong = 2;
constexpr unsigned kNetMsgDataVersionWrong = 3;
constexpr unsigned kNetMsgConnectionLost = 5;
constexpr const char* kProgramVersion = "VOK.1.011";
constexpr int kLinkNameMax = 29;
constexpr int kVersionMax = 49;
// The longest link secret a login carries.
constexpr int kLinkSecretMax = 200;
// Connections accepted per poll at most: a crowd reconnecting at once is in
// within a few ticks, and one tick never accepts without end.
constexpr int kAcceptPerPoll = 256;
constexpr int kPollMax = 1000;
// How long a closing link may wait for the socket to take what is queued.
constexpr unsigned kFlushMs = 2000;
// A peer that connects must log in, and a frame once started must arrive
// whole, within these; otherwise the connection is closed. 0 turns one off.
constexpr int kLoginDeadlineMs = 10000;
constexpr int kFrameDeadlineMs = 30000;
// Connections from one address that have not yet logged in, at most: one
// host cannot take every slot with connections that never log in.
constexpr int kDefaultPendingPerAddress = 200;
// A client connection's read queue holds at most this many ticks of its
// message budget, at this many bytes a message (and never less than two of
// the longest messages): a flood waits in memory for a few ticks, then its
// connection is closed.
constexpr int kDefaultReadQueueTicks = 8;
// Lines one client address may cause in ten seconds (a player's entry and
// leaving write about ten); past them only a count.
constexpr int kPeerLogLines = 20;
constexpr uint32_t kReadQueueBytesPerMessage = 256;

// What a game listener allows its clients. The defaults (ClientLimitsFor)
// follow the listener's slots, so that strangers that never enter cannot
// hold the room players need to come in.
struct SClientLimits {
    int enterDeadlineMs = 0;        // a connection's user must be in by then
    int pendingPerAddress = 0;      // connections not yet in, from one address
    int pendingTotal = 0;           // connections not yet in, from all addresses
    int connectionsPerAddress = 0;  // every connection of one address
    int messagesPerTick = 0;        // taken from one connection a tick
    int addressMessagesPerTick = 0; // taken from one address a tick
    int readQueueTicks = kDefaultReadQueueTicks;
};
// Defaults for a listener of `maxConnections` slots whose users must be in
// within `enterDeadlineSeconds`: half the slots for connections not yet in,
// a fiftieth of them from one address, 256 connections of one address in
// all, 64 messages of a connection and 256 of an address a tick.
SClientLimits ClientLimitsFor(int maxConnections, int enterDeadlineSeconds);
// What a listener given no positive maximum accepts.
constexpr int kDefaultMaxConnections = 1000;
// Addresses of gone connections remembered so that messages still sent to
// them log once; past this many the memory starts afresh.
constexpr size_t kGoneAddressesMax = 4096;

class CMsgCarry {
public:
    CMsgCarry();
    ~CMsgCarry();
    CMsgCarry(const CMsgCarry&) = delete;
    CMsgCarry& operator=(const CMsgCarry&) = delete;

    CNetConnect* AddConnection(int socket, uint32_t clientIp, uint32_t clientPort);
    void Accept();
    void Poll();
    void ReadSocket(int socket);
    void SendAll();
    CNetConnect* FindConnection(const CVokNetMsg& msg);
    // A listener's connection closed by this end takes nothing more of
    // what it had queued; `peerClosed` (the peer ended the connection)
    // keeps what it sent before its end, which is still taken.
    void CloseConnection(CNetConnect* conn, bool peerClosed = false);
    void ClearLostMsgQueue(const CVokNetMsg& msg);

    // Closes every connection past its login or frame deadline, and lets
    // every connection give back storage it no longer uses.
    void CheckDeadlines();
    void SetDeadlines(int loginMs, int frameMs) {
        m_loginDeadlineMs = loginMs;
        m_frameDeadlineMs = frameMs;
    }

    // 0 or less: no limit.
    void SetPendingPerAddress(int limit) { m_pendingPerAddress = limit; }
    // A listener whose owner tells when a connection's user is in: a
    // logged-in connection still counts as pending for its address until
    // then, and is closed when it is not in within `ms` of opening (0: no
    // such deadline, and a login alone settles a connection). Connections
    // from one address at most, however settled (0: no limit).
    void SetEntryDeadline(int ms) { m_entryDeadlineMs = ms; }
    void SetConnectionsPerAddress(int limit) { m_connectionsPerAddress = limit; }
    // The connection at that client address is in.
    void MarkEntered(uint32_t clientIp, uint32_t clientPort);
    // Connections not yet settled, from every address, at most (0: no
    // limit). When they are all taken, or every slot is, a newcomer takes
    // the place of the oldest such connection of the address holding the
    // most of them, if that address holds more than the newcomer's does
    // plus one; otherwise it is turned away.
    void SetPendingTotal(int limit) { m_pendingTotal = limit; }
    // Messages taken from all connections of one address per tick at most
    // (0: no limit).
    void SetAddressMessagesPerTick(int limit) { m_addressMessagesPerTick = limit; }
    // A new connection's read queue holds at most this many messages and
    // bytes (0: as the link was made).
    void SetReadQueueLimit(uint32_t messages, uint32_t bytes) {
        m_readLimitMessages = messages;
        m_readLimitBytes = bytes;
    }
    // Every limit of a game listener at once.
    void SetClientLimits(const SClientLimits& limits);
    // Whether a line a peer at that address caused may be written: a few
    // lines per address every few seconds, then a count (see CLogBudget).
    bool PeerLogAllowed(uint32_t clientIp);
    // Messages taken from one connection per tick at most (0: no limit):
    // the rest wait in its read queue for later ticks, so one peer's flood
    // does not lengthen everyone's tick; a peer that keeps flooding fills
    // its queue and is closed. A tick begins at each Timer.
    void SetMessagesPerTick(int limit) { m_messagesPerTick = limit; }
    // The shared secret of a server-to-server link: a connecting end sends
    // it with its login, a listening end admits only logins that carry it.
    // Empty: none is sent or asked for. Never logged.
    void SetLinkSecret(const std::string& secret) { m_linkSecret = secret; }
    bool HasLinkSecret() const { return !m_linkSecret.empty(); }

    int GetConnectState() const { return m_state; }
    int ConnectionCount() const { return m_count; }
    CNetConnect* Head() const { return m_head; }

protected:
    // The next message of any connection from the message cursor on; a
    // closed connection whose queue is drained yields its loss notice.
    bool TakeMsg(CVokNetMsg& out);
    void FreeConnections();
    void Unlink(CNetConnect* conn);
    bool SetNameAndVersions(const char* name, const char* program, const char* data);

public:
    int m_state = NL_IDLE;
    int m_listenSocket = -1;
    int m_connectSocket = -1;
    std::unique_ptr<CVokNetMsg> m_workMsg;
    uint32_t m_serverIp = 0, m_serverPort = 0;
    vokplat::PollGroup m_group;
    CNetConnect* m_head = nullptr;
    CNetConnect* m_tail = nullptr;
    int m_count = 0;
    CNetConnect* m_cursor = nullptr;
    int m_sendInterval = 300;
    int m_packetSize = 8192;
    std::unique_ptr<uint8_t[]> m_scratch;
    int m_streamType = NET_STREAM_CLIENT;
    int m_maxConnections = 1;
    char m_programVersion[50] = {};
    char m_dataVersion[50] = {};
    int m_readErrors = 0;
    uint32_t m_writeQueueSize = 0, m_readQueueSize = 0;
    char m_name[kLinkNameMax + 1] = {};
    int m_loginDeadlineMs = kLoginDeadlineMs;
    int m_frameDeadlineMs = kFrameDeadlineMs;
    int m_pendingPerAddress = kDefaultPendingPerAddress;
    int m_entryDeadlineMs = 0;
    int m_messagesPerTick = 0;
    uint32_t m_tickSerial = 1;
    int m_connectionsPerAddress = 0;
    int m_pendingTotal = 0;
    int m_addressMessagesPerTick = 0;
    uint32_t m_readLimitMessages = 0, m_readLimitBytes = 0;
    std::string m_linkSecret;

protected:
    struct AddressKey {
        uint64_t server, client;
        bool operator==(const AddressKey& o) const { return server == o.server && client == o.client; }
    };
    struct AddressHash {
        size_t operator()(const AddressKey& k) const {
            return std::hash<uint64_t>()(k.server * 0x9E3779B97F4A7C15ull ^ k.client);
        }
    };
    static AddressKey KeyOf(uint32_t serverIp, uint32_t serverPort, uint32_t clientIp, uint32_t clientPort) {
        return AddressKey{uint64_t(serverIp) << 32 | serverPort, uint64_t(clientIp) << 32 | clientPort};
    }
    void Forget(CNetConnect* conn);
    // Logged in and, where the owner tells entries, entered.
    bool Settled(const CNetConnect* conn) const;
    // Whether a connection from that address may take a slot now; may
    // close another's to make room.
    bool Admit(uint32_t ip, uint16_t port);
    // Messages taken this tick from each address.
    std::unordered_map<uint32_t, int> m_takenByAddress;
    uint32_t m_takenSerial = 0;
    // A few entries' worth of lines per address every ten seconds.
    CLogBudget m_peerLogs{kPeerLogLines, 10000};

    std::unordered_map<int, CNetConnect*> m_bySocket;
    // Every connection in the list by its addresses; the newest wins, as
    // the list's head does.
    std::unordered_map<AddressKey, CNetConnect*, AddressHash> m_byAddress;
    // Addresses already logged as gone: an owner that keeps sending to a
    // peer that left (a viewer list not yet updated) logs it once.
    std::unordered_set<AddressKey, AddressHash> m_goneLogged;
};

// A login message's version items against the server's: 0 both right (or
// an item missing), -10 program wrong, -11 data wrong, -13 both. The items
// come from the network: an overlong one counts as wrong.
int CheckLoginItems(CVokNetMsg& msg, const char* programVersion, const char* dataVersion, bool log = true);
// Whether a login message proves its sender: both version items present,
// the program's not empty, each equal to the server's. Only such a login
// admits a connection; CheckLoginItems only picks the answer.
// With a link secret, the login's third item must equal it (compared in
// constant time).
bool LoginAdmits(CVokNetMsg& msg, const char* programVersion, const char* dataVersion,
                 const std::string& linkSecret = std::string());
// The data version a server's version file carries: the 16 bytes from
// offset 10 (what a shorter file holds there), zero-filled; all zero when
// there is no file.
void ReadDataVersionFile(const char* path, char (&out)[17]);

class CMsgClient : public CMsgCarry {
public:
    ~CMsgClient();
    bool Init(int streamType, const char* serverIp, uint32_t serverPort, int sendInterval, int packetSize,
              int reconnectCount, int connectTimeout, uint32_t writeQueueSize, uint32_t readQueueSize,
              const char* linkName, const char* programVersion, const char* dataVersion);
    int Timer(uint32_t unused = 0);
    int GetMsg(CVokNetMsg& out);
    int MsgIn(CVokNetMsg& msg);
    int LostSend();
    int Release();
    int GetConnectNum() const { return m_reconnectCount; }
    // The local address the link's connections come from (0, the default:
    // the system's choice). Kept across Release, for the next Init.
    void SetSourceIp(uint32_t ip) { m_sourceIp = ip; }

    uint32_t m_ownIp = 0, m_ownPort = 0;
    uint32_t m_connectStart = 0;
    int m_connectTimeout = 0;
    int m_reconnectCount = 0;

private:
    uint32_t m_sourceIp = 0;

    void BeginAttempt();
    void ConnectAttempt(bool first);
    void Reconnect();
    void QueueLogin();
};

class CMsgServer : public CMsgCarry {
public:
    ~CMsgServer();
    int Init(int streamType, const char* ip, uint32_t port, int maxConnections, int sendInterval, int packetSize,
             uint32_t writeQueueSize, uint32_t readQueueSize, const char* linkName, const char* versionFile);
    int Timer();
    void RecvTimer() { Poll(); }
    void SendTimer() { SendAll(); }
    bool GetMsg(CVokNetMsg& out);
    int MsgIn(CVokNetMsg& msg);
    int MsgCastIn(CVokNetMsg& msg);
    // Closes the connection at the message's addresses. With `sendQueued`
    // what is queued for it is written first, as far as the socket takes it
    // now: the tick never waits on a peer's reading.
    int DelSockConn(const CVokNetMsg& msg, bool sendQueued = false);
    int Release();
    bool StartPoll();
    void StopPoll() { m_group.Destroy(); }
    // The port listened on (useful when Init was given port 0).
    uint32_t ListenPort() const;

private:
    // 0 both versions right, -10 program wrong, -11 data wrong, -13 both.
    int CheckLogin(CVokNetMsg& msg);
};

}  // namespace VokNet
