// The client's chat: sending, receiving, the line buffer and its windows
// and pages (see ChatClient.h).
#include "net/client/chat/ChatClient.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "net/transport/MsgLink.h"
#include "net/transport/MsgType.h"
#include "net/transport/VokNetMsg.h"

namespace VokNet {

using VokD3D::LOG_ERROR;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr const char* kAdminFormat = "\\cffff00;管理员说:\\cffffff;%s";
constexpr const char* kOfflineFormat = "%s\\cff0000;不在线\\o;";
// Matches keeps lines of channels 1 to 2000 out of the shared view; ids of 0 or less and ids above
// 2000 are in it.
constexpr int32_t kGroupOneLast = 2000;
// The largest text a received chat message may carry.
constexpr int kReceivedTextMax = kNetMsgItemArea;

size_t Len(const char* text) { return text ? std::strlen(text) : 0; }

// Copies into `out` of `room` bytes, cut on a character boundary.
size_t PutOut(char* out, size_t room, const char* text, size_t length) {
    // This test has to come first: with a room of 0, room - 1 below would wrap to a huge size.
    if (!out || room == 0) return 0;
    const size_t n = FitGbkBytes(text, length, room - 1);
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
    return n;
}

std::string Cut(const char* text, size_t room) { return std::string(text, FitGbkBytes(text, Len(text), room)); }

// The length of a markup sequence "\X......;" (kind c, s or b), "\aX;" or
// an icon "\i..;" starting at `at`, or 0.
size_t SequenceAt(const char* t, size_t n, size_t at, char kind) {
    // A sequence that the text ends inside of gives 0, so callers never step past n.
    if (at + 1 >= n || t[at] != '\\' || t[at + 1] != kind) return 0;
    if (kind == 'a') return at + 3 < n && t[at + 3] == ';' ? 4 : 0;
    // In "\cffff00;" the semicolon stands 8 bytes after the backslash, which makes 9 bytes. The
    // six bytes between are not checked.
    return at + 8 < n && t[at + 8] == ';' ? 9 : 0;
}

// One step of the display-line walk at `at`: how many bytes it takes,
// whether it counts and whether it is an icon.
struct SWalkStep {
    size_t bytes;
    bool counted;
    bool icon;
};

SWalkStep WalkStep(const char* t, size_t n, size_t at) {
    // Width is counted in bytes, not in characters.
    if (t[at] != '\\') return {1, true, false};
    if (at + 1 < n) {
        const char k = t[at + 1];
        if (k == 'c' || k == 's' || k == 'b' || k == 'a') {
            const size_t seq = SequenceAt(t, n, at, k);
            if (seq) return {seq, false, false};
        } else if (k == 'i') {
            // The semicolon is looked for at offsets 2 to 4, so "\i;" takes 3 bytes and "\i12;"
            // takes 5.
            for (size_t s = 2; s <= 4; ++s)
                if (at + s < n && t[at + s] == ';') return {s + 1, false, true};
            // An icon without its end takes the next five bytes, never more
            // than the text has.
            return {std::min<size_t>(6, n - at), false, false};
        }
    }
    // A backslash that starts no known sequence is stepped over alone and uncounted; the bytes
    // after it are then walked as usual.
    return {1, false, false};
}

}  // namespace

// Walks from the start because the bytes at the cut do not tell by themselves whether they begin
// or end a character. One single byte followed by a two-byte character, with room for 2, gives 1:
// the pair would end at 3.
size_t FitGbkBytes(const char* text, size_t length, size_t room) {
    if (!text) return 0;
    if (length <= room) return length;
    size_t i = 0;
    while (i < room) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t step = c >= 0x81 && c <= 0xFE && i + 1 < length ? 2 : 1;
        if (i + step > room) break;
        i += step;
    }
    return i;
}

