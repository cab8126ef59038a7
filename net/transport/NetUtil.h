// Free helpers around the socket layer: start-up and shut-down, error
// numbers and texts, dotted IP text <-> the integer form used in messages
// (a.b.c.d = a<<24 | b<<16 | c<<8 | d), host-name look-up, a global lock.
//
// The functions returning text return one static buffer each, overwritten by
// the next call (main thread only, as the links are).
#pragma once
#include <cstdint>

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

}  // namespace VokNet
