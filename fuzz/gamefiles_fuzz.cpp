// The manifest and the ".subattr" file of a small game written once by the
// assembler: the first input byte chooses which of the two the rest of the
// input replaces. A refused game keeps nothing; a loaded one has at most
// 100 rule spaces and sub-attribute lists as long as they say.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/data/VokData.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const kGame = R"({"files": [
    {"type": "ugd", "name": "main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi", "one.obj"]},
    {"type": "ugr", "name": "main.ugr", "attributes": [{"type": 29}, {"type": 31}],
     "classes": [{"attributes": [{"index": 0}]}, {"attributes": [{"index": 1, "type": 31}]}],
     "rules": {"expressions": ["\"a\" + \"b\""]}},
    {"type": "obj", "name": "one.obj", "rules": {"variables": [{"init": "1 + 2"}]}},
    {"type": "ugs", "name": "main.ugs"},
    {"type": "gsc", "name": "main.gsc", "entities": [{}], "scene": [{}]},
    {"type": "subattr", "name": "main.subattr", "lists": [[1, 2], [3]]}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("gamefiles");
    static std::string game = folder.path + "/game";
    static bool made = [] {
        std::filesystem::create_directories(game);
        std::string json = folder.path + "/game.json";
        FILE* f = std::fopen(json.c_str(), "wb");
        std::fputs(kGame, f);
        std::fclose(f);
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + game + "' '" + json +
                          "' >/dev/null";
        return std::system(cmd.c_str()) == 0;
    }();
    Check(made);
    static std::string manifest, subattr;
    if (manifest.empty()) {
        manifest = ReadAll(game + "/main.ugd");
        subattr = ReadAll(game + "/main.subattr");
    }
    if (size == 0) return 0;
    const bool replaceManifest = data[0] & 1;
    vokfuzz::WriteFile(game + "/main.ugd",
                       replaceManifest ? data + 1 : reinterpret_cast<const uint8_t*>(manifest.data()),
                       replaceManifest ? size - 1 : manifest.size());
    vokfuzz::WriteFile(game + "/main.subattr",
                       replaceManifest ? reinterpret_cast<const uint8_t*>(subattr.data()) : data + 1,
                       replaceManifest ? subattr.size() : size - 1);

    // One object for every input, as the runtime keeps one and reloads.
    static CVokData* loader = new CVokData;
    CVokData& d = *loader;
    d.ClearUGDData();
    d.SetReadState(READSTATE_NONE);
    if (!d.LoadUGD((game + "/main.ugd").c_str(), false)) {
        Check(d.GetReadState() == READSTATE_NONE && d.RuleSpaceCount() == 0 && d.Substances().empty());
        return 0;
    }
    Check(d.RuleSpaceCount() >= 1 && d.RuleSpaceCount() <= kRuleSpaceCount);
    Check(d.SubAttribs().empty() || d.SubAttribs().size() == d.Substances().size());
    for (const auto& list : d.SubAttribs()) Check(!list.empty() && list.size() == size_t(list[0]) + 1);
    return 0;
}
