/*
 * Gives the socket layer's helpers their fixed text buffers, one mutex and the address
 * conversions. Error numbers are read back from the platform layer on request, so only the last
 * system error's text is kept here. The log budget keeps one entry per key: a caller asks Allow
 * before writing a line, refusals are counted in the entry, and the count reaches the log once the
 * entry's interval has ended. The budget takes no lock of its own.
 */
#include "net/transport/NetUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/foundation/core/Log.h"
#include "platform/Socket.h"

namespace VokNet {

namespace {
char g_ipText[16];
char g_errorText[256];
char g_portText[16];
char g_versionText[64];
char g_networkText[64];
std::mutex g_lock;

void CopyText(char* dst, size_t room, const char* src) { std::snprintf(dst, room, "%s", src ? src : ""); }
}  // namespace

int BNetInit() {
    CopyText(g_versionText, sizeof g_versionText, "VokNet TCP over epoll");
    CopyText(g_networkText, sizeof g_networkText, "NL_IP");
    // An error left from before start-up would otherwise be the first thing BNetGetError reports.
    vokplat::NetClearError();
    return 0;
}

int BNetRelease() { return 0; }

// The mutex is not recursive: a thread that holds it must not call this again, and must itself
// call BNetUnlock once.
bool BNetLock() {
    g_lock.lock();
    return true;
}

bool BNetUnlock() {
    g_lock.unlock();
    return true;
}

int BNetGetError() {
    int e = vokplat::NetLastError();
    return e == vokplat::NET_ERR_SYSTEM ? vokplat::NetSystemError() : e;
}

const char* BNetChineseErrorStr() {
    if (vokplat::NetLastError() == vokplat::NET_ERR_SYSTEM)
        CopyText(g_errorText, sizeof g_errorText, vokplat::NetSystemErrorText(vokplat::NetSystemError()).c_str());
    return g_errorText;
}

uint32_t BNetPointSplitIpToIntIP(const char* text) {
    if (!text) return 0;
    uint32_t result = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        char number[6];
        int n = 0;
        while (*p && *p != '.' && *p != ':' && n < 5) number[n++] = *p++;
        number[n] = 0;
        int value = std::atoi(number);
        if (value < 0 || value > 255) return 0;
        result = result * 256 + uint32_t(value);
        if (part == 3) break;
        // A missing number is a malformed address, not a zero.
        if (*p != '.') {
            if (n == 5 && *p) continue;  // a five-character number runs on into the next
            return 0;
        }
        ++p;
    }
    return result;
}

const char* BNetIntIPToPointSplitIp(uint32_t ip) {
    std::snprintf(g_ipText, sizeof g_ipText, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return g_ipText;
}

uint32_t BNetIPAddrToIntIP(uint32_t networkOrder) {
    // Network order keeps a in the first byte in memory.
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    // Taking the bytes from memory, not shifting the word, gives the same result whatever the
    // host's byte order.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

int BNetGetIPsByName(const char* name, char* out) {
    uint32_t ip = 0;
    if (!name || !out || !vokplat::ResolveIPv4(name, &ip)) return -2;
    std::snprintf(out, 16, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return 1;
}

const char* BNetGetPortStr(uint32_t port) {
    std::snprintf(g_portText, sizeof g_portText, "%u", port);
    return g_portText;
}

int BNetGetSingleSockStat(int) { return 0; }

int BNetGetAllSockStat() {
    (void)vokplat::GetNetStats();
    return 0;
}

bool BNetCheckLocalIP(const char*) { return true; }

// The limit counts bytes of the source, not of the result: an escaped byte becomes four
// characters, so 32 control bytes give 128 characters, plus the dots if more text follows.
std::string BNetShownText(const char* text, size_t max) {
    std::string out;
    if (!text) return out;
    size_t n = 0;
    for (; text[n] && n < max; ++n) {
        // As a signed char a GBK byte would be negative, pass the test for control bytes and be
        // escaped.
        const unsigned char c = static_cast<unsigned char>(text[n]);
        if (c < 0x20 || c == 0x7F || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        } else {
            out += char(c);
        }
    }
    // The loop ended either at the NUL or at the limit; only the limit leaves a non-zero byte
    // here.
    if (text[n]) out += "...";
    return out;
}

// With the default 5 lines in 10000 ms, seven calls for one key within a second give five times
// true, then two counted refusals.
bool CLogBudget::Allow(uint64_t key, const char* who, uint32_t now) {
    Sweep(now);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Past the keys a budget keeps, the newcomers share one entry.
        if (m_entries.size() >= kLogBudgetKeys) {
            // Only this one key may still be added to a full table, so it never grows past
            // kLogBudgetKeys + 1 entries.
            key = ~uint64_t(0);
            who = "other addresses";
        }
        it = m_entries.try_emplace(key).first;
        it->second.since = now;
        it->second.who = who ? who : "a peer";
    }
    SEntry& e = it->second;
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms.
    if (uint32_t(now - e.since) >= m_intervalMs) {
        WriteCount(e);
        e.since = now;
        e.written = 0;
    }
    if (e.written < m_lines) {
        ++e.written;
        return true;
    }
    ++e.suppressed;
    return false;
}

// An entry still inside its interval waits for the next sweep: one begun at 5000 survives a sweep
// at 10000 and goes at 20000. Until then Allow itself restarts an interval that has ended.
void CLogBudget::Sweep(uint32_t now) {
    if (uint32_t(now - m_lastSweep) < m_intervalMs) return;
    m_lastSweep = now;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (uint32_t(now - it->second.since) < m_intervalMs) {
            ++it;
            continue;
        }
        WriteCount(it->second);
        it = m_entries.erase(it);
    }
}

void CLogBudget::WriteCount(SEntry& e) {
    if (e.suppressed == 0) return;
    VokD3D::PLog(0)->Output(5, VokD3D::LOG_WARNING, "[Warning]: %u more log lines caused by %s were not written",
                            unsigned(e.suppressed), e.who.c_str());
    // Cleared so that the same refusals are not reported twice.
    e.suppressed = 0;
}

}  // namespace VokNet
