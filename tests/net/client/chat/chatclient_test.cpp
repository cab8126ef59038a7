// The client chat on its own: display lines and cuts, the documented edge
// cases, the bounds on what scripts and the wire hand it, and windows,
// pages and paging held against tests/net/client/chat/chat_model.py over random line
// sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "net/client/chat/ChatClient.h"
#include "net/transport/MsgType.h"
#include "net/transport/VokNetMsg.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using VokNet::CChatClientProc;

// Room for one page or line text, 32,768 bytes; the tests on cut output use small buffers of their
// own instead.
constexpr size_t kChatRoom = 1 << 15;

// Takes the client non-const because reading a page can itself lower a window that lies past the
// buffer's end. The static buffer is reused by the next call, so the text goes back as a copy; the
// returned length must point at the terminator.
std::string ChatPage(CChatClientProc& c, int32_t channel) {
    static char out[kChatRoom];
    const size_t n = c.GetChatPage(out, sizeof out, channel);
    EXPECT_EQ(out[n], 0);
    return std::string(out, n);
}

std::string ChatMsgAt(const CChatClientProc& c, int32_t n, int32_t channel, bool user = false) {
    std::vector<char> out(kChatRoom, 0);
    const bool ok = user ? c.GetChatUser(out.data(), out.size(), n, channel)
                         : c.GetChatMsg(out.data(), out.size(), n, channel);
    return ok ? std::string(out.data()) : std::string("<none>");
}

// A received chat message: int channel and one text, both under key 0.
void Receive(CChatClientProc& c, uint32_t id, int32_t channel, const std::string& text) {
    VokNet::CVokNetMsg m;
    m.BNetAddMsgBegin(id);
    // The channel goes in before the text, the order the chat reads them in.
    m.BNetAddMsgIntData(0, channel, 0);
    // The size counts the terminator too. A text without one has to be built by hand, as a later
    // case does.
    m.BNetAddMsgData(0, int(text.size() + 1), text.c_str(), 0);
    // 1 says only that the message was the chat's to handle; filtered or malformed texts return it
    // too, so callers check the lines themselves.
    EXPECT_EQ(c.ProcessChatMsg(m), 1);
}

// The page text that LocalLines should lead to: Lines(2) is "line1\r\nline2\r\n", since the chat
// ends each shown line with CRLF.
std::string Lines(int n, const char* prefix = "line") {
    std::string out;
    for (int i = 1; i <= n; ++i) out += std::string(prefix) + std::to_string(i) + "\r\n";
    return out;
}

// A client whose channel 0 shows texts as they come.
std::unique_ptr<CChatClientProc> PlainChat() {
    auto c = std::make_unique<CChatClientProc>();
    c->SetChatStyle(0, "%s");
    return c;
}

// With 1 as second argument a text on a channel without a format is shown as it stands, so this
// also works on a client that was given no style. With 0 the same channel would show only CRLF.
void LocalLines(CChatClientProc& c, int n, int32_t channel = 0, const char* prefix = "line") {
    for (int i = 1; i <= n; ++i) c.Chat((std::string(prefix) + std::to_string(i)).c_str(), 1, channel);
}