// Puts the arguments in place of "%s" from left to right and interprets no other % code. An
// inserted argument is not scanned again, so a "%s" typed by a player stays as text.
std::string FillChatFormat(const char* format, const char* first, const char* second) {
    const char* args[2] = {first, second};
    const int given = second ? 2 : first ? 1 : 0;
    int used = 0;
    std::string out;
    for (const char* p = format ? format : ""; *p; ++p) {
        // Once the arguments are used up, a further "%s" is copied as it stands: "%s: %s" with the
        // single argument "hi" gives "hi: %s".
        if (p[0] == '%' && p[1] == 's' && used < given) {
            out += args[used++];
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}

int32_t CChatClientProc::DisplayLines(const char* t, size_t n) {
    if (!t || n == 0) return 1;
    int32_t count = 0, lines = 1;
    bool icon = false;
    size_t at = 0;
    while (at < n) {
        // The wrap is tested before the next step, so text that ends exactly at the line width
        // does not open an empty line: two full widths without icons give 2.
        if (count == kLineWidth) {
            // A line holding an icon is two lines high, however many icons it has. The return does
            // the same for the last, unfinished line.
            lines += icon ? 2 : 1;
            count = 0;
            icon = false;
        }
        const SWalkStep s = WalkStep(t, n, at);
        if (s.counted) ++count;
        if (s.icon) icon = true;
        at += s.bytes;
    }
    return lines + (icon ? 1 : 0);
}

// Gives the byte offset just behind the first k full line widths: 0 for k of 0 or less, n when the
// text is shorter. It shares WalkStep with DisplayLines, so a cut does not fall inside a markup
// sequence.
size_t CChatClientProc::CutAfter(const char* t, size_t n, int64_t k) {
    if (k <= 0) return 0;
    const int64_t want = k * kLineWidth;
    int64_t count = 0;
    size_t at = 0;
    while (at < n) {
        const SWalkStep s = WalkStep(t, n, at);
        at += s.bytes;
        if (s.counted && ++count == want) return at;
    }
    return n;
}

// AddLine drops text for a channel without an entry, so the list starts with one default entry.
CChatClientProc::CChatClientProc() { m_channels.push_back(SChannelInfo{}); }

void CChatClientProc::SetMaxLines(size_t lines) {
    // At least one line is kept; with a limit of 0, AddLine would drop the line it has just
    // stored.
    m_maxLines = std::max<size_t>(1, lines);
    while (m_lines.size() > m_maxLines) DropOldest();
}

void CChatClientProc::SetAdminName(const char* name) { m_adminName = Cut(name ? name : "", kNameMax); }

// ---- sending ----

bool CChatClientProc::SendChannel(uint32_t id, int32_t channel, const char* text) {
    if (!m_msg || !m_link) return false;
    // ProcessChatMsg splits a channel message at its first separator, so the sender's name goes in
    // front. text must not be null here; Chat turns null into an empty string first.
    const std::string body = m_ownName + kSeparator + text;
    m_msg->BNetAddMsgBegin(id);
    // Channel first, then the text with its NUL, the order in which ProcessChatMsg reads them. If
    // either is refused, the message is not handed to the link.
    if (!m_msg->BNetAddMsgIntData(0, channel, 0) ||
        !m_msg->BNetAddMsgData(0, int(body.size() + 1), body.c_str(), 0)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "chat text of %d bytes does not fit a message", int(body.size()));
        return false;
    }
    return m_link->MsgIn(*m_msg) != 0;
}

void CChatClientProc::Remember(const char* text) {
    // Empty text is not remembered; repeated text is stored again. Past kHistoryMax the oldest
    // entries go.
    if (!text || !*text) return;
    m_history.push_back(Cut(text, kHistoryTextMax));
    while (m_history.size() > kHistoryMax) m_history.pop_front();
}

int CChatClientProc::Chat(const char* text, int32_t mode, int32_t channel) {
    const char* t = text ? text : "";
    // Indexed by mode. Modes 1 and 2 do not read the table, hence their zeros.
    static constexpr uint32_t kChannelIds[7] = {EMT_CHAT_CHANNEL, 0, 0, EMT_CHAT_CHANNEL_3, EMT_CHAT_CHANNEL_4,
                                                EMT_CHAT_CHANNEL_5, EMT_CHAT_CHANNEL_6};
    switch (mode) {
    case 0:
    case 3:
    case 4:
    case 5:
    case 6: {
        const uint32_t id = kChannelIds[mode];
        // Set before the send and whatever its result, so it tells that sending was asked for, not
        // that it worked.
        m_bSent = true;
        Remember(t);
        // The player's own line is shown at once, without waiting for the send. Channel 6 goes
        // without the sender, as it does on receipt.
        AddLine(m_ownName.c_str(), t, channel, true, id != EMT_CHAT_CHANNEL_6);
        SendChannel(id, channel, t);
        break;
    }
    case 1: {
        // Mode 1 only shows text here and sends nothing. With a separator the part before it
        // becomes the sender and the channel's format applies; without one the text is shown raw.
        const char* sep = std::strchr(t, kSeparator);
        if (sep) {
            const std::string sender(t, size_t(sep - t));
            AddLine(sender.c_str(), sep + 1, channel, true, true);
        } else {
            AddLine("", t, channel, false, false);
        }
        break;
    }
    case 2: {
        if (!*t) break;
        m_bSent = true;
        const char* sep = std::strchr(t, kSeparator);
        // Without a separator there is nobody to send to, and the text is neither sent nor
        // remembered.
        if (!sep) break;
        Remember(sep + 1);
        // SendChannel puts the own name in front, so the body has three parts, the form
        // ProcessChatMsg splits at two separators. No line is added here, unlike in the channel
        // modes.
        SendChannel(EMT_CHAT_P2P, channel, t);
        break;
    }
    default: break;
    }
    return 0;
}

void CChatClientProc::PrepareCacheLogin(const char* account, const char* name, int32_t unit, int32_t map,
                                        uint32_t actorIdAttr, int32_t spaceMaster) {
    const char* acc = account ? account : "";
    // Stored before the link is tested, so later chat lines carry the name even when no login
    // could be sent.
    m_ownName = Cut(name ? name : "", kNameMax);
    if (!m_msg || !m_link) return;
    CVokNetMsg& m = *m_msg;
    m.BNetAddMsgBegin(EMT_CACHE_LOGIN);
    m.BNetAddMsgData(0, int(Len(acc) + 1), acc, 0);
    m.BNetAddMsgData(1, int(m_ownName.size() + 1), m_ownName.c_str(), 0);
    m.BNetAddMsgIntData(2, unit, 0);
    m.BNetAddMsgIntData(3, map, 0);
    // Goes in as 4 raw bytes, while the integers around it use BNetAddMsgIntData.
    m.BNetAddMsgData(4, 4, &actorIdAttr, 0);
    m.BNetAddMsgIntData(5, spaceMaster, 0);
    m_link->MsgIn(m);
}

// Sends the name uncut and leaves m_ownName alone; that is set by PrepareCacheLogin.
void CChatClientProc::PrepareChatLogin(const char* account, const char* name, int32_t value) {
    if (!m_msg || !m_link) return;
    const char* acc = account ? account : "";
    const char* nm = name ? name : "";
    CVokNetMsg& m = *m_msg;
    m.BNetAddMsgBegin(EMT_CHAT_LOGIN);
    m.BNetAddMsgData(0, int(Len(acc) + 1), acc, 0);
    m.BNetAddMsgData(1, int(Len(nm) + 1), nm, 0);
    m.BNetAddMsgIntData(2, value, 0);
    m_link->MsgIn(m);
}

// ---- receiving ----

void CChatClientProc::LogBadChannelText(int32_t channel, const char* text) {
    PLog(0)->Output(kSinks, LOG_ERROR, "频道消息格式错误：平道ID=%d, 消息=%s", channel, text);
}

// Returns 0 for a message that is not chat, so the caller can offer it elsewhere, and 1 for one
// taken here, malformed or filtered ones included.
int CChatClientProc::ProcessChatMsg(CVokNetMsg& msg) {
    const uint32_t id = msg.m_head.id;
    // The range test relies on the chat ids lying between EMT_CHAT_CHANNEL and EMT_CHAT_CHANNEL_6;
    // a chat id outside it would be passed over.
    if (id != EMT_CACHE_LOGIN && (id < EMT_CHAT_CHANNEL || id > EMT_CHAT_CHANNEL_6)) return 0;
    if (id == EMT_CACHE_LOGIN) return 1;
    msg.BNetGetMsgBegin();
    int32_t channel = 0;
    // One byte more than the longest text, so that the closing NUL fits even behind a full item.
    std::vector<char> buf(size_t(kReceivedTextMax) + 1, 0);
    if (!msg.BNetGetMsgIntData(channel) || !msg.BNetGetMsgData(buf.data(), kReceivedTextMax)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "chat message %d without its channel and text", int(id));
        return 1;
    }
    // The item need not hold its NUL: the text ends at the first one or at
    // the item's end.
    buf[size_t(std::min(msg.m_lastItemLength, kReceivedTextMax))] = 0;
    const char* text = buf.data();
    switch (id) {
    case EMT_CHAT_P2P: {
        // The text is sender, a middle part that is skipped, and the message, parted by two
        // separators. With fewer than two it is dropped without a log entry.
        const char* first = std::strchr(text, kSeparator);
        const char* second = first ? std::strchr(first + 1, kSeparator) : nullptr;
        if (!second) break;
        const std::string sender(text, size_t(first - text));
        if (!Filtered(sender.c_str())) AddLine(sender.c_str(), second + 1, channel, true, true);
        break;
    }
    case EMT_CHAT_OFFLINE: {
        // Here the whole text is the name of the player who is offline. The line is complete after
        // this, so AddLine gets it as unformatted and applies no channel format.
        const std::string line = FillChatFormat(kOfflineFormat, text);
        AddLine(text, line.c_str(), channel, false, true);
        break;
    }
    default: {
        const char* sep = std::strchr(text, kSeparator);
        if (!sep) {
            LogBadChannelText(channel, text);
            break;
        }
        const std::string sender(text, size_t(sep - text));
        // Channel 6 is shown without its sender and passes the name filter.
        if (id != EMT_CHAT_CHANNEL_6 && Filtered(sender.c_str())) break;
        AddLine(sender.c_str(), sep + 1, channel, true, id != EMT_CHAT_CHANNEL_6);
        break;
    }
    }
    return 1;
}

