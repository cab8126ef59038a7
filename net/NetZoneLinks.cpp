// The zone server's chat, login and billing links.
#include "net/VokNetData.h"

namespace VokNet {

namespace {
// Each GetMsg overwrites the one shared message, so nothing but the fact that something came
// survives. The flag any is set here but not cleared; the caller starts it as false.
void DrainLink(CMsgClient& link, CVokNetMsg& msg, bool& any) {
    link.Timer();
    while (link.GetMsg(msg)) any = true;
}
}  // namespace

bool CVokNetData::ChargeUserCheckOK() {
    NotYet(10, "the billing adaptor's user checks");
    return true;
}

bool CVokNetData::TranslateChatMsg() {
    // Without a made chat link there is no timer to run and nothing to read.
    if (!m_bChatLinkMade) return true;
    bool any = false;
    DrainLink(m_cChatClient, *m_pNetMsg, any);
    if (any) NotYet(17, "messages of the chat link");
    return true;
}

bool CVokNetData::TranslateLoginMsg() {
    bool any = false;
    DrainLink(m_cLoginClient, *m_pNetMsg, any);
    if (any) NotYet(18, "messages of the login link");
    return true;
}

void CVokNetData::ChargeLoop() {}

}  // namespace VokNet
