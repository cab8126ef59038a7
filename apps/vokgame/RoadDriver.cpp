/*
 * Walks a client from login to logout by reacting to its net state. The first Step opens the login
 * link or, with an empty account, requests the actors at once. Later steps act on a state only
 * when it differs from the last one seen, so a request is not repeated while the state stands
 * still; the stay in state 8 is instead counted call by call. Failures set m_bFailed and the
 * zone's exit flag.
 */
#include "apps/vokgame/RoadDriver.h"

#include <cstdio>

#include "platform/Platform.h"

namespace {

// Net states where the road cannot go on by itself.
bool Dead(int32_t state) {
    switch (state) {
    case 10: case 13: case 15: case 17: case 18: case 23: case 25: case 26: case 27: case 28: case 30: case 31:
    case 40: case 41:
        return true;
    default: return false;
    }
}

}  // namespace

// The password may hold colons itself: "a:b:c" gives account "a" and password "b:c". An empty
// password is accepted, an empty account is not, and on false both outputs keep their values.
bool SplitAccount(const std::string& text, std::string& account, std::string& password) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    account = text.substr(0, colon);
    password = text.substr(colon + 1);
    return true;
}

CRoadDriver::CRoadDriver(VokD3D::CVokZone& zone, VokNet::CVokNetData& net, const std::string& account,
                         const std::string& password, int ticksInGame, bool enterNew)
    : m_zone(zone),
      m_net(net),
      m_account(account),
      m_password(password),
      m_nTicksInGame(ticksInGame),
      m_bEnterNew(enterNew) {}

void CRoadDriver::Step() {
    if (!m_bStarted && m_account.empty()) {
        // A launcher handed the account and ticket over: the road starts at
        // the gate it named.
        m_bStarted = true;
        if (m_net.m_nLoginKind != 3 || m_net.m_ndGateIp == 0) {
            std::printf("road: nothing was handed over\n");
            m_bFailed = true;
            m_zone.SetExitFlag(true);
            return;
        }
        std::printf("road: handed over as %s\n", m_net.m_szAccount);
        m_net.RequestActor(0, m_zone.ActorClass());
    }
    // A handover has already set m_bStarted, so it passes over this login.
    if (!m_bStarted) {
        m_bStarted = true;
        std::snprintf(m_net.m_szCheckAccount, sizeof m_net.m_szCheckAccount, "%s", m_account.c_str());
        std::snprintf(m_net.m_szCheckPassword, sizeof m_net.m_szCheckPassword, "%s", m_password.c_str());
        if (m_net.OpenLoginLink(true) != 1) {
            std::printf("road: the login link cannot be opened\n");
            m_bFailed = true;
            m_zone.SetExitFlag(true);
            return;
        }
    }
    const int32_t state = m_net.GetNetState();
    if (state != m_nLastState) {
        m_nLastState = state;
        std::printf("net state %d\n", state);
        std::fflush(stdout);
        switch (state) {
        case 14: m_net.RequestActor(0, m_zone.ActorClass()); break;
        case 33:
            // The first list entry is used below whatever m_bEnterNew says, so an empty list ends
            // the road in both modes.
            if (m_net.m_nActorCount == 0) {
                std::printf("road: the account has no actor\n");
                m_bFailed = true;
                m_zone.SetExitFlag(true);
                return;
            }
            m_net.ChangeSelActor(m_net.m_sActorInfo[0].psInstance);
            m_net.m_bEnterWithActor = !m_bEnterNew;
            std::printf("road: entering with %s\n", vokplat::GbkToUtf8(m_net.m_sActorInfo[0].szName).c_str());
            m_net.EnterMsgToMainSvr(0, 0);
            break;
        default:
            // Once the logout has been asked for, a dead state no longer counts as a failure.
            if (Dead(state) && !m_bLoggedOut) {
                std::printf("road: stopped in net state %d\n", state);
                m_bFailed = true;
                m_zone.SetExitFlag(true);
            }
            break;
        }
    }
    // Only calls that find state 8 are counted: with m_nTicksInGame at 10 the logout goes out on
    // the tenth. The count is not reset when the state changes, and m_bLoggedOut keeps the logout
    // from being sent twice.
    if (state == 8 && !m_bLoggedOut && ++m_nInGame >= m_nTicksInGame) {
        m_bLoggedOut = true;
        std::printf("road: in game with net id %u; logging out\n", unsigned(m_net.m_ndActorNetID));
        m_net.ClientLogout(0);
    }
}
