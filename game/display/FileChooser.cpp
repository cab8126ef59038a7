/*
 * Lets the player pick a file or folder below a root folder, by keys, mouse or a typed name, and
 * gives it back as a path relative to that root, where the empty path is the root itself. Opening
 * builds a panel of text boxes and lists a start folder; each input then moves the selection,
 * edits the name box or confirms. Confirming enters a folder, refuses with a status text, asks
 * before replacing a file, or ends the choice. The last function runs all this as a blocking loop
 * over the game window, taking over its messages until the chooser is done.
 */
#include "game/display/FileChooser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/display/VokDisplay.h"
#include "platform/AppSession.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr int kWheelRows = 3;
constexpr uint16_t kRowColumns = 120;
constexpr uint16_t kNameColumns = 200;
// The default extension a typed file name without one gets.
constexpr const char* kDefaultExtension = ".go";

// Only the name is folded to lower case, so the tail must be given in lower case: "A.JPG" matches
// ".jpg" but would not match ".JPG".
bool EndsWithNoCase(const std::string& name, const char* tail) {
    const size_t n = std::strlen(tail);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(name[name.size() - n + i]);
        if (std::tolower(a) != static_cast<unsigned char>(tail[i])) return false;
    }
    return true;
}

// Brings a path to the form used throughout here: no slash at either end, the root being empty.
// "/maps/old/" becomes "maps/old".
std::string Trimmed(std::string path) {
    path = vokplat::NormalizeSlashes(path);
    while (!path.empty() && path.back() == '/') path.pop_back();
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    return path;
}

// "maps/old" gives "maps", and "maps" gives the empty path, the root.
std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

// Kind 0 picks a folder and kind 4 saves; the other kinds open a file.
const char* Title(int kind) {
    switch (kind) {
    case 0: return "选择目录";
    case 4: return "保存";
    default: return "打开";
    }
}

SUICtrl Box(int left, int top, int width, int height, uint16_t columns, uint32_t font, const char* prefix) {
    SUICtrl c;
    c.kind = kGuiEditNormal;
    // The fields are unsigned 16 bit, so a negative edge from a small window would wrap to a huge
    // coordinate; it is held at 0 instead.
    c.left = static_cast<uint16_t>(std::max(0, left));
    c.top = static_cast<uint16_t>(std::max(0, top));
    c.right = static_cast<uint16_t>(std::max(0, left + width));
    c.bottom = static_cast<uint16_t>(std::max(0, top + height));
    std::snprintf(c.prefix, sizeof c.prefix, "%s", prefix);
    c.fontIndex = font;
    c.depth = 1;
    c.lineCount = 1;
    c.lineLength = columns;
    return c;
}

}  // namespace

// Fails only if neither the start folder nor the root can be listed. m_done is true while the
// panel is being built and again after a failure, so an unopened chooser ignores input.
bool CFileChooser::Open(const SFileChooserSetup& setup, IGuiPlatform* platform) {
    m_setup = setup;
    m_done = true;
    m_chosen = m_confirm = false;
    m_choice.clear();
    m_status.clear();

    // The panel: heading, status, name box, then a page of rows, centred.
    const int line = setup.fontHeight + 6;
    // At least 120 and at most 560 wide, with 20 left free where possible. A window 800 wide gives
    // 560 with left 120; one 100 wide gives 120 with left -10, which Box brings to 0.
    const int width = std::max(120, std::min(560, setup.width - 20));
    const int left = (setup.width - width) / 2;
    const int top = std::max(4, (setup.height - (kPageRows + 3) * line) / 2);
    m_font = SFont{};
    m_font.height = setup.fontHeight;
    m_controls.clear();
    // The order of these boxes has to agree with kHeading, kStatus, kName and kFirstRow, the
    // indices by which the rest of the class reaches them.
    m_controls.push_back(Box(left, top, width, line, kRowColumns, 0, ""));
    m_controls.push_back(Box(left, top + line, width, line, kRowColumns, 0, ""));
    m_controls.push_back(Box(left, top + 2 * line, width, line, kNameColumns, 0, "名称: "));
    for (int i = 0; i < kPageRows; ++i)
        m_controls.push_back(Box(left, top + (3 + i) * line, width, line, kRowColumns, 0, ""));
    // The texts are drawn with the display's font the setup names; the
    // records all name font 0 of the one-font table the widgets measure by.
    m_ui.SetPlatform(platform);
    m_ui.Init(nullptr, static_cast<uint16_t>(m_controls.size()), m_controls.data(), 1, &m_font);
    for (uint32_t i = 0; i < m_controls.size(); ++i) {
        m_ui.Display(i, true);
        if (CGUIText* box = m_ui.TextOf(i)) box->m_nFont = static_cast<int32_t>(setup.font);
    }
    m_ui.SetFocus(kName, 0, 0);

    // The start names a file in a folder: the folder is shown when it can
    // be, the root otherwise, and the file name is proposed.
    const std::string start = vokplat::IsConfinedRelative(setup.start) ? Trimmed(setup.start) : std::string();
    std::string folder = start, name;
    std::string resolved;
    vokplat::FileFacts facts;
    // If the start is an existing folder it is listed itself and no file name is proposed.
    const bool isFolder = !start.empty() && vokplat::ResolveNoLinks(setup.root, start, resolved) &&
                          vokplat::StatPath(resolved, facts) && facts.isDirectory;
    if (!isFolder) {
        // "maps/a.sh" splits into folder "maps" and name "a.sh"; a start without a slash is all
        // name, and its folder is the root.
        name = start.substr(start.rfind('/') == std::string::npos ? 0 : start.rfind('/') + 1);
        folder = Parent(start);
    }
    m_done = false;
    // A folder that cannot be listed falls back to the root, whose successful listing also clears
    // the refusal text left by the first try.
    if (!List(folder) && !List("")) {
        PLog(0)->Output(kSinks, LOG_ERROR, "file chooser: the folder \"%s\" cannot be listed", setup.root.c_str());
        m_done = true;
        return false;
    }
    // Must come after List, which clears the name box. A folder chooser gets no proposal, as the
    // last part of its start may not exist.
    if (setup.kind != 0 && !name.empty()) m_ui.SetString(kName, name.c_str(), 0, 0);
    return true;
}

