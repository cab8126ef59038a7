// A zone server's visibility driven by the input: two servers, one finding
// what is in range on the grid and who sees an instance in viewer sets, the
// other by the plain walks, take the same steps; after every tick their
// visible lists and every message to a client must be equal, and nothing
// reads freed records (users and instances come and go).
//
// Input: steps of 4 bytes {op, a, b, c} (at most 96):
//   0 a beast at (a, b) with range c; 1 a user at (a, b) with range c;
//   2 instance a moves to (b, c); 3 instance a joins group c % 4;
//   4 it quits group c % 4; 5 instance a targets instance b (none for 255);
//   6 instance a is deleted; 7 a tick; 8 instance a's public value changes;
//   9 user a is marked removed or back; 10 a group-only instance at (a, b).
// Coordinates: (v % 32 - 16) * 1.5, or NaN, infinities or 1e30 for 250-253;
// ranges: v % 40 - 4, infinite for 254, NaN for 255.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tests/net/zone/visibility/SightWorld.h"

using VokD3D::SInstance;
using VokD3D::SLineUserInfo;
using voktest::SightWorld;

namespace {

float Coord(uint8_t v) {
    switch (v) {
    case 250: return NAN;
    case 251: return INFINITY;
    case 252: return -INFINITY;
    case 253: return 1e30f;
    default: return float(int(v % 32) - 16) * 1.5f;
    }
}

float Range(uint8_t v) {
    if (v == 254) return INFINITY;
    if (v == 255) return NAN;
    return float(int(v % 40) - 4);
}

struct Pair {
    SightWorld grid, walk;
    // Instances made in both, by index; null once deleted.
    std::vector<SInstance*> g, w;
    Pair(const std::string& folder) : grid(folder, false), walk(folder, true) {}
};

void Compare(Pair& p) {
    SLineUserInfo* a = p.grid.net->LineUsers().Head();
    SLineUserInfo* b = p.walk.net->LineUsers().Head();
    for (; a && b; a = a->psNext, b = b->psNext)
        vokfuzz::Check(SightWorld::List(a) == SightWorld::List(b), "the grid and the walk see differently");
    vokfuzz::Check(!a && !b, "the servers' users differ");
    vokfuzz::Check(p.grid.sent == p.walk.sent, "the grid and the walk sent differently");
    p.grid.sent.clear();
    p.walk.sent.clear();
}

void Tick(Pair& p) {
    const int a = p.grid.net->ModifyInstanceCast(), b = p.walk.net->ModifyInstanceCast();
    vokfuzz::Check(a == b, "the grid and the walk counted their changes differently");
    Compare(p);
}

// Deletes every instance of both servers (their users go with them).
void Empty(Pair& p) {
    for (size_t k = 0; k < p.g.size(); ++k) {
        if (!p.g[k]) continue;
        p.grid.rt->DelInstance(p.g[k]);
        p.walk.rt->DelInstance(p.w[k]);
    }
    p.g.clear();
    p.w.clear();
    p.grid.sent.clear();
    p.walk.sent.clear();
    vokfuzz::Check(p.grid.net->LineUsers().Count() == 0 && p.grid.net->Groups().empty(), "a server kept something");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("sight");
    static const bool written = SightWorld::Write(folder.path);
    vokfuzz::Check(written, "the game cannot be written");
    static Pair* pair = new Pair(folder.path);
    Pair& p = *pair;
    vokfuzz::Check(p.grid.loaded && p.walk.loaded, "the game does not load");
    auto at = [&](uint8_t v) -> int {
        if (p.g.empty()) return -1;
        const size_t k = v % p.g.size();
        return p.g[k] ? int(k) : -1;
    };
    const size_t steps = std::min<size_t>(size / 4, 96);
    for (size_t s = 0; s < steps; ++s) {
        const uint8_t op = data[4 * s] % 11, a = data[4 * s + 1], b = data[4 * s + 2], c = data[4 * s + 3];
        switch (op) {
        case 0:
        case 10: {
            const unsigned cls = op == 0 ? voktest::kBeast : voktest::kParty;
            p.g.push_back(p.grid.Make(cls, Coord(a), Coord(b), Range(c)));
            p.w.push_back(p.walk.Make(cls, Coord(a), Coord(b), Range(c)));
            break;
        }
        case 1:
            p.g.push_back(p.grid.AddUser(Coord(a), Coord(b), Range(c))->psActor);
            p.w.push_back(p.walk.AddUser(Coord(a), Coord(b), Range(c))->psActor);
            break;
        case 2:
            if (int k = at(a); k >= 0) {
                SightWorld::Move(p.g[k], Coord(b), Coord(c));
                SightWorld::Move(p.w[k], Coord(b), Coord(c));
            }
            break;
        case 3:
        case 4:
            if (int k = at(a); k >= 0) {
                if (op == 3) {
                    p.grid.net->JoinGroup(c % 4, p.g[k]);
                    p.walk.net->JoinGroup(c % 4, p.w[k]);
                } else {
                    p.grid.net->QuitGroup(c % 4, p.g[k]);
                    p.walk.net->QuitGroup(c % 4, p.w[k]);
                }
            }
            break;
        case 5:
            if (int k = at(a); k >= 0) {
                const int t = b == 255 ? -1 : at(b);
                p.g[k]->uData[11].psData = t >= 0 ? p.g[t] : nullptr;
                p.w[k]->uData[11].psData = t >= 0 ? p.w[t] : nullptr;
            }
            break;
        case 6:
            if (int k = at(a); k >= 0) {
                p.grid.rt->DelInstance(p.g[k]);
                p.walk.rt->DelInstance(p.w[k]);
                p.g[k] = p.w[k] = nullptr;
            }
            break;
        case 7: Tick(p); break;
        case 8:
            if (int k = at(a); k >= 0) {
                for (SInstance* i : {p.g[k], p.w[k]}) {
                    i->uData[voktest::kSightHp].nData = c;
                    i->pcModify[voktest::kSightHp] = 1;
                }
            }
            break;
        default:
            if (int k = at(a); k >= 0 && p.g[k]->psLineUser) {
                p.g[k]->psLineUser->nRemoved ^= 1;
                p.w[k]->psLineUser->nRemoved ^= 1;
            }
            break;
        }
    }
    Tick(p);
    Empty(p);
    return 0;
}
