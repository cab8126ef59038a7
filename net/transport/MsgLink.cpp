/*
 * Carries framed messages over TCP for a connecting client and a listening server, both built on a
 * core that keeps the connection list, the poll group and maps by socket and by address. A working
 * link's timer reads ready sockets into queues, checks deadlines and sends what is queued; a
 * server also accepts. The owner drains the read queues through GetMsg and queues its own messages
 * through MsgIn. Closing a connection shuts its socket and marks it lost, but the object stays
 * listed until its loss message is taken or the link is torn down.
 */
#include "net/transport/MsgLink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "engine/foundation/core/Log.h"
#include "net/transport/NetUtil.h"
#include "platform/Platform.h"

namespace VokNet {

using VokD3D::LOG_BRIDGE;
using VokD3D::LOG_ERROR;
using VokD3D::PLog;

namespace {

// ClearLostMsgQueue compares whole connections this way because the address map holds one
// connection per key, while a closed and a newer one may share the same four values.
bool SameConnection(const CNetConnect* c, const CVokNetMsg& m) {
    return c->m_serverIp == m.m_serverIp && c->m_serverPort == m.m_serverPort && c->m_clientIp == m.m_clientIp &&
           c->m_clientPort == m.m_clientPort;
}

std::string Dotted(uint32_t ip) { return BNetIntIPToPointSplitIp(ip); }

}  // namespace

// ---- CMsgCarry -------------------------------------------------------------

CMsgCarry::CMsgCarry() : m_workMsg(new CVokNetMsg), m_scratch(new uint8_t[kNetScratchSize]) {}

// The connections were given raw pointers to m_workMsg and m_scratch, so they are deleted here,
// before those members go.
CMsgCarry::~CMsgCarry() {
    FreeConnections();
    if (m_listenSocket >= 0) vokplat::TcpClose(m_listenSocket);
}

// A null text counts as empty. All three lengths are checked before anything is copied, so a
// refusal leaves the earlier name and versions as they were.
bool CMsgCarry::SetNameAndVersions(const char* name, const char* program, const char* data) {
    name = name ? name : "";
    program = program ? program : "";
    data = data ? data : "";
    // The queue names (link name + "_W") must fit their 32 bytes.
    if (std::strlen(name) > size_t(kLinkNameMax) || std::strlen(program) > size_t(kVersionMax) ||
        std::strlen(data) > size_t(kVersionMax)) {
        PLog(0)->Output(5, LOG_BRIDGE, "连接名或版本信息过长[%.40s]", name);
        return false;
    }
    std::snprintf(m_name, sizeof m_name, "%s", name);
    std::snprintf(m_programVersion, sizeof m_programVersion, "%s", program);
    std::snprintf(m_dataVersion, sizeof m_dataVersion, "%s", data);
    return true;
}

// Puts a new connection at the head of the list, so the list runs from newest to oldest, an order
// Admit relies on. The socket is not closed on failure: the caller still has to deal with it.
CNetConnect* CMsgCarry::AddConnection(int socket, uint32_t clientIp, uint32_t clientPort) {
    auto* c = new (std::nothrow) CNetConnect;
    // A byte limit of 0 means no cap; otherwise the smaller of the two sizes is used.
    const uint32_t readQueue = m_readLimitBytes ? std::min(m_readQueueSize, m_readLimitBytes) : m_readQueueSize;
    if (!c || !c->Init(m_streamType, socket, clientIp, clientPort, m_serverIp, m_serverPort, m_sendInterval,
                       m_packetSize, m_writeQueueSize, readQueue, m_name, m_workMsg.get(), m_scratch.get())) {
        PLog(0)->Output(5, LOG_BRIDGE, "设置连接对象失败");
        delete c;
        return nullptr;
    }
    // The queue is bounded by number of messages as well as by bytes, since many tiny messages
    // could fit in the bytes alone.
    c->m_read.queue.SetRecordLimit(m_readLimitMessages);
    c->m_next = m_head;
    if (m_head) m_head->m_prev = c;
    m_head = c;
    if (!m_tail) m_tail = c;
    ++m_count;
    m_bySocket[socket] = c;
    const AddressKey key = KeyOf(m_serverIp, m_serverPort, clientIp, clientPort);
    // A newer connection takes over the entry of an older one with the same addresses. The older
    // one stays in the list, and Forget can hand the entry back to it.
    m_byAddress[key] = c;
    // The address is known again, so a later miss on it in FindConnection may be logged anew.
    m_goneLogged.erase(key);
    return c;
}

// Derives the limits from the size of the server. With 1000 connections, 500 may be pending in
// total and 20 from one address; with 30 the shares are 15 and, since 30 / 50 is 0, the floor of
// 1. The floor matters because Admit and SetClientLimits' other users treat 0 as no limit.
SClientLimits ClientLimitsFor(int maxConnections, int enterDeadlineSeconds) {
    if (maxConnections <= 0) maxConnections = kDefaultMaxConnections;
    SClientLimits l;
    l.enterDeadlineMs = enterDeadlineSeconds * 1000;
    l.pendingTotal = std::max(1, maxConnections / 2);
    l.pendingPerAddress = std::max(1, maxConnections / 50);
    l.connectionsPerAddress = 256;
    l.messagesPerTick = 64;
    l.addressMessagesPerTick = 256;
    l.readQueueTicks = kDefaultReadQueueTicks;
    return l;
}

void CMsgCarry::SetClientLimits(const SClientLimits& l) {
    SetEntryDeadline(l.enterDeadlineMs);
    SetPendingPerAddress(l.pendingPerAddress);
    SetPendingTotal(l.pendingTotal);
    SetConnectionsPerAddress(l.connectionsPerAddress);
    SetMessagesPerTick(l.messagesPerTick);
    SetAddressMessagesPerTick(l.addressMessagesPerTick);
    // The read queue is sized for a number of ticks' worth of messages: 64 a tick over 10 ticks
    // would be 640 messages. The product is taken in 64 bits because two large ints could
    // overflow, then clamped to what 32 bits hold. The byte size never falls below room for two
    // records of the largest size.
    if (l.messagesPerTick > 0 && l.readQueueTicks > 0) {
        const uint64_t messages = uint64_t(l.messagesPerTick) * uint64_t(l.readQueueTicks);
        const uint64_t bytes = std::max<uint64_t>(messages * kReadQueueBytesPerMessage, 2u * kMsgQueueRecordLimit + 8);
        SetReadQueueLimit(uint32_t(std::min<uint64_t>(messages, 0xFFFFFFFFu)),
                          uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFF0u)));
    } else {
        SetReadQueueLimit(0, 0);
    }
}