// In the root the name stands alone; putting m_folder and a slash in front would start the path
// with a slash.
std::string CFileChooser::Join(const std::string& name) const {
    return Trimmed(m_folder.empty() ? name : m_folder + "/" + name);
}

// Decides which files are listed, not which can be chosen: a typed name goes to TakeFile without
// passing this test.
bool CFileChooser::Offers(const std::string& fileName) const {
    switch (m_setup.kind) {
    case 0: return false;
    case 1: return true;
    case 2: return EndsWithNoCase(fileName, ".jpg");
    default: return EndsWithNoCase(fileName, ".sh");
    }
}

// The entries are read before any member changes, so after a refusal the old folder and its rows
// are still shown and usable.
bool CFileChooser::List(const std::string& folder) {
    std::vector<vokplat::FolderEntry> entries;
    const std::string trimmed = Trimmed(folder);
    if (!vokplat::IsConfinedRelative(trimmed) || !vokplat::ListFolderUnder(m_setup.root, trimmed, entries)) {
        Refuse("这个目录不能打开");
        return false;
    }
    m_folder = trimmed;
    m_rows.clear();
    // The root gets no way up. The "." row, by which the shown folder itself is chosen, appears
    // only when picking folders.
    if (!m_folder.empty()) m_rows.push_back({"..", true});
    if (m_setup.kind == 0) m_rows.push_back({".", true});
    for (const auto& e : entries)
        if (e.isDirectory || Offers(e.name)) m_rows.push_back({e.name, e.isDirectory});
    m_selected = m_first = 0;
    m_confirm = false;
    m_status.clear();
    // Enter prefers a typed name to the selected row, so a name left from the previous folder
    // would be taken instead of the row.
    m_ui.ClearString(kName);
    ShowPage();
    return true;
}

std::vector<std::string> CFileChooser::Rows() const {
    std::vector<std::string> rows;
    for (const Row& r : m_rows) rows.push_back(r.name + (r.folder ? "/" : ""));
    return rows;
}

void CFileChooser::ShowPage() {
    // Scrolls just far enough to bring the selection into view: a selection one row below the page
    // moves the first row down by one, one above it becomes the first row.
    if (m_selected < m_first) m_first = m_selected;
    if (m_selected >= m_first + kPageRows) m_first = m_selected - kPageRows + 1;
    const std::string heading = std::string(Title(m_setup.kind)) + "  /" + m_folder;
    m_ui.SetString(kHeading, heading.c_str(), 0, 0);
    m_ui.SetString(kStatus, m_status.c_str(), 0, 0);
    for (int i = 0; i < kPageRows; ++i) {
        const int n = m_first + i;
        std::string text;
        if (n < static_cast<int>(m_rows.size())) {
            const Row& r = m_rows[static_cast<size_t>(n)];
            text = std::string(n == m_selected ? "> " : "  ") +
                   (r.name == "." ? std::string("[选择这个目录]") : r.name + (r.folder ? "/" : ""));
        }
        // Boxes beyond the last row are cleared, or entries of a longer folder shown before would
        // remain.
        if (text.empty()) m_ui.ClearString(kFirstRow + static_cast<uint32_t>(i));
        else m_ui.SetString(kFirstRow + static_cast<uint32_t>(i), text.c_str(), 0, 0);
    }
}

