// The script functions reach the room and online-player requests through
// the runtime's network seam, which hands attribute slots as unsigned
// numbers and groups some of them; these pass them on to the operations.
// A slot past what a signed attribute index can name is refused here, so
// that it never turns negative on the way.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/foundation/core/Log.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::PLog;
using VokD3D::SInstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
// The login kind of a launcher that handed over both id and ticket.
constexpr int32_t kLoginHandedOver = 3;

// The whole text, or nothing when it does not fit: a cut id or ticket
// would name another one.
template <size_t N>
bool WholeOrNothing(char (&field)[N], const char* text) {
    const std::string t = text ? text : "";
    const bool fits = t.size() < N;
    std::snprintf(field, N, "%s", fits ? t.c_str() : "");
    return fits;
}

bool SlotsFit(const char* what, std::initializer_list<uint32_t> slots) {
    for (uint32_t s : slots)
        if (s > uint32_t(INT32_MAX)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:%s() 属性[%u]超出范围", what, s);
            return false;
        }
    return true;
}

}  // namespace

bool CVokNetData::RequestRoomPlayer(const uint32_t (&s)[12]) {
    if (!SlotsFit("RequestRoomPlayer", {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11]}))
        return false;
    return RequestRoomPlayer(int32_t(s[0]), int32_t(s[1]), int32_t(s[2]), int32_t(s[3]), int32_t(s[4]),
                             int32_t(s[5]), int32_t(s[6]), int32_t(s[7]), int32_t(s[8]), int32_t(s[9]),
                             int32_t(s[10]), int32_t(s[11]));
}

bool CVokNetData::RequestRoom(SInstance* player, uint32_t trigAttr, uint32_t roomSubID, int32_t reqType,
                              int32_t roomCount) {
    if (!SlotsFit("RequestRoom", {trigAttr, roomSubID})) return false;
    return RequestRoom(player, int32_t(trigAttr), int32_t(roomSubID), reqType, roomCount);
}

bool CVokNetData::OnPrep(uint32_t prepAttr, uint32_t roomStateAttr, int32_t roomID, int32_t roomState,
                         int32_t actState) {
    if (!SlotsFit("OnPrep", {prepAttr, roomStateAttr})) return false;
    return OnPrep(int32_t(prepAttr), int32_t(roomStateAttr), roomID, roomState, actState);
}

bool CVokNetData::Notify(SInstance* sender, const uint32_t (&s)[4], int32_t notifyVal, int32_t targetActID,
                         int32_t notifyType) {
    if (!SlotsFit("Notify", {s[0], s[1], s[2], s[3]})) return false;
    return Notify(sender, int32_t(s[0]), int32_t(s[1]), int32_t(s[2]), int32_t(s[3]), notifyVal, targetActID,
                  notifyType);
}

bool CVokNetData::GetActLineInfo(SInstance* player, uint32_t targetActorIDAttr, uint32_t targetStateAttr) {
    if (!SlotsFit("GetActLineInfo", {targetActorIDAttr, targetStateAttr})) return false;
    return GetActLineInfo(player, int32_t(targetActorIDAttr), int32_t(targetStateAttr));
}

bool CVokNetData::SetSelActorName(const char* name) {
    std::snprintf(m_sSelActor.szName, sizeof m_sSelActor.szName, "%s", name ? name : "");
    return true;
}

bool CVokNetData::SetLoginAccount(const char* account, const char* password, bool typed) {
    const size_t room = sizeof m_szAccount;
    if (!account || !password || std::strlen(account) >= room || std::strlen(password) >= room) {
        // Neither text is logged: a password would reach the log.
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SetLoginAccount() the account or password is missing or too long");
        return false;
    }
    char* toAccount = typed ? m_szCheckAccount : m_szAccount;
    char* toPassword = typed ? m_szCheckPassword : m_szPassword;
    std::snprintf(toAccount, room, "%s", account);
    std::snprintf(toPassword, room, "%s", password);
    return true;
}

bool CVokNetData::SetHandOver(uint32_t gateIp, uint32_t gatePort, const char* loginId, const char* ticket) {
    m_ndGateIp = gateIp;
    m_ndGatePort = gatePort;
    const bool idFits = WholeOrNothing(m_szAccount, loginId);
    const bool fits = WholeOrNothing(m_szPassword, ticket) && idFits;
    if (!fits)
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SetHandOver() the login id or ticket does not fit its field");
    m_nLoginKind = m_szAccount[0] && m_szPassword[0] ? kLoginHandedOver : 0;
    return fits;
}

namespace {
// A host's text into a field, cut to fit (the host's answers are taken as
// they come; a null text is empty).
template <size_t N>
void CutInto(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text ? text : "");
}
}  // namespace

bool CVokNetData::SetLoginBack(const char* account, const char* password, const char* loginText, uint32_t loginSvrIp,
                               uint32_t gateIp, uint32_t gatePort) {
    CutInto(m_szAccount, account);
    CutInto(m_szPassword, password);
    CutInto(m_szLoginExt, loginText);
    m_ndLoginSvrIp = loginSvrIp;
    m_ndGateIp = gateIp;
    m_ndGatePort = gatePort;
    return true;
}

bool CVokNetData::SetLoginText(const char* text) {
    CutInto(m_szLoginExt, text);
    return true;
}

std::string CVokNetData::LoginText() {
    return m_szLoginExt;
}

int32_t CVokNetData::LineUserCount(int32_t row, int32_t column) {
    if (row < 0 || row >= kGateRows || column < 0 || column >= kGateCols) return 0;
    return m_ndGateTable[row][column];
}

bool CVokNetData::SetActorIDAttrID(uint32_t slot) {
    // 0xFFFF is the game data's "none"; anything above a 16-bit slot names
    // no attribute.
    if (slot >= 0xFFFF) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:SetActorIDAttrID() 属性[%u]超出范围", slot);
        return false;
    }
    m_rt.SetActorIdAttrib(uint16_t(slot));
    return true;
}

bool CVokNetData::SaveRobotAttr(const uint32_t (&s)[4]) {
    for (int k = 0; k < 4; ++k) m_ndRobotAttr[k] = s[k];
    return true;
}

}  // namespace VokNet