// This decides about the log line alone; the callers refuse or close the peer whether or not it
// may be written.
bool CMsgCarry::PeerLogAllowed(uint32_t ip) { return m_peerLogs.Allow(ip, Dotted(ip).c_str(), vokplat::Tick()); }

// Decides whether a newly accepted socket may stay. The limits of its own address come first and
// cannot be bought off; only then the totals of the server are looked at, and for those another
// address's pending connection may be closed to make room. The new socket itself is neither kept
// nor closed here.
bool CMsgCarry::Admit(uint32_t ip, uint16_t port) {
    // Pending connections are limited per address only where a login or entry deadline is set as
    // well.
    const bool countPending = m_pendingPerAddress > 0 && (m_loginDeadlineMs > 0 || m_entryDeadlineMs > 0);
    int pending = 0, all = 0, pendingTotal = 0;
    for (CNetConnect* c = m_head; c; c = c->m_next) {
        if (c->m_socket < 0 || c->m_state == 4) continue;
        const bool settled = Settled(c);
        // The total counts pending connections of all addresses, so it is taken before the test
        // that skips other addresses.
        pendingTotal += !settled;
        if (c->m_clientIp != ip) continue;
        ++all;
        pending += !settled;
    }
    const char* full = nullptr;
    if (countPending && pending >= m_pendingPerAddress) full = "未进入的连接";
    else if (m_connectionsPerAddress > 0 && all >= m_connectionsPerAddress) full = "连接";
    if (full) {
        if (PeerLogAllowed(ip)) {
            if (m_entryDeadlineMs <= 0 && m_connectionsPerAddress <= 0)
                PLog(0)->Output(5, LOG_BRIDGE, "[%s]未登录连接已达上限[%d]，拒绝连接[%s:%d]", m_name,
                                m_pendingPerAddress, Dotted(ip).c_str(), int(port));
            else
                PLog(0)->Output(5, LOG_BRIDGE, "[%s]同一地址的连接已达上限[未进入%d/%d，共%d/%d]，拒绝连接[%s:%d]",
                                m_name, pending, m_pendingPerAddress, all, m_connectionsPerAddress,
                                Dotted(ip).c_str(), int(port));
        }
        return false;
    }
    // CloseConnection takes a socket out of m_bySocket at once, so connections that are closed but
    // still listed do not use up a slot.
    const bool slotsFull = int(m_bySocket.size()) >= m_maxConnections;
    const bool pendingFull = m_pendingTotal > 0 && pendingTotal >= m_pendingTotal;
    if (!slotsFull && !pendingFull) return true;
    // Room is made at the cost of the address holding the most connections
    // not yet in, never of one holding as few as the newcomer's.
    std::unordered_map<uint32_t, int> byAddress;
    uint32_t heaviest = 0;
    int most = 0;
    for (CNetConnect* c = m_head; c; c = c->m_next) {
        if (c->m_socket < 0 || c->m_state == 4 || Settled(c)) continue;
        const int n = ++byAddress[c->m_clientIp];
        if (n > most) {
            most = n;
            heaviest = c->m_clientIp;
        }
    }
    // The newcomer would bring its address to pending + 1, so the heaviest must hold more than
    // that. With none pending for the newcomer, an address with 2 gives one up and an address with
    // 1 does not. An address cannot displace itself, as its own count is just pending.
    if (most > pending + 1) {
        // New connections join at the head, so the last match of this walk is the oldest.
        CNetConnect* oldest = nullptr;
        for (CNetConnect* c = m_head; c; c = c->m_next)
            if (c->m_socket >= 0 && c->m_state != 4 && c->m_clientIp == heaviest && !Settled(c)) oldest = c;
        if (oldest) {
            if (PeerLogAllowed(heaviest))
                PLog(0)->Output(5, LOG_BRIDGE, "[%s]连接已满，关闭地址[%s]最早未进入的连接[%u]，让位给[%s:%d]", m_name,
                                Dotted(heaviest).c_str(), oldest->m_clientPort, Dotted(ip).c_str(), int(port));
            // This frees a slot and lowers the pending total by one, which is enough for either
            // limit that was reached.
            CloseConnection(oldest);
            return true;
        }
    }
    if (PeerLogAllowed(ip)) {
        if (slotsFull)
            PLog(0)->Output(5, LOG_BRIDGE, "连接数已达上限[%d]，拒绝连接[%s:%d]", m_maxConnections, Dotted(ip).c_str(),
                            int(port));
        else
            PLog(0)->Output(5, LOG_BRIDGE, "[%s]未进入的连接总数已达上限[%d]，拒绝连接[%s:%d]", m_name, m_pendingTotal,
                            Dotted(ip).c_str(), int(port));
    }
    return false;
}

// The number of accepts per call is bounded, so a rush of newcomers cannot keep the timer from its
// reading and sending. The rest wait in the system's backlog for the next call.
void CMsgCarry::Accept() {
    if (m_listenSocket < 0) return;
    for (int i = 0; i < kAcceptPerPoll; ++i) {
        uint32_t ip = 0;
        uint16_t port = 0;
        int s = vokplat::TcpAccept(m_listenSocket, &ip, &port);
        if (s < 0) return;
        if (!Admit(ip, port)) {
            vokplat::TcpClose(s);
            continue;
        }
        if (!m_group.Add(s)) {
            PLog(0)->Output(5, LOG_BRIDGE, "添加sock失败[%d]%s", BNetGetError(), BNetChineseErrorStr());
            vokplat::TcpClose(s);
            continue;
        }
        if (!AddConnection(s, ip, port)) {
            // The steps are undone in reverse: the socket leaves the group before it is closed,
            // because its number may be reused for the next one accepted.
            m_group.Remove(s);
            vokplat::TcpClose(s);
        }
    }
}