// The model writes "-" for an empty text, because an empty field would vanish when the line is
// split at spaces. An odd last digit is dropped.
std::vector<uint8_t> Unhex(const std::string& h) {
    std::vector<uint8_t> out;
    if (h == "-") return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The inverse of Unhex, with the same "-" for empty, so page texts compare as single words of the
// model's line.
std::string PageHex(const std::string& s) {
    if (s.empty()) return "-";
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: with a signed char, 0xd6 would shift to a negative index into
    // the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

// Display lines and the cut after k lines, on texts exactly as long as they
// are (no terminator past them, so a walk past the end is seen by ASan).
TEST(ChatClientText, DisplayLinesAndCuts) {
    struct Row {
        const char* what;
        std::string text;
        int32_t lines;
        int64_t k;
        size_t cut;
    };
    const std::string a50(50, 'a'), a49(49, 'a'), a48(48, 'a');
    // A display line holds 50 counted bytes, and CR and LF count as well: 48 letters and CRLF fill
    // one line, 49 need a second and the first cut falls between CR and LF. Complete sequences
    // move the cut but not the count: 9 bytes of colour and 50 letters cut at 59. Without its ';'
    // the colour loses only the backslash, so the cut comes at 1 + 50 = 51.
    const std::vector<Row> rows = {
        {"empty", "", 1, 1, 0},
        {"48 bytes and CRLF", a48 + "\r\n", 1, 1, 50},
        {"49 bytes and CRLF", a49 + "\r\n", 2, 1, 50},
        {"colour sequences count nothing", "\\cff0000;" + a50, 1, 1, 59},
        {"size, bold and alpha sequences count nothing", "\\s000012;\\b000000;\\a9;" + a50, 1, 1, 72},
        {"a colour without its ';' counts its letters", "\\cff0000x" + a50, 2, 1, 51},
        {"an icon adds a line at the end", "\\i12;" + a48, 2, 1, 53},
        {"an icon's line is added when the line fills", "\\i7;" + a50 + "b", 3, 1, 54},
        {"an icon without ';' skips the backslash and five bytes", "\\iabcdef", 1, 1, 8},
        {"an icon without ';' at the end stops at the end", "ab\\iab", 1, 1, 6},
        {"a lone backslash at the end", "ab\\", 1, 1, 3},
        {"a sequence cut short by the end", "\\cff00", 1, 1, 6},
        {"other escapes skip the backslash alone", "\\x\\y", 1, 1, 4},
        {"101 bytes", std::string(101, 'z'), 3, 2, 100},
        {"k of 0 cuts nothing", a50 + "b", 2, 0, 0},
        {"fewer lines than k: the end", "abc", 1, 5, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The block has exactly the text's size, where a std::string would hide an overrun behind
        // its own terminator. An empty text still gets one byte, though length 0 is passed.
        std::unique_ptr<char[]> exact(new char[r.text.size() ? r.text.size() : 1]);
        std::memcpy(exact.get(), r.text.data(), r.text.size());
        EXPECT_EQ(CChatClientProc::DisplayLines(exact.get(), r.text.size()), r.lines);
        EXPECT_EQ(CChatClientProc::CutAfter(exact.get(), r.text.size(), r.k), r.cut);
    }
}

// The chat's documented behaviour, one case per row.
TEST(ChatClientText, EdgeCases) {
    struct Row {
        const char* what;
        std::function<void(CChatClientProc&)> run;
    };
    const std::vector<Row> rows = {
        {"a channel text over channel 0's empty format is only CRLF",
         [](CChatClientProc& c) {
             // With 0 as second argument the typed text goes to the history and sets Sent(), even
             // though the empty format leaves none of it in the shown line.
             c.Chat("hello", 0, 0);
             ASSERT_EQ(c.Lines().size(), 1u);
             EXPECT_EQ(c.Lines()[0].text, "\r\n");
             EXPECT_TRUE(c.Sent());
             ASSERT_EQ(c.History().size(), 1u);
             EXPECT_EQ(c.History()[0], "hello");
         }},
        {"a filtered sender's 67 adds nothing, the same sender's 73 is shown",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%s: %s");
             EXPECT_TRUE(c.AddChatFilter(false, "spam"));
             // \x02 separates sender and text. The literal is split after it because a hex escape
             // takes every hex digit that follows: "\x02buy" in one piece would swallow the b.
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "spam\x02" "buy");
             EXPECT_EQ(c.GetChatLines(), 0);
             Receive(c, VokNet::EMT_CHAT_CHANNEL_6, 0, "spam\x02" "notice");
             ASSERT_EQ(c.GetChatLines(), 1);
             // Only the text fills the format, so it lands in the first %s and the second stays as
             // it is.
             EXPECT_EQ(c.Lines()[0].text, "notice: %s\r\n") << "73 is formatted without its sender";
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "bob\x02" "hi");
             EXPECT_EQ(c.Lines().back().text, "bob: hi\r\n");
             EXPECT_EQ(c.Lines().back().sender, "bob");
         }},
        {"a 32-byte filter name does nothing, 31 bytes is taken",
         [](CChatClientProc& c) {
             EXPECT_FALSE(c.AddChatFilter(false, std::string(32, 'n').c_str()));
             EXPECT_TRUE(c.Filter().empty());
             EXPECT_TRUE(c.AddChatFilter(false, std::string(31, 'n').c_str()));
             // An empty name is refused as well, so the list still holds just the 31-byte one.
             EXPECT_FALSE(c.AddChatFilter(false, ""));
             EXPECT_EQ(c.Filter().size(), 1u);
         }},
        {"counts: 0 and 2500 count group 0, 5 counts channel 5",
         [](CChatClientProc& c) {
             // Giving a channel a style also makes it accept lines; channel 0 does so from the
             // start.
             for (int32_t ch : {-4, 2500, 5, 6}) c.SetChatStyle(ch, "%s");
             for (int32_t ch : {0, -4, 2500, 5, 5, 6}) c.Chat("x", 1, ch);
             // Channels 0, -4 and 2500 got one line each and count together, which makes 3
             // whichever of them is asked for; the total of 6 covers every group.
             EXPECT_EQ(c.GetChatCount(0), 3);
             EXPECT_EQ(c.GetChatCount(2500), 3);
             EXPECT_EQ(c.GetChatCount(5), 2);
             EXPECT_EQ(c.GetChatLines(), 6);
         }},
        {"7 lines, 6 per page: window 2-7 and its page, up, up again, down",
         [](CChatClientProc& c) {
             // With 6 lines per page and a step of 5, both ends of the window move by the step:
             // 2-7 goes up to 1-2, the first end held at 1, and back down to 6-7.
             LocalLines(c, 7);
             c.ChatToEnd(0);
             EXPECT_EQ(c.First(0), 2);
             EXPECT_EQ(c.Last(0), 7);
             const std::string all = Lines(7);
             const std::string twoToSeven = all.substr(all.find("line2"));
             EXPECT_EQ(ChatPage(c, 0), twoToSeven);
             c.ChatDoPage(false, 0);
             EXPECT_EQ(c.First(0), 1);
             EXPECT_EQ(c.Last(0), 2);
             EXPECT_EQ(ChatPage(c, 0), Lines(6));
             // With the first end already at 1, paging up again leaves both ends alone; otherwise
             // the way back down would start from the wrong place.
             c.ChatDoPage(false, 0);
             EXPECT_EQ(c.First(0), 1);
             EXPECT_EQ(c.Last(0), 2);
             c.ChatDoPage(true, 0);
             EXPECT_EQ(c.First(0), 6);
             EXPECT_EQ(c.Last(0), 7);
             // Here the page is filled from the lines before the window, so 6-7 shows the same
             // text as 2-7 did.
             EXPECT_EQ(ChatPage(c, 0), twoToSeven);
         }},
        {"a line cut on a page keeps its last colour",
         [](CChatClientProc& c) {
             // The counted bytes are 50 r, 60 g and CRLF, 112 in all, hence 3 display lines. The
             // five short lines after it leave one of the page's six.
             const std::string long1 = "\\cff0000;" + std::string(50, 'r') + "\\c00ff00;\\s000014;\\a5;" +
                                       std::string(60, 'g');
             c.Chat(long1.c_str(), 1, 0);
             LocalLines(c, 5);
             c.ChatToEnd(0);
             // The long line has 3 display lines; the page has room for
             // the last of them only.
             ASSERT_EQ(c.Lines()[0].lines, 3);
             const std::string page = ChatPage(c, 0);
             // The cut drops 100 counted bytes, leaving 10 g and CRLF. The colour, size and alpha
             // in force at the cut are put in front again, and the earlier red is gone because
             // green replaced it.
             const std::string tail = "\\c00ff00;\\s000014;\\a5;" + std::string(10, 'g') + "\r\n";
             EXPECT_EQ(page.substr(0, tail.size()), tail) << page;
         }},
        {"Char gives one-byte texts for 0-127 only",
         [](CChatClientProc&) {
             char out[4] = "??";
             EXPECT_EQ(CChatClientProc::Char(out, sizeof out, 65), 1);
             EXPECT_STREQ(out, "A");
             EXPECT_EQ(CChatClientProc::Char(out, sizeof out, 200), 0);
             EXPECT_EQ(CChatClientProc::Char(out, sizeof out, -65), 0);
         }},
        {"a channel text without its separator is logged and not shown",
         [](CChatClientProc& c) {
             // The folder is declared before the capture that uses it, so it is destroyed after
             // it.
             voktest::TempDir dir;
             voktest::LogCapture log(dir);
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 7, "no separator");
             EXPECT_EQ(c.GetChatLines(), 0);
             // The log entry has to carry the channel number, 7 here.
             EXPECT_TRUE(log.contains("=7, ")) << log.text();
         }},
        {"private texts: shown with the sender unless filtered; one separator is ignored",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "[%s] %s");
             // A private text has three parts: sender, addressee and text. The addressee does not
             // appear in the shown line.
             Receive(c, VokNet::EMT_CHAT_P2P, 0, "bob\x02" "ann\x02" "psst");
             // With a single separator there is no third part, so the message is taken but adds no
             // line.
             Receive(c, VokNet::EMT_CHAT_P2P, 0, "bob\x02" "psst");
             c.AddChatFilter(false, "eve");
             Receive(c, VokNet::EMT_CHAT_P2P, 0, "eve\x02" "ann\x02" "psst");
             ASSERT_EQ(c.GetChatLines(), 1);
             EXPECT_EQ(c.Lines()[0].text, "[bob] psst\r\n");
         }},
        {"72 shows the offline format with the user's name, unformatted",
         [](CChatClientProc& c) {
             // The channel gets a format only to show that this message does not use it.
             c.SetChatStyle(0, "IGNORED %s");
             Receive(c, VokNet::EMT_CHAT_OFFLINE, 0, "zed");
             ASSERT_EQ(c.GetChatLines(), 1);
             // Three bytes of name and nine of colour sequence make the 12 compared; what follows
             // them is left open.
             EXPECT_EQ(c.Lines()[0].text.substr(0, 12), "zed\\cff0000;");
             EXPECT_EQ(c.Lines()[0].sender, "zed");
         }},
        {"64 is taken and does nothing; other ids are not the chat's",
         [](CChatClientProc& c) {
             VokNet::CVokNetMsg m;
             m.BNetAddMsgBegin(VokNet::EMT_CACHE_LOGIN);
             EXPECT_EQ(c.ProcessChatMsg(m), 1);
             for (uint32_t id : {63u, 74u, 168u}) {
                 // Beginning again empties the message, so one object serves for several ids. A
                 // return of 0 tells the caller that the id belongs to someone else.
                 m.BNetAddMsgBegin(id);
                 EXPECT_EQ(c.ProcessChatMsg(m), 0) << id;
             }
             EXPECT_EQ(c.GetChatLines(), 0);
         }},
        {"a disabled or unknown channel adds nothing; switching it on adds again",
         [](CChatClientProc& c) {
             c.Chat("a", 1, 9);
             EXPECT_EQ(c.GetChatLines(), 0);
             // Switching on is enough for an unknown channel; without a format the text is shown
             // as it stands.
             c.ChatSwitch(9, true);
             c.Chat("b", 1, 9);
             // Switching off stops new lines but keeps those already there, so "b" is the one
             // left.
             c.ChatSwitch(9, false);
             c.Chat("c", 1, 9);
             ASSERT_EQ(c.GetChatLines(), 1);
             EXPECT_EQ(c.Lines()[0].text, "b\r\n");
         }},
        {"clearing one channel leaves the others and the windows; clearing all empties everything",
         [](CChatClientProc& c) {
             c.SetChatStyle(3, "%s");
             LocalLines(c, 3, 0);
             LocalLines(c, 2, 3);
             c.AddChatFilter(false, "eve");
             c.ClearChatFilter(3, false);
             EXPECT_EQ(c.GetChatLines(), 3);
             // Windows count positions in the whole buffer, not lines of their channel: 3 + 2
             // lines put the last end at 5 although channel 3 had only two.
             EXPECT_EQ(c.Last(1), 5) << "windows stay where they were";
             // -1 stands for every channel, and true empties the filter too.
             c.ClearChatFilter(-1, true);
             EXPECT_EQ(c.GetChatLines(), 0);
             EXPECT_TRUE(c.Filter().empty());
             EXPECT_EQ(c.First(0) + c.Last(0) + c.First(1) + c.Last(1), 0);
         }},
        {"window lines: n-th sender and text of the window, false past it",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%s>%s");
             // A local text is split at the separator like a received one, so it has a sender that
             // can be asked for.
             c.Chat("ann\x02" "one", 1, 0);
             c.Chat("bob\x02" "two", 1, 0);
             EXPECT_EQ(ChatMsgAt(c, 1, 0, true), "ann");
             EXPECT_EQ(ChatMsgAt(c, 2, 0), "bob>two\r\n");
             EXPECT_EQ(ChatMsgAt(c, 3, 0), "<none>");
             EXPECT_EQ(ChatMsgAt(c, 0, 0), "<none>");
             EXPECT_EQ(ChatMsgAt(c, 1, 5), "<none>") << "no line of channel 5";
         }},
        {"the joined texts of the oldest or newest lines",
         [](CChatClientProc& c) {
             LocalLines(c, 4);
             char out[256];
             // true joins from the oldest lines, false from the newest, and both come out oldest
             // first. A count above what is there gives everything, 0 an empty text.
             c.GetChatStr(out, sizeof out, true, 2);
             EXPECT_STREQ(out, "line1\r\nline2\r\n");
             c.GetChatStr(out, sizeof out, false, 2);
             EXPECT_STREQ(out, "line3\r\nline4\r\n");
             c.GetChatStr(out, sizeof out, false, 99);
             EXPECT_EQ(std::string(out), Lines(4));
             c.GetChatStr(out, sizeof out, false, 0);
             EXPECT_STREQ(out, "");
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a new client without formats, unlike the rows of the next test, which
        // start from PlainChat.
        CChatClientProc c;
        r.run(c);
    }
}

