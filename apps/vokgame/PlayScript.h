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

struct SPlayAction {
    enum Kind { Key, Type, Wait } kind = Key;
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
    void Step(long tick, int32_t netState, VokD3D::CVokZone& zone, ScriptKeys& keys, UiJournal& ui);
    bool Done() const { return m_next >= m_actions.size() && m_held.empty(); }

private:
    std::vector<SPlayAction> m_actions;
    size_t m_next = 0;
    long m_lastDone = 1;
    std::map<int32_t, long> m_held;  // key -> the tick it is let go
};

}  // namespace vokgame