// ---- the line buffer ----

bool CChatClientProc::Matches(const SChatLine& line, int32_t channel) const {
    // Channels of group 1 see just their own lines; the others share one view of the lines outside
    // 1 to 2000.
    if (Group(channel) == 1) return line.channel == channel;
    return line.channel <= 0 || line.channel > kGroupOneLast;
}

SChannelInfo* CChatClientProc::FindChannel(int32_t id) {
    for (SChannelInfo& c : m_channels)
        if (c.id == id) return &c;
    return nullptr;
}

const SChannelInfo* CChatClientProc::Channel(int32_t id) const {
    for (const SChannelInfo& c : m_channels)
        if (c.id == id) return &c;
    return nullptr;
}

bool CChatClientProc::Filtered(const char* sender) const {
    // Compares whole names exactly, so case matters.
    return std::find(m_filter.begin(), m_filter.end(), sender) != m_filter.end();
}

void CChatClientProc::AddLine(const char* sender, const char* text, int32_t channel, bool formatted,
                              bool withSender) {
    if (!text || !*text) return;
    const SChannelInfo* ch = FindChannel(channel);
    // Text for an unknown or switched-off channel is lost, not held back until the channel is
    // switched on.
    if (!ch || !ch->enabled) return;
    const char* who = sender ? sender : "";
    std::string body;
    // Formatted text takes one of three ways: the administrator's name selects kAdminFormat,
    // another shown sender fills the channel's format with name and text, and without a sender the
    // text fills the first "%s". The test for an empty m_adminName keeps nameless senders from
    // passing as the administrator.
    if (!formatted) body = text;
    else if (withSender && !m_adminName.empty() && m_adminName == who) body = FillChatFormat(kAdminFormat, text);
    else if (withSender) body = FillChatFormat(ch->format, who, text);
    else body = FillChatFormat(ch->format, text);
    SChatLine line;
    line.channel = channel;
    line.sender = Cut(who, kNameMax);
    // The line break is added after the cut, so a shortened line still ends with it and may be
    // kLineTextMax + 2 bytes long.
    line.text = Cut(body.c_str(), kLineTextMax) + "\r\n";
    // Counted once here and kept with the line, since paging adds these heights up again and
    // again. The two bytes of the line break count towards the width.
    line.lines = DisplayLines(line.text.data(), line.text.size());
    m_lines.push_back(std::move(line));
    while (m_lines.size() > m_maxLines) DropOldest();
    m_bNewLine = true;
    // Must come after the old lines are dropped, as dropping shifts the positions it works with.
    FollowNewLine(channel);
}

