// The client chat under a stream of received messages and script calls:
// whatever the wire and the scripts send, the buffer and history keep their
// caps, every line is a cut text ending in CRLF, windows stay non-negative,
// and every text handed out ends inside the room it was given.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "net/client/chat/ChatClient.h"
#include "net/transport/MsgType.h"
#include "net/transport/VokNetMsg.h"

using namespace VokNet;

namespace {

constexpr size_t kCap = 48;

// Decodes the fuzz input from front to back. Once it runs out, Byte answers 0 and leaves the
// pointer alone, so an operation cut short still finishes on zeros. The main loop ends because
// each round spends at least its op byte.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Bytes below 200 give channels 0 to 9; the others pick from the table by their last decimal
    // digit, so 203 gives 2000, 209 gives INT32_MAX and 255 gives -1.
    int32_t Channel() {
        static const int32_t special[] = {0, 1, 5, 2000, 2001, -1, -5, 2500, INT32_MIN, INT32_MAX};
        const uint8_t b = Byte();
        return b < 200 ? int32_t(b % 10) : special[b % 10];
    }
    int32_t Small() { return int32_t(int8_t(Byte())); }
    // Takes up to 255 * 8 = 2040 input bytes, and a piece can add two characters for one byte, so
    // a text can be far longer than the 1023 bytes a stored line may have. A zero byte becomes
    // 'z', so c_str() never ends the text early.
    std::string Text() {
        const size_t len = Byte() * size_t(1 + Byte() % 8);
        std::string t;
        for (size_t i = 0; i < len && n; ++i) {
            const uint8_t b = Byte();
            // Markup, separators and GBK lead bytes come often.
            static const char* pieces[] = {"\\c", "\\i", "\\a", "\\s", ";", "\x02", "%s", "\xd6\xd0"};
            if (b >= 0xF8) t += pieces[b & 7];
            else t += char(b ? b : 'z');
        }
        return t;
    }
};

