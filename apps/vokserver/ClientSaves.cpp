/*
 * Takes the save period from the server ini once, at construction, then tells a polling caller
 * when that period has run out.
 */
#include "apps/vokserver/ClientSaves.h"

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"

CClientSaves::CClientSaves(const char* serverIni) {
    int ms = kDefaultMs;
    VokD3D::ConfigFile ini;
    if (serverIni && ini.ReadFile(serverIni) >= 0) ini.GetInt("Other", "SaveEveryMs", &ms, kDefaultMs);
    if (ms < 0 || ms > kMostMs) {
        VokD3D::PLog(0)->Output(VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE, VokD3D::LOG_ERROR,
                                "[Error]: [Other] SaveEveryMs %d refused (0 to %d); %d ms kept", ms, kMostMs,
                                kDefaultMs);
        ms = kDefaultMs;
    }
    m_periodMs = ms;
}

bool CClientSaves::Due(uint32_t now) {
    if (m_periodMs == 0) return false;
    if (!m_started) {
        m_started = true;
        m_last = now;
        return false;
    }
    // Unsigned subtraction stays right when the clock wraps: last 4294967000 and now 4704 differ
    // by 5000, so a 5000 ms period is due.
    if (now - m_last < uint32_t(m_periodMs)) return false;
    m_last = now;
    return true;
}