void CChatClientProc::DropOldest() {
    // The buffer must not be empty; both callers loop only while it is over its limit.
    m_lines.pop_front();
    // Positions count from the oldest: every window moves down with it and
    // one that stood on the dropped line stands on the next.
    for (int g = 0; g < 2; ++g) {
        // Position 1 stays at 1, and 0, which stands for no window, stays 0.
        if (m_first[g] > 1) --m_first[g];
        if (m_last[g] > 1) --m_last[g];
    }
}

void CChatClientProc::LastPage(int32_t channel) {
    // The window belongs to the group, not to the channel, so channels of one group move the same
    // one.
    const int g = Group(channel);
    int32_t met = 0, first = 0, last = 0;
    for (int32_t pos = GetChatLines(); pos >= 1; --pos) {
        if (!Matches(At(pos), channel)) continue;
        // Walking from the newest line, the first match is the bottom and the latest one so far
        // the top. Ten matching lines and a page of 4 give 7 to 10.
        if (++met == 1) last = pos;
        first = pos;
        if (met == m_perPage[g]) break;
    }
    // With nothing to show the window stays as it was.
    if (met == 0) return;
    m_first[g] = first;
    m_last[g] = last;
}

void CChatClientProc::FollowNewLine(int32_t channel) {
    const int g = Group(channel);
    const int32_t n = GetChatLines();
    int64_t met = 0;
    int32_t beyond = 0;
    for (int32_t pos = n; pos >= 1; --pos) {
        if (!Matches(At(pos), channel)) continue;
        // Finds the newest matching line that no longer fits on the last page. The sum is made in
        // 64 bits, so a huge page size cannot overflow.
        if (++met == int64_t(m_perPage[g]) + 1) {
            beyond = pos;
            break;
        }
    }
    if (met <= m_perPage[g] || m_first[g] >= beyond) {
        LastPage(channel);
        return;
    }
    // A reader further back keeps the top line: with a first of 3 and a page of 4 the window
    // becomes 3 to 6.
    m_last[g] = int32_t(std::min<int64_t>(int64_t(m_first[g]) + m_perPage[g] - 1, n));
}

