// What a person would do at a headless client, read from a file: keys
// pressed and held, texts typed into the game's edit boxes, at given ticks.
// The script's keys reach the game as window messages through the host's
// input entry, so the game's key conditions see them as they see a
// keyboard's; its texts stand in the UI's boxes (UiJournal), which write
// what the game puts into its boxes and lists.
//
// One action a line, DELAY ticks after the line before it was done (the
// first after the first tick); blank lines and lines starting with "#" are
// skipped:
//     DELAY key NAME [TICKS]     NAME held for TICKS ticks (1), then let go
//     DELAY type CONTROL TEXT    the edit box CONTROL now holds TEXT
//     DELAY wait STATE           until the net state is STATE
//     DELAY shot                 the host's screenshot (windowed only)
//     DELAY close                the window's close, as its close button
// NAME is one of left, right, up, down, enter, escape. A key also waits
// until the game takes input (it does not between levels).
#pragma once
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/runtime/sensing/VokInput.h"
#include "game/runtime/sensing/VokUISeam.h"

namespace VokD3D {
class CVokZone;
}

namespace vokgame {

// The keys the script holds down, as the input layer asks the system.
class ScriptKeys : public VokD3D::IVokInputSource {
public:
    bool IsVirtualKeyDown(int32_t vk) override { return m_down.count(vk) != 0; }
    bool ReadCursor(VokD3D::HWND, bool, int32_t& x, int32_t& y) override {
        x = y = 0;
        return true;
    }
    void WarpCursor(VokD3D::HWND, bool, int32_t, int32_t) override {}
    void Press(int32_t vk) { m_down.insert(vk); }
    void Release(int32_t vk) { m_down.erase(vk); }

private:
    std::set<int32_t> m_down;
};

// The game's edit boxes and lists without a window: each keeps its text,
// and every change the game makes is written to the journal.
class UiJournal : public VokD3D::NullVokUI {
public:
    explicit UiJournal(std::FILE* out) : m_out(out) {}
    void Display(int control, bool show) override;
    void SetString(int control, const char* text, int, int) override;
    bool GetString(int control, char* out, int size, int, int, bool) override;
    void ClearString(int control) override;
    void AddListString(int control, const char* text) override;
    int SetFocus(int control, int, int) override;
    // A person typing: not journaled, as it is not the game's doing.
    void Type(int control, const std::string& text) { m_texts[control] = text; }

private:
    std::FILE* m_out;
    std::map<int, std::string> m_texts;
    int m_focus = -1;
};

// What the script's actions do at a host: the headless one holds keys in
// ScriptKeys and types into UiJournal, the windowed one sends the window's
// messages to the game and its UI.
class IPlayHands {
public:
    virtual ~IPlayHands() = default;
    // False when the game takes no input now; the key then waits.
    virtual bool Press(int32_t vk) = 0;
    virtual void Release(int32_t vk) = 0;
    // False, as for a key, when the game takes no input now.
    virtual bool Type(int control, const std::string& gbk) = 0;
    virtual void Shot() = 0;
    // The window's close button: the game's rules are asked to end.
    virtual void Close() = 0;
};

// The headless host's hands.
class HeadlessHands : public IPlayHands {
public:
    HeadlessHands(VokD3D::CVokZone& zone, ScriptKeys& keys, UiJournal& ui) : m_zone(zone), m_keys(keys), m_ui(ui) {}
    bool Press(int32_t vk) override;
    void Release(int32_t vk) override { m_keys.Release(vk); }
    bool Type(int control, const std::string& gbk) override {
        m_ui.Type(control, gbk);
        return true;
    }
    void Shot() override {}
    void Close() override;

private:
    VokD3D::CVokZone& m_zone;
    ScriptKeys& m_keys;
    UiJournal& m_ui;
};

struct SPlayAction {
    enum Kind { Key, Type, Wait, Shot, Close } kind = Key;
    long delay = 0;
    int32_t state = 0;
    int32_t vk = 0;
    long ticks = 1;
    int control = 0;
    std::string text;
};

class CPlayScript {
public:
    // False with the reason when the file cannot be read or a line is bad.
    bool Load(const char* path, std::string& error);
    // Applies the actions due at this tick (from 1) and lets go of keys
    // whose time is up.
    void Step(long tick, int32_t netState, IPlayHands& hands);
    bool Done() const { return m_next >= m_actions.size() && m_held.empty(); }

private:
    std::vector<SPlayAction> m_actions;
    size_t m_next = 0;
    long m_lastDone = 1;
    std::map<int32_t, long> m_held;  // key -> the tick it is let go
};

}  // namespace vokgame
