/*
 * Measures how fast two network lines answer and picks one. CheckIpText stores the typed address,
 * PingHost parses it and adds up the times of several echo tries, and ChooseLine compares two such
 * totals. The tries go through the IEchoProbe interface, whose system version builds an ICMP
 * request, sends it and waits for the matching reply. A negative number stands for failure at each
 * of these steps.
 */
#include "game/data/web/LineProbe.h"

#include <cstdio>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "platform/Icmp.h"
#include "platform/Platform.h"
#include "platform/Process.h"

namespace VokD3D {

namespace {

class SystemProbe : public IEchoProbe {
public:
    // Returns the round trip in milliseconds, -1 when the time runs out and -2 when the socket
    // fails, with the reason in error.
    int Echo(uint32_t ipv4, uint16_t id, uint16_t seq, int timeoutMs, std::string& error) override {
        vokplat::IcmpSocket socket;
        if (!socket.Open(error)) return -2;
        uint8_t request[12];
        uint32_t start = vokplat::Tick();
        BuildEchoRequest(request, id, seq, start);
        if (!socket.Send(ipv4, request, sizeof request, error)) return -2;
        // Other datagrams (other pings, other errors) may arrive first: only
        // the matching reply ends the try, and its time is our own clock's.
        while (true) {
            // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
            // 0x10 is 32.
            uint32_t spent = vokplat::Tick() - start;
            if (spent >= uint32_t(timeoutMs)) return -1;
            uint8_t reply[1024];
            // Waits only for the time left, so unrelated datagrams cannot extend the try.
            int n = socket.Receive(reply, sizeof reply, int(timeoutMs - spent), error);
            if (n == -1) return -1;
            if (n < 0) return -2;
            // When the kernel assigns the identifier, the reply does not carry ours and the
            // sequence number alone decides.
            if (IsEchoReplyTo(reply, size_t(n), socket.RepliesCarryIpHeader(), id, seq, !socket.KernelAssignsId()))
                return int(vokplat::Tick() - start);
        }
    }
};

}  // namespace

std::shared_ptr<IEchoProbe> SystemEchoProbe() { return std::make_shared<SystemProbe>(); }

// The ones' complement sum of 16-bit words. Carries are folded back until none is left, since a
// fold can carry again: 0x1FFFF gives 0x10000, then 1.
uint16_t InternetChecksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += ByteCursor::U16At(data + i);
    if (size & 1) sum += data[size - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

void BuildEchoRequest(uint8_t out[12], uint16_t id, uint16_t seq, uint32_t sendTick) {
    ByteWriter w(out, 12);
    // Type 8 with code 0 is an echo request.
    w.U8(8);
    w.U8(0);
    w.U16(0);  // the checksum, taken over the request with zero in its place
    w.U16(id);
    w.U16(seq);
    w.U32(sendTick);
    uint16_t sum = InternetChecksum(out, 12);
    w.Seek(2);
    w.U16(sum);
}

bool IsEchoReplyTo(const uint8_t* data, size_t size, bool withIpHeader, uint16_t id, uint16_t seq, bool checkId) {
    size_t at = 0;
    if (withIpHeader) {
        if (size < 20 || (data[0] >> 4) != 4) return false;
        // The low four bits count 32-bit words, so a first byte of 0x45 means a 20-byte header.
        // The ICMP part starts after it.
        at = size_t(data[0] & 0x0F) * 4;
        if (at < 20) return false;
    }
    if (size < at + 8) return false;
    const uint8_t* icmp = data + at;
    if (icmp[0] != 0 || icmp[1] != 0) return false;
    if (checkId && ByteCursor::U16At(icmp + 4) != id) return false;
    return ByteCursor::U16At(icmp + 6) == seq;
}

std::string IntIpToText(uint32_t ip) {
    char buf[16];
    snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255);
    return buf;
}

bool TextToIntIp(const std::string& text, uint32_t& ip) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t n = 0;
        size_t digits = 0;
        // Stopping at four digits keeps n from overflowing; a fifth digit then fails as a missing
        // dot or as trailing text.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            n = n * 10 + uint32_t(text[i++] - '0');
            ++digits;
        }
        if (n > 255) return false;
        value = value << 8 | n;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    ip = value;
    return true;
}

// Only the length is tested here, 15 being the longest dotted address; PingHost refuses what does
// not parse.
SPingTarget& CheckIpText(SPingTarget& target, const std::string& text) {
    target.address.clear();
    target.error.clear();
    if (text.size() > 15) target.error = "输入的IP信息有误：" + text;
    else target.address = text;
    return target;
}

int PingHost(IEchoProbe& probe, SPingTarget& target, int count) {
    uint32_t ip = 0;
    if (target.address.empty() || !TextToIntIp(target.address, ip)) {
        target.error = "未输入的IP信息或IP信息有误";
        return -1;
    }
    uint16_t id = uint16_t(vokplat::CurrentProcessId());
    int total = 0;
    for (int i = 0; i < count; ++i) {
        int t = probe.Echo(ip, id, uint16_t(i), kEchoTimeoutMs, target.error);
        if (t <= -2) return -1;
        // A lost try costs the full timeout, so a line that drops packets scores worse than a slow
        // one. Times of 20, lost and 30 total 50 plus kEchoTimeoutMs.
        total += t < 0 ? kEchoTimeoutMs : t;
    }
    return total;
}

int ChooseLine(int total1, int total2) {
    if (total2 < 0) return 1;
    if (total1 < 0) return 2;
    return total2 < total1 ? 2 : 1;
}

}  // namespace VokD3D