// Pulls the window back inside the buffer after lines were removed without adjusting it, as
// ClearChatFilter does for a single channel.
void CChatClientProc::LowerWindow(int g) {
    const int32_t n = GetChatLines();
    m_first[g] = std::min(m_first[g], n);
    m_last[g] = std::min(m_last[g], n);
}

// Works out which buffered lines the page really covers, since a stored line may wrap to several
// display lines. GetChatPage repeats this walk, so a change to one needs the same change in the
// other, or ChatDoPage will scroll from lines that are not on screen.
CChatClientProc::SShown CChatClientProc::Shown(int g) {
    SShown s;
    const int32_t n = GetChatLines();
    if (n == 0 || m_first[g] == 0 || m_last[g] == 0) return s;
    LowerWindow(g);
    const int64_t f = m_first[g], l = m_last[g], p = m_perPage[g];
    if (l == n) {
        s.first = s.last = int32_t(l);
        int64_t d = l;
        for (int32_t pos = int32_t(l); pos >= 1; --pos) {
            if (l - d >= p && d < f) {
                ++s.first;
                break;
            }
            // Lowered ahead of the test and raised again on the break. If the walk runs out at the
            // oldest line, first ends at 0, which ChatDoPage has to allow for.
            --s.first;
            d -= At(pos).lines;
        }
    } else {
        // Elsewhere the page is filled from the top down. If the walk runs out here, last ends at
        // n + 1.
        s.first = s.last = int32_t(f);
        int64_t d = f;
        for (int32_t pos = int32_t(f); pos <= n; ++pos) {
            if (d - f >= p && d > l) {
                --s.last;
                break;
            }
            ++s.last;
            d += At(pos).lines;
        }
    }
    return s;
}

