// A file or folder chooser drawn with the in-game UI over the game: a
// heading, a page of the current folder's entries and a name box, worked
// from the keyboard or the mouse. Everything it offers and takes stays under
// one root folder: listings follow no link, and a typed name that is
// absolute, climbs out or passes a link is refused with a line saying why.
// RunFileChooser shows one over a game window until the player chooses or
// cancels, as a modal dialog would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/ResRecords.h"
#include "game/display/VokUI.h"
#include "platform/FileTree.h"

namespace vokplat {
struct GameWindow;
}

namespace VokD3D {

class IVokDisplay;

struct SFileChooserSetup {
    std::string root;   // the folder the choice stays in
    int32_t kind = 3;   // 0 folder, 1 any file, 2 JPG, 4 save, other SH
    std::string start;  // relative to root: its folder is shown first, its file name proposed
    int width = 800, height = 600;  // the window's client size
    uint32_t font = 0;              // the display's font the texts are drawn with
    uint16_t fontHeight = 16;
};

class CFileChooser {
public:
    static constexpr int kPageRows = 10;
    static constexpr size_t kNameBytes = 260;

    // False (and done) when the root is no folder that can be listed.
    bool Open(const SFileChooserSetup& setup, IGuiPlatform* platform = nullptr);
    // Every message of the game window while the chooser is up; it takes
    // them all.
    void ProcInputMessage(uint32_t message, uint32_t wParam, int32_t lParam);
    void Render();
    void Cancel();

    bool Done() const { return m_done; }
    bool Chosen() const { return m_chosen; }
    // The choice relative to the root ("" for the root folder itself).
    const std::string& Choice() const { return m_choice; }

    // ---- what the tests read ----
    const std::string& Folder() const { return m_folder; }
    // The rows of the current folder as shown ("../", "./", "name/", "name").
    std::vector<std::string> Rows() const;
    int Selected() const { return m_selected; }
    const std::string& Status() const { return m_status; }
    bool Confirming() const { return m_confirm; }
    CVokUI& UI() { return m_ui; }

    // Control numbers of the UI.
    enum : uint32_t { kHeading = 0, kStatus = 1, kName = 2, kFirstRow = 3 };

private:
    struct Row {
        std::string name;  // ".." up, "." this folder
        bool folder = false;
    };
    bool List(const std::string& folder);
    void Move(int by);
    void Enter();
    // A name under the current folder the player typed or picked.
    void TakeTyped(const std::string& typed);
    void TakeFile(const std::string& relative);
    void Accept(const std::string& relative);
    void Refuse(const char* why);
    bool Offers(const std::string& fileName) const;
    void ShowPage();
    std::string Join(const std::string& name) const;

    SFileChooserSetup m_setup;
    std::vector<SUICtrl> m_controls;
    SFont m_font;
    CVokUI m_ui;
    std::string m_folder;
    std::vector<Row> m_rows;
    int m_selected = 0, m_first = 0;
    std::string m_status;
    bool m_confirm = false;
    std::string m_pending;
    bool m_done = true, m_chosen = false;
    std::string m_choice;
};

// Shows a chooser over the window, taking its messages, drawing it with the
// display each turn, until the player chooses or cancels. A close or quit
// message cancels it and is left in `endedBy` (0 otherwise) for the caller
// to hand to the game. The window's message handler is empty afterwards:
// the caller puts its own back. True with `chosen` relative to the root
// when something was chosen.
bool RunFileChooser(vokplat::GameWindow* window, IVokDisplay* display, const SFileChooserSetup& setup,
                    std::string& chosen, uint32_t* endedBy = nullptr);

}  // namespace VokD3D
