// A runtime with a small game loaded for the evaluator's tests: the game's
// files come from the independent assembler tools/make_gamedata.py, the
// built-in functions are recorders the test installs.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/game/data/GameDataFixtures.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// The pieces of the game; a test replaces those it needs.
struct ExprGame {
    std::string libraries = "[]";
    std::string functions = "[]";
    std::string classes = "[]";
    int attributes = 20;
    std::string rules = "{}";

    std::string Description() const {
        std::string attrs = "[";
        for (int i = 0; i < attributes; ++i) attrs += std::string(i ? "," : "") + "{\"type\": 29}";
        attrs += "]";
        return R"({"files": [
            {"type": "ugd", "name": "g/main.ugd", "id": "00112233445566778899aabbccddeeff",
             "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
            {"type": "ugr", "name": "g/main.ugr", "id": "0f0e0d0c0b0a09080706050403020100",
             "libraries": )" + libraries + R"(, "attributes": )" + attrs + R"(, "functions": )" + functions +
               R"(, "classes": )" + classes + R"(, "rules": )" + rules + R"(},
            {"type": "ugs", "name": "g/main.ugs", "id": "0f0e0d0c0b0a090807060504030201ff",
             "key_sets": [{"keys": []}, {"keys": []}]},
            {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
            {"type": "ugi", "name": "g/main.ugi", "lines": ["one"]}]})";
    }
};

// `count` functions without parameters returning `type`, as JSON.
inline std::string PlainFunctions(int count, int type) {
    std::string out = "[";
    for (int i = 0; i < count; ++i)
        out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"return\": " + std::to_string(type) +
               "}";
    return out + "]";
}

class ExprTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (rt) rt->ClearUGDData();
    }

    bool Load(const ExprGame& game, VokD3D::IFuncPluginFactory* factory = nullptr) {
        if (!MakeGameData(dir.path(), game.Description())) return false;
        rt->ClearUGDData();
        rt->SetReadState(VokD3D::READSTATE_NONE);
        rt->SetFuncPluginFactory(factory);
        return rt->LoadUGD(dir.file("g/main.ugd").c_str(), false);
    }
    // Records every built-in call; each answers through `answer`.
    void RecordBuiltins(std::function<void(int, VokD3D::SFuncCallParam&)> answer) {
        for (int id = 0; id < VokD3D::CVokFunc::kBuiltinCount; ++id)
            rt->SetBuiltin(id, [this, id, answer](VokD3D::CVokFunc&, VokD3D::SFuncCallParam& b) {
                calls.push_back(id);
                answer(id, b);
                return true;
            });
    }

    TempDir dir;
    std::unique_ptr<VokD3D::CVokExpress> rt = std::make_unique<VokD3D::CVokExpress>();
    std::vector<int> calls;
};

}  // namespace voktest