// Reading comes before the deadlines, so bytes that have already arrived can still complete a
// frame in this call. A poll error ends the call early, and the deadlines wait for the next one.
void CMsgCarry::Poll() {
    Accept();
    if (!m_group.IsOpen()) return;
    int ready[kPollMax];
    int n = m_group.Poll(ready, kPollMax);
    if (n < 0) {
        PLog(0)->Output(5, LOG_BRIDGE, "MsgCarry nlpollgroup error : %s", BNetChineseErrorStr());
        return;
    }
    for (int i = 0; i < n; ++i) ReadSocket(ready[i]);
    CheckDeadlines();
}

// Closes connections that are too slow to log in, to enter or to finish a frame. The login and
// entry limits both count from the opening, so logging in does not restart the clock. A limit of 0
// is off.
void CMsgCarry::CheckDeadlines() {
    const uint32_t now = vokplat::Tick();
    m_peerLogs.Sweep(now);
    for (CNetConnect* c = m_head; c;) {
        CNetConnect* next = c->m_next;
        c->ReleaseIdle(now);
        if (c->m_socket >= 0 && c->m_state != 4) {
            const char* what = nullptr;
            int limit = 0;
            // Unsigned subtraction stays right when the tick counter wraps: opened at 0xFFFFFF00
            // and checked at 0x00000100 gives 0x200, or 512 ms.
            if (m_loginDeadlineMs > 0 && !c->m_loggedIn && uint32_t(now - c->m_openTime) > uint32_t(m_loginDeadlineMs)) {
                what = "未在限时内登录";
                limit = m_loginDeadlineMs;
            } else if (m_entryDeadlineMs > 0 && c->m_loggedIn && !c->m_entered &&
                       uint32_t(now - c->m_openTime) > uint32_t(m_entryDeadlineMs)) {
                what = "未在限时内进入游戏世界";
                limit = m_entryDeadlineMs;
            } else if (m_frameDeadlineMs > 0 && c->m_held > 0 &&
                       uint32_t(now - c->m_frameStart) > uint32_t(m_frameDeadlineMs)) {
                what = "数据包未在限时内收完";
                limit = m_frameDeadlineMs;
            }
            if (what) {
                if (PeerLogAllowed(c->m_clientIp))
                    PLog(0)->Output(5, LOG_BRIDGE, "套接口[%d][0x%X:%u; 0x%X:%u] %s(%d ms)，关闭连接", c->m_socket,
                                    c->m_serverIp, c->m_serverPort, c->m_clientIp, c->m_clientPort, what, limit);
                CloseConnection(c);
            }
        }
        c = next;
    }
}

// Reads what is ready on one socket, and closes the connection on every negative result. Only the
// wording of the log and the fate of messages already queued depend on the kind of error.
void CMsgCarry::ReadSocket(int socket) {
    auto it = m_bySocket.find(socket);
    // Sockets without a connection object are not ours to read.
    if (it == m_bySocket.end()) return;
    CNetConnect* c = it->second;
    if (c->m_state == 4) return;
    int r = c->ReadFrames();
    if (r >= 0) return;
    std::string what;
    bool peerClosed = false;
    switch (r) {
    case NET_FRAME_TOO_LARGE: what = "接收缓冲溢出"; break;
    case NET_FRAME_CRC: what = "CRC校验错误"; break;
    case NET_FRAME_INVALID: what = "非法数据包"; break;
    case NET_FRAME_QUEUE_FULL: what = "接收消息队列溢出"; break;
    default: {
        // A peer that closes or breaks its end is ordinary: no log.
        const int e = vokplat::NetLastError();
        peerClosed = e == vokplat::NET_ERR_CONNECTION || e == vokplat::NET_ERR_MESSAGE_END;
        if (peerClosed) break;
        if (e == vokplat::NET_ERR_NULL_POINTER || e == vokplat::NET_ERR_BUFFER_SIZE) what = vokplat::NetErrorText(e);
        else if (++m_readErrors > 1000) what = "recv none data more times";
    }
    }
    if (!what.empty() && PeerLogAllowed(c->m_clientIp))
        PLog(0)->Output(5, LOG_BRIDGE, "套接口[%d][0x%X:%u; 0x%X:%u] %s", socket, c->m_serverIp, c->m_serverPort,
                        c->m_clientIp, c->m_clientPort, what.c_str());
    // With peerClosed set, what the peer sent before it left stays in the read queue and is still
    // delivered, ahead of the loss.
    CloseConnection(c, peerClosed);
}

// Closing does not unlink or delete the connection, so the walk can go on after it.
void CMsgCarry::SendAll() {
    for (CNetConnect* c = m_head; c;) {
        CNetConnect* next = c->m_next;
        if (c->m_socket >= 0 && c->SendStep() < 0) CloseConnection(c);
        c = next;
    }
}

// A connection counts as settled once it has logged in and, where an entry deadline is set, has
// also entered. Until then Admit counts it against the pending limits.
bool CMsgCarry::Settled(const CNetConnect* c) const {
    return c->m_loggedIn && (m_entryDeadlineMs <= 0 || c->m_entered);
}

// The owner reports entry by client address. This stops the entry deadline for the connection and,
// if it is logged in, frees its pending place. An unknown address is ignored.
void CMsgCarry::MarkEntered(uint32_t clientIp, uint32_t clientPort) {
    auto it = m_byAddress.find(KeyOf(m_serverIp, m_serverPort, clientIp, clientPort));
    if (it != m_byAddress.end()) it->second->m_entered = true;
}

// Finds the connection the address map holds for the message's four address fields, or returns
// null. The same missing address is noted once, so an owner that keeps sending to a client that
// has gone does not fill the log.
CNetConnect* CMsgCarry::FindConnection(const CVokNetMsg& msg) {
    const AddressKey key = KeyOf(msg.m_serverIp, msg.m_serverPort, msg.m_clientIp, msg.m_clientPort);
    auto it = m_byAddress.find(key);
    if (it != m_byAddress.end()) return it->second;
    // The set of noted addresses is emptied when full, which bounds its memory at the price of a
    // few repeated lines.
    if (m_goneLogged.size() >= kGoneAddressesMax) m_goneLogged.clear();
    if (!m_goneLogged.insert(key).second || !PeerLogAllowed(msg.m_clientIp)) return nullptr;
    std::string server = Dotted(msg.m_serverIp);
    PLog(0)->Output(5, LOG_BRIDGE, "连接表中没有该消息索引 Type[%d] Svr[%s:%d] Cli[%s:%d] ", m_streamType,
                    server.c_str(), int(msg.m_serverPort), Dotted(msg.m_clientIp).c_str(), int(msg.m_clientPort));
    return nullptr;
}

