// The client's chat: it sends channel, private and local texts, logs in to
// the cache and chat services, turns received chat messages into lines of a
// line buffer, filters senders, keeps a display format per channel and pages
// the buffer for the game's chat view.
//
// Channels 1-2000 are group 1, every other id group 0; windows, paging and
// counts work per group. Positions number the lines from the oldest (1) to
// the newest (N); 0 is none. A window is the first and last line (F, L) of
// its group; a page is what of the window fits P lines of 50 counted bytes.
//
// What comes from the wire or from scripts is bounded: the buffer holds at
// most "ChatMaxLines" lines and the own-input history 100 texts (the oldest
// go, windows shift with them), formats fill only "%s" and are cut to 130
// bytes, and every text handed out is cut to the caller's room on a
// character boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/data/VokNetData.h"

namespace VokNet {

class CMsgClient;
class CVokNetMsg;

struct SChannelInfo {
    int32_t id = 0;
    uint8_t enabled = 1;
    char format[131] = {};
};

struct SChatLine {
    int32_t channel = 0;
    std::string sender;  // at most 63 bytes
    std::string text;    // the formatted line, at most 1,021 bytes, then "\r\n"
    int32_t lines = 1;   // its display lines
};

class CChatClientProc : public IChatRoad {
public:
    static constexpr size_t kMaxLinesDefault = 2000;
    static constexpr size_t kHistoryMax = 100;
    static constexpr size_t kFilterMax = 100;
    static constexpr size_t kFilterNameMax = 31;
    static constexpr size_t kFormatMax = 130;
    static constexpr size_t kLineTextMax = 1021;
    static constexpr size_t kNameMax = 63;
    static constexpr size_t kHistoryTextMax = 1023;
    static constexpr int32_t kLineWidth = 50;
    static constexpr char kSeparator = '\x02';

    CChatClientProc();

    void Init(CMsgClient* link, CVokNetMsg* msg) {
        m_link = link;
        m_msg = msg;
    }
    // The buffer's cap (at least 1) and the sender who gets the
    // administrator format (empty: nobody).
    void SetMaxLines(size_t lines);
    void SetAdminName(const char* name);

    // ---- sending ----
    // Modes 0, 3, 4, 5, 6 send a channel text (67, 69, 68, 70, 73), 1 adds
    // a local line, 2 sends a private text ("target" 0x02 "message").
    int Chat(const char* text, int32_t mode, int32_t channel);
    void PrepareCacheLogin(const char* account, const char* name, int32_t unit, int32_t map, uint32_t actorIdAttr,
                           int32_t spaceMaster) override;
    void PrepareChatLogin(const char* account, const char* name, int32_t value) override;
    // 1 when the message's id is a chat id (64, 67-73).
    int ProcessChatMsg(CVokNetMsg& msg) override;

    // ---- filter and channels ----
    // False when the name is refused (outside 1-31 bytes, or a full filter).
    bool AddChatFilter(bool remove, const char* name);
    void ClearChatFilter(int32_t channel, bool all);
    void SetChatStyle(int32_t channel, const char* format);
    SChannelInfo* ChatSwitch(int32_t channel, bool enabled);

    // ---- reading and paging ----
    static int Char(char* out, size_t room, int32_t code);
    int32_t GetChatCount(int32_t channel) const;
    int32_t GetChatLines() const { return int32_t(m_lines.size()); }
    int32_t GetNowPage(int32_t channel) const { return m_first[Group(channel)]; }
    // False (nothing kept) when the lines per page or the step is below 1.
    bool ChatSetPage(int32_t width, int32_t linesPerPage, int32_t step, int32_t channel);
    int ChatToEnd(int32_t channel);
    int ChatDoPage(bool down, int32_t channel);
    // Texts go into `out` of `room` bytes (with the NUL), cut on a character
    // boundary; the answer is the length written.
    size_t GetChatPage(char* out, size_t room, int32_t channel);
    bool GetChatUser(char* out, size_t room, int32_t n, int32_t channel) const;
    bool GetChatMsg(char* out, size_t room, int32_t n, int32_t channel) const;
    size_t GetChatStr(char* out, size_t room, bool fromOldest, int32_t n) const;

    // ---- state, for the view and for tests ----
    static int Group(int32_t channel) { return channel >= 1 && channel <= 2000 ? 1 : 0; }
    // Display lines of a text, and the byte after its first `k` lines.
    static int32_t DisplayLines(const char* text, size_t length);
    static size_t CutAfter(const char* text, size_t length, int64_t k);
    int32_t First(int group) const { return m_first[group]; }
    int32_t Last(int group) const { return m_last[group]; }
    int32_t PerPage(int group) const { return m_perPage[group]; }
    int32_t Step(int group) const { return m_step[group]; }
    const std::deque<SChatLine>& Lines() const { return m_lines; }
    const std::deque<std::string>& History() const { return m_history; }
    const std::vector<std::string>& Filter() const { return m_filter; }
    const SChannelInfo* Channel(int32_t id) const;
    const std::string& OwnName() const { return m_ownName; }
    bool TakeNewLine() {
        const bool was = m_bNewLine;
        m_bNewLine = false;
        return was;
    }
    bool Sent() const { return m_bSent; }

private:
    struct SShown {
        int32_t first = 0, last = 0;
    };
    bool Matches(const SChatLine& line, int32_t channel) const;
    // Adds a line: formatted with the channel's (or the administrator's)
    // format, with or without the sender.
    void AddLine(const char* sender, const char* text, int32_t channel, bool formatted, bool withSender);
    void DropOldest();
    void FollowNewLine(int32_t channel);
    void LastPage(int32_t channel);
    void LowerWindow(int g);
    SShown Shown(int g);
    SChannelInfo* FindChannel(int32_t id);
    bool Filtered(const char* sender) const;
    void Remember(const char* text);
    bool SendChannel(uint32_t id, int32_t channel, const char* text);
    void LogBadChannelText(int32_t channel, const char* text);
    const SChatLine& At(int32_t position) const { return m_lines[size_t(position - 1)]; }
    bool WindowLine(int32_t n, int32_t channel, const SChatLine*& line) const;

    CMsgClient* m_link = nullptr;
    CVokNetMsg* m_msg = nullptr;
    std::string m_ownName;
    bool m_bNewLine = false;
    bool m_bSent = false;
    std::deque<SChatLine> m_lines;
    std::vector<SChannelInfo> m_channels;
    std::deque<std::string> m_history;
    std::vector<std::string> m_filter;
    std::string m_adminName = "vesh";
    size_t m_maxLines = kMaxLinesDefault;
    int32_t m_first[2] = {0, 0}, m_last[2] = {0, 0};
    int32_t m_width[2] = {kLineWidth, kLineWidth}, m_perPage[2] = {6, 6}, m_step[2] = {5, 5};
};

// Fills "%s" of a format with the arguments in order, at most as many as
// given; every other "%" stays as it is.
std::string FillChatFormat(const char* format, const char* first, const char* second = nullptr);
// The bytes of a GBK text that fit `room` bytes without halving a character.
size_t FitGbkBytes(const char* text, size_t length, size_t room);

}  // namespace VokNet
