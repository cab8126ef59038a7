// The zone server's cache link: link-up, loss and what the cache sends.
#include "net/VokNetData.h"

namespace VokNet {

bool CVokNetData::TranslateCacheMsg() {
    // Until the handlers come, what arrives is let go.
    m_cCacheClient.Timer();
    bool any = false;
    while (m_cCacheClient.GetMsg(*m_pNetMsg)) any = true;
    if (any) NotYet(11, "messages of the cache link");
    return true;
}

}  // namespace VokNet
