// The billing adaptor's client. Every request is queued on the link whatever
// its state (a link without a connection drops it); log-ins and starts of
// billing leave a record that the adaptor's answer decides.
#include "net/zone/links/ChargeClient.h"

#include <cstring>

#include "engine/foundation/core/Log.h"
#include "net/transport/MsgType.h"
#include "net/transport/NetUtil.h"
#include "net/transport/VokNetMsg.h"
#include "platform/Platform.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// An account the adaptor names is at most this long (the request's own
// texts are shorter still); anything longer is not an account.
constexpr int kAccountItemMax = 512;

// The next item as one NUL-terminated text with no NUL inside.
bool ReadAccount(CVokNetMsg& m, char* out, int room) {
    // The read is bounded by the caller's buffer, and the length test below relies on
    // m_lastItemLength as this read leaves it.
    if (!m.BNetGetMsgData(out, room)) return false;
    const int n = m.m_lastItemLength;
    // The first NUL must be the item's last byte. "bob" with its NUL has n = 4 and the first NUL
    // at out + 3, so it passes; four bytes holding a, NUL, b, NUL find it at out + 1 and are
    // refused. An item of length 0 fails before out[n - 1] is touched.
    return n > 0 && n <= room && out[n - 1] == 0 && std::memchr(out, 0, size_t(n)) == out + n - 1;
}

// Turns a null text into an empty one, since strlen and std::string may not be given null.
const char* Or(const char* text) { return text ? text : ""; }

}  // namespace

// One message object serves every request and every received answer. A request built inside
// HandleMsg would overwrite the answer still being read.
CChargeProcClient::CChargeProcClient() : m_msg(std::make_unique<CVokNetMsg>()) {}
// Defined here because unique_ptr needs the complete CVokNetMsg to delete it.
CChargeProcClient::~CChargeProcClient() = default;

bool CChargeProcClient::InitClient(uint32_t ip, uint32_t port, const char* dataVersion) {
    const std::string dotted = BNetIntIPToPointSplitIp(ip);
    return m_link.Init(NET_STREAM_CLIENT, dotted.c_str(), port, 50, 8000, -1, 9000, 300000, 300000, "GV-AD客户端",
                       kProgramVersion, Or(dataVersion));
}

void CChargeProcClient::ReleaseClient() { m_link.Release(); }

void CChargeProcClient::Send() { m_link.MsgIn(*m_msg); }

// Keeps its own copies of the texts and starts the answer timeout at the current tick. Records go
// in at the front, so Waiting meets the newest first.
void CChargeProcClient::AddRecord(const char* account, const char* name, const char* password, uint32_t value1,
                                  uint32_t value2, bool login, int32_t request) {
    SChargeRecord r;
    r.account = Or(account);
    r.name = Or(name);
    r.password = Or(password);
    r.value1 = value1;
    r.value2 = value2;
    r.login = login;
    r.request = request;
    r.sentTick = vokplat::Tick();
    m_records.push_front(std::move(r));
}

// Only account and password travel, in that order, each with its NUL: "bob" is sent as 4 bytes.
// The name, both values and the request number stay in the record.
void CChargeProcClient::sendLogIn(const char* account, const char* name, const char* password, uint32_t value1,
                                  uint32_t value2, int32_t request) {
    CVokNetMsg& m = *m_msg;
    m.BNetAddMsgBegin(EMT_CHARGE_LOGIN);
    m.BNetAddMsgData(0, int(std::strlen(Or(account)) + 1), Or(account), 0);
    m.BNetAddMsgData(0, int(std::strlen(Or(password)) + 1), Or(password), 0);
    Send();
    // The record is made even if the link dropped the message; ExpireRecords then turns it into a
    // refusal.
    AddRecord(account, name, password, value1, value2, true, request);
}

void CChargeProcClient::sendStartBilling(const char* account, const char* name, const char* password,
                                         uint32_t value1, uint32_t value2, int32_t request) {
    CVokNetMsg& m = *m_msg;
    m.BNetAddMsgBegin(EMT_CHARGE_START_BILLING);
    m.BNetAddMsgData(0, int(std::strlen(Or(account)) + 1), Or(account), 0);
    Send();
    // login = false lets only a start-billing answer match this record, even while a log-in for
    // the same account is waiting.
    AddRecord(account, name, password, value1, value2, false, request);
}

void CChargeProcClient::sendStopBilling(const char* account) {
    // The account leaves the billed set at once, without waiting for the adaptor; its later notice
    // changes nothing in HandleMsg.
    m_billed.erase(Or(account));
    m_msg->BNetAddMsgBegin(EMT_CHARGE_STOP_BILLING);
    m_msg->BNetAddMsgData(0, int(std::strlen(Or(account)) + 1), Or(account), 0);
    Send();
}

void CChargeProcClient::sendLogOut(const char* account) {
    m_billed.erase(Or(account));
    m_msg->BNetAddMsgBegin(EMT_CHARGE_LOGOUT);
    m_msg->BNetAddMsgData(0, int(std::strlen(Or(account)) + 1), Or(account), 0);
    Send();
}

// Leaves no record, so nothing here waits for or times out a purchase.
void CChargeProcClient::sendBuyItem(const char* account, int32_t count, int32_t value) {
    m_msg->BNetAddMsgBegin(EMT_CHARGE_BUY_ITEM);
    m_msg->BNetAddMsgData(0, int(std::strlen(Or(account)) + 1), Or(account), 0);
    m_msg->BNetAddMsgIntData(0, count, 0);
    m_msg->BNetAddMsgIntData(0, value, 0);
    Send();
}

