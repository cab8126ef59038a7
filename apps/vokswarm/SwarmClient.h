// One client of the swarm: the project's own network data object in client
// mode over a runtime of the instance layer (no rules, no display). It
// enters a zone by 171 (or 15), then walks a random path, writing its
// position as a rule would and leaving the sending to the client's own
// send-unite throttle.
#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"

namespace vokswarm {

// Slots of the swarm game's walker (apps/vokswarm/make_swarm_game.py).
constexpr uint32_t kSlotPosX = 7, kSlotPosY = 8, kSlotPosZ = 9;

// What the clients of one process saw and did, summed.
struct SCounts {
    // Received instance messages by id (11 new, 12 own actor, 13 delete,
    // 14 change) and their wire bytes.
    uint64_t got[4] = {}, gotBytes[4] = {};
    uint64_t gotOther = 0, refused = 0, lost = 0;
    // Entries that failed before the client was in (the server closed or
    // refused the connection) and the new attempts made after them.
    uint64_t turnedAway = 0, retries = 0;
    uint64_t movesAsked = 0, movesMade = 0;
};

struct SWalk {
    float side = 400.0f;  // the square [0, side) the walkers stay in
    float step = 1.0f;    // distance per move
    int moveMs = 200;     // one move every this many milliseconds
};

class CSwarmClient {
public:
    // `gameFolder` holds client.ini and swarm.ugd. False (logged) when the
    // game cannot be loaded.
    bool Load(const std::string& gameFolder);
    // Opens the zone link; the entry goes out on the transport login. A
    // nonzero `sourceIp` is the local address the link connects from.
    void Start(uint32_t zoneIp, uint32_t zonePort, uint32_t sourceIp, const std::string& account, bool enterByRestore,
               uint32_t seed, const SWalk& walk, uint32_t nowMs);
    // One tick: network in, the walk, network out. A client whose entry
    // failed (its connection refused, closed or lost before it was in)
    // waits out a growing pause, then opens its link again; it is not
    // stepped while it waits.
    void Step(uint32_t nowMs, SCounts& counts);
    // Sends the logout and gives the link a last chance to write it.
    void Leave();

    bool Entered() const { return m_bEntered; }
    // Started and not yet in, and not waiting to try again: its login is
    // on its way or with the server.
    bool LoggingIn() const { return m_bStarted && !m_bEntered && !m_bWaiting; }
    // Waiting out the pause after a failed entry.
    bool Waiting() const { return m_bWaiting; }
    // At least one change of its own went out while in game.
    bool Moved() const { return m_nSent > 0; }
    uint64_t Sent() const { return m_nSent; }
    uint64_t SentBytes() const { return m_nSentBytes; }
    // The server sent one of its own changes back (an echoing peer does).
    bool Echoed() const { return m_bEchoed; }
    int32_t NetState() { return m_net ? m_net->GetNetState() : 0; }
    // Other walkers this client holds now.
    size_t Seen() const;

private:
    void Walk(uint32_t nowMs, SCounts& counts);
    void Open();
    void EntryFailed(uint32_t nowMs, SCounts& counts);
    void Count(const VokNet::CVokNetMsg& msg, SCounts& counts);

    std::unique_ptr<VokD3D::CVokNetData> m_rt;
    VokNet::CVokNetData* m_net = nullptr;
    SWalk m_walk;
    std::mt19937 m_rng;
    float m_x = 0, m_z = 0, m_tx = 0, m_tz = 0;
    uint32_t m_nextMove = 0;
    uint64_t m_nSent = 0, m_nSentBytes = 0;
    bool m_bEntered = false, m_bEchoed = false, m_bUnited = false;
    bool m_bStarted = false, m_bWaiting = false;
    uint32_t m_zoneIp = 0, m_zonePort = 0, m_sourceIp = 0;
    bool m_bRestore = false;
    uint32_t m_retryAt = 0;
    int m_failures = 0;
};

}  // namespace vokswarm