// ---- filter and channels ----

bool CChatClientProc::AddChatFilter(bool remove, const char* name) {
    const size_t n = Len(name);
    // A null, empty or overlong name is refused, not cut, for removal too.
    if (n < 1 || n > kFilterNameMax) return false;
    const auto at = std::find(m_filter.begin(), m_filter.end(), name);
    if (remove) {
        if (at != m_filter.end()) m_filter.erase(at);
        // Removing a name that is not in the list counts as success.
        return true;
    }
    // Tested before the limit, so adding a name that is already there succeeds even when the list
    // is full.
    if (at != m_filter.end()) return true;
    if (m_filter.size() >= kFilterMax) {
        PLog(0)->Output(kSinks, LOG_ERROR, "chat filter full (%d names): %s not added", int(kFilterMax), name);
        return false;
    }
    m_filter.emplace_back(name);
    return true;
}

void CChatClientProc::ClearChatFilter(int32_t channel, bool all) {
    if (all) {
        m_filter.clear();
        m_lines.clear();
        // 0 means no window: pages come out empty until a new line lets LastPage place it again.
        for (int g = 0; g < 2; ++g) m_first[g] = m_last[g] = 0;
        return;
    }
    // Drops the channel's lines but leaves the names and the window as they are; LowerWindow
    // clamps the positions when the page is next read.
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(),
                                 [channel](const SChatLine& l) { return l.channel == channel; }),
                  m_lines.end());
}

void CChatClientProc::SetChatStyle(int32_t channel, const char* format) {
    SChannelInfo* ch = FindChannel(channel);
    if (!ch) {
        m_channels.push_back(SChannelInfo{});
        ch = &m_channels.back();
        ch->id = channel;
    }
    const char* f = format ? format : "";
    const size_t n = FitGbkBytes(f, Len(f), kFormatMax);
    std::memcpy(ch->format, f, n);
    // A full-length format puts the NUL at index kFormatMax, so the array needs one byte more than
    // that.
    ch->format[n] = 0;
}

SChannelInfo* CChatClientProc::ChatSwitch(int32_t channel, bool enabled) {
    SChannelInfo* ch = FindChannel(channel);
    if (!ch) {
        m_channels.push_back(SChannelInfo{});
        ch = &m_channels.back();
        ch->id = channel;
    }
    // Switching off stops new lines in AddLine; those already stored stay and can still be read.
    ch->enabled = enabled ? 1 : 0;
    FollowNewLine(channel);
    return ch;
}

// ---- reading and paging ----

int CChatClientProc::Char(char* out, size_t room, int32_t code) {
    // Codes outside ASCII are refused. Code 0 is accepted and gives an empty string.
    if (code < 0 || code > 127) return 0;
    const char c = char(code);
    PutOut(out, room, &c, 1);
    return 1;
}

int32_t CChatClientProc::GetChatCount(int32_t channel) const {
    int32_t n = 0;
    for (const SChatLine& l : m_lines) n += Matches(l, channel) ? 1 : 0;
    return n;
}

bool CChatClientProc::ChatSetPage(int32_t width, int32_t linesPerPage, int32_t step, int32_t channel) {
    // Both must be at least 1: LastPage and the paging loops count up to them and compare for
    // equality.
    if (linesPerPage < 1 || step < 1) {
        PLog(0)->Output(kSinks, LOG_ERROR, "chat page of %d lines and step %d refused", linesPerPage, step);
        return false;
    }
    const int g = Group(channel);
    m_width[g] = width;
    m_step[g] = step;
    // A new page size puts the view back at the end; a new width or step alone leaves it where the
    // reader stands.
    if (linesPerPage != m_perPage[g]) {
        m_perPage[g] = linesPerPage;
        LastPage(channel);
    }
    return true;
}

int CChatClientProc::ChatToEnd(int32_t channel) {
    LastPage(channel);
    return 0;
}

