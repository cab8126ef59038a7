/*
 * Exchanges ICMP messages over one IPv4 socket, which the object owns and closes. Open has to
 * succeed before Send or Receive; the kind of socket it got decides what the two query methods in
 * the header answer.
 */
#include "platform/Icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vokplat {

IcmpSocket::~IcmpSocket() {
    if (m_fd >= 0) close(m_fd);
}

bool IcmpSocket::Open(std::string& error) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    m_raw = false;
    // The unprivileged kind comes first; raw is tried only when that is refused, so a final errno
    // is the raw attempt's.
    if (m_fd < 0) {
        m_fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_raw = true;
    }
    if (m_fd < 0) {
        error = "socket Error：" + std::to_string(errno);
        return false;
    }
    return true;
}

bool IcmpSocket::Send(uint32_t ipv4, const uint8_t* data, size_t size, std::string& error) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(ipv4);
    if (sendto(m_fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(size)) {
        error = "sendto Error：" + std::to_string(errno);
        return false;
    }
    return true;
}

int IcmpSocket::Receive(uint8_t* buffer, size_t size, int timeoutMs, std::string& error) {
    pollfd p{m_fd, POLLIN, 0};
    // A negative timeout would make poll wait forever, so it becomes a check without waiting.
    int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (r == 0) return -1;
    if (r < 0) {
        error = "recvfrom Error：" + std::to_string(errno);
        return -2;
    }
    // A message longer than the buffer is cut to size and its rest is lost.
    ssize_t n = recv(m_fd, buffer, size, 0);
    if (n < 0) {
        error = "recvfrom Error：" + std::to_string(errno);
        return -2;
    }
    return int(n);
}

}  // namespace vokplat
