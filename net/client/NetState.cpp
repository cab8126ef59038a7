/*
 * Turns the current state and one event into the next state code; nothing is kept between calls,
 * so the caller has to store the result.
 */
#include "net/client/NetState.h"

namespace VokNet {

int32_t NextNetState(int32_t state, ENetEvent event, bool disOverTime) {
    switch (event) {
    case ENetEvent::LinkFailed:
        // With disOverTime set, state 36 outlasts repeated failures; without it the first one
        // leads to 25.
        if (state == 36) return disOverTime ? 36 : 25;
        if (state == 37) return 37;
        if (state == 11) return 13;
        return 23;
    case ENetEvent::LinkIdle: return state == kNetStateInGame ? 28 : state;
    case ENetEvent::ConnectionLost: return state == kNetStateInGame ? 27 : 28;
    case ENetEvent::OwnActor: return kNetStateInGame;
    case ENetEvent::ActorCreated: return 9;
    case ENetEvent::ActorList: return 33;
    case ENetEvent::ActorDeleted: return 35;
    case ENetEvent::SameAccount: return 40;
    case ENetEvent::AccountRefused: return 10;
    case ENetEvent::Kicked: return 41;
    case ENetEvent::VersionProgram: return 31;
    case ENetEvent::VersionData: return 30;
    }
    return state;
}

}  // namespace VokNet