// Shuts the socket and drops it from the group and the socket map, but leaves the object in the
// list and the address map. TakeMsg later reports the loss, and ClearLostMsgQueue then deletes the
// object. A second call does nothing, as m_socket is already -1, so the loss is raised once.
void CMsgCarry::CloseConnection(CNetConnect* c, bool peerClosed) {
    if (!c || c->m_socket < 0) return;
    c->Reset();
    // What a client queued before this end closed it is never handled: the
    // reason it was closed may be in what follows, and a closed stranger
    // must cause nothing more.
    if (m_streamType == NET_STREAM_LISTEN && !peerClosed) c->m_read.queue.Clear();
    // The socket leaves the poll group with the connection, so nothing
    // stays readable behind a closed connection.
    if (m_group.IsOpen() && !m_group.Remove(c->m_socket))
        PLog(0)->Output(5, LOG_BRIDGE, "删除sock失败[%d]%s", BNetGetError(), BNetChineseErrorStr());
    // The map entry goes before the socket is closed; the system may give the same number to the
    // next connection.
    m_bySocket.erase(c->m_socket);
    vokplat::TcpClose(c->m_socket);
    if (c->m_socket == m_listenSocket) m_listenSocket = -1;
    // For a client this is the signal: its next Timer call sees -1 and turns to reconnecting.
    if (c->m_socket == m_connectSocket) m_connectSocket = -1;
    c->m_socket = -1;
    // The owner gets the loss once it has taken what was read before it,
    // however full the read queue is.
    c->m_lost = true;
}

// Takes a connection out of the address map, but only if the entry is its own. If a newer
// connection has taken the entry over, it must stay.
void CMsgCarry::Forget(CNetConnect* c) {
    const AddressKey key = KeyOf(c->m_serverIp, c->m_serverPort, c->m_clientIp, c->m_clientPort);
    auto it = m_byAddress.find(key);
    if (it == m_byAddress.end() || it->second != c) return;
    m_byAddress.erase(it);
    // An older connection with the same addresses takes its place.
    for (CNetConnect* o = m_head; o; o = o->m_next)
        if (o != c && KeyOf(o->m_serverIp, o->m_serverPort, o->m_clientIp, o->m_clientPort) == key) {
            m_byAddress[key] = o;
            break;
        }
}

// Takes the connection out of the list without closing or deleting it, which is left to the
// callers. It also leaves m_bySocket alone.
void CMsgCarry::Unlink(CNetConnect* c) {
    Forget(c);
    // TakeMsg keeps its place between calls, and a cursor to a deleted connection must not
    // survive. With null it starts again at the head.
    if (m_cursor == c) m_cursor = nullptr;
    if (c->m_prev) c->m_prev->m_next = c->m_next;
    else m_head = c->m_next;
    if (c->m_next) c->m_next->m_prev = c->m_prev;
    else m_tail = c->m_prev;
    --m_count;
}

void CMsgCarry::ClearLostMsgQueue(const CVokNetMsg& msg) {
    // A closed connection first: a new one may already use the same
    // addresses.
    CNetConnect* found = nullptr;
    for (CNetConnect* c = m_head; c; c = c->m_next) {
        if (!SameConnection(c, msg)) continue;
        // An open match is kept only until a closed one turns up; the first closed match then
        // stays.
        if (!found || (found->m_socket >= 0 && c->m_socket < 0)) found = c;
    }
    if (found) {
        // This has an effect only if the sole match was still open; a lost connection has been
        // closed before.
        CloseConnection(found);
        Unlink(found);
        delete found;
        return;
    }
    std::string server = Dotted(msg.m_serverIp);
    PLog(0)->Output(5, LOG_ERROR, "CMsgCarry::ClearLostMsgQueue del connect Server[%s:%d],client[%s:%d] failed!",
                    server.c_str(), int(msg.m_serverPort), Dotted(msg.m_clientIp).c_str(), int(msg.m_clientPort));
}

// Yields one message per call. The cursor stays on a connection until its queue is empty or its
// budget is spent, then moves on; false means the end of the list was reached, and the next call
// starts at the head. Two budgets apply within a tick, one per connection and one per client
// address.
bool CMsgCarry::TakeMsg(CVokNetMsg& out) {
    if (!m_cursor) m_cursor = m_head;
    while (m_cursor) {
        CNetConnect* c = m_cursor;
        int* ofAddress = nullptr;
        if (m_messagesPerTick > 0 || m_addressMessagesPerTick > 0) {
            // Counters are cleared lazily: they belong to the tick whose number they carry, and
            // are reset when first touched in a later one. CMsgServer::Timer advances that number.
            if (c->m_takenSerial != m_tickSerial) {
                c->m_takenSerial = m_tickSerial;
                c->m_taken = 0;
            }
            if (m_takenSerial != m_tickSerial) {
                m_takenSerial = m_tickSerial;
                m_takenByAddress.clear();
            }
            const bool spent = m_messagesPerTick > 0 && c->m_taken >= m_messagesPerTick;
            bool addressSpent = false;
            if (m_addressMessagesPerTick > 0 && !c->m_read.queue.IsEmpty()) {
                // The pointer stays null when no address budget applies, so the count after Pop is
                // skipped. Taking a reference creates the entry at 0 for an address new in this
                // tick.
                ofAddress = &m_takenByAddress[c->m_clientIp];
                addressSpent = *ofAddress >= m_addressMessagesPerTick;
            }
            if ((spent || addressSpent) && !c->m_read.queue.IsEmpty()) {
                if (!c->m_budgetLogged && PeerLogAllowed(c->m_clientIp)) {
                    c->m_budgetLogged = true;
                    PLog(0)->Output(5, LOG_BRIDGE, "[%s]连接[%s:%u]一次处理的消息已达上限[%d]，其余留待以后处理", m_name,
                                    Dotted(c->m_clientIp).c_str(), c->m_clientPort,
                                    spent ? m_messagesPerTick : m_addressMessagesPerTick);
                }
                // The messages left over stay queued for a later tick. A loss waits too, since it
                // is reported only once the queue is empty.
                m_cursor = c->m_next;
                continue;
            }
        }
        int r = c->m_read.queue.Pop(out);
        if (r == 1) {
            ++c->m_taken;
            if (ofAddress) ++*ofAddress;
            return true;
        }
        if (r < 0) CloseConnection(c);  // never written by us: drop the connection
        // Reached only when Pop gave no message, so the loss comes after everything still queued.
        // The flag is cleared first, so the owner is told once.
        if (c->m_lost) {
            c->m_lost = false;
            out.BNetAddMsgBegin(kNetMsgConnectionLost);
            out.m_clientIp = out.m_head.srcIp = c->m_clientIp;
            out.m_clientPort = out.m_head.srcPort = c->m_clientPort;
            // These address fields are what ClearLostMsgQueue uses to find the connection again.
            out.m_serverIp = m_serverIp;
            out.m_serverPort = m_serverPort;
            out.m_head.subId = 0;
            out.m_reserved = 0;
            out.BNetAddMsgData(0, 0, nullptr, 0);
            return true;
        }
        m_cursor = c->m_next;
    }
    return false;
}