void CChargeProcClient::sendStopBillingAll() {
    m_billed.clear();
    m_msg->BNetAddMsgBegin(EMT_CHARGE_STOP_BILLING_ALL);
    Send();
}

int CChargeProcClient::GetConnectState() const { return m_link.GetConnectState(); }

// With two open requests of one kind for an account, the newest takes the first answer; the older
// one waits for another answer or the timeout.
SChargeRecord* CChargeProcClient::Waiting(const char* account, bool login) {
    // Accounts are compared whole: a prefix of another account is not it.
    for (SChargeRecord& r : m_records)
        if (!r.answered && r.login == login && r.account == account) return &r;
    return nullptr;
}

// Returns 1 to go on with the next message, 0 when the connection is lost and -1 when the answer
// can't be read and the link must be closed.
int CChargeProcClient::HandleMsg(CVokNetMsg& m) {
    m.BNetGetMsgBegin();
    switch (m.m_head.id) {
    case kNetMsgConnectionLost: return 0;
    case EMT_CHARGE_LOGIN: {
        char account[kAccountItemMax] = {};
        int32_t result = 0, value = 0;
        if (!ReadAccount(m, account, sizeof account) || !m.BNetGetMsgIntData(result) || !m.BNetGetMsgIntData(value)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]: billing log-in answer without account, result and value "
                                               "(%u items); the adaptor link is closed",
                            unsigned(m.m_head.itemCount));
            return -1;
        }
        SChargeRecord* r = Waiting(account, true);
        if (!r) {
            PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: billing log-in answer for %s, who is not waiting; dropped",
                            BNetShownText(account).c_str());
            return 1;
        }
        // From here Waiting and ExpireRecords pass the record over, so its state is decided once.
        // Result 0 with value 3 gives state 3; result 0 with value 0, or any other result, gives
        // -1.
        r->answered = true;
        if (result != 0) {
            r->state = -1;
        } else if (value <= 0) {
            // An acceptance without a value would leave the user waiting
            // for ever; it counts as a refusal.
            r->state = -1;
            PLog(0)->Output(kSinks, LOG_WARNING,
                            "[Warning]: billing log-in of %s accepted with value %d; taken as refused",
                            BNetShownText(account).c_str(), value);
        } else {
            r->state = value;
            m_billed.insert(r->account);
        }
        return 1;
    }
    case EMT_CHARGE_START_BILLING: {
        char account[kAccountItemMax] = {};
        int32_t result = 0;
        if (!ReadAccount(m, account, sizeof account) || !m.BNetGetMsgIntData(result)) {
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]: start-billing answer without account and result (%u items); the adaptor link "
                            "is closed",
                            unsigned(m.m_head.itemCount));
            return -1;
        }
        SChargeRecord* r = Waiting(account, false);
        if (!r) {
            PLog(0)->Output(kSinks, LOG_WARNING,
                            "[Warning]: start-billing answer for %s, who is not waiting; dropped",
                            BNetShownText(account).c_str());
            return 1;
        }
        r->answered = true;
        // No value comes with this answer, so acceptance is always state 1.
        r->state = result != 0 ? -1 : 1;
        if (result == 0) m_billed.insert(r->account);
        return 1;
    }
    // Notices the server has no use for: read and dropped.
    case EMT_CHARGE_LOGOUT:
    case EMT_CHARGE_STOP_BILLING:
    case EMT_CHARGE_BUY_ITEM:
    case EMT_CHARGE_STOP_BILLING_ALL:
    case EMT_CHARGE_REM_TIME_POINTS:
    case EMT_CHARGE_TIME_UP:
    case EMT_CHARGE_RBS_DOWN:
    // Unknown ids end here too and leave the link open, unlike a malformed answer.
    default: return 1;
    }
}

// Drains the link until no message is left, or stops early with 0 on a lost or closed connection.
int CChargeProcClient::ProcessNetMsg() {
    while (m_link.GetMsg(*m_msg)) {
        const int r = HandleMsg(*m_msg);
        if (r == 0) return 0;
        if (r < 0) {
            // A peer that sends what cannot be read is let go; the link
            // connects again by itself.
            if (m_link.Head()) m_link.CloseConnection(m_link.Head());
            return 0;
        }
    }
    return 1;
}

void CChargeProcClient::ExpireRecords(uint32_t now) {
    for (SChargeRecord& r : m_records) {
        // Unsigned subtraction survives the tick's wrap: sent at 0xFFFFFF00 and checked at 0x100,
        // the age is 512 ms. An age equal to the timeout already expires.
        if (r.answered || uint32_t(now - r.sentTick) < m_answerTimeoutMs) continue;
        // An answer arriving after this finds no waiting record and is dropped, so a late
        // acceptance can't undo the refusal.
        r.answered = true;
        r.state = -1;
        PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]: billing %s of %s unanswered after %u ms; taken as refused",
                        r.login ? "log-in" : "start", BNetShownText(r.account.c_str()).c_str(), unsigned(m_answerTimeoutMs));
    }
}

int CChargeProcClient::GateLoop() {
    m_link.Timer();
    const int r = ProcessNetMsg();
    // Runs after the messages, so an answer already queued beats the timeout, and runs even when
    // the connection was lost, so waiting records still end.
    ExpireRecords(vokplat::Tick());
    return r;
}

}  // namespace VokNet