int CChatClientProc::ChatDoPage(bool down, int32_t channel) {
    const int g = Group(channel);
    const int32_t n = GetChatLines();
    // Only whether more than a page matches counts, and the two ends: the
    // walks stop there rather than cross a full buffer on every page.
    int32_t fm = 0, lm = 0;
    int64_t count = 0;
    for (int32_t pos = n; pos >= 1 && count <= m_perPage[g]; --pos) {
        if (!Matches(At(pos), channel)) continue;
        if (!lm) lm = pos;
        ++count;
    }
    // If everything fits on one page there is nothing to scroll.
    if (count <= m_perPage[g]) return 0;
    for (int32_t pos = 1; pos <= n && !fm; ++pos)
        if (Matches(At(pos), channel)) fm = pos;
    // Shown also clamps the window to the buffer, so it has to run before first and last are read.
    const SShown shown = Shown(g);
    int32_t& first = m_first[g];
    int32_t& last = m_last[g];
    const int32_t step = m_step[g];
    if (down) {
        if (last == lm) return 0;
        // Moves the bottom down by up to step matching lines; j counts them and e is the height of
        // the line on which the step was completed.
        int64_t j = 0, e = 0;
        for (int32_t pos = last + 1; pos <= n; ++pos) {
            if (!Matches(At(pos), channel)) continue;
            last = pos;
            if (++j == step) {
                e = At(pos).lines;
                break;
            }
        }
        if (shown.first == last || j == 0 || first < 1 || first > n) return 0;
        // The top moves further when the new bottom line is tall, to make room for it: a step of 3
        // ending on a line two high gives 3 + 2 - 1 = 4.
        const int64_t k = std::max<int64_t>(1, j + e - 1);
        int64_t moved = 0;
        for (int32_t pos = first + 1; pos <= n && moved < k; ++pos) {
            if (!Matches(At(pos), channel)) continue;
            first = pos;
            ++moved;
        }
        return 0;
    }
    if (shown.first == fm) return 0;
    // shown.last may be n + 1, so it is checked before the lookup.
    const int64_t e = shown.last >= 1 && shown.last <= n ? At(shown.last).lines : 0;
    const int64_t k = std::max<int64_t>(1, int64_t(step) + e - 1);
    const int32_t oldLast = last;
    int64_t d = 0;
    // Starts above the first line on screen, not above m_first, because wrapped lines can make the
    // two differ.
    for (int32_t pos = std::min(shown.first - 1, n); pos >= 1 && d < k; --pos) {
        if (!Matches(At(pos), channel)) continue;
        first = pos;
        ++d;
    }
    if (shown.first == first || d == 0 || shown.first < 1 || shown.first > n) return 0;
    // The bottom is counted back from the old one or from a page below the new top, whichever is
    // met first. With one-line entries, 7 to 10 shown, a page of 4 and a step of 1, first becomes
    // 6, stop is 10 and last becomes 9.
    const int64_t end = int64_t(first) + m_perPage[g];
    int32_t stop = 0;
    for (int32_t pos = shown.first; pos <= n; ++pos) {
        if (pos == oldLast || pos == end) {
            stop = pos;
            break;
        }
    }
    if (!stop) return 0;
    int32_t moved = 0;
    for (int32_t pos = stop - 1; pos >= 1 && moved < step; --pos) {
        if (!Matches(At(pos), channel)) continue;
        last = pos;
        ++moved;
    }
    return 0;
}

