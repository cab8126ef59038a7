// The client's net state: a keyword code the scripts read, moved by what
// happens to its links and by the answers it gets.
#pragma once
#include <cstdint>

namespace VokNet {

enum class ENetEvent {
    LinkFailed,       // the primary link reports failure
    LinkIdle,         // the primary link is idle at the tick
    ConnectionLost,   // message 5 on the primary link
    OwnActor,         // message 12, or 176 (reconnected)
    ActorCreated,     // message 10
    ActorList,        // message 44 or 45
    ActorDeleted,     // message 41
    SameAccount,      // message 32
    AccountRefused,   // message 33
    Kicked,           // message 90
    VersionProgram,   // transport answer 2
    VersionData,      // transport answer 3
};

constexpr int32_t kNetStateReady = 6;  // "[准备网络连接]"
constexpr int32_t kNetStateInGame = 8;

// The state after `event` in `state`; `disOverTime` is [Other]
// "DisOverTime" being non-zero (the zone link retries without limit).
int32_t NextNetState(int32_t state, ENetEvent event, bool disOverTime);

}  // namespace VokNet