// Also withdraws an open question about replacing a file; with an empty text it does just that and
// wipes the status.
void CFileChooser::Refuse(const char* why) {
    m_status = why;
    m_confirm = false;
    ShowPage();
}

// The selection stops at both ends instead of wrapping round. A step of 0 redraws the page and
// withdraws an open question.
void CFileChooser::Move(int by) {
    if (m_rows.empty()) return;
    m_selected = std::clamp(m_selected + by, 0, static_cast<int>(m_rows.size()) - 1);
    m_confirm = false;
    ShowPage();
}

// An empty path is a valid choice, the root, so success is told by m_chosen and not by whether the
// text is empty.
void CFileChooser::Accept(const std::string& relative) {
    m_choice = relative;
    m_chosen = true;
    m_done = true;
}

void CFileChooser::Cancel() {
    m_chosen = false;
    m_choice.clear();
    m_done = true;
}

// The order matters: an open question is answered first, then a typed name counts, and only with
// an empty name box does the selected row.
void CFileChooser::Enter() {
    if (m_confirm) {
        Accept(m_pending);
        return;
    }
    const CGUIText* box = m_ui.TextOf(kName);
    const std::string typed = box ? box->m_szText : "";
    if (!typed.empty()) {
        TakeTyped(typed);
        return;
    }
    if (m_rows.empty()) return;
    // List clears m_rows and leaves this reference dangling, so each branch makes its path before
    // the call and nothing uses the row afterwards.
    const Row& row = m_rows[static_cast<size_t>(m_selected)];
    if (row.name == "..") List(Parent(m_folder));
    else if (row.name == ".") Accept(m_folder);
    else if (row.folder) List(Join(row.name));
    else TakeFile(Join(row.name));
}

// The text is taken relative to the folder shown. It is checked before joining, so the refusal
// concerns what the player typed and not the folder in front of it.
void CFileChooser::TakeTyped(const std::string& typed) {
    if (!vokplat::IsConfinedRelative(typed)) {
        Refuse("名称不能是绝对路径，也不能含有\"..\"");
        return;
    }
    std::string relative = Join(typed);
    if (relative.empty()) {
        if (m_setup.kind == 0) Accept("");
        else List("");
        return;
    }
    std::string full;
    if (!vokplat::ResolveNoLinks(m_setup.root, relative, full)) {
        Refuse("不能离开游戏数据目录");
        return;
    }
    vokplat::FileFacts facts;
    const bool exists = vokplat::StatPath(full, facts);
    // A typed folder is the answer when folders are picked and is opened otherwise.
    if (exists && facts.isDirectory) {
        if (m_setup.kind == 0) Accept(relative);
        else List(relative);
        return;
    }
    if (m_setup.kind == 0) {
        Refuse("没有这个目录");
        return;
    }
    // Only the last part is searched for a dot: "maps.1/level" becomes "maps.1/level.go", while
    // "level.txt" stays as typed.
    const std::string last = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    if (last.find('.') == std::string::npos) relative += kDefaultExtension;
    TakeFile(relative);
}

void CFileChooser::TakeFile(const std::string& relative) {
    std::string full;
    // Rows come here without an earlier check, and a typed name may have gained an extension since
    // its own, so the path is resolved for both.
    if (!vokplat::ResolveNoLinks(m_setup.root, relative, full)) {
        Refuse("不能离开游戏数据目录");
        return;
    }
    vokplat::FileFacts facts;
    const bool exists = vokplat::StatPath(full, facts);
    if (exists && facts.isDirectory) {
        List(relative);
        return;
    }
    if (m_setup.kind == 4) {
        if (!exists) {
            Accept(relative);
            return;
        }
        // The path is set aside because the next Enter accepts it as it stands, without reading
        // the name box again. Moving the selection or a refusal withdraws the question.
        m_pending = relative;
        m_status = "\"" + relative + "\" 已存在，要替换它吗? (Enter 替换, Esc 返回)";
        ShowPage();
        m_confirm = true;
        return;
    }
    if (!exists) {
        Refuse("文件不存在");
        return;
    }
    Accept(relative);
}

