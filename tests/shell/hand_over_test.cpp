// The launcher's hand-over as the shell reads it: command lines, gate
// addresses, the two shared blocks' layouts, and the window's size against
// the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/GameWindow.h"
#include "shell/HandOver.h"
#include "shell/VokBrowser.h"

namespace {

using vokshell::SGateAddress;

// Puts the first part in the top byte, so Ip(10, 0, 0, 5) is 0x0A000005. The unsigned 32-bit
// parameters keep 255 << 24 from overflowing a signed int.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(HandOverTest, GateAddresses) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ip, port;
    } cases[] = {
        {"10.0.0.5:7000", true, Ip(10, 0, 0, 5), 7000},
        {"0.0.0.0:1", true, 0, 1},
        {"255.255.255.255:65535", true, Ip(255, 255, 255, 255), 65535},
        {"10.0.0.5", false, 0, 0},        // no port
        {"10.0.0.5:0", false, 0, 0},      // port 0
        {"10.0.0.5:65536", false, 0, 0},  // past the range
        {"10.0.0.5:070", false, 0, 0},    // a leading zero
        {"10.0.0.5:+70", false, 0, 0},
        {"10.0.0.5:-1", false, 0, 0},
        {"10.0.0.5:70x", false, 0, 0},
        {"10.0.0.5:", false, 0, 0},
        {"256.0.0.1:80", false, 0, 0},
        {"10.0.0:80", false, 0, 0},      // three parts
        {"10.0.0.5.6:80", false, 0, 0},  // five parts
        {"10..0.5:80", false, 0, 0},
        {"010.0.0.5:80", false, 0, 0},  // octal-looking part
        {"1000.0.0.5:80", false, 0, 0},
        {" 10.0.0.5:80", false, 0, 0},
        {"10.0.0.5:80 ", false, 0, 0},
        {"host.example:80", false, 0, 0},
        {"10.0.0.5:99999999999", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so an address accepted earlier cannot show up in a refused row.
        SGateAddress gate;
        EXPECT_EQ(vokshell::ParseGateAddress(c.text, gate), c.ok) << c.text;
        EXPECT_EQ(gate.ip, c.ip) << c.text;
        EXPECT_EQ(gate.port, c.port) << c.text;
    }
}

// Two sources are kept apart here: the launcher's "d-" and "m-" options, and a game link. Once a
// link is among the arguments, an option beside it is refused, before or after it, so a link
// cannot bring in a settings path.
TEST(HandOverTest, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* ini;
        uint32_t ip, port;
        bool fromLink;
        size_t refused;
    } cases[] = {
        // The options in either order, anywhere among other arguments.
        {{"d-/g/x.ini", "m-10.0.0.5:7000"}, "/g/x.ini", Ip(10, 0, 0, 5), 7000, false, 0},
        {{"m-10.0.0.5:7000", "d-/g/x.ini"}, "/g/x.ini", Ip(10, 0, 0, 5), 7000, false, 0},
        {{"extra", "d-/g/x.ini"}, "/g/x.ini", 0, 0, false, 1},
        // An "m-" or "d-" inside another argument is no option.
        {{"pathd-/evil.ini", "xm-1.2.3.4:5"}, "", 0, 0, false, 2},
        {{}, "", 0, 0, false, 0},
        // No colon: no gate (the launcher and the settings are asked).
        {{"m-10.0.0.5"}, "", 0, 0, false, 1},
        {{"m-10.0.0.5:0"}, "", 0, 0, false, 1},
        // A later option replaces an earlier; a bad one clears the gate.
        {{"m-10.0.0.5:7000", "m-10.0.0.6:7001"}, "", Ip(10, 0, 0, 6), 7001, false, 0},
        {{"m-10.0.0.5:7000", "m-bad"}, "", 0, 0, false, 1},
        // A game link gives the gate only, whatever stands beside it.
        {{"vokgame://10.0.0.5:7000"}, "", Ip(10, 0, 0, 5), 7000, true, 0},
        {{"VOKGAME://10.0.0.5:7000/"}, "", Ip(10, 0, 0, 5), 7000, true, 0},
        {{"vokgame://10.0.0.5:7000", "d-/evil.ini"}, "", Ip(10, 0, 0, 5), 7000, true, 1},
        {{"d-/evil.ini", "vokgame://10.0.0.5:7000"}, "", Ip(10, 0, 0, 5), 7000, true, 1},
        {{"vokgame://10.0.0.5:7000/d-/evil.ini"}, "", 0, 0, true, 2},
        {{"vokgame://evil.example:7000"}, "", 0, 0, true, 2},
        {{"vokgame:10.0.0.5:7000"}, "", 0, 0, true, 2},
    };
    for (const Case& c : cases) {
        const vokshell::SCommandLine cl = vokshell::ParseCommandLine(c.args);
        // Labels a failed check with the row's arguments, as these rows carry no name.
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(cl.iniPath, c.ini) << joined;
        EXPECT_EQ(cl.gate.ip, c.ip) << joined;
        EXPECT_EQ(cl.gate.port, c.port) << joined;
        EXPECT_EQ(cl.fromLink, c.fromLink) << joined;
        EXPECT_EQ(cl.refused.size(), c.refused) << joined;
    }
}