// With no room there is no terminator to look for. Otherwise the bound is tested before
// out[written] is read, and strlen then proves that no earlier NUL cuts the text short of the
// answered length.
void CheckOut(const std::vector<char>& out, size_t room, size_t written) {
    if (room == 0) return;
    vokfuzz::Check(written < room && out[written] == 0, "a text ran past its room");
    vokfuzz::Check(std::strlen(out.data()) == written, "a text's length is not what was answered");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder run("chat");
    CChatClientProc chat;
    chat.SetMaxLines(kCap);
    chat.SetChatStyle(0, "%s: %s");
    CVokNetMsg msg;
    Input in{data, size};
    while (in.n) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
        case 0: {
            static const uint32_t ids[] = {EMT_CACHE_LOGIN,    EMT_CHAT_CHANNEL, EMT_CHAT_CHANNEL_4,
                                           EMT_CHAT_CHANNEL_3, EMT_CHAT_CHANNEL_5, EMT_CHAT_P2P,
                                           EMT_CHAT_OFFLINE,   EMT_CHAT_CHANNEL_6};
            msg.BNetAddMsgBegin(ids[in.Byte() % 8]);
            // Bit 1 leaves out the channel, bit 2 drops the text's NUL and bit 4 leaves out the
            // text, so shape 5 sends a message with no items. Channel and text are decoded before
            // the bits are tested, so shape does not change how many bytes are used.
            const uint8_t shape = in.Byte();
            const int32_t channel = in.Channel();
            const std::string text = in.Text();
            if (!(shape & 1)) msg.BNetAddMsgIntData(0, channel, 0);
            // With or without its NUL, or as an item of another size.
            const int len = int(text.size()) + ((shape & 2) ? 0 : 1);
            if (!(shape & 4)) msg.BNetAddMsgData(0, len, text.c_str(), 0);
            // The answer must be 1 for a malformed message too: it tells that the id belongs to
            // the chat, not that the items were usable.
            vokfuzz::Check(chat.ProcessChatMsg(msg) == 1, "a chat id was not taken");
            break;
        }
        case 1: chat.Chat(in.Text().c_str(), 1, in.Channel()); break;
        case 2: {
            const int32_t mode = in.Small();
            const int32_t channel = in.Channel();
            chat.Chat(in.Text().c_str(), mode, channel);
            break;
        }
        case 3: {
            const int32_t channel = in.Channel();
            chat.SetChatStyle(channel, in.Text().c_str());
            break;
        }
        case 4: {
            const int32_t channel = in.Channel();
            chat.ChatSwitch(channel, in.Byte() & 1);
            break;
        }
        case 5: {
            // Declarators are evaluated from left to right, so w, p and s take successive bytes;
            // as call arguments their order would be unspecified. Each may be zero or negative,
            // yet PerPage and Step must still be at least 1 below.
            const int32_t w = in.Small(), p = in.Small(), s = in.Small();
            chat.ChatSetPage(w, p, s, in.Channel());
            break;
        }
        case 6: {
            const bool down = in.Byte() & 1;
            chat.ChatDoPage(down, in.Channel());
            break;
        }
        case 7: chat.ChatToEnd(in.Channel()); break;
        case 8: {
            // Bit 1 chooses between clearing and adding, and bit 2 is the flag for either call: 3
            // clears with true, 2 adds with true.
            const uint8_t b = in.Byte();
            if (b & 1) chat.ClearChatFilter(in.Channel(), (b & 2) != 0);
            else chat.AddChatFilter((b & 2) != 0, in.Text().c_str());
            break;
        }
        default: {
            const size_t room = in.Byte() * 8;
            // One byte is kept even for room 0, and the '#' fill means a terminator found later
            // was written by the chat, not left by the vector.
            std::vector<char> out(room ? room : 1, '#');
            const int32_t channel = in.Channel();
            CheckOut(out, room, chat.GetChatPage(room ? out.data() : nullptr, room, channel));
            const int32_t n = in.Small();
            // These two calls answer only whether they gave a text, so its length is measured here
            // and the test that matters is that it stays below room.
            if (room && chat.GetChatMsg(out.data(), room, n, channel)) CheckOut(out, room, std::strlen(out.data()));
            if (room && chat.GetChatUser(out.data(), room, n, channel)) CheckOut(out, room, std::strlen(out.data()));
            CheckOut(out, room, chat.GetChatStr(room ? out.data() : nullptr, room, n & 1, n));
            break;
        }
        }
        // Checked after each operation, so a breach shows at the step that caused it, before a
        // later one can trim it away.
        vokfuzz::Check(chat.Lines().size() <= kCap, "the buffer passed its cap");
        vokfuzz::Check(chat.History().size() <= CChatClientProc::kHistoryMax, "the history passed its cap");
        vokfuzz::Check(chat.Filter().size() <= CChatClientProc::kFilterMax, "the filter passed its cap");
        for (int g = 0; g < 2; ++g)
            vokfuzz::Check(chat.First(g) >= 0 && chat.Last(g) >= 0 && chat.PerPage(g) >= 1 && chat.Step(g) >= 1,
                           "a window or page setting went below its range");
    }
    for (const SChatLine& l : chat.Lines()) {
        // The size test must come first: on a shorter text, size() - 2 would wrap and compare
        // would throw. A bare CRLF passes, and the longest line has 1021 bytes before it.
        vokfuzz::Check(l.text.size() >= 2 && l.text.size() <= 1023 && l.text.compare(l.text.size() - 2, 2, "\r\n") == 0,
                       "a line is not a cut text ending in CRLF");
        vokfuzz::Check(l.sender.size() <= 63, "a sender was not cut");
        vokfuzz::Check(l.lines == CChatClientProc::DisplayLines(l.text.data(), l.text.size()),
                       "a line's display lines are stale");
    }
    return 0;
}