// Tears down all connections without any loss message. Sockets are closed here directly, so the
// two maps are emptied as a whole at the end.
void CMsgCarry::FreeConnections() {
    while (m_head) {
        CNetConnect* c = m_head;
        if (c->m_socket >= 0) {
            if (m_group.IsOpen()) m_group.Remove(c->m_socket);
            // Marks the client's own socket as closed, so that CMsgClient::Release does not close
            // it a second time.
            if (c->m_socket == m_connectSocket) m_connectSocket = -1;
            vokplat::TcpClose(c->m_socket);
        }
        Unlink(c);
        delete c;
    }
    m_bySocket.clear();
    m_byAddress.clear();
    m_cursor = nullptr;
}

// ---- CMsgClient ------------------------------------------------------------

CMsgClient::~CMsgClient() { Release(); }

// Starts a link and returns true once the first attempt has been made, whatever came of it; the
// outcome shows in m_state as Timer is called. Apart from a working link to the same address,
// which is kept with its settings, it has to start from NL_IDLE.
bool CMsgClient::Init(int streamType, const char* serverIp, uint32_t serverPort, int sendInterval, int packetSize,
                      int reconnectCount, int connectTimeout, uint32_t writeQueueSize, uint32_t readQueueSize,
                      const char* linkName, const char* programVersion, const char* dataVersion) {
    m_streamType = streamType;
    const uint32_t ip = BNetPointSplitIpToIntIP(serverIp);
    if (m_state == NL_WORKING && ip == m_serverIp && serverPort == m_serverPort) {
        m_state = NL_CONNECTED;
        return true;
    }
    if (m_state != NL_IDLE) return false;
    if (!SetNameAndVersions(linkName, programVersion, dataVersion)) return false;
    m_serverIp = ip;
    m_serverPort = serverPort;
    m_reconnectCount = reconnectCount;
    m_connectTimeout = connectTimeout;
    m_sendInterval = sendInterval;
    m_packetSize = packetSize;
    m_writeQueueSize = writeQueueSize;
    m_readQueueSize = readQueueSize;
    m_maxConnections = 1;
    BeginAttempt();
    return true;
}

// Opens a fresh socket for each attempt. Without a socket the state is NL_IDLE, and Timer then
// tries again as far as the reconnect count allows.
void CMsgClient::BeginAttempt() {
    if (m_connectSocket >= 0) {
        // A socket of a failed attempt, never in the group or the list.
        if (!m_bySocket.count(m_connectSocket)) vokplat::TcpClose(m_connectSocket);
        m_connectSocket = -1;
    }
    m_connectSocket = vokplat::TcpOpen();
    if (m_connectSocket < 0) {
        m_state = NL_IDLE;
        PLog(0)->Output(5, LOG_BRIDGE, "CMsgClient %s", BNetChineseErrorStr());
        return;
    }
    if (m_sourceIp && !vokplat::TcpBindLocal(m_connectSocket, m_sourceIp, 0)) {
        PLog(0)->Output(5, LOG_BRIDGE, "CMsgClient [%s] 绑定本地地址[%s]失败 %s", m_name, Dotted(m_sourceIp).c_str(),
                        BNetChineseErrorStr());
        m_state = NL_FAILED;
        return;
    }
    m_state = NL_CONNECTING;
    m_connectStart = vokplat::Tick();
    ConnectAttempt(true);
}

// Starts the connect or checks on one under way, without waiting for it. A result of 1 from a
// later check means connected: the socket then joins the group and the list, and the login is
// queued. Otherwise the attempt fails once the connect timeout has passed.
void CMsgClient::ConnectAttempt(bool first) {
    int r = first ? vokplat::TcpConnect(m_connectSocket, m_serverIp, uint16_t(m_serverPort))
                  : vokplat::TcpConnectCheck(m_connectSocket);
    if (r < 0) {
        m_state = NL_FAILED;
        return;
    }
    // A connection is recognised on a later attempt, never on the first.
    if (r == 1 && !first) {
        if (!m_group.Create()) {
            PLog(0)->Output(5, LOG_BRIDGE, "CMsgClient::Start() %s", BNetChineseErrorStr());
            m_state = NL_FAILED;
            return;
        }
        uint16_t port = 0;
        // The local address is known only after connecting. It serves as this client's address in
        // AddConnection, MsgIn and the login.
        vokplat::SocketLocalAddress(m_connectSocket, &m_ownIp, &port);
        m_ownPort = port;
        if (!m_group.Add(m_connectSocket) || !AddConnection(m_connectSocket, m_ownIp, m_ownPort)) {
            m_group.Remove(m_connectSocket);
            m_state = NL_FAILED;
            return;
        }
        m_state = NL_CONNECTED;
        QueueLogin();
        return;
    }
    if (uint32_t(vokplat::Tick() - m_connectStart) > uint32_t(m_connectTimeout)) m_state = NL_FAILED;
}

