/*
 * Non-blocking TCP over IPv4, with failures sorted into a small set of codes kept per thread. An
 * outgoing connection goes through TcpOpen, TcpConnect and, while that answers 0, TcpConnectCheck;
 * an incoming one comes from TcpListen and TcpAccept. TcpRead and TcpWrite then move what the
 * kernel can take or give at once, where 0 means try again later and -1 means the error code is
 * set. PollGroup wraps epoll to tell which sockets have something to read. Addresses and ports
 * cross this interface in host byte order.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace vokplat {

namespace {

// Each thread sees only its own last failure, so ask on the thread that made the call. Most
// successful calls leave the old code standing: it means something only after a failure or a
// NetClearError.
thread_local int t_error = NET_ERR_NONE;
thread_local int t_systemError = 0;

// Goes up wherever a socket is made here and down in TcpClose, so a socket closed by any other way
// stays counted.
std::atomic<long> g_openSockets{0};
std::atomic<uint64_t> g_bytesSent{0};
std::atomic<uint64_t> g_bytesReceived{0};

// The most events one Poll can fetch.
constexpr int kEventRoom = 1024;

void SetError(int code) {
    t_error = code;
    if (code != NET_ERR_SYSTEM) t_systemError = 0;
}

// Sorts an errno into our numbers: a broken connection is one kind, every
// other failure is the system's.
void SetSystemError(int e) {
    // The errno is kept for connection errors too: after ECONNREFUSED the code is
    // NET_ERR_CONNECTION and NetSystemError still gives the exact cause.
    t_systemError = e;
    switch (e) {
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENOTCONN: t_error = NET_ERR_CONNECTION; break;
    default: t_error = NET_ERR_SYSTEM;
    }
}

// Takes host order: 0x7F000001 becomes 127.0.0.1.
sockaddr_in MakeAddress(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

// Small frames must leave at once: the link batches them itself.
void TuneStream(int s) {
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int NewStreamSocket() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SetSystemError(errno);
        return -1;
    }
    ++g_openSockets;
    return s;
}

// Either output may be null. A socket from StreamSocketPair has no IPv4 address and fails here
// with NET_ERR_INVALID_SOCKET.
bool AddressOf(int s, bool peer, uint32_t* ip, uint16_t* port) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int r = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&a), &len)
                 : getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.sin_family != AF_INET) {
        if (r != 0) SetSystemError(errno);
        else SetError(NET_ERR_INVALID_SOCKET);
        return false;
    }
    if (ip) *ip = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return true;
}

}  // namespace

int NetLastError() { return t_error; }
int NetSystemError() { return t_systemError; }
void NetClearError() {
    t_error = NET_ERR_NONE;
    t_systemError = 0;
}

std::string NetSystemErrorText(int e) {
    char buf[256];
    buf[0] = 0;
    // The GNU form returns the text, which may not be the buffer.
    const char* text = strerror_r(e, buf, sizeof buf);
    return text ? text : "";
}

std::string NetErrorText(int code) {
    switch (code) {
    case NET_ERR_NONE: return "no error";
    case NET_ERR_INVALID_SOCKET: return "invalid socket";
    // This text comes from the calling thread's last errno, not from the code alone.
    case NET_ERR_SYSTEM: return NetSystemErrorText(t_systemError);
    case NET_ERR_CONNECTION: return "connection error";
    case NET_ERR_MESSAGE_END: return "the peer closed the connection";
    case NET_ERR_NULL_POINTER: return "a NULL pointer was passed to a function";
    case NET_ERR_BUFFER_SIZE: return "the buffer was too small to store the data, retry with a larger buffer";
    case NET_ERR_NOT_FOUND: return "host name not found";
    case NET_ERR_GROUP: return "no such socket group";
    default: return "unknown error " + std::to_string(code);
    }
}

int TcpListen(uint32_t ip, uint16_t port, int backlog) {
    int s = NewStreamSocket();
    if (s < 0) return -1;
    int one = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = MakeAddress(ip, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, backlog) != 0) {
        // TcpClose may change errno and set an error of its own, so the cause is saved first and
        // recorded last.
        int e = errno;
        TcpClose(s);
        SetSystemError(e);
        return -1;
    }
    return s;
}

int TcpAccept(int listenSocket, uint32_t* peerIp, uint16_t* peerPort) {
    if (listenSocket < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    int s = accept4(listenSocket, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
        // With nobody waiting the answer is -1 as for a failure; only NET_ERR_NONE tells the two
        // apart.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) SetError(NET_ERR_NONE);
        else SetSystemError(errno);
        return -1;
    }
    ++g_openSockets;
    TuneStream(s);
    if (peerIp) *peerIp = ntohl(a.sin_addr.s_addr);
    if (peerPort) *peerPort = ntohs(a.sin_port);
    return s;
}

int TcpOpen() {
    int s = NewStreamSocket();
    if (s >= 0) TuneStream(s);
    return s;
}

bool TcpBindLocal(int s, uint32_t ip, uint16_t port) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return false;
    }
    sockaddr_in a = MakeAddress(ip, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    SetSystemError(errno);
    return false;
}

int TcpConnect(int s, uint32_t ip, uint16_t port) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    sockaddr_in a = MakeAddress(ip, port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return 1;
    // The handshake goes on in the background; TcpConnectCheck tells how it ended.
    if (errno == EINPROGRESS || errno == EALREADY || errno == EINTR) return 0;
    // A repeated call after the handshake has finished counts as success.
    if (errno == EISCONN) return 1;
    SetSystemError(errno);
    return -1;
}

int TcpConnectCheck(int s) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    pollfd p{s, POLLOUT, 0};
    int r = poll(&p, 1, 0);
    if (r < 0) {
        if (errno == EINTR) return 0;
        SetSystemError(errno);
        return -1;
    }
    if (r == 0) return 0;
    // A refused connection wakes poll as well, so readiness alone proves nothing. SO_ERROR holds
    // the outcome, and reading it clears it.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        SetSystemError(errno);
        return -1;
    }
    if (err != 0) {
        SetSystemError(err);
        return -1;
    }
    return (p.revents & POLLOUT) ? 1 : 0;
}

long TcpRead(int s, void* buffer, size_t size) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    if (!buffer) {
        SetError(NET_ERR_NULL_POINTER);
        return -1;
    }
    // An empty recv could return 0 and be taken for the peer's close below.
    if (size == 0) return 0;
    ssize_t n = recv(s, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
        g_bytesReceived += uint64_t(n);
        return long(n);
    }
    // The peer has closed its sending side. This is -1 with its own code because 0 already means
    // that no data is there yet.
    if (n == 0) {
        SetError(NET_ERR_MESSAGE_END);
        return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    SetSystemError(errno);
    return -1;
}

long TcpWrite(int s, const void* data, size_t size) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    if (!data) {
        SetError(NET_ERR_NULL_POINTER);
        return -1;
    }
    if (size == 0) return 0;
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE instead of a SIGPIPE that would
    // end the process. The kernel may take only part of the data, and the caller must send the
    // rest again.
    ssize_t n = send(s, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
        g_bytesSent += uint64_t(n);
        return long(n);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    SetSystemError(errno);
    return -1;
}

bool TcpAbort(int s) {
    if (s >= 0) {
        // Lingering for zero seconds makes close drop unsent data and reset the connection instead
        // of ending it in order.
        const linger reset{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return TcpClose(s);
}

bool TcpClose(int s) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return false;
    }
    --g_openSockets;
    // The descriptor is gone whatever close says (Linux never retries it).
    if (close(s) != 0) {
        SetSystemError(errno);
        return false;
    }
    return true;
}

int TcpWaitWritable(int s, int timeoutMs) {
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return -1;
    }
    pollfd p{s, POLLOUT, 0};
    // A negative timeout does not wait without limit here; it looks once, like 0.
    int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r < 0) {
        if (errno == EINTR) return 0;
        SetSystemError(errno);
        return -1;
    }
    // poll also wakes for an error or a hangup, so 1 may mean that the next write fails and
    // reports why.
    return r > 0 ? 1 : 0;
}

bool StreamSocketPair(int sockets[2]) {
    if (!sockets) {
        SetError(NET_ERR_NULL_POINTER);
        return false;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sockets) != 0) {
        SetSystemError(errno);
        return false;
    }
    g_openSockets += 2;
    return true;
}

bool SocketLocalAddress(int s, uint32_t* ip, uint16_t* port) { return AddressOf(s, false, ip, port); }
bool SocketPeerAddress(int s, uint32_t* ip, uint16_t* port) { return AddressOf(s, true, ip, port); }

NetStats GetNetStats() { return NetStats{g_openSockets.load(), g_bytesSent.load(), g_bytesReceived.load()}; }

bool ResolveIPv4(const char* name, uint32_t* ip) {
    if (!name || !ip) {
        SetError(NET_ERR_NULL_POINTER);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // getaddrinfo has its own error numbers, not errno, so every failure becomes
    // NET_ERR_NOT_FOUND.
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) {
        SetError(NET_ERR_NOT_FOUND);
        return false;
    }
    bool found = false;
    // The first IPv4 address in the list wins.
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in;
            std::memcpy(&in, a->ai_addr, sizeof in);
            *ip = ntohl(in.sin_addr.s_addr);
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    if (!found) SetError(NET_ERR_NOT_FOUND);
    return found;
}

PollGroup::~PollGroup() { Destroy(); }

// On a live group this changes nothing and the members stay. If epoll_create1 fails, the event
// buffer is kept for the next attempt, and Destroy frees it.
bool PollGroup::Create() {
    if (m_fd >= 0) return true;
    if (!m_events) {
        m_events = new (std::nothrow) epoll_event[kEventRoom];
        if (!m_events) {
            SetSystemError(ENOMEM);
            return false;
        }
        m_eventRoom = kEventRoom;
    }
    m_fd = epoll_create1(EPOLL_CLOEXEC);
    if (m_fd < 0) {
        SetSystemError(errno);
        return false;
    }
    m_count = 0;
    return true;
}

// Closes the epoll descriptor but none of the member sockets, which remain their owner's to close.
// Everything returns to the starting state, so a second Destroy does no harm and Create may
// follow.
void PollGroup::Destroy() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_count = 0;
    delete[] static_cast<epoll_event*>(m_events);
    m_events = nullptr;
    m_eventRoom = 0;
}

bool PollGroup::Control(int op, int s) {
    if (m_fd < 0) {
        SetError(NET_ERR_GROUP);
        return false;
    }
    if (s < 0) {
        SetError(NET_ERR_INVALID_SOCKET);
        return false;
    }
    epoll_event ev{};
    // Without EPOLLET the events are level-triggered: a socket with unread data is reported again
    // by the next Poll. EPOLLRDHUP also reports a peer that has stopped sending.
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = s;
    if (epoll_ctl(m_fd, op, s, &ev) != 0) {
        SetSystemError(errno);
        return false;
    }
    // Reached only on success, so adding a socket twice or removing a stranger leaves the count
    // alone. Closing a socket drops it from epoll without passing here, so call Remove before
    // TcpClose.
    m_count += op == EPOLL_CTL_ADD ? 1 : -1;
    return true;
}

bool PollGroup::Add(int s) { return Control(EPOLL_CTL_ADD, s); }

bool PollGroup::Remove(int s) { return Control(EPOLL_CTL_DEL, s); }

int PollGroup::Poll(int* sockets, int max) {
    if (m_fd < 0) {
        SetError(NET_ERR_GROUP);
        return -1;
    }
    if (!sockets) {
        SetError(NET_ERR_NULL_POINTER);
        return -1;
    }
    // The buffer bounds the request: asked for 5000, one call gives at most 1024, and sockets
    // still ready turn up in later calls.
    if (max > m_eventRoom) max = m_eventRoom;
    if (max <= 0) return 0;
    auto* events = static_cast<epoll_event*>(m_events);
    // The zero timeout makes this a look, not a wait.
    int n = epoll_wait(m_fd, events, max, 0);
    if (n < 0) {
        if (errno == EINTR) return 0;
        SetSystemError(errno);
        return -1;
    }
    for (int i = 0; i < n; ++i) sockets[i] = events[i].data.fd;
    return n;
}

}  // namespace vokplat
