// The zone server's client of the billing adaptor: log-in, log-out, start
// and stop of billing and item purchases for player accounts, one record per
// log-in or start-billing request holding what the adaptor decided.
//
// A record is decided once the adaptor answers it or, unanswered, once
// "AnswerTimeout" has passed (then it counts as refused); the server takes
// decided records out of the list (ChargeUserCheckOK), so the list holds
// only the requests still waiting.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>

#include "net/transport/MsgLink.h"

namespace VokNet {

class CVokNetMsg;

// What a record was asked for: the server decides by it what follows an
// acceptance (the actor list, or the entry check).
constexpr int32_t kChargeForActorList = 42;
constexpr int32_t kChargeForEntry = 15;
// How long a request may wait for its answer before it counts as refused.
constexpr uint32_t kChargeAnswerTimeoutMs = 60000;

// One request waiting for (or holding) the adaptor's decision.
struct SChargeRecord {
    std::string account, name, password;  // the request's three texts
    uint32_t value1 = 0, value2 = 0;       // the client's address for entry checks
    int32_t state = 0;                     // 0 sent; negative refused; positive accepted
    bool answered = false;
    bool login = false;                    // a log-in (96) rather than a start of billing (98)
    int32_t request = 0;                   // what the request was made for (the caller's own number)
    uint32_t sentTick = 0;
    // Answered (or timed out) and accepted with a positive value.
    bool Accepted() const { return answered && state > 0; }
};

class CChargeProcClient {
public:
    CChargeProcClient();
    ~CChargeProcClient();
    CChargeProcClient(const CChargeProcClient&) = delete;
    CChargeProcClient& operator=(const CChargeProcClient&) = delete;

    bool InitClient(uint32_t ip, uint32_t port, const char* dataVersion);
    void ReleaseClient();
    void sendLogIn(const char* account, const char* name, const char* password, uint32_t value1, uint32_t value2,
                   int32_t request = kChargeForActorList);
    void sendStartBilling(const char* account, const char* name, const char* password, uint32_t value1,
                          uint32_t value2, int32_t request = kChargeForEntry);
    void sendStopBilling(const char* account);
    void sendLogOut(const char* account);
    void sendBuyItem(const char* account, int32_t count, int32_t value);
    void sendStopBillingAll();
    // 0 when the adaptor link was lost (or closed for a malformed message)
    // in this call, else 1.
    int GateLoop();
    int ProcessNetMsg();
    int GetConnectState() const;
    const char* GetLstErrMsg() const { return m_lastError.c_str(); }
    void ClearLstErrMsg() { m_lastError.clear(); }

    // Handles one message of the adaptor: 1 taken (or dropped), 0 the link
    // was lost, -1 malformed (logged; the caller closes the link).
    int HandleMsg(CVokNetMsg& msg);
    // Unanswered records older than the answer timeout turn refused
    // (logged); `now` is the process tick.
    void ExpireRecords(uint32_t now);
    void SetAnswerTimeout(uint32_t ms) { m_answerTimeoutMs = ms; }
    uint32_t AnswerTimeout() const { return m_answerTimeoutMs; }

    // Whether the adaptor accepted the account and its billing was not
    // stopped since: the accounts purchases may be made for.
    bool IsBilled(const char* account) const { return account && m_billed.count(account) != 0; }

    // Records newest first.
    std::list<SChargeRecord>& Records() { return m_records; }
    CMsgClient& Link() { return m_link; }

private:
    void AddRecord(const char* account, const char* name, const char* password, uint32_t value1, uint32_t value2,
                   bool login, int32_t request);
    void Send();
    // The newest record still waiting for an answer of that kind.
    SChargeRecord* Waiting(const char* account, bool login);

    CMsgClient m_link;
    std::unique_ptr<CVokNetMsg> m_msg;
    std::list<SChargeRecord> m_records;
    std::string m_lastError;
    uint32_t m_answerTimeoutMs = kChargeAnswerTimeoutMs;
    std::unordered_set<std::string> m_billed;
};

}  // namespace VokNet
