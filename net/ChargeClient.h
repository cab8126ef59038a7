// The zone server's client of the billing adaptor: log-in, log-out, start
// and stop of billing and item purchases for player accounts, one record per
// log-in or start-billing request holding what the adaptor decided.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "net/MsgLink.h"

namespace VokNet {

class CVokNetMsg;

// One request waiting for (or holding) the adaptor's decision.
struct SChargeRecord {
    std::string account, name, password;  // the request's three texts
    uint32_t value1 = 0, value2 = 0;       // the client's address for entry checks
    int32_t state = 0;                     // 0 sent; negative refused; positive accepted
    bool answered = false;
    bool login = false;                    // a log-in (96) rather than a start of billing (98)
    int32_t request = 0;                   // what the request was made for (the caller's own number)
    uint32_t sentTick = 0;
};

class CChargeProcClient {
public:
    CChargeProcClient();
    ~CChargeProcClient();
    CChargeProcClient(const CChargeProcClient&) = delete;
    CChargeProcClient& operator=(const CChargeProcClient&) = delete;

    bool InitClient(uint32_t ip, uint32_t port, const char* dataVersion);
    void ReleaseClient();
    void sendLogIn(const char* account, const char* name, const char* password, uint32_t value1, uint32_t value2);
    void sendStartBilling(const char* account, const char* name, const char* password, uint32_t value1,
                          uint32_t value2);
    void sendStopBilling(const char* account);
    void sendLogOut(const char* account);
    void sendBuyItem(const char* account, int32_t count, int32_t value);
    void sendStopBillingAll();
    int GateLoop();
    int ProcessNetMsg();
    int GetConnectState() const;
    const char* GetLstErrMsg() const { return m_lastError.c_str(); }
    void ClearLstErrMsg() { m_lastError.clear(); }

    // Records newest first.
    std::list<SChargeRecord>& Records() { return m_records; }
    CMsgClient& Link() { return m_link; }

private:
    CMsgClient m_link;
    std::list<SChargeRecord> m_records;
    std::string m_lastError;
};

}  // namespace VokNet