// Copies by length, so NUL bytes inside the string survive and no terminator is added. The parser
// therefore has to stop by the size it is given.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Checks the parsed fields and the loggable text from the same bytes. In the last row 250 spaces
// and "gid:" use 254 of the 256 bytes read, which leaves room for "an" of "annabel".
TEST(HandOverTest, TextBlock) {
    // These lengths stand on either side of the limit: 63 characters are taken, 64 are refused.
    const std::string ticket63(63, 't'), ticket64(64, 't');
    struct Case {
        // A std::string, so that it can hold a NUL. The first row passes the length 26 (17
        // characters, the NUL, "gid:bob" and the literal's own ending NUL); without it the string
        // would end at "T0K3N" and the second "gid:" would not be tested.
        std::string block;
        const char* id;
        std::string ticket;
        size_t refused;
        // nullptr leaves the exact log text unchecked; a row with a ticket still has its log text
        // searched for that ticket.
        const char* logged;
    } cases[] = {
        {std::string("gid:ann glt:T0K3N\0gid:bob", 26), "ann", "T0K3N", 0, "gid:ann glt:<ticket>"},
        {"glt:T0K3N\tgid:ann\r\n", "ann", "T0K3N", 0, "glt:<ticket>\tgid:ann\r\n"},
        {"gid:ann", "ann", "", 0, "gid:ann"},
        {"nothing here", "", "", 0, "nothing here"},
        {"gid:ann glt:" + ticket63, "ann", ticket63, 0, "gid:ann glt:<ticket>"},
        // A ticket too long for its field is refused, never cut.
        {"gid:ann glt:" + ticket64, "ann", "", 1, "gid:ann glt:<ticket>"},
        {"gid:" + std::string(64, 'a') + " glt:x", "", "x", 1, nullptr},
        // Text past 256 bytes is not read, even without a NUL.
        {std::string(250, ' ') + "gid:annabel", "an", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = Bytes(c.block);
        const vokshell::SLoginHandOver got = vokshell::ParseHandOverText(b.data(), b.size());
        EXPECT_EQ(got.loginId, c.id) << c.block;
        EXPECT_EQ(got.ticket, c.ticket) << c.block;
        EXPECT_EQ(got.refused.size(), c.refused) << c.block;
        const std::string logged = vokshell::HandOverTextForLog(b.data(), b.size());
        if (c.logged) EXPECT_EQ(logged, c.logged);
        // The guard is needed because find("") returns 0, which would fail a row that expects no
        // ticket.
        if (!c.ticket.empty()) EXPECT_EQ(logged.find(c.ticket), std::string::npos);
    }
    // A null pointer with size 0 is a valid call and gives an empty id.
    EXPECT_TRUE(vokshell::ParseHandOverText(nullptr, 0).loginId.empty());
}

// A launcher block: count, IP, port, id, then the ticket in `room` bytes.
std::vector<uint8_t> Launcher(const std::string& ip, const std::string& port, const std::string& id,
                              const std::string& ticket, size_t room) {
    // The zero fill supplies the terminators: a text shorter than its field is followed by a NUL.
    // With room 8 and an 8-character ticket, the block ends without one.
    std::vector<uint8_t> b(vokshell::kPlinthorTicketAt + room, 0);
    auto put = [&b](size_t at, const std::string& s, size_t width) {
        // Copies at most the field's width and no terminator, so a text as long as its field stays
        // unended. "700000" fills the 6 port bytes and "255.255.255.2555" the 16 address bytes,
        // which is how the "not ended" rows are made.
        std::memcpy(b.data() + at, s.data(), s.size() < width ? s.size() : width);
    };
    put(vokshell::kPlinthorIpAt, ip, 16);
    put(vokshell::kPlinthorPortAt, port, 6);
    put(vokshell::kPlinthorIdAt, id, 16);
    put(vokshell::kPlinthorTicketAt, ticket, room);
    return b;
}

// Fields fail one by one: an unended id is refused while the gate and the ticket still come
// through, and a bad address or port clears the gate but keeps the login. An empty address gives
// no gate and counts as no refusal.
TEST(HandOverTest, LauncherBlock) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        // False is expected for the 40-byte block; a block with a refused field still counts as
        // readable.
        bool readable;
        uint32_t ip, port;
        const char* id;
        std::string ticket;
        size_t refused;
    } cases[] = {
        {"whole", Launcher("10.0.0.5", "7000", "ann", "T0K3N", 64), true, Ip(10, 0, 0, 5), 7000, "ann", "T0K3N", 0},
        {"consumed", Launcher("", "7000", "ann", "", 64), true, 0, 0, "ann", "", 0},
        {"bad address", Launcher("10.0.0.500", "7000", "ann", "x", 64), true, 0, 0, "ann", "x", 1},
        {"port not ended", Launcher("10.0.0.5", "700000", "ann", "x", 64), true, 0, 0, "ann", "x", 1},
        {"ip not ended", Launcher("255.255.255.2555", "1", "ann", "x", 64), true, 0, 0, "ann", "x", 1},
        {"id not ended", Launcher("10.0.0.5", "7000", std::string(16, 'a'), "x", 64), true, Ip(10, 0, 0, 5), 7000, "",
         "x", 1},
        // The ticket must end inside the block, and fit its 64-byte field.
        {"ticket to the end", Launcher("10.0.0.5", "7000", "ann", std::string(8, 't'), 8), true, Ip(10, 0, 0, 5), 7000,
         "ann", "", 1},
        {"ticket too long", Launcher("10.0.0.5", "7000", "ann", std::string(64, 't'), 256), true, Ip(10, 0, 0, 5), 7000,
         "ann", "", 1},
        {"ticket fits", Launcher("10.0.0.5", "7000", "ann", std::string(63, 't'), 256), true, Ip(10, 0, 0, 5), 7000,
         "ann", std::string(63, 't'), 0},
        {"too short", std::vector<uint8_t>(40, 0), false, 0, 0, "", "", 0},
    };
    for (Case& c : cases) {
        const vokshell::SPlinthor got = vokshell::ReadPlinthor(c.block.data(), c.block.size());
        EXPECT_EQ(got.readable, c.readable) << c.name;
        EXPECT_EQ(got.gate.ip, c.ip) << c.name;
        EXPECT_EQ(got.gate.port, c.port) << c.name;
        EXPECT_EQ(got.login.loginId, c.id) << c.name;
        EXPECT_EQ(got.login.ticket, c.ticket) << c.name;
        EXPECT_EQ(got.login.refused.size(), c.refused) << c.name;
        // A refusal's text may be logged, so it must not quote the ticket. Rows expecting no
        // ticket are skipped, since find("") would return 0.
        for (const std::string& r : got.login.refused)
            if (!c.ticket.empty()) EXPECT_EQ(r.find(c.ticket), std::string::npos);
    }
    // Once read, the block hands over nothing again: no address, no ticket.
    std::vector<uint8_t> b = Launcher("10.0.0.5", "7000", "ann", "T0K3N", 64);
    // Works on the caller's bytes in place, so the second read below sees the same memory a later
    // reader would.
    vokshell::ConsumePlinthor(b.data(), b.size());
    const vokshell::SPlinthor again = vokshell::ReadPlinthor(b.data(), b.size());
    EXPECT_FALSE(again.gate.Set());
    EXPECT_EQ(again.login.ticket, "");
    // Clearing the address's first byte is enough to make it an empty text, the state the
    // "consumed" row describes.
    EXPECT_EQ(b[vokshell::kPlinthorIpAt], 0);
}