void CFileChooser::ProcInputMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    using namespace vokplat;
    if (m_done) return;
    // The low half is x and the high half y: 0x00640032 gives x 50 and y 100. Only the mouse
    // branch uses them.
    const float x = static_cast<float>(lParam & 0xFFFF);
    const float y = static_cast<float>((lParam >> 16) & 0xFFFF);
    switch (message) {
    case kMsgKeyDown:
        switch (wParam) {
        case kVkUp: Move(-1); return;
        case kVkDown: Move(1); return;
        case kVkPrior: Move(-kPageRows); return;
        case kVkNext: Move(kPageRows); return;
        case kVkReturn: Enter(); return;
        case kVkEscape:
            // With a question open, Escape takes back just the question; a second Escape closes
            // the chooser.
            if (m_confirm) Refuse("");
            else Cancel();
            return;
        // Keys not handled above leave the switch and reach the name box below; the handled ones
        // return, so the box does not see them.
        default: break;
        }
        break;
    // The wheel step is the signed upper half of wParam: 120 moves three rows up, and 0xFF88,
    // which is -120, three rows down.
    case kMsgMouseWheel: Move(static_cast<int16_t>(wParam >> 16) > 0 ? -kWheelRows : kWheelRows); return;
    case kMsgLButtonDown:
    case kMsgLButtonDblClk:
        for (int i = 0; i < kPageRows; ++i) {
            const CGUIText* row = m_ui.TextOf(kFirstRow + static_cast<uint32_t>(i));
            const int n = m_first + i;
            // Boxes below the last row cannot be selected; a click there changes nothing.
            if (!row || n >= static_cast<int>(m_rows.size()) || !row->HitTest(x, y)) continue;
            m_selected = n;
            // Emptied so that Enter, called at once for a double click, takes the clicked row and
            // not a typed name.
            m_ui.ClearString(kName);
            Move(0);
            if (message == kMsgLButtonDblClk) Enter();
            return;
        }
        return;
    case kMsgChar:
        m_confirm = false;
        break;
    default: break;
    }
    // The rest is the name box's: typing, the caret, the clipboard.
    if (message == kMsgKeyDown || message == kMsgKeyUp || message == kMsgChar || message == kMsgSysKeyDown ||
        message == kMsgSysKeyUp)
        m_ui.ProcInputMessage(nullptr, message, wParam, lParam);
}

void CFileChooser::Render() { m_ui.RenderUI(); }

// ---- the chooser over a game window ---------------------------------------

namespace {

struct SModalRun {
    CFileChooser* chooser = nullptr;
    uint32_t closedBy = 0;  // the close or quit message that ended the chooser
};

// A close or quit message is noted for the caller and cancels the chooser; anything else goes to
// the chooser.
bool RouteToChooser(void* context, const vokplat::KeyMessage& m) {
    auto* run = static_cast<SModalRun*>(context);
    if (m.message == vokplat::kMsgClose || m.message == vokplat::kMsgQuit) {
        run->closedBy = m.message;
        run->chooser->Cancel();
        return false;
    }
    run->chooser->ProcInputMessage(m.message, m.wParam, m.lParam);
    // What follows the choice is the game's.
    return !run->chooser->Done();
}

}  // namespace

// Blocks until the player has chosen or cancelled. False also covers a missing window and a failed
// Open. endedBy stays 0 unless a close or quit message ended it, which lets the caller pass that
// message on.
bool RunFileChooser(vokplat::GameWindow* window, IVokDisplay* display, const SFileChooserSetup& setup,
                    std::string& chosen, uint32_t* endedBy) {
    chosen.clear();
    if (endedBy) *endedBy = 0;
    if (!window) return false;
    const bool textInput = vokplat::TextInputActive();
    bool picked = false;
    SModalRun run;
    {
        CFileChooser chooser;
        if (!chooser.Open(setup)) return false;
        run.chooser = &chooser;
        vokplat::SetGameWindowMessageHandler(window, &RouteToChooser, &run);
        // Drawn first, then each turn after what the player did.
        while (!chooser.Done()) {
            chooser.Render();
            if (display) display->Render();
            // A short rest each turn, so that waiting for the player does not keep a processor
            // core busy.
            vokplat::SleepMs(5);
            // A close reaches the handler as a message: the window's own
            // close flag stays set once a close came, even one the game
            // answered by going on.
            vokplat::PumpGameWindow(window);
            // A stop signal cancels without a window message, so closedBy stays 0 for it.
            if (vokplat::StopSignalled()) chooser.Cancel();
        }
        // The handler holds the address of run, which points to the chooser, so it is taken off
        // while both still exist.
        vokplat::SetGameWindowMessageHandler(window, nullptr, nullptr);
        picked = chooser.Chosen();
        if (picked) chosen = chooser.Choice();
    }
    // Restored after the inner block, when the chooser and its name box are already destroyed, so
    // the game finds text input as it was before.
    vokplat::SetTextInputActive(textInput);
    if (endedBy) *endedBy = run.closedBy;
    return picked;
}

}  // namespace VokD3D
