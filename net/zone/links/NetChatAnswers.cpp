// A zone server asks the cache server about players on other servers; the
// answers tie a cached copy of such a player to the asking player (50) or
// untie it when that player logs out (51). Indexes travel in the messages,
// so each is checked against the requester's class before it is written:
// the flag an integer, the link a reference slot.
#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;
using VokD3D::SInstance;
using VokD3D::SSubstance;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;

}  // namespace

// The items are read in a fixed order: the copy's attribute data, the id attribute and its value,
// the flag attribute, the link attribute and one byte. GetDataFromMsg needs an instance to fill,
// so the copy is created before anything is known about the requester, and each refusal after that
// must delete it again.
void CVokNetData::AnswerChatActLineInfo() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerChatActLineInfo()=============");
    const int32_t sub = m.m_head.subId;
    // With 10 classes, 0 to 9 pass; -1 or 10 gives no class, hence no copy, and the message is
    // dropped with nothing to free.
    SSubstance* cls = sub >= 0 && size_t(sub) < m_rt.Substances().size() ? m_rt.MutableSubstance(uint32_t(sub))
                                                                          : nullptr;
    SInstance* copy = cls ? m_rt.CreateInstance(uint32_t(sub), 0, nullptr, nullptr, -1, 0) : nullptr;
    if (!copy) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerRequestActLineInfo() 创建好友实例失败：类别ID[%d]", sub);
        return;
    }
    int32_t idAttr = 0, actorId = 0, flagAttr = 0, insAttr = 0;
    uint8_t lost = 0;
    if (GetDataFromMsg(copy) < 0 || !m.BNetGetMsgIntData(idAttr) || !m.BNetGetMsgIntData(actorId) ||
        !m.BNetGetMsgIntData(flagAttr) || !m.BNetGetMsgIntData(insAttr) || !m.BNetGetMsgData(&lost, 1)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerChatActLineInfo() 消息项不全，已丢弃");
        m_rt.DelInstanceData(copy);
        return;
    }
    PLog(0)->Output(kSinks, LOG_INFO, "AnswerChatActLineInfo: class %d, attr %d = %d, flag %d, link %d, lost %d", sub,
                    idAttr, actorId, flagAttr, insAttr, int(lost));
    // Attribute index 0 is refused for all three roles. The actor id itself is not tested here, so
    // an id of 0 goes on to the search and fails there if no player has it.
    if (idAttr == 0 || flagAttr == 0 || insAttr == 0) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:AnswerChatActLineInfo() 传入的消息属性值数据错误：ndActorIDAttr:%d, ndGetFlagAttr:%d, "
                        "ndGetInsAttr:%d",
                        idAttr, flagAttr, insAttr);
        m_rt.DelInstanceData(copy);
        return;
    }
    SInstance* requester = FindByAttr(uint32_t(sub), uint32_t(idAttr), actorId);
    if (!requester) {
        PLog(0)->Output(kSinks, LOG_ERROR, "AnswerChatActLineInfo() 请求方的玩家实例不存在：角色ID[%d]", actorId);
        m_rt.DelInstanceData(copy);
        return;
    }
    // The writes below index uData directly and choose nData or psData without a test, so both the
    // index and the slot type must hold before them.
    if (!AttrOk(requester, uint32_t(flagAttr), VokD3D::EDT_INT) ||
        !AttrOk(requester, uint32_t(insAttr), VokD3D::EDT_INSTANCE)) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:AnswerChatActLineInfo() 属性[%d]不是整数或属性[%d]不是实例引用：类别ID[%d]，已丢弃",
                        flagAttr, insAttr, sub);
        m_rt.DelInstanceData(copy);
        return;
    }
    // All refusals lie above this line. Once the copy is finished and linked, no path here deletes
    // it, so a step that can fail belongs before it.
    m_rt.FiniAddInstance(copy);
    // The flag reads 1 for a copy whose lost byte is 0 and 2 for any other byte; the logout answer
    // sets it back to 0.
    requester->uData[flagAttr].nData = lost ? 2 : 1;
    requester->uData[insAttr].psData = copy;
    m_rt.DropPendingRef(requester, uint32_t(insAttr));
}

// This message carries four integers and no attribute data, so no copy is made and a refusal can
// simply return.
void CVokNetData::AnswerChatActLogout() {
    CVokNetMsg& m = *m_pNetMsg;
    PLog(0)->Output(kSinks, LOG_INFO, "==============Begin==AnswerChatActLogout()=============");
    int32_t idAttr = 0, actorId = 0, flagAttr = 0, insAttr = 0;
    if (!m.BNetGetMsgIntData(idAttr) || !m.BNetGetMsgIntData(actorId) || !m.BNetGetMsgIntData(flagAttr) ||
        !m.BNetGetMsgIntData(insAttr)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "[Error]:AnswerChatActLogout() 消息项不全，已丢弃");
        return;
    }
    const int32_t sub = m.m_head.subId;
    // A class number out of range and a player who is not found both end as null, so both are
    // logged as a missing requester.
    SInstance* requester =
        sub >= 0 && size_t(sub) < m_rt.Substances().size() ? FindByAttr(uint32_t(sub), uint32_t(idAttr), actorId)
                                                          : nullptr;
    if (!requester) {
        PLog(0)->Output(kSinks, LOG_ERROR, "AnswerChatActLogout() 请求方的玩家实例不存在：角色ID[%d]", actorId);
        return;
    }
    if (!AttrOk(requester, uint32_t(flagAttr), VokD3D::EDT_INT) ||
        !AttrOk(requester, uint32_t(insAttr), VokD3D::EDT_INSTANCE)) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "[Error]:AnswerChatActLogout() 属性[%d]不是整数或属性[%d]不是实例引用：类别ID[%d]", flagAttr,
                        insAttr, sub);
        return;
    }
    // Flag and link are reset together, so a reader never finds flag 0 beside a link that is still
    // set.
    requester->uData[flagAttr].nData = 0;
    requester->uData[insAttr].psData = nullptr;
    m_rt.DropPendingRef(requester, uint32_t(insAttr));
}

}  // namespace VokNet
