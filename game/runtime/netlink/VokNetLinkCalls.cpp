/*
 * Answers network calls made without a network: the first logs a warning naming the operation,
 * later ones stay silent, and each returns false.
 */
#include "engine/foundation/core/Log.h"
#include "game/runtime/netlink/VokNetLink.h"

namespace VokD3D {

bool IVokNetLink::NoNetwork(const char* operation) {
    if (!m_bNoNetworkLogged) {
        m_bNoNetworkLogged = true;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING,
                        "no network: %s and every later network call do nothing", operation);
    }
    return false;
}

}  // namespace VokD3D
