// Free helpers around the socket layer: start-up and shut-down, error
// numbers and texts, dotted IP text <-> the integer form used in messages
// (a.b.c.d = a<<24 | b<<16 | c<<8 | d), host-name look-up, a global lock.
//
// The functions returning text return one static buffer each, overwritten by
// the next call (main thread only, as the links are).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace VokNet {

int BNetInit();
int BNetRelease();
bool BNetLock();
bool BNetUnlock();

// The last socket-layer error; for the system error, the system's errno.
int BNetGetError();
// The text of the last system error (kept until the next one).
const char* BNetChineseErrorStr();

// Dotted text to the integer form. Parses at most four numbers separated by
// "." and stops at ":" or at the end of the text; a number above 255, or a
// text with fewer than four numbers, gives 0.
uint32_t BNetPointSplitIpToIntIP(const char* text);
const char* BNetIntIPToPointSplitIp(uint32_t ip);
// An address in network byte order (as the system keeps it) to the integer
// form.
uint32_t BNetIPAddrToIntIP(uint32_t networkOrder);
// First IPv4 address of a name as dotted text into out (at least 16 bytes):
// 1, or -2 when the name does not resolve (out left as it was).
int BNetGetIPsByName(const char* name, char* out);
const char* BNetGetPortStr(uint32_t port);
int BNetGetSingleSockStat(int socket);
int BNetGetAllSockStat();
bool BNetCheckLocalIP(const char* text);

// A text a peer sent, fit for a log line: at most `max` bytes (then "..."),
// control bytes and the backslash written as \xNN, so that no peer can
// write a line of its own or fill one. GBK bytes stay as they are.
std::string BNetShownText(const char* text, size_t max = 32);

// Log lines strangers can cause, limited per address over time: a key (a
// client address) writes at most `lines` lines in any `intervalMs`; what
// passes that is counted, and the count is written once its interval is
// over (by the key's next line or by Sweep). A key's entry outlives the
// connections that spent it, so a peer that reconnects finds its budget
// spent; an entry goes once its interval is over (its count written), and
// past kLogBudgetKeys keys the addresses beyond share one entry.
constexpr size_t kLogBudgetKeys = 4096;
class CLogBudget {
public:
    explicit CLogBudget(int lines = 5, uint32_t intervalMs = 10000) : m_lines(lines), m_intervalMs(intervalMs) {}
    // True: write the line. False: it was counted.
    bool Allow(uint64_t key, const char* who, uint32_t now);
    // Writes the counts whose interval is over and drops their entries
    // (at most once an interval; callers may ask every tick).
    void Sweep(uint32_t now);
    size_t Keys() const { return m_entries.size(); }

private:
    struct SEntry {
        int written = 0;
        uint32_t suppressed = 0;
        uint32_t since = 0;
        std::string who;
    };
    void WriteCount(SEntry& e);
    int m_lines;
    uint32_t m_intervalMs;
    uint32_t m_lastSweep = 0;
    std::unordered_map<uint64_t, SEntry> m_entries;
};

}  // namespace VokNet