// The login is the first message on the link, since MsgIn had no open connection to queue anything
// on before this one joined. LoginAdmits reads the items in this order: program version, data
// version, then the secret if there is one. The lengths include the closing zero byte.
void CMsgClient::QueueLogin() {
    CVokNetMsg& m = *m_workMsg;
    m.BNetAddMsgBegin(kNetMsgLogin);
    m.m_head.subId = 0;
    m.m_head.srcIp = m_ownIp;
    m.m_head.srcPort = m_ownPort;
    m.BNetAddMsgData(0, int(std::strlen(m_programVersion) + 1), m_programVersion, 0);
    m.BNetAddMsgData(1, int(std::strlen(m_dataVersion) + 1), m_dataVersion, 0);
    if (!m_linkSecret.empty()) m.BNetAddMsgData(2, int(m_linkSecret.size() + 1), m_linkSecret.c_str(), 0);
    MsgIn(m);
}

// A count of -1 retries without end, 0 and other negative values not at all, and a positive count
// is used up: 3 allows three attempts after the one Init made.
void CMsgClient::Reconnect() {
    if (m_reconnectCount == 0 || (m_reconnectCount < 0 && m_reconnectCount != -1)) return;
    if (m_reconnectCount > 0) --m_reconnectCount;
    BeginAttempt();
}

// Advances the link by one state per call. After a failed attempt one call goes from NL_FAILED to
// NL_IDLE and the next one reconnects; after a connect, one call goes to NL_WORKING and the next
// one starts to read and send.
int CMsgClient::Timer(uint32_t) {
    if (m_connectSocket == -1) {
        m_state = NL_IDLE;
        Reconnect();
        return m_state;
    }
    switch (m_state) {
    case NL_IDLE: Reconnect(); break;
    case NL_CONNECTING: ConnectAttempt(false); break;
    case NL_CONNECTED: m_state = NL_WORKING; break;
    case NL_FAILED: m_state = NL_IDLE; break;
    case NL_WORKING:
        Poll();
        SendAll();
        break;
    default: break;
    }
    return m_state;
}

// When Timer loses the link it still returns NL_WORKING from that call, so the remaining messages
// and the loss can be taken before the next call changes the state. The connection is already
// deleted when the loss message is returned.
int CMsgClient::GetMsg(CVokNetMsg& out) {
    if (m_state != NL_WORKING) return 0;
    if (!TakeMsg(out)) return 0;
    if (out.m_head.id == kNetMsgConnectionLost) ClearLostMsgQueue(out);
    return 1;
}

// Stamps the link's addresses on the message and queues it on the newest connection, the head of
// the list. It returns 0 if the link is down or the queue was full; sending is left to Timer or a
// flush.
int CMsgClient::MsgIn(CVokNetMsg& msg) {
    msg.m_clientIp = m_ownIp;
    msg.m_clientPort = m_ownPort;
    msg.m_serverIp = m_serverIp;
    msg.m_serverPort = m_serverPort;
    CNetConnect* c = m_head;
    if (!c || c->m_socket < 0) return 0;
    if (CMsgQueue::PushMsg(c->m_write.queue, msg)) return 1;
    // A client whose queue overflows would drift out of step: drop the link.
    CloseConnection(c);
    return 0;
}

// Pushes out the queued messages at once, waiting up to kFlushMs for each connection. It returns 1
// only if all open ones were emptied.
int CMsgClient::LostSend() {
    if (m_state != NL_WORKING) return 0;
    bool all = true;
    for (CNetConnect* c = m_head; c; c = c->m_next) {
        if (c->m_socket < 0 || c->Flush(kFlushMs)) continue;
        all = false;
        // A write error leaves the connection failed for good: closed here,
        // the next timer finds the link lost, as after a read error. A flush
        // that only ran out of time keeps the connection.
        if (c->HasFailed()) CloseConnection(c);
    }
    return all ? 1 : 0;
}

int CMsgClient::Release() {
    if (m_state == NL_IDLE && m_connectSocket < 0 && !m_head) return 0;
    if (m_state != NL_IDLE) {
        PLog(0)->Output(5, LOG_BRIDGE, "---------------------------------");
        PLog(0)->Output(5, LOG_BRIDGE, "CMsgClient::Release()...[连接名:%s] [连接状态:%d]", m_name, m_state);
        // What was queued leaves first, whatever the send interval, within a
        // bounded wait.
        for (CNetConnect* c = m_head; c; c = c->m_next)
            if (c->m_socket >= 0) c->Flush(kFlushMs);
    }
    m_state = NL_IDLE;
    if (m_reconnectCount != -1) m_reconnectCount = 0;
    // FreeConnections sets m_connectSocket to -1 if the socket belonged to a connection. If it is
    // still set afterwards, it comes from an attempt that never joined the list and is closed
    // here.
    const int own = m_connectSocket;
    FreeConnections();
    m_group.Destroy();
    if (own >= 0 && m_connectSocket >= 0) {
        if (!vokplat::TcpClose(m_connectSocket))
            PLog(0)->Output(5, LOG_BRIDGE, "Client端关闭Socket[%d]出错 %s", m_connectSocket, BNetChineseErrorStr());
    }
    m_connectSocket = -1;
    m_cursor = nullptr;
    m_programVersion[0] = 0;
    m_dataVersion[0] = 0;
    return 0;
}

// ---- CMsgServer ------------------------------------------------------------

namespace {
constexpr uint32_t kLoopbackIp = 0x7F000001;
}  // namespace

CMsgServer::~CMsgServer() {
    FreeConnections();
    Release();
}

