// Shared by the Go library's tests.
#pragma once
#include <utility>
#include <vector>

#include "game/functions/go/GoRecord.h"

namespace gotest {

// A stream entry as (A, B).
using Entry = std::pair<int, int>;

inline std::vector<Entry> Entries(const VokGo::CChessData& r) {
    std::vector<Entry> e;
    for (int i = 0; i < r.Count(); ++i) e.push_back({r.A(i), r.B(i)});
    return e;
}

}  // namespace gotest