// What the wire and scripts hand the chat is bounded.
TEST(ChatClientText, BoundsOnWhatComesIn) {
    struct Row {
        const char* what;
        std::function<void(CChatClientProc&)> run;
    };
    const std::vector<Row> rows = {
        {"the buffer keeps its cap, the oldest go and the window moves with them",
         [](CChatClientProc& c) {
             c.SetMaxLines(20);
             LocalLines(c, 40);
             EXPECT_EQ(c.GetChatLines(), 20);
             EXPECT_EQ(c.Lines().front().text, "line21\r\n");
             // Positions are counted after the trimming: line40 sits at 20, and six lines per page
             // put the first end at 15.
             EXPECT_EQ(c.First(0), 15);
             EXPECT_EQ(c.Last(0), 20);
             // A reader who paged back stays on the same lines as they
             // move toward the front.
             c.ChatDoPage(false, 0);
             const std::string before = ChatPage(c, 0);
             const int32_t first = c.First(0);
             ASSERT_GT(first, 1);
             // The extra line goes to another channel, so it adds nothing to this page. It still
             // pushes out the oldest line, so each position falls by one and the window has to
             // follow to show the same text.
             c.SetChatStyle(7, "%s");
             c.Chat("other", 1, 7);
             EXPECT_EQ(c.First(0), first - 1);
             EXPECT_EQ(ChatPage(c, 0), before);
         }},
        {"the default cap is 2,000 lines and the history 100 texts",
         [](CChatClientProc& c) {
             for (int i = 0; i < 2100; ++i) c.Chat(("t" + std::to_string(i)).c_str(), 0, 0);
             EXPECT_EQ(c.GetChatLines(), 2000);
             ASSERT_EQ(c.History().size(), 100u);
             // Of t0 to t2099 the last 100 remain, so the oldest one kept is t2000.
             EXPECT_EQ(c.History().front(), "t2000");
         }},
        {"formats fill only %s, as many as given; other % stay",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%n%x%d %s said %s %s %%s%");
             // Two values fill the first two %s and the third stays. What was filled in is not
             // scanned again, so the %s and %n inside the text come out as typed.
             c.Chat("bob\x02" "hi %s %n", 1, 0);
             EXPECT_EQ(c.Lines().back().text, "%n%x%d bob said hi %s %n %s %%s%\r\n");
             EXPECT_EQ(VokNet::FillChatFormat("%s-%s", "a"), "a-%s");
         }},
        {"formats are cut to 130 bytes without halving a character",
         [](CChatClientProc& c) {
             // Byte 130 would be the first half of the two-byte character, so the cut steps back
             // to 129. The plain 300-byte format below uses the full 130.
             const std::string wide = std::string(129, 'f') + "\xd6\xd0" + "tail";
             c.SetChatStyle(4, wide.c_str());
             EXPECT_EQ(std::string(c.Channel(4)->format), std::string(129, 'f'));
             c.SetChatStyle(4, std::string(300, 'f').c_str());
             EXPECT_EQ(std::strlen(c.Channel(4)->format), 130u);
         }},
        {"the administrator's format goes to the configured name only",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%s: %s");
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "vesh\x02" "a");
             EXPECT_NE(c.Lines().back().text.find("\\cffff00;"), std::string::npos);
             c.SetAdminName("root");
             // Setting a name replaces the default one, whose texts then take the channel's
             // ordinary format.
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "vesh\x02" "b");
             EXPECT_EQ(c.Lines().back().text, "vesh: b\r\n");
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "root\x02" "c");
             EXPECT_NE(c.Lines().back().text.find("\\cffff00;"), std::string::npos);
             // An empty name must not match a sender that is empty too, as in the text that starts
             // with its separator.
             c.SetAdminName("");
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, "\x02" "d");
             EXPECT_EQ(c.Lines().back().text, ": d\r\n") << "an empty name is nobody";
         }},
        {"lines per page or step below 1 are refused and the old ones kept",
         [](CChatClientProc& c) {
             for (auto [p, s] : {std::pair{0, 5}, {-3, 5}, {6, 0}, {6, -1}}) {
                 EXPECT_FALSE(c.ChatSetPage(50, p, s, 0));
                 EXPECT_EQ(c.PerPage(0), 6);
                 EXPECT_EQ(c.Step(0), 5);
             }
             // Channel 9 belongs to window 1, so its settings leave window 0 as it was.
             EXPECT_TRUE(c.ChatSetPage(50, 3, 2, 9));
             EXPECT_EQ(c.PerPage(1), 3);
             EXPECT_EQ(c.PerPage(0), 6);
             // A huge page does not overflow the window's arithmetic.
             LocalLines(c, 8);
             c.ChatDoPage(false, 0);
             // 0x7fffffff is the largest int32_t, so adding a position to it would overflow. The
             // first end has to stop at 1 and the last at the 10 lines present.
             EXPECT_TRUE(c.ChatSetPage(50, 0x7fffffff, 0x7fffffff, 0));
             LocalLines(c, 2, 0, "more");
             EXPECT_EQ(c.First(0), 1);
             EXPECT_EQ(c.Last(0), 10);
         }},
        {"outputs are cut to the room on a character boundary",
         [](CChatClientProc& c) {
             c.Chat("ab\xd6\xd0\xce\xc4", 1, 0);
             char out[8];
             std::memset(out, '#', sizeof out);
             c.GetChatPage(out, 4, 0);
             EXPECT_STREQ(out, "ab") << "3 bytes of room would halve a character";
             // Five bytes hold "ab", one whole two-byte character and the terminator. Six, as in
             // the next call, would halve the second character, so the result is the same.
             c.GetChatPage(out, 5, 0);
             EXPECT_STREQ(out, "ab\xd6\xd0");
             c.GetChatStr(out, 6, true, 5);
             EXPECT_STREQ(out, "ab\xd6\xd0");
             // Room for the terminator alone still counts as success, with an empty text.
             EXPECT_TRUE(c.GetChatMsg(out, 1, 1, 0));
             EXPECT_STREQ(out, "");
             // No room at all must write nothing, not even a terminator; the case passes by
             // returning.
             c.GetChatPage(nullptr, 0, 0);
         }},
        {"the 101st filter name is refused; removing one makes room",
         [](CChatClientProc& c) {
             for (int i = 0; i < 100; ++i) EXPECT_TRUE(c.AddChatFilter(false, ("n" + std::to_string(i)).c_str()));
             EXPECT_FALSE(c.AddChatFilter(false, "late"));
             // A name already there is looked up before the limit applies, so this succeeds on a
             // full list.
             EXPECT_TRUE(c.AddChatFilter(false, "n5")) << "a name present is not added twice";
             EXPECT_EQ(c.Filter().size(), 100u);
             EXPECT_TRUE(c.AddChatFilter(true, "n5"));
             EXPECT_TRUE(c.AddChatFilter(false, "late"));
             EXPECT_EQ(c.Filter().back(), "late");
         }},
        {"long texts and names from the wire are cut",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%s%s");
             const std::string name(100, 'n');
             Receive(c, VokNet::EMT_CHAT_CHANNEL, 0, name + "\x02" + std::string(5000, 'x'));
             ASSERT_EQ(c.GetChatLines(), 1);
             // The sender is cut on its own, to 63 bytes, and the finished line to 1,023.
             EXPECT_EQ(c.Lines()[0].text.size(), 1023u);
             EXPECT_EQ(c.Lines()[0].sender.size(), 63u);
         }},
        {"a received text without its NUL ends at the item's end",
         [](CChatClientProc& c) {
             c.SetChatStyle(0, "%s%s");
             VokNet::CVokNetMsg m;
             m.BNetAddMsgBegin(VokNet::EMT_CHAT_CHANNEL);
             m.BNetAddMsgIntData(0, 0, 0);
             // The item is 4 bytes long, a, the separator, b and c, so the X's are not part of it.
             // The item after it gives a read past the end something to pick up.
             m.BNetAddMsgData(0, 4, "a\x02" "bcXXXX", 0);
             m.BNetAddMsgData(0, 4, "tail", 0);
             EXPECT_EQ(c.ProcessChatMsg(m), 1);
             ASSERT_EQ(c.GetChatLines(), 1);
             EXPECT_EQ(c.Lines()[0].text, "abc\r\n");
             m.BNetAddMsgBegin(VokNet::EMT_CHAT_CHANNEL);
             EXPECT_EQ(c.ProcessChatMsg(m), 1) << "no items: taken, nothing shown";
             EXPECT_EQ(c.GetChatLines(), 1);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto c = PlainChat();
        r.run(*c);
    }
}

