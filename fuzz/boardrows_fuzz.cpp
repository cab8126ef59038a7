// Board and piece rows as a host hands them over, through the runtime's
// queues into instances: any offsets, any lengths, texts ended or not.
// Nothing reads past a block, every text slot holds an ended text, and the
// class lists and counts agree afterwards.
//
// Input: u8 mode (bit 0: a board block, else a piece block; bit 1: the
// declared length is one byte short of the data), u8 row count (at most
// 16), then per row a u16 offset, then the block's bytes. Several blocks
// follow one another until the input ends; each is separated by the byte
// pair 0xFF 0xFE.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr uint32_t kBoard = 1, kPiece = 2;

// Class 1: a board with key, text, flag, value and a 2-element array;
// class 2: a piece with board key, three keys, value and a text.
std::string Game() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) attrs += R"({"type": 29},)";
    attrs += R"({"type": 29}, {"type": 29}, {"type": 29}, {"type": 29}, {"type": 31}, {"type": 28}, {"type": 29},
                {"type": 30, "flags": 2}, {"type": 30})";
    auto a = [](int slot, int type, int length = 1) {
        return "{\"index\": " + std::to_string(slot) + ", \"type\": " + std::to_string(type) +
               ", \"length\": " + std::to_string(length) + ", \"dev\": 165}";
    };
    const std::string board = a(41, 29) + "," + a(45, 31) + "," + a(46, 28) + "," + a(47, 29) + "," + a(48, 30, 2);
    const std::string piece =
        a(41, 29) + "," + a(42, 29) + "," + a(43, 29) + "," + a(44, 29) + "," + a(47, 29) + "," + a(45, 31);
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(],
         "classes": [{"attributes": [{"index": 0}]}, {"attributes": [)" +
           board + R"(]}, {"attributes": [)" + piece + R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1"]}]})";
}

struct World {
    CVokZone zone;
    explicit World(const std::string& folder) {
        std::string json = folder + "/game.json";
        std::ofstream(json) << Game();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json +
                          "' > /dev/null";
        Check(std::system(cmd.c_str()) == 0);
        zone.SetNetType(NET_CLIENT);
        Check(zone.LoadUGD((folder + "/g/main.ugd").c_str(), false));
        zone.CreateVariableInstance();
        SBoardClasses classes;
        classes.boardClass = kBoard;
        classes.pieceClass = kPiece;
        zone.SetBoardClasses(classes);
    }
};

void CheckClass(CVokZone& zone, uint32_t cls) {
    const SSubstance& c = zone.Substances()[cls];
    uint32_t n = 0;
    for (SInstance* i = c.psHead; i; i = i->psNext, ++n) {
        Check(i->ndSubID == cls);
        for (uint32_t s = 0; s < i->nwSlotCount; ++s)
            if (c.TypeOf(s) == EDT_STRING && i->uData[s].pcData) Check(std::strlen(i->uData[s].pcData) < (1u << 20));
    }
    Check(n == c.ndCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("boardrows");
    static World* world = new World(folder.path);
    CVokZone& zone = world->zone;
    zone.ClearAllRunData();
    zone.CreateVariableInstance();
    size_t at = 0;
    int blocks = 0;
    while (at + 2 <= size && blocks++ < 16) {
        const uint8_t mode = data[at], rows = data[at + 1] % 17;
        at += 2;
        std::vector<unsigned> offsets;
        for (int r = 0; r < rows && at + 2 <= size; ++r, at += 2) offsets.push_back(data[at] | data[at + 1] << 8);
        size_t end = at;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xFE)) ++end;
        if (end + 1 >= size) end = size;
        // The block lives in its own allocation: a read past it is caught.
        std::vector<char> block(data + at, data + end);
        int length = int(block.size());
        if ((mode & 2) && length > 0) --length;
        if (mode & 1) zone.AddChessBoardToList(block.data(), length, offsets.data(), int(offsets.size()));
        else zone.AddChessInfoToList(block.data(), length);
        zone.GetTavikDataFromList();
        at = end + 2;
    }
    CheckClass(zone, kBoard);
    CheckClass(zone, kPiece);
    return 0;
}
