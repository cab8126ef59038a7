// The test game of DBServerGame.h made in a folder and loaded as the
// database server loads it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/data/VokData.h"
#include "net/dbserver/DBServer.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/net/dbserver/DBServerGame.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// A game loaded as the database server loads it.
inline std::unique_ptr<VokD3D::CVokData> LoadDBServerGame(const TempDir& dir, const std::vector<std::string>& extra = {}) {
    if (!MakeGameData(dir.path(), DBServerGameDescription(extra))) return nullptr;
    auto data = std::make_unique<VokD3D::CVokData>();
    data->SetNetType(VokD3D::NET_ZONE_SERVER);
    if (!data->LoadUGD(dir.file("g/main.ugd").c_str(), false)) return nullptr;
    return data;
}

}  // namespace voktest