// A request that reaches the screen's size becomes full screen and takes the client size instead
// of the one asked for: 1024x1200 on the 1080-high screen with a panel gives 1920x1040. Height
// alone is enough to cause it.
TEST(HandOverTest, WindowAgainstScreen) {
    vokplat::ScreenMetrics hd;
    hd.width = 1920;
    hd.height = 1080;
    hd.fullClientWidth = 1920;
    hd.fullClientHeight = 1040;  // a panel takes height
    // Copied after hd is filled in, so just the differing client size has to be set; the same goes
    // for side.
    vokplat::ScreenMetrics bare = hd;
    bare.fullClientHeight = 1080;  // nothing takes room
    vokplat::ScreenMetrics side = hd;
    side.fullClientWidth = 1860;  // a dock takes width
    side.fullClientHeight = 1080;
    struct Case {
        const char* name;
        bool full;
        int w, h, type;
        // A reference, so the three screens have to be complete before the table and outlive it.
        const vokplat::ScreenMetrics& screen;
        // The border follows the type, not the full-screen result: type 0 keeps it even when the
        // window is turned to full screen, and type 1 drops it.
        bool wantFull, bordered;
        int wantW, wantH;
    } cases[] = {
        {"1080 on a 1080 screen", false, 1920, 1080, 0, bare, true, true, 1920, 1080},
        {"1080 on a 1080 screen with a panel", false, 1920, 1080, 0, hd, true, true, 1920, 1040},
        {"taller than the screen", false, 1024, 1200, 0, hd, true, true, 1920, 1040},
        {"a dock at the side", false, 1920, 1080, 0, side, true, true, 1860, 1080},
        {"asked for full screen", true, 800, 600, 1, hd, true, false, 1920, 1040},
        {"a window", false, 1024, 768, 0, hd, false, true, 1024, 768},
        {"a borderless window", false, 1024, 768, 1, hd, false, false, 1024, 768},
    };
    for (const Case& c : cases) {
        const vokshell::SWindowPlan p = vokshell::PlanMainWindow(c.full, c.w, c.h, c.type, c.screen);
        EXPECT_EQ(p.fullScreen, c.wantFull) << c.name;
        EXPECT_EQ(p.bordered, c.bordered) << c.name;
        EXPECT_EQ(p.width, c.wantW) << c.name;
        EXPECT_EQ(p.height, c.wantH) << c.name;
    }
}

}  // namespace
