// The input layer against an independent model of the pressed-key list and
// key conditions (tools/keymodel.py): random key sets and random presses,
// releases, clicks, wheel steps and tick steps from fixed seeds; after every
// step every key set's answer must agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/data/ResRecords.h"
#include "game/runtime/sensing/VokInput.h"
#include "tests/support/FakeInputSource.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace VokD3D;

// Replays generated operations on a CVokInput and compares its answers with the model's after each
// one. ReadModelSets turns each line of sets.txt into a key set. The test then reads ops.txt and
// expected.txt in step, one line of each per operation. Held keys live in the fake source and key
// events go through ProcKeyMessage, so most presses have to change both, the source first.
std::vector<SKeySet> ReadModelSets(const std::string& path) {
    std::vector<SKeySet> sets;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        SKeySet s;
        uint32_t others = 0;
        f >> s.trigger >> s.timeStep >> others >> s.keyCount;
        // Read through a wider integer because >> into a uint8_t would take a single character
        // instead of a number.
        s.noKeySwitch = uint8_t(others);
        // The second bound keeps a line with too large a count from writing past the keys array.
        for (uint32_t i = 0; i < s.keyCount && i < SKeySet::kMaxKeys; ++i)
            f >> s.keys[i].key >> s.keys[i].timeLow >> s.keys[i].timeHigh >> s.keys[i].value;
        sets.push_back(s);
    }
    return sets;
}

TEST(VokInputModel, RandomSequencesAgreeWithTheModel) {
    for (int seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        voktest::TempDir dir;
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/keymodel.py") + "' '" + dir.path() + "' " +
                                std::to_string(seed) + " 1500";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::vector<SKeySet> sets = ReadModelSets(dir.file("sets.txt"));
        ASSERT_FALSE(sets.empty());
        CVokInput input;
        voktest::FakeInputSource* source = voktest::FakeInputSource::InstallIn(input);
        source->x = source->y = 10;
        input.Init(nullptr, false, 800, 600, uint16_t(sets.size()), sets.data());
        std::ifstream ops(dir.file("ops.txt")), expected(dir.file("expected.txt"));
        std::string op, want;
        int step = 0;
        // The loop ends with the shorter of the two files; the step count after it catches a file
        // that ended early.
        while (std::getline(ops, op) && std::getline(expected, want)) {
            std::istringstream f(op);
            std::string kind;
            int64_t a = 0, b = 0;
            f >> kind >> a >> b;
            if (kind == "down") {
                // The operation names Shift by its shared code 16, but the source keeps the sides
                // apart: scan code 42 becomes 160, another scan code 161.
                source->down.insert(a == 16 ? (b == 42 ? 160 : 161) : int32_t(a));
                input.ProcKeyMessage(nullptr, VOKMSG_KEYDOWN, uint32_t(a), b << 16 | 1);
            } else if (kind == "up") {
                // A release of 16 does not say which side, so both are let go.
                if (a == 16) source->down.erase(160), source->down.erase(161);
                source->down.erase(int32_t(a));
                input.ProcKeyMessage(nullptr, VOKMSG_KEYUP, uint32_t(a), 0xC0000001u);
            } else if (kind == "button") {
                // The operation's number is the index, with slot 0 as filler. Number 4 is a double
                // click of the left button, so it holds the same key as number 1.
                static const uint32_t kMessage[] = {0, VOKMSG_LBUTTONDOWN, VOKMSG_RBUTTONDOWN, VOKMSG_MBUTTONDOWN,
                                                    VOKMSG_LBUTTONDBLCLK};
                static const int32_t kVk[] = {0, 1, 2, 4, 1};
                source->down.insert(kVk[a]);
                input.ProcKeyMessage(nullptr, kMessage[a], 0, 0);
            } else if (kind == "unbutton") {
                // Only the held state changes here; the input layer gets no message and has to
                // learn of the release from its source.
                static const int32_t kVk[] = {0, 1, 2, 4};
                source->down.erase(kVk[a]);
            } else if (kind == "wheel") {
                // The signed turn goes into the high word. The cast to uint16_t keeps the sign
                // from spreading: -120 becomes 0xFF88 and then 0xFF880000.
                input.ProcKeyMessage(nullptr, VOKMSG_MOUSEWHEEL, uint32_t(uint16_t(int16_t(a))) << 16, 0);
            } else if (kind == "end") {
                input.SetKeyEndState();
            } else if (kind == "timer") {
                input.TimerAdjust(uint32_t(a));
            } else {
                FAIL() << "unknown operation " << op;
            }
            std::string got;
            for (int i = 0; i < int(sets.size()); ++i) got += input.KeyCondition(i) ? '1' : '0';
            // Stops at the first difference, because each later answer depends on the state built
            // up so far.
            ASSERT_EQ(got, want) << "step " << step << ": " << op;
            ++step;
        }
        EXPECT_EQ(step, 1500);
    }
}

}  // namespace
