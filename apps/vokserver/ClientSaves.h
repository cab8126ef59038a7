// The zone server's saves of its online actors while they play: every
// [Other] "SaveEveryMs" of the server ini (5000 ms; 0 saves only at the
// stop) the host has the network layer save every online user's actor
// (SaveAllClientData), so that a server killed outright loses at most that
// much play. An orderly stop saves them all anyway, as the runtime goes.
#pragma once
#include <cstdint>

class CClientSaves {
public:
    static constexpr int kDefaultMs = 5000;
    static constexpr int kMostMs = 3600 * 1000;
    // A period out of range is logged and the default kept.
    explicit CClientSaves(const char* serverIni);
    int PeriodMs() const { return m_periodMs; }
    // True once a period has passed since the last save (or the start);
    // the next period counts from `now`.
    bool Due(uint32_t now);

private:
    int m_periodMs = kDefaultMs;
    bool m_started = false;
    uint32_t m_last = 0;
};