// Returns -1 when the name, the address or the listening socket fails. When only the poll group
// cannot be made it returns 0, and the caller learns of it from the state NL_FAILED.
int CMsgServer::Init(int streamType, const char* ip, uint32_t port, int maxConnections, int sendInterval,
                     int packetSize, uint32_t writeQueueSize, uint32_t readQueueSize, const char* linkName,
                     const char* versionFile) {
    auto* log = PLog(0);
    log->Output(4, LOG_BRIDGE, "----------------Begin-----------------");
    log->Output(4, LOG_BRIDGE, "服务器初始化：");
    log->Output(4, LOG_BRIDGE, "连接名[%s] 最大连接数[%d] 消息发送间隔[%d] 发送数据包大小[%d]",
                linkName ? linkName : "", maxConnections, sendInterval, packetSize);
    log->Output(4, LOG_BRIDGE, "地址[%s/%d]", ip ? ip : "", int(port));
    log->Output(4, LOG_BRIDGE, "--------------------------------------");

    char data[17];
    ReadDataVersionFile(versionFile, data);
    if (!SetNameAndVersions(linkName, kProgramVersion, data)) return -1;
    m_streamType = streamType;
    // Listen where told: no address means loopback, and every interface
    // only when "0.0.0.0" asks for it. An address that does not parse is
    // refused rather than widened to every interface.
    const bool noAddress = !ip || !*ip;
    m_serverIp = noAddress ? kLoopbackIp : BNetPointSplitIpToIntIP(ip);
    // The address can be 0 here only if ip was given, as a missing one became loopback, so ip is
    // not null in the comparison.
    if (m_serverIp == 0 && std::strcmp(ip, "0.0.0.0") != 0) {
        log->Output(5, LOG_BRIDGE, "CMsgServer::Init 监听地址无效[%s]", ip);
        return -1;
    }
    m_serverPort = port;
    // A listener always has a limit: none given means the default one.
    if (maxConnections <= 0) {
        log->Output(4, LOG_BRIDGE, "最大连接数[%d]无效，使用[%d]", maxConnections, kDefaultMaxConnections);
        maxConnections = kDefaultMaxConnections;
    }
    m_maxConnections = maxConnections;
    m_sendInterval = sendInterval;
    m_packetSize = packetSize;
    m_writeQueueSize = writeQueueSize;
    m_readQueueSize = readQueueSize;

    m_listenSocket = vokplat::TcpListen(m_serverIp, uint16_t(port), 1024);
    if (m_listenSocket < 0) return -1;
    // With port 0 the system picks a free port. The real number has to be stored before
    // connections arrive, because it is part of their address keys.
    if (port == 0) {
        uint16_t p = 0;
        vokplat::SocketLocalAddress(m_listenSocket, nullptr, &p);
        m_serverPort = p;
    }
    if (StartPoll()) {
        m_state = NL_WORKING;
    } else {
        m_state = NL_FAILED;
        PLog(0)->Output(5, LOG_BRIDGE, "CMsgServer::StartPoll():%s", BNetChineseErrorStr());
    }
    return 0;
}

uint32_t CMsgServer::ListenPort() const { return m_serverPort; }

bool CMsgServer::StartPoll() { return m_group.Create(); }

int CMsgServer::Timer() {
    // A new tick number renews the message budgets in TakeMsg.
    ++m_tickSerial;
    if (m_state == NL_WORKING) {
        Poll();
        SendAll();
    }
    return 0;
}

// Finds which version to complain about: -10 for the program, -11 for the data, -13 for both. A
// result of 0 does not admit the peer, since missing or empty items also give 0; LoginAdmits
// decides that.
int CheckLoginItems(CVokNetMsg& msg, const char* programVersion, const char* dataVersion, bool log) {
    char program[kNetVersionItemMax + 1] = {};
    char data[kNetVersionItemMax + 1] = {};
    bool programTooLong = false, dataTooLong = false;
    msg.BNetGetMsgBegin();
    if (msg.m_head.itemCount >= 1) programTooLong = !msg.BNetGetMsgData(program, kNetVersionItemMax);
    if (msg.m_head.itemCount >= 2) dataTooLong = !msg.BNetGetMsgData(data, kNetVersionItemMax);
    if ((!programTooLong && program[0] == 0) || (!dataTooLong && data[0] == 0)) return 0;
    // An item that could not be read into the buffer counts as wrong, not as missing.
    const bool programWrong = programTooLong || std::strcmp(program, programVersion) != 0;
    const bool dataWrong = dataTooLong || std::strcmp(data, dataVersion) != 0;
    // What a peer sent where the data version goes may be the link secret
    // sent out of place: its length is told, never its bytes.
    if (log && programWrong) PLog(0)->Output(5, LOG_BRIDGE, "当前的客户端的程序版本信息不正确");
    if (log && dataWrong)
        PLog(0)->Output(5, LOG_BRIDGE, "当前的客户端的UGD版本信息不正确:[%zu字节，不显示],%s",
                        dataTooLong ? size_t(kNetVersionItemMax) : std::strlen(data), dataVersion);
    if (programWrong && dataWrong) return -13;
    if (programWrong) return -10;
    if (dataWrong) return -11;
    return 0;
}

// Takes up to 16 bytes that follow the first 10 of the file. A file of 14 bytes yields 4 and the
// rest stays zero; one that is missing or has 10 bytes or fewer yields an empty text. The last
// byte of out is not written again, so the text is always closed.
void ReadDataVersionFile(const char* path, char (&out)[17]) {
    std::memset(out, 0, sizeof out);
    if (!path || !*path) return;
    std::ifstream f(path, std::ios::binary);
    char head[26] = {};
    if (f.read(head, sizeof head) || f.gcount() > 10) std::memcpy(out, head + 10, 16);
}

namespace {

// Equal texts, in a time that does not depend on where they first differ.
bool SameSecretText(const char* given, size_t givenLength, const std::string& secret) {
    // A difference in length is already a mismatch, but the loop still runs over the whole secret.
    unsigned diff = unsigned(givenLength != secret.size());
    // Past the end of a shorter text, given[0] is read instead, which keeps the index inside the
    // buffer. The result is unaffected, as the lengths have already set diff.
    for (size_t i = 0; i < secret.size(); ++i) diff |= unsigned(uint8_t(given[i < givenLength ? i : 0]) ^ uint8_t(secret[i]));
    return diff == 0;
}

}  // namespace

