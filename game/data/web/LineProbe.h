// Echo probes of the two resource lines. The probe itself sits behind an
// interface: the system's ICMP echo needs a ping socket (or raw-socket
// rights), and tests put a scripted probe in its place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace VokD3D {

struct SPingTarget {
    std::string address;  // dotted IPv4 text, at most 15 characters
    std::string error;    // the reason of the last failure, for diagnosis
};

class IEchoProbe {
public:
    virtual ~IEchoProbe() = default;
    // One echo request to `ipv4` (the first number of the dotted text in the
    // highest byte); the round-trip time in ms, -1 when no matching reply
    // came within timeoutMs, -2 when the probe cannot run (error set).
    virtual int Echo(uint32_t ipv4, uint16_t id, uint16_t seq, int timeoutMs, std::string& error) = 0;
};

// The system's ICMP echo, through the platform's ping socket.
std::shared_ptr<IEchoProbe> SystemEchoProbe();

constexpr int kEchoTimeoutMs = 2000;

SPingTarget& CheckIpText(SPingTarget& target, const std::string& text);
// The sum of `count` echo times (a try without reply counts 2,000 ms), or -1
// when the probe cannot run.
int PingHost(IEchoProbe& probe, SPingTarget& target, int count);
// 1 or 2: the line with the lower total; a line whose probe could not run
// (-1) ranks last; equal totals keep line 1.
int ChooseLine(int total1, int total2);

std::string IntIpToText(uint32_t ipv4);
bool TextToIntIp(const std::string& text, uint32_t& ipv4);

// The 12-byte echo request (type 8, code 0, Internet checksum, identifier,
// sequence and send time, little-endian as the client stores them).
void BuildEchoRequest(uint8_t out[12], uint16_t id, uint16_t seq, uint32_t sendTick);
uint16_t InternetChecksum(const uint8_t* data, size_t size);
// Whether a received datagram is the echo reply to (id, seq): type 0,
// code 0, the sequence, and the identifier unless the socket's kernel
// assigns its own. `withIpHeader`: the datagram begins with an IPv4 header.
bool IsEchoReplyTo(const uint8_t* data, size_t size, bool withIpHeader, uint16_t id, uint16_t seq, bool checkId);

}  // namespace VokD3D
