// The runtime's chat calls, answered by the network data object's chat
// client. Texts handed back to scripts have the room of a script text.
#include "engine/foundation/core/Log.h"
#include "game/runtime/base/RuntimeBase.h"
#include "game/runtime/events/VokEvent.h"
#include "net/client/chat/ChatClient.h"
#include "net/data/VokNetData.h"

namespace VokNet {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr size_t kOutRoom = VokD3D::kScratchTextBytes;

// Runs a reader against a stack buffer and copies the result into `out`. The buffer starts as an
// empty string, so a reader that writes nothing yields "" and not stale bytes. `out` is replaced
// even when the reader answers false, so callers must not expect its old text to survive.
template <typename Read>
bool ReadText(std::string& out, Read read) {
    char buf[kOutRoom];
    buf[0] = 0;
    const bool ok = read(buf, sizeof buf);
    out = buf;
    return ok;
}

}  // namespace

// Hands the runtime's chat settings to the chat client. The cap is checked while still signed: a
// value such as -1 would turn into a huge size_t in the cast below. Anything under 1 is logged and
// replaced by the default of 2000.
void CVokNetData::ApplyChatSettings() {
    int32_t cap = m_rt.m_nChatMaxLines;
    if (cap < 1) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "[Other] ChatMaxLines %d refused; %d kept", cap,
                                int(CChatClientProc::kMaxLinesDefault));
        cap = int32_t(CChatClientProc::kMaxLinesDefault);
    }
    m_chatProc->SetMaxLines(size_t(cap));
    m_chatProc->SetAdminName(m_rt.m_szChatAdminName);
}

// The client's result is dropped, so the script sees true whether or not the text went out.
bool CVokNetData::Chat(const char* text, int32_t mode, int32_t channel) {
    m_chatProc->Chat(text, mode, channel);
    return true;
}

// Mode 1 adds a line locally; channel 0 puts it in group 0.
void CVokNetData::LocalChat(const char* text) { m_chatProc->Chat(text, 1, 0); }

// The returned channel pointer becomes the bool: true means the client gave back an entry, false a
// null pointer.
bool CVokNetData::ChatSwitch(int32_t channel, bool enabled) { return m_chatProc->ChatSwitch(channel, enabled); }

bool CVokNetData::ChatDoPage(bool down, int32_t channel) {
    m_chatProc->ChatDoPage(down, channel);
    return true;
}

bool CVokNetData::ChatSetPage(int32_t width, int32_t linesPerPage, int32_t step, int32_t channel) {
    return m_chatProc->ChatSetPage(width, linesPerPage, step, channel);
}

bool CVokNetData::SetChatStyle(int32_t channel, const char* format) {
    m_chatProc->SetChatStyle(channel, format);
    return true;
}

bool CVokNetData::AddChatFilter(int32_t remove, const char* name) {
    return m_chatProc->AddChatFilter(remove != 0, name);
}

bool CVokNetData::ClearChatFilter(int32_t channel, int32_t all) {
    m_chatProc->ClearChatFilter(channel, all != 0);
    return true;
}

// The written length is dropped and the answer is always true, so an empty `out` is the script's
// only sign that there was no text.
bool CVokNetData::GetChatStr(std::string& out, bool fromOldest, int32_t n) {
    return ReadText(out, [&](char* b, size_t room) {
        m_chatProc->GetChatStr(b, room, fromOldest, n);
        return true;
    });
}

bool CVokNetData::GetChatPage(std::string& out, int32_t channel) {
    return ReadText(out, [&](char* b, size_t room) {
        m_chatProc->GetChatPage(b, room, channel);
        return true;
    });
}

// Unlike GetChatStr and GetChatPage, the client's own answer is passed on here.
bool CVokNetData::GetChatUser(std::string& out, int32_t n, int32_t channel) {
    return ReadText(out, [&](char* b, size_t room) { return m_chatProc->GetChatUser(b, room, n, channel); });
}

bool CVokNetData::GetChatMsg(std::string& out, int32_t n, int32_t channel) {
    return ReadText(out, [&](char* b, size_t room) { return m_chatProc->GetChatMsg(b, room, n, channel); });
}

int32_t CVokNetData::GetNowPage(int32_t channel) { return m_chatProc->GetNowPage(channel); }

int32_t CVokNetData::ChatToEnd(int32_t channel) { return m_chatProc->ChatToEnd(channel); }

int32_t CVokNetData::GetChatCount(int32_t channel) { return m_chatProc->GetChatCount(channel); }

// True when the client reports a nonzero result for the code.
bool CVokNetData::Char(std::string& out, int32_t code) {
    return ReadText(out, [&](char* b, size_t room) { return CChatClientProc::Char(b, room, code) != 0; });
}

}  // namespace VokNet
