// Non-blocking TCP sockets and poll groups over epoll: the only place that
// includes the system's socket headers. Addresses are IPv4 in the integer
// form a.b.c.d = a<<24 | b<<16 | c<<8 | d (host order), ports in host order.
//
// Every call that fails records an error number for the calling thread
// (NetLastError), as the link code expects of a socket library: the system's
// own errors are NET_ERR_SYSTEM with the errno behind them (NetSystemError).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vokplat {

enum NetErrorCode : int {
    NET_ERR_NONE = 0,
    NET_ERR_INVALID_SOCKET = 260,
    NET_ERR_SYSTEM = 262,       // the system's own error: see NetSystemError
    NET_ERR_CONNECTION = 263,   // the connection was reset, refused or broke
    NET_ERR_MESSAGE_END = 268,  // the peer closed its end in order
    NET_ERR_NULL_POINTER = 269,
    NET_ERR_BUFFER_SIZE = 273,
    NET_ERR_NOT_FOUND = 274,  // a host name that does not resolve
    NET_ERR_GROUP = 275,      // a poll-group operation on no group
};

int NetLastError();
int NetSystemError();
void NetClearError();
// Text of an error number of ours; the system error's text for NET_ERR_SYSTEM.
std::string NetErrorText(int code);
std::string NetSystemErrorText(int errnoValue);

// Opens a listening socket on ip:port (ip 0 = every local address, port 0 =
// any free port). -1 on failure.
int TcpListen(uint32_t ip, uint16_t port, int backlog);

// Takes one pending connection: the new socket (non-blocking), or -1 when
// none is pending (error NET_ERR_NONE) or the accept failed (error set).
int TcpAccept(int listenSocket, uint32_t* peerIp, uint16_t* peerPort);

// A new non-blocking TCP socket for connecting, or -1.
int TcpOpen();

// Gives a socket not yet connected its own local address (port 0: any
// free one), so its connections come from that address. False (error set)
// when the address is not this machine's or is taken.
bool TcpBindLocal(int socket, uint32_t ip, uint16_t port);

// Starts connecting the socket, without waiting: 1 connected at once, 0
// under way (see TcpConnectCheck), -1 refused or failed (error set).
int TcpConnect(int socket, uint32_t ip, uint16_t port);

// State of a connect under way, without waiting: 1 connected, 0 still
// pending, -1 refused or failed (error set).
int TcpConnectCheck(int socket);

// Reads what is there: bytes read (> 0), 0 when nothing is waiting, -1 on an
// error or when the peer has closed (NET_ERR_MESSAGE_END).
long TcpRead(int socket, void* buffer, size_t size);

// Writes what the socket takes: bytes written (0 when it takes nothing now),
// -1 on an error. Never raises SIGPIPE.
long TcpWrite(int socket, const void* data, size_t size);

bool TcpClose(int socket);
// Closes with a reset instead of an orderly end: the peer's next write
// fails at once. For dropping a peer that misbehaves.
bool TcpAbort(int socket);

// Waits at most timeoutMs for the socket to take more bytes: 1 writable
// (or failed: the next write says which), 0 timed out, -1 on an error.
// Only for a last flush before closing; the tick never waits.
int TcpWaitWritable(int socket, int timeoutMs);

// Two connected local stream sockets, non-blocking, read and written like
// TCP sockets: for feeding a reader in-process.
bool StreamSocketPair(int sockets[2]);

bool SocketLocalAddress(int socket, uint32_t* ip, uint16_t* port);
bool SocketPeerAddress(int socket, uint32_t* ip, uint16_t* port);

// Sockets opened and not yet closed, and bytes moved, over the process.
struct NetStats {
    long openSockets;
    uint64_t bytesSent;
    uint64_t bytesReceived;
};
NetStats GetNetStats();

// The first IPv4 address of a host name or dotted text: 0 and true on
// success; false (NET_ERR_NOT_FOUND) when it does not resolve.
bool ResolveIPv4(const char* name, uint32_t* ip);

// A group of sockets polled together for readability; scales to thousands.
// A socket that has failed or whose peer has closed counts as readable, so
// the reader sees the end.
class PollGroup {
public:
    PollGroup() = default;
    ~PollGroup();
    PollGroup(const PollGroup&) = delete;
    PollGroup& operator=(const PollGroup&) = delete;

    bool Create();
    void Destroy();
    bool IsOpen() const { return m_fd >= 0; }
    bool Add(int socket);
    bool Remove(int socket);
    // Fills up to max readable sockets without waiting: their count, or -1.
    int Poll(int* sockets, int max);
    int Count() const { return m_count; }

private:
    bool Control(int op, int socket);

    int m_fd = -1;
    int m_count = 0;
    void* m_events = nullptr;  // epoll's event array, sized on Create
    int m_eventRoom = 0;
};

}  // namespace vokplat