size_t CChatClientProc::GetChatPage(char* out, size_t room, int32_t channel) {
    const int g = Group(channel);
    const int32_t n = GetChatLines();
    std::string result;
    // 0 takes lines of any channel, a positive id just that channel, and a negative one everything
    // but it: -5 leaves out channel 5. Negating in 64 bits keeps the smallest int32_t from
    // overflowing.
    auto passes = [channel](const SChatLine& l) {
        if (channel == 0) return true;
        if (channel < 0) return int64_t(l.channel) != -int64_t(channel);
        return l.channel == channel;
    };
    if (n != 0 && m_first[g] != 0 && m_last[g] != 0) {
        LowerWindow(g);
        const int64_t f = m_first[g], l = m_last[g], p = m_perPage[g];
        if (l == n) {
            int64_t d = l;
            std::vector<std::string> parts;
            for (int32_t pos = int32_t(l); pos >= 1; --pos) {
                if (l - d >= p && d < f) break;
                const SChatLine& line = At(pos);
                if (passes(line)) {
                    const std::string& t = line.text;
                    const int64_t want = std::max<int64_t>(1, d - f + 1);
                    if (n < p || line.lines <= want) {
                        parts.push_back(t);
                    } else {
                        // The part shown keeps the colour the text had there.
                        std::string lead;
                        for (size_t at = t.size(); at-- > 0;) {
                            const size_t c = SequenceAt(t.data(), t.size(), at, 'c');
                            if (!c) continue;
                            size_t end = at + c;
                            // An \s and then an \a sequence directly behind the colour are taken
                            // along; SequenceAt gives 0 where there is none, which leaves end
                            // unchanged.
                            end += SequenceAt(t.data(), t.size(), end, 's');
                            end += SequenceAt(t.data(), t.size(), end, 'a');
                            lead = t.substr(at, end - at);
                            break;
                        }
                        const size_t cut = CutAfter(t.data(), t.size(), line.lines - want);
                        parts.push_back(lead + t.substr(cut));
                    }
                }
                // Lines that passes refuses still use up their height, as they do in Shown.
                d -= line.lines;
            }
            // The parts were gathered newest first, so they are joined backwards.
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) result += *it;
        } else {
            int64_t d = f;
            for (int32_t pos = int32_t(f); pos <= n; ++pos) {
                if (d - f >= p && d > l) break;
                const SChatLine& line = At(pos);
                if (passes(line)) {
                    const int64_t want = std::max<int64_t>(1, l - d + 1);
                    if (line.lines <= want) result += line.text;
                    else result.append(line.text, 0, CutAfter(line.text.data(), line.text.size(), want));
                }
                d += line.lines;
            }
        }
    }
    return PutOut(out, room, result.data(), result.size());
}

bool CChatClientProc::WindowLine(int32_t n, int32_t channel, const SChatLine*& found) const {
    const int g = Group(channel);
    int32_t lm = 0;
    for (int32_t pos = GetChatLines(); pos >= 1 && !lm; --pos)
        if (Matches(At(pos), channel)) lm = pos;
    if (!lm || m_first[g] == 0 || m_last[g] == 0 || n < 1) return false;
    const int64_t from = std::min(m_first[g], lm), to = std::min(m_last[g], lm);
    // from is 64 bits wide, so a very large n cannot overflow the sum.
    const int64_t pos = from + n - 1;
    if (pos > to) return false;
    found = &At(int32_t(pos));
    return true;
}

bool CChatClientProc::GetChatUser(char* out, size_t room, int32_t n, int32_t channel) const {
    const SChatLine* line = nullptr;
    // On failure out is not written, so the caller must test the result before reading it.
    if (!WindowLine(n, channel, line)) return false;
    PutOut(out, room, line->sender.data(), line->sender.size());
    return true;
}

bool CChatClientProc::GetChatMsg(char* out, size_t room, int32_t n, int32_t channel) const {
    const SChatLine* line = nullptr;
    if (!WindowLine(n, channel, line)) return false;
    PutOut(out, room, line->text.data(), line->text.size());
    return true;
}

size_t CChatClientProc::GetChatStr(char* out, size_t room, bool fromOldest, int32_t n) const {
    std::string joined;
    const size_t total = m_lines.size();
    // n of 0 or less takes nothing, and n beyond the buffer takes what there is.
    const size_t take = n <= 0 ? 0 : std::min(total, size_t(n));
    const size_t from = fromOldest ? 0 : total - take;
    // Joins lines of every channel, oldest first whichever end they are taken from, and stops once
    // room is filled; PutOut makes the final cut.
    for (size_t i = from; i < from + take && joined.size() < room; ++i) joined += m_lines[i].text;
    return PutOut(out, room, joined.data(), joined.size());
}

}  // namespace VokNet
