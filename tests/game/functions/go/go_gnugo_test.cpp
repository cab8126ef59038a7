// Our Go board against GNU Go: tools/go_gnugo_compare.py plays self-play and
// random games on both (through tools/go_probe) and compares stones,
// captures, the legality of every point and the final area count. The
// self-play games are GNU Go's own, recorded with the tool's --record
// (gnugo_selfplay.json beside this file) and played again on both boards:
// asking GNU Go for each move was nearly all of the test's time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/TestPaths.h"

namespace {

std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

}  // namespace

TEST(GoAgainstGnuGo, GamesAgreeMoveByMove) {
    int status = 0;
    RunCommand("test -x /usr/games/gnugo || command -v gnugo", &status);
    ASSERT_EQ(status, 0) << "gnugo is needed (scripts/install-deps.sh installs it)";
    std::string out = RunCommand(
        "python3 " + voktest::SourcePath("tools/go_gnugo_compare.py") + " --probe " +
            voktest::BinaryPath("tools/go_probe") + " --replay " +
            voktest::SourcePath("tests/game/functions/go/gnugo_selfplay.json") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("all games agreed"), std::string::npos) << out;
    // The comparison covered what it set out to.
    EXPECT_NE(out.find("self-play 19x19 handicap 3"), std::string::npos) << out;
    EXPECT_NE(out.find("random 13x13"), std::string::npos) << out;
    // The known difference was met and allowed for.
    EXPECT_NE(out.find("ko retake after a pass refused by us"), std::string::npos) << out;
}