// Windows, page texts and paging over random scripts of local lines,
// styles, switches, page settings, paging and clearing, held against the
// Python model after every step.
TEST(ChatClientText, WindowsPagesAndPagingMatchTheModel) {
    constexpr int kRuns = 10, kSteps = 300;
    // The model gets the same step and run counts as the checks below, so changing the constants
    // changes both sides.
    const std::string cmd = "python3 " + voktest::SourcePath("tests/net/client/chat/chat_model.py") + " 1 " +
                            std::to_string(kSteps) + " " + std::to_string(kRuns);
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string script;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) script.append(buf, n);
    // The output is read to its end first, since pclose waits for the model and returns its exit
    // status. On failure the start of the output is shown.
    ASSERT_EQ(pclose(p), 0) << script.substr(0, 2000);
    std::istringstream in(script);
    std::string line;
    int runs = 0;
    // rfind from position 0 is a test for the prefix.
    while (std::getline(in, line) && line.rfind("run ", 0) == 0) {
        ++runs;
        SCOPED_TRACE(line);
        CChatClientProc c;
        std::string last;
        int steps = 0, compared = 0;
        // The count is tested before a line is read; the other way round, the last pass would
        // swallow the next run's header.
        while (compared < kSteps && std::getline(in, line)) {
            std::istringstream w(line);
            std::string op;
            w >> op;
            // A "=" line reports the model's state after the step before it: both windows, the
            // line count, the pages of channels 0, 5 and -5, and the first window line of channel
            // 0.
            if (op == "=") {
                int f0, l0, f1, l1, count;
                std::string p0, p5, pm5, msg;
                w >> f0 >> l0 >> f1 >> l1 >> count >> p0 >> p5 >> pm5 >> msg;
                SCOPED_TRACE("after " + last);
                // Reading a page lowers a window past the buffer's end, as
                // the model does before it reports the windows.
                const std::string page0 = PageHex(ChatPage(c, 0)), page5 = PageHex(ChatPage(c, 5)),
                                  pageM5 = PageHex(ChatPage(c, -5));
                EXPECT_EQ(c.First(0), f0);
                EXPECT_EQ(c.Last(0), l0);
                EXPECT_EQ(c.First(1), f1);
                EXPECT_EQ(c.Last(1), l1);
                EXPECT_EQ(c.GetChatLines(), count);
                EXPECT_EQ(page0, p0);
                EXPECT_EQ(page5, p5);
                EXPECT_EQ(pageM5, pm5);
                const std::string got = ChatMsgAt(c, 1, 0);
                EXPECT_EQ(got == "<none>" ? "-" : PageHex(got), msg);
                ++compared;
                // Stops at the first difference, as every later step would build on a state that
                // already differs.
                if (::testing::Test::HasFailure()) return;
                continue;
            }
            last = line.substr(0, 120);
            ++steps;
            int32_t a = 0, b = 0, d = 0, e = 0;
            std::string hex;
            if (op == "cap") {
                w >> a;
                c.SetMaxLines(size_t(a));
            } else if (op == "style") {
                w >> a >> hex;
                // Formats and texts travel as hex because they may hold spaces or control bytes,
                // which would break up the line.
                const std::vector<uint8_t> f = Unhex(hex);
                c.SetChatStyle(a, std::string(f.begin(), f.end()).c_str());
            } else if (op == "switch") {
                w >> a >> b;
                c.ChatSwitch(a, b != 0);
            } else if (op == "local") {
                w >> a >> hex;
                const std::vector<uint8_t> t = Unhex(hex);
                c.Chat(std::string(t.begin(), t.end()).c_str(), 1, a);
            } else if (op == "setpage") {
                w >> a >> b >> d >> e;
                c.ChatSetPage(a, b, d, e);
            } else if (op == "toend") {
                w >> a;
                c.ChatToEnd(a);
            } else if (op == "page") {
                w >> a >> b;
                c.ChatDoPage(a != 0, b);
            } else if (op == "clear") {
                w >> a >> b;
                c.ClearChatFilter(a, b != 0);
            } else {
                // FAIL leaves the test, so a step word the test does not know cannot be passed
                // over and leave the two sides apart.
                FAIL() << "unknown step " << line;
            }
        }
        EXPECT_EQ(compared, kSteps);
        // Each report follows one step, and the run's opening cap has none of its own: 300 reports
        // go with 301 steps.
        EXPECT_EQ(steps, kSteps + 1) << "the cap and every step";
    }
    // Without this a model that printed nothing and exited with 0 would pass.
    EXPECT_EQ(runs, kRuns);
}
