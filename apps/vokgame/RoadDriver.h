// What a login script would do, done by the host: log in with an account,
// take the first listed actor into its zone, stay a while and log out. The
// headless client uses it to walk the whole network road without a game
// that scripts it; every change of the net state is printed.
#pragma once
#include <cstdint>
#include <string>

#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"

// With an empty account the road starts at the gate with what a launcher
// handed over (login kind 3).
class CRoadDriver {
public:
    // `enterNew`: the zone is entered by 171 (an actor the server makes)
    // instead of 15 with the listed actor.
    CRoadDriver(VokD3D::CVokZone& zone, VokNet::CVokNetData& net, const std::string& account,
                const std::string& password, int ticksInGame, bool enterNew = false);
    // After each tick: prints a new net state and takes the step it asks
    // for.
    void Step();
    // The road ended somewhere other than a logout.
    bool Failed() const { return m_bFailed; }

private:
    VokD3D::CVokZone& m_zone;
    VokNet::CVokNetData& m_net;
    std::string m_account, m_password;
    int m_nTicksInGame = 0;
    int32_t m_nLastState = -1;
    int m_nInGame = 0;
    bool m_bStarted = false, m_bLoggedOut = false, m_bFailed = false, m_bEnterNew = false;
};

// "ACCOUNT:PASSWORD" split at the first colon; false without one.
bool SplitAccount(const std::string& text, std::string& account, std::string& password);