// Decides whether a login is accepted: both versions must match and, where a link secret is set,
// so must the secret. Missing items refuse the login before any is read.
bool LoginAdmits(CVokNetMsg& msg, const char* programVersion, const char* dataVersion, const std::string& linkSecret) {
    if (msg.m_head.itemCount < (linkSecret.empty() ? 2u : 3u)) return false;
    char program[kNetVersionItemMax + 1] = {};
    char data[kNetVersionItemMax + 1] = {};
    msg.BNetGetMsgBegin();
    if (!msg.BNetGetMsgData(program, kNetVersionItemMax) || !msg.BNetGetMsgData(data, kNetVersionItemMax))
        return false;
    const bool versions =
        program[0] != 0 && std::strcmp(program, programVersion) == 0 && std::strcmp(data, dataVersion) == 0;
    if (linkSecret.empty()) return versions;
    char given[kLinkSecretMax + 1] = {};
    if (!msg.BNetGetMsgData(given, kLinkSecretMax)) return false;
    const size_t length = strnlen(given, kLinkSecretMax);
    // The secret is compared even when the versions are wrong, because it stands on the left of
    // the &&.
    return SameSecretText(given, length, linkSecret) && versions;
}

int CMsgServer::CheckLogin(CVokNetMsg& msg) { return CheckLoginItems(msg, m_programVersion, m_dataVersion); }

// Hands the owner its next message, after dealing with logins and losses. For a login, out is
// rewritten into the reply that was sent, so the owner sees the outcome by its id: kNetMsgLogin if
// accepted, otherwise a version error.
bool CMsgServer::GetMsg(CVokNetMsg& out) {
    for (;;) {
        if (!TakeMsg(out)) return false;
        if (out.m_head.id == kNetMsgLogin || out.m_head.id == kNetMsgConnectionLost) break;
        // Nothing but the login is taken from a peer that has not proved
        // itself: its connection goes, so the owner never sees the request.
        CNetConnect* c = FindConnection(out);
        if (!c || c->m_loggedIn) return true;
        if (c->m_socket >= 0 && c->m_state != 4) {
            if (PeerLogAllowed(c->m_clientIp))
                PLog(0)->Output(5, LOG_BRIDGE, "[%s]连接[%s:%u]未登录即发来消息[%u]，关闭连接", m_name,
                                Dotted(c->m_clientIp).c_str(), c->m_clientPort, out.m_head.id);
            // Closing also empties the read queue of a listening link, so the next TakeMsg finds
            // nothing but the loss, which the owner does get.
            CloseConnection(c);
        }
    }
    if (out.m_head.id == kNetMsgLogin) {
        CNetConnect* c = FindConnection(out);
        // A peer that logs in again and again writes a few lines, then a count.
        const bool log = PeerLogAllowed(out.m_clientIp);
        // A connection that is already logged in stays so, whatever a later login says.
        if (c && !c->m_loggedIn) {
            if (LoginAdmits(out, m_programVersion, m_dataVersion, m_linkSecret)) c->m_loggedIn = true;
            else if (log)
                PLog(0)->Output(5, LOG_BRIDGE, "[%s]连接[%s:%u]的登录不成立，不予接纳", m_name,
                                Dotted(c->m_clientIp).c_str(), c->m_clientPort);
        }
        const int checked = CheckLoginItems(out, m_programVersion, m_dataVersion, log);
        // A login refused while CheckLoginItems found nothing wrong, as with a bad secret or a
        // missing item, is answered as a wrong program version.
        const int r = c && !c->m_loggedIn && checked == 0 ? -10 : checked;
        const unsigned replies[2] = {r == -11 ? kNetMsgDataVersionWrong
                                     : r == 0 ? kNetMsgLogin
                                              : kNetMsgProgramVersionWrong,
                                     kNetMsgDataVersionWrong};
        // Only -13 sends two replies, first the program version error and then the data version
        // error.
        for (int i = 0; i < (r == -13 ? 2 : 1); ++i) {
            out.BNetAddMsgBegin(replies[i]);
            MsgIn(out);
        }
    } else if (out.m_head.id == kNetMsgConnectionLost) {
        ClearLostMsgQueue(out);
    }
    return true;
}

namespace {
// A client that does not read what it is sent fills its write queue; it is
// closed, and the line it caused is budgeted with its address's.
bool PushToClient(CMsgCarry& link, CNetConnect* c, const CVokNetMsg& msg) {
    if (CMsgQueue::PushMsg(c->m_write.queue, msg, false)) return true;
    if (link.PeerLogAllowed(c->m_clientIp))
        PLog(0)->Output(5, LOG_BRIDGE, "[%s]连接[%s:%u]的发送队列已满，关闭连接", link.m_name,
                        Dotted(c->m_clientIp).c_str(), c->m_clientPort);
    link.CloseConnection(c);
    return false;
}
}  // namespace

// Returns 1 whether or not the message was queued. If the client was closed for a full queue, the
// owner learns it from the loss message.
int CMsgServer::MsgIn(CVokNetMsg& msg) {
    CNetConnect* c = FindConnection(msg);
    if (c && c->m_state != 4 && c->m_socket >= 0) PushToClient(*this, c, msg);
    return 1;
}

// Queues the message for each open connection. The caller's message is changed on the way and
// keeps the address of the last client it was queued for.
int CMsgServer::MsgCastIn(CVokNetMsg& msg) {
    for (CNetConnect* c = m_head; c;) {
        CNetConnect* next = c->m_next;
        if (c->m_socket >= 0 && c->m_state != 4) {
            msg.m_clientIp = c->m_clientIp;
            msg.m_clientPort = c->m_clientPort;
            PushToClient(*this, c, msg);
        }
        c = next;
    }
    return 1;
}

// Closes a client at the owner's wish and returns 1 if it was open. The loss message still follows
// through GetMsg, and only then is the object deleted.
int CMsgServer::DelSockConn(const CVokNetMsg& msg, bool sendQueued) {
    CNetConnect* c = FindConnection(msg);
    if (!c || c->m_state == 4 || c->m_socket < 0) return 0;
    // The flush has to come before the close, and with a wait of 0 it does not hold up the other
    // clients.
    if (sendQueued) c->Flush(0);
    CloseConnection(c);
    return 1;
}

// Stops listening only: the connections and the state are untouched, so Timer goes on serving the
// clients already in. A second call finds -1 and does nothing.
int CMsgServer::Release() {
    if (m_listenSocket >= 0) vokplat::TcpClose(m_listenSocket);
    m_listenSocket = -1;
    return 0;
}

}  // namespace VokNet
