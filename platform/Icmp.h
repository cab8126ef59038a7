// ICMP echo through a datagram ping socket (no rights needed where the
// system allows it, net.ipv4.ping_group_range) or, failing that, a raw socket
// (needs CAP_NET_RAW). Where neither opens, the probe reports that it cannot
// run and its callers treat the line as unmeasured.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vokplat {

class IcmpSocket {
public:
    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;

    bool Open(std::string& error);
    // ipv4: first number of the dotted text in the highest byte.
    bool Send(uint32_t ipv4, const uint8_t* data, size_t size, std::string& error);
    // Bytes received, -1 when nothing arrived in time, -2 on an error.
    int Receive(uint8_t* buffer, size_t size, int timeoutMs, std::string& error);
    // A raw socket hands over the IP header too; a ping socket does not,
    // and its kernel puts its own identifier into the requests.
    bool RepliesCarryIpHeader() const { return m_raw; }
    bool KernelAssignsId() const { return !m_raw; }

private:
    int m_fd = -1;
    bool m_raw = false;
};

}  // namespace vokplat
