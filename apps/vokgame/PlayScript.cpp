/*
 * Turns a text script into timed actions and plays them against a game through IPlayHands, and
 * keeps the edit boxes' texts for a run without a window. CPlayScript::Load fills the action list;
 * Step is then called once a tick with a rising tick number. Step takes the actions strictly in
 * file order, so one that is not due yet, or that the hands refuse, holds back those after it.
 * HeadlessHands passes key presses to the zone and typed text to UiJournal, where GetString finds
 * it.
 */
#include "apps/vokgame/PlayScript.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game/runtime/zone/VokZone.h"
#include "platform/Platform.h"

namespace vokgame {

namespace {

struct SKeyName {
    const char* name;
    int32_t vk;
};
// These are Windows virtual-key codes. None is 0, so Load can read a vk still at 0 as an unknown
// name.
constexpr SKeyName kKeys[] = {{"left", 37}, {"up", 38}, {"right", 39}, {"down", 40}, {"enter", 13}, {"escape", 27}};

// Accepts a whole decimal number from 0 to max and leaves out untouched on failure. strtol marks
// overflow in errno but does not clear it, hence the reset. It stops at the first foreign
// character, so "12x" leaves end at the x and is refused.
bool ParseLong(const std::string& text, long max, long& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
    out = v;
    return true;
}

// One journal line a call: line breaks inside a text are written as \n.
std::string Utf8(const char* gbk) {
    std::string out;
    for (char c : vokplat::GbkToUtf8(gbk ? gbk : "")) {
        if (c == '\r') continue;
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

}  // namespace

void UiJournal::Display(int control, bool show) { std::fprintf(m_out, "UI %s %d\n", show ? "show" : "hide", control); }

void UiJournal::SetString(int control, const char* text, int, int) {
    // The stored copy keeps the bytes as given; only the journal line is converted to UTF-8. A
    // null text is kept as an empty one.
    m_texts[control] = text ? text : "";
    std::fprintf(m_out, "UI set %d \"%s\"\n", control, Utf8(text).c_str());
}

// Copies at most size - 1 bytes plus a closing zero: with size 4, "abcdef" comes back as "abc". An
// unknown or empty box returns false but still leaves an empty string in out.
bool UiJournal::GetString(int control, char* out, int size, int, int, bool) {
    if (!out || size <= 0) return false;
    out[0] = '\0';
    auto at = m_texts.find(control);
    if (at == m_texts.end() || at->second.empty()) return false;
    const size_t n = std::min(at->second.size(), size_t(size - 1));
    std::memcpy(out, at->second.data(), n);
    out[n] = '\0';
    return true;
}

void UiJournal::ClearString(int control) {
    m_texts[control].clear();
    std::fprintf(m_out, "UI clear %d\n", control);
}

void UiJournal::AddListString(int control, const char* text) {
    std::fprintf(m_out, "UI add %d \"%s\"\n", control, Utf8(text).c_str());
}

int UiJournal::SetFocus(int control, int, int) {
    const int previous = m_focus;
    m_focus = control < 0 ? -1 : control;
    std::fprintf(m_out, "UI focus %d\n", m_focus);
    return previous;
}

bool CPlayScript::Load(const char* path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string tick, verb, what;
        words >> tick >> verb >> what;
        SPlayAction a;
        const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        if (!ParseLong(tick, 10000000, a.delay)) {
            error = where + "a delay in ticks is expected";
            return false;
        }
        if (verb == "shot") {
            a.kind = SPlayAction::Shot;
        } else if (verb == "close") {
            a.kind = SPlayAction::Close;
        } else if (verb == "wait") {
            long state = 0;
            if (!ParseLong(what, 255, state)) {
                error = where + "wait STATE";
                return false;
            }
            a.kind = SPlayAction::Wait;
            a.state = int32_t(state);
        } else if (verb == "key") {
            for (const SKeyName& k : kKeys)
                if (what == k.name) a.vk = k.vk;
            std::string count;
            words >> count;
            // Without a count the key keeps the default of 1 tick; a count of 0 is refused.
            if (a.vk == 0 || (!count.empty() && (!ParseLong(count, 100000, a.ticks) || a.ticks == 0))) {
                error = where + "key NAME [TICKS] with NAME one of left, right, up, down, enter, escape";
                return false;
            }
        } else if (verb == "type") {
            long control = 0;
            if (!ParseLong(what, 255, control)) {
                error = where + "type CONTROL TEXT";
                return false;
            }
            a.kind = SPlayAction::Type;
            a.control = int(control);
            // The rest of the line is the text. Only the single space that parts it from the
            // control number is dropped, so further leading spaces are typed.
            std::getline(words, a.text);
            if (!a.text.empty() && a.text[0] == ' ') a.text.erase(0, 1);
            a.text = vokplat::Utf8ToGbk(a.text);
        } else {
            error = where + "\"key\", \"type\", \"wait\", \"shot\" or \"close\" is expected";
            return false;
        }
        m_actions.push_back(a);
    }
    return true;
}

bool HeadlessHands::Press(int32_t vk) {
    VokD3D::IVokEngine& engine = m_zone;
    // The game is asked first: a refused key must not read as held, since Step plans a release
    // only for an accepted one.
    if (!engine.ProcInputMsg(nullptr, VokD3D::VOKMSG_KEYDOWN, uint32_t(vk), 0)) return false;
    m_keys.Press(vk);
    return true;
}

// Without a window there is no shell: the request is put where the shell
// puts a window's close.
void HeadlessHands::Close() { m_zone.SetSysRequest(VokD3D::EKS_WIN_REQUEST_CLOSE); }

void CPlayScript::Step(long tick, int32_t netState, IPlayHands& hands) {
    // Releases come before new actions, so a key whose time is up can be pressed again in the same
    // tick.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (tick >= it->second) {
            hands.Release(it->first);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    // Delays count from the tick the previous action was really done. m_lastDone starts at 1, so a
    // first delay of 5 is due at tick 6, and a following delay of 0 runs in the same call.
    while (m_next < m_actions.size() && tick >= m_lastDone + m_actions[m_next].delay) {
        const SPlayAction& a = m_actions[m_next];
        if (a.kind == SPlayAction::Wait) {
            // Returning leaves m_next and m_lastDone as they are, so the same action is tried
            // again on the next tick.
            if (netState != a.state) return;
        } else if (a.kind == SPlayAction::Key) {
            // A game between levels takes no input: the key waits for it.
            if (!hands.Press(a.vk)) return;
            // Pressed at tick 6 for 3 ticks, the key is let go at tick 9. Pressing a key that is
            // still held replaces its release tick.
            m_held[a.vk] = tick + a.ticks;
        } else if (a.kind == SPlayAction::Type) {
            if (!hands.Type(a.control, a.text)) return;
        } else if (a.kind == SPlayAction::Close) {
            hands.Close();
        } else {
            hands.Shot();
        }
        m_lastDone = tick;
        ++m_next;
    }
}

}  // namespace vokgame
