// The display, camera and UI commands as one table over an assembled game:
// each row runs one event in one run mode and reads the journal of what
// reached the display, the UI and the shell.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/data/Instance.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/FakeDisplay.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::SlotOf;

namespace {

using EvJournal = std::vector<std::string>;

// %g keeps six significant digits, which is how 4294967295 comes to stand as 4.29497e+09 in the
// row of play_media without a display object. Whole numbers of up to six digits are written
// without a decimal point.
std::string EvNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The display journal with the instance under test written as "T", no
// instance as "0" and any other pointer (tables handed over) as "*".
class EvDisplayJournal : public voktest::FakeDisplay {
public:
    const SInstance* target = nullptr;
    // Belongs to the test and must be set before a text is drawn, as RenderText writes to it
    // directly.
    EvJournal* journal = nullptr;

    void RenderText(STextInfo* info) override {
        FakeDisplay::RenderText(info);
        if (!info) return;
        journal->push_back("RenderText '" + std::string(info->text) + "' font " + std::to_string(info->fontId) +
                           " rect " + std::to_string(info->rect.left) + " " + std::to_string(info->rect.top) + " " +
                           std::to_string(info->rect.right) + " " + std::to_string(info->rect.bottom));
        // The base class has recorded the same call, and the line above already describes it.
        // Without this removal Flush would write it a second time.
        calls.pop_back();
    }
    // Display calls wait in the base class until this is called, while texts, UI and shell lines
    // go into the journal at once. A row that mixed them would therefore find its display calls
    // last. A line has handles first, then numbers, then texts, as in "ActTranslate T D 1 2 3 2
    // 'bone'".
    void Flush() {
        for (const voktest::DisplayCall& c : calls) {
            std::string line = c.op;
            // Null is tested before the target, so a call without an instance gives 0 even while
            // no target has been set.
            for (const void* h : c.handles) line += h == nullptr ? " 0" : h == target ? " T" : " *";
            for (double a : c.args) line += " " + EvNumber(a);
            for (const std::string& t : c.texts) line += " '" + t + "'";
            journal->push_back(line);
        }
        calls.clear();
    }
};

class EvUIJournal : public NullVokUI {
public:
    // Writes to the same journal as the display and the shell hooks, so that one comparison covers
    // all three. The "ui." prefix that Note adds tells its lines from theirs.
    explicit EvUIJournal(EvJournal* journal) : m_journal(journal) {}
    void Display(int control, bool show) override {
        Note("Display " + std::to_string(control) + " " + (show ? "1" : "0"));
    }
    int SetFocus(int control, int, int) override {
        Note("SetFocus " + std::to_string(control));
        return -1;
    }
    void SetString(int control, const char* text, int, int) override {
        // A null text is written as (null), which keeps it apart from an empty one; adding a null
        // char pointer to a string would be undefined.
        Note("SetString " + std::to_string(control) + " '" + (text ? text : "(null)") + "'");
    }
    void ClearString(int control) override { Note("ClearString " + std::to_string(control)); }
    void AddListString(int control, const char* text) override {
        Note("AddListString " + std::to_string(control) + " '" + (text ? text : "(null)") + "'");
    }
    void OnCopy() override { Note("OnCopy"); }
    void OnPaste() override { Note("OnPaste"); }
    // The coordinates arrive already cut to 16 bits. In the row with 70000.7, -1.5 and infinity
    // they are 4464 (70000 - 65536), 65535 (-1 in 16 bits) and 0.
    void UITransalte(int control, uint16_t x, uint16_t y, uint16_t z) override {
        Note("UITransalte " + std::to_string(control) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(z));
    }

private:
    void Note(const std::string& line) { m_journal->push_back("ui." + line); }
    EvJournal* m_journal;
};

// A row's position in the table is also the number of its event, so rows can be added or moved
// freely as long as the events are written in table order.
struct EvRow {
    const char* what;
    const char* event;  // the assembler's record
    ENetType mode;
    // An empty list means that nothing at all may reach the display, the UI or the shell. Where a
    // row gives an argument above 255, its low byte is what is expected: 258 arrives as 2, and 513
    // and 257 arrive as 1.
    EvJournal expected;  // "D" stands for the display attribute's slot
};

// Replaces a D that stands alone between a space and a space or the end of the line. With slot 12,
// "ActDetach T D" becomes "ActDetach T 12", while words that merely begin with D are kept.
std::string EvWithSlot(std::string line, uint32_t slot) {
    for (size_t at = line.find(" D"); at != std::string::npos; at = line.find(" D", at + 1))
        if (at + 2 == line.size() || line[at + 2] == ' ') line.replace(at + 1, 1, std::to_string(slot));
    return line;
}

// Commands differ by run mode: translating the display's own object 10001 goes through on a zone
// server, where rotating it does nothing, and most drawing and media rows expect an empty journal
// on a server.
constexpr ENetType kClient = NET_CLIENT;
constexpr ENetType kZone = NET_ZONE_SERVER;
constexpr ENetType kEntry = NET_ENTRY_SERVER;

// path(5) is the display attribute of the instance in variable 0.
const EvRow kEvRows[] = {
    {"translate on a client",
     R"J({"command": 234, "object_type": 45, "object": "path(5)", "argument": 258,
       "operands": ["1", "2", "3"], "text": "\"bone\""})J",
     kClient,
     {"ActTranslate T D 1 2 3 2 'bone'"}},
    {"translate of an instance's object on a zone server does nothing",
     R"J({"command": 234, "object_type": 45, "object": "path(5)", "operands": ["1", "2", "3"]})J",
     kZone,
     {}},
    {"translate of the display's own object above 10,000 on a zone server",
     R"J({"command": 234, "object_type": 45, "object": "t45(10001)", "operands": ["1", "2", "3"]})J",
     kZone,
     {"ActTranslate 0 10001 1 2 3 0 ''"}},
    {"translate of the display's own object 10,000 on an entry server does nothing",
     R"J({"command": 234, "object_type": 45, "object": "t45(10000)", "operands": ["1", "2", "3"]})J",
     kEntry,
     {}},
    {"rotate of the display's own object on a zone server does nothing",
     R"J({"command": 236, "object_type": 45, "object": "t45(10001)", "operands": ["1", "2", "3"]})J",
     kZone,
     {}},
    {"target of a camera",
     R"J({"command": 235, "object_type": 44, "object": "t44(2)", "operands": ["4", "5", "6"]})J",
     kClient,
     {"CameraTarget 2 4 5 6"}},
    {"translate of a camera",
     R"J({"command": 234, "object_type": 44, "object": "t44(1)", "operands": ["4", "5", "6"]})J",
     kClient,
     {"CameraTranslate 1 4 5 6"}},
    {"rotate of a camera",
     R"J({"command": 236, "object_type": 44, "object": "t44(1)", "operands": ["7", "8", "9"]})J",
     kClient,
     {"CameraRotate 1 7 8 9"}},
    {"scale of a camera does nothing", R"J({"command": 237, "object_type": 44, "object": "t44(1)"})J", kClient, {}},
    {"rotate of a display object, no text",
     R"J({"command": 236, "object_type": 45, "object": "path(5)",
       "operands": ["0", "90", "0"]})J",
     kClient,
     {"ActRotate T D 0 90 0 ''"}},
    {"scale passes the argument's low byte",
     R"J({"command": 237, "object_type": 45, "object": "path(5)",
       "argument": 513, "operands": ["1", "1", "2"], "text": "\"s\""})J",
     kClient,
     {"ActScale T D 1 1 2 1 's'"}},
    {"mirror",
     R"J({"command": 238, "object_type": 45, "object": "path(5)", "operands": ["1", "0", "0"]})J",
     kClient,
     {"ActMirror T D 1 0 0 ''"}},
    {"release",
     R"J({"command": 239, "object_type": 45, "object": "path(5)"})J",
     kClient,
     {"AutoDestroyEntityInstance T D"}},
    {"sound_bond of a display object",
     R"J({"command": 219, "object_type": 45, "object": "path(5)"})J",
     kClient,
     {"ActVisionSoundBond T D"}},
    {"sound_bond of a camera",
     R"J({"command": 219, "object_type": 44, "object": "t44(3)"})J",
     kClient,
     {"CameraSoundBond 3"}},
    {"a UI control moves by truncated 16-bit coordinates; infinity gives 0",
     R"J({"command": 234, "object_type": 39, "object": "t39(3)", "operands": ["70000.7", "0.0 - 1.5", "1.0 / 0.0"]})J",
     kClient,
     {"ui.UITransalte 3 4464 65535 0"}},
    {"a UI control named by an attribute's value",
     R"J({"command": 236, "object_type": 39, "object": "path(5)",
       "operands": ["1", "2", "3"]})J",
     kClient,
     {"ui.UITransalte 5 1 2 3"}},
    {"environment", R"J({"command": 220, "operands": ["1", "2", "50"]})J", kZone, {"SetEnvironmentState 1 2 0.5"}},
    {"vision_group replaces the object with a group of two",
     R"J({"command": 221, "object": "path(5)", "items": [{"value": "t45(1)"}, {"value": "\"head\""},
       {"value": "t45(2)"}, {"value": "\"body\""}]})J",
     kClient,
     {"AutoDestroyEntityInstance T D", "AutoCreateEntityInstance T * * D 2"}},
    {"vision_group with an entity 0 removes the old object and creates none",
     R"J({"command": 221, "object": "path(5)", "items": [{"value": "t45(1)"}, {"value": "\"head\""},
       {"value": "t45(0)"}, {"value": "\"body\""}]})J",
     kClient,
     {"AutoDestroyEntityInstance T D"}},
    {"vision_group with an entity past the table creates none",
     R"J({"command": 221, "object": "path(5)", "items": [{"value": "t45(3)"}, {"value": "\"c\""}]})J",
     kClient,
     {"AutoDestroyEntityInstance T D"}},
    {"vision_group on a zone server does nothing",
     R"J({"command": 221, "object": "path(5)", "items": [{"value": "t45(1)"}]})J",
     kZone,
     {}},
    {"modify_texture with \"NULL\" passes no first name",
     R"J({"command": 222, "object": "path(5)", "text": "\"skin\"", "items": [{"value": "\"NULL\""}, {"value": "1"},
       {"value": "2.5"}, {"value": "3.5"}, {"value": "4.5"}, {"value": "5.5"}, {"value": "6"}]})J",
     kClient,
     {"ActModifyTexture T D 1 2.5 3.5 4.5 5.5 6 '(null)' 'skin'"}},
    {"modify_texture with a first name",
     R"J({"command": 222, "object": "path(5)", "text": "\"skin\"",
       "items": [{"value": "\"old\""}]})J",
     kClient,
     {"ActModifyTexture T D 0 0 0 0 0 0 'old' 'skin'"}},
    {"display_bond binds camera 1 to view 0",
     R"J({"command": 215, "view": "t42(0)", "object": "t44(1)"})J",
     kZone,
     {"ModifyCamera 0 1"}},
    {"drawtext without items takes the whole view",
     R"J({"command": 218, "view": "0", "object": "t49(0)",
       "text": "\"hello\"", "operands": ["1", "2", "3"]})J",
     kClient,
     {"RenderText 'hello' font 0 rect 0 0 640 480"}},
    {"drawtext with items",
     R"J({"command": 218, "view": "0", "text": "\"hi\"", "items": [{"value": "5"},
       {"value": "6"}, {"value": "70"}, {"value": "80"}]})J",
     kClient,
     {"RenderText 'hi' font 0 rect 5 6 70 80"}},
    {"drawtext on a server does nothing", R"J({"command": 218, "view": "0", "text": "\"hi\""})J", kZone, {}},
    {"drawtext with an empty text does nothing", R"J({"command": 218, "view": "0", "text": "\"\""})J", kClient, {}},
    {"vision_area",
     R"J({"command": 223, "object": "path(5)", "items": [{"value": "1"}, {"value": "2"},
       {"value": "3"}, {"value": "4"}]})J",
     kClient,
     {"ActVisionArea T D 1 2 3 4"}},
    {"vision_view",
     R"J({"command": 224, "object": "path(5)", "items": [{"value": "4"}, {"value": "3"},
       {"value": "2"}, {"value": "1"}]})J",
     kClient,
     {"ActVisionViewArea T D 4 3 2 1"}},
    {"vision_area on a server does nothing", R"J({"command": 223, "object": "path(5)"})J", kZone, {}},
    {"visible",
     R"J({"command": 225, "object": "path(5)", "text": "\"arm\"", "argument": 257})J",
     kClient,
     {"ActSetVisible T D 1 'arm'"}},
    {"attach the object to the display's own 10,002 at \"hand\"",
     R"J({"command": 226, "argument": 2,
       "items": [{"value": "path(0)"}, {"value": "path(5)"}, {"value": "path(0)"}, {"value": "t45(10002)"},
       {"value": "\"hand\""}]})J",
     kClient,
     {"ActAttach T 0 D 10002 2 1 'hand'"}},
    {"attach without a point name does nothing",
     R"J({"command": 226, "items": [{"value": "path(0)"},
       {"value": "path(5)"}, {"value": "path(0)"}, {"value": "t45(10002)"}]})J",
     kClient,
     {}},
    {"detach",
     R"J({"command": 227, "items": [{"value": "path(0)"}, {"value": "path(5)"}]})J",
     kZone,
     {"ActDetach T D"}},
    {"change_action",
     R"J({"command": 228, "items": [{"value": "path(5)"}, {"value": "t46(7)"}, {"value": "1"},
       {"value": "0.5"}, {"value": "0.25"}, {"value": "t46(9)"}, {"value": "2"}, {"value": "1.5"}, {"value": "0 - 1"}]})J",
     kClient,
     {"ActAnimation T D 7 1 0.5 0.25 9 2 1.5 -1 0"}},
    {"change_action without a display object does nothing",
     R"J({"command": 228, "items": [{"value": "7"}]})J",
     kClient,
     {}},
    {"light_bond with light 1",
     R"J({"command": 229, "items": [{"value": "0"}, {"value": "path(5)"},
       {"value": "t47(1)"}, {"value": "1"}, {"value": "2"}, {"value": "3"}, {"value": "4"}]})J",
     kClient,
     {"ActAddPointLight T * D 1 2 3 4"}},
    {"light_bond past the light table is refused",
     R"J({"command": 229, "items": [{"value": "0"},
       {"value": "path(5)"}, {"value": "t47(2)"}]})J",
     kClient,
     {}},
    {"set_volume", R"J({"command": 230, "operands": ["1", "80"]})J", kClient, {"SetVolume 1 80"}},
    {"set_volume on a server does nothing", R"J({"command": 230, "operands": ["1", "80"]})J", kZone, {}},
    {"set_shadow_type", R"J({"command": 232, "operands": ["2"]})J", kClient, {"SetShadowMethod 2"}},
    {"set_camera_adjust", R"J({"command": 233, "operands": ["1"]})J", kClient, {"SetObjectMode 1"}},
    {"render_3d does nothing", R"J({"command": 216})J", kClient, {}},
    {"ui_show", R"J({"command": 240, "object": "t39(4)"})J", kZone, {"ui.Display 4 1"}},
    {"ui_hide", R"J({"command": 241, "object": "t39(4)"})J", kClient, {"ui.Display 4 0"}},
    {"ui_focus", R"J({"command": 242, "object": "t39(4)"})J", kClient, {"ui.SetFocus 4"}},
    {"ui_focus without an object removes the focus", R"J({"command": 242})J", kClient, {"ui.SetFocus -1"}},
    {"ui_set_str", R"J({"command": 243, "object": "t39(4)", "text": "\"abc\""})J", kClient, {"ui.SetString 4 'abc'"}},
    {"ui_set_str without a control does nothing", R"J({"command": 243, "text": "\"abc\""})J", kClient, {}},
    {"ui_clear_str", R"J({"command": 244, "object": "t39(4)"})J", kClient, {"ui.ClearString 4"}},
    {"ui_add_list",
     R"J({"command": 245, "object": "t39(4)", "text": "\"row\""})J",
     kClient,
     {"ui.AddListString 4 'row'"}},
    {"ui_copy", R"J({"command": 246})J", kClient, {"ui.OnCopy"}},
    {"ui_paste", R"J({"command": 247})J", kEntry, {"ui.OnPaste"}},
    {"screen_shot", R"J({"command": 300, "text": "\"shots\\day\""})J", kClient, {"ScreenShot 'shots\\day'"}},
    {"screen_shot climbing out is refused", R"J({"command": 300, "text": "\"..\\up\""})J", kClient, {}},
    {"screen_shot of an absolute name is refused", R"J({"command": 300, "text": "\"/tmp/x\""})J", kClient, {}},
    {"screen_shot on a server does nothing", R"J({"command": 300, "text": "\"a\""})J", kZone, {}},
    {"play_media of a file under the data folder",
     R"J({"command": 301, "object_type": 45, "object": "path(5)",
       "items": [{"value": "\"m\\clip.ogv\""}, {"value": "1"}, {"value": "0"}]})J",
     kClient,
     {"ActPlayMedia T 1 0 D 'DATA/m/clip.ogv'"}},
    {"play_media without a display object",
     R"J({"command": 301, "items": [{"value": "\"clip.ogv\""},
       {"value": "2"}, {"value": "5"}]})J",
     kClient,
     {"ActPlayMedia 0 2 5 4.29497e+09 'DATA/clip.ogv'"}},
    {"play_media climbing out is refused", R"J({"command": 301, "items": [{"value": "\"m/../../x\""}]})J", kClient, {}},
    {"play_media of an absolute name is refused",
     R"J({"command": 301, "items": [{"value": "\"/etc/passwd\""}]})J",
     kClient,
     {}},
    {"show_web 10, 10, 10, 300 opens the system browser",
     R"J({"command": 302, "text": "\"http://a.invalid/\"",
       "items": [{"value": "10"}, {"value": "10"}, {"value": "10"}, {"value": "300"}]})J",
     kClient,
     {"shell.browser 'http://a.invalid/'"}},
    {"show_web 10, 10, 300, 300 shows the overlay",
     R"J({"command": 302, "text": "\"http://a.invalid/\"",
       "object_type": 45, "object": "path(5)", "items": [{"value": "10"}, {"value": "10"}, {"value": "300"},
       {"value": "300"}]})J",
     kClient,
     {"shell.overlay 'http://a.invalid/' 10 10 300 300 T D"}},
    {"show_web of another scheme is refused",
     R"J({"command": 302, "text": "\"file:///etc/passwd\"",
       "items": [{"value": "10"}, {"value": "10"}, {"value": "10"}, {"value": "300"}]})J",
     kClient,
     {}},
    {"show_web HTTPS in capitals opens the browser",
     R"J({"command": 302, "text": "\"HTTPS://a.invalid/\"",
       "items": [{"value": "1"}, {"value": "2"}, {"value": "1"}, {"value": "5"}]})J",
     kClient,
     {"shell.browser 'HTTPS://a.invalid/'"}},
    {"show_web without a text hides the overlay", R"J({"command": 302})J", kClient, {"shell.hide"}},
    {"show_web with an empty text does nothing", R"J({"command": 302, "text": "\"\""})J", kClient, {}},
    {"set_cursor with a cursor", R"J({"command": 217, "object": "t51(1)"})J", kClient, {"shell.cursor 1"}},
};

// Adds nothing to the instance fixture; it gives these tests a suite name of their own.
class EvDisplayCommands : public InstanceTest {};

}  // namespace

TEST_F(EvDisplayCommands, EachCommandReachesTheDisplayUIAndShellAsItsRowSays) {
    InstGame g;
    // Event n of the game is row n, which is what lets the loop run a row by its index.
    for (const EvRow& row : kEvRows) g.events.push_back(row.event);
    ASSERT_TRUE(Write(g));
    // The row for play_media of m\clip.ogv expects a path in the folder m, so that folder is made
    // under the game's own. The clip itself is not created.
    ASSERT_EQ(0, ::mkdir(dir.file("g/m").c_str(), 0700));
    const uint32_t disp = SlotOf("disp");
    for (size_t n = 0; n < std::size(kEvRows); ++n) {
        const EvRow& row = kEvRows[n];
        SCOPED_TRACE(row.what);
        // Each row gets a runtime of its own in its own mode, so no state is carried from one row
        // to the next.
        auto r = Start(row.mode);
        CResData& res = r->MutableResData();
        // The table sizes set the limits that the rows probe. With three entities, 1 and 2 can
        // form a group and 3 is past the table; with two lights, light 1 is accepted and light 2
        // is refused.
        res.m_entities.resize(3);
        res.m_lights.resize(2);
        res.m_fonts.resize(1);
        res.m_cameras.assign(2, SCamera{});
        // The row for drawtext without items expects this size as its rectangle, 0 0 640 480.
        res.m_renderer.width = 640;
        res.m_renderer.height = 480;
        res.m_cursors.assign(2, "c.cur");
        r->SetCursorCount(2);

        EvJournal journal;
        EvDisplayJournal display;
        display.journal = &journal;
        r->SetDisplay(&display);
        r->SetUI(std::make_unique<EvUIJournal>(&journal));
        SVokShellHooks hooks;
        // The lambdas refer to the journal and the display of this round. Both rows that expect
        // the system browser give a rectangle whose left and right are equal, such as 10, 10, 10,
        // 300; the row with 10, 10, 300, 300 expects the overlay.
        hooks.showHtml = [&](HWND, SHtmlRequest q) {
            if (q.systemBrowser) {
                journal.push_back("shell.browser '" + std::string(q.url) + "'");
                return;
            }
            journal.push_back("shell.overlay '" + std::string(q.url) + "' " + std::to_string(q.left) + " " +
                              std::to_string(q.top) + " " + std::to_string(q.right) + " " + std::to_string(q.bottom) +
                              (q.anchor == display.target ? " T " : " ? ") + std::to_string(q.attribute));
        };
        hooks.hideHtml = [&](HWND) { journal.push_back("shell.hide"); };
        hooks.setCursor = [&](HWND, int c) { journal.push_back("shell.cursor " + std::to_string(c)); };
        r->SetShellHooks(hooks);
        // The address of this variable merely serves as a window handle that is not null; the
        // hooks above ignore the handle they are given.
        int window = 0;
        r->SetMainWindow(&window);

        SInstance* t = Make(*r, 0);
        ASSERT_NE(t, nullptr);
        // Variable 0 is where path(5) starts, so the instance has to be in place before the event
        // runs.
        Var(*r, 0) = t;
        // This value is also the control number in the row where a UI control is named by an
        // attribute's value, hence "ui.UITransalte 5 1 2 3".
        t->uData[disp].nData = 5;
        display.target = t;
        display.calls.clear();
        // Creating the instance and attaching the display may have left entries of their own. They
        // are dropped so that the journal holds the event's effects alone.
        journal.clear();

        // The event answers true in each row, also where the command is refused or has nothing to
        // do in that mode; the difference shows in the journal alone.
        EXPECT_TRUE(r->DoEvent(uint32_t(n)));
        // Must come before the comparison, or the recorded display calls would be missing from the
        // journal.
        display.Flush();
        EvJournal expected;
        for (const std::string& line : row.expected) {
            std::string l = EvWithSlot(line, disp);
            const std::string data = "'DATA/";
            if (size_t at = l.find(data); at != std::string::npos) {
                std::string folder = r->DataDir();
                if (folder.empty() || folder.back() != '/') folder += '/';
                // Skips the opening quote and replaces the five characters DATA/ with the real
                // folder, which was given a closing slash above if it had none. With the folder
                // /x/g, 'DATA/clip.ogv' becomes '/x/g/clip.ogv'.
                l.replace(at + 1, 5, folder);
            }
            expected.push_back(l);
        }
        // Compares whole lists, so an extra call or a different order fails the row just as a
        // missing call does.
        EXPECT_EQ(journal, expected);
        // The runtime was declared before the display and the hooks and is destroyed after them,
        // so it must let go of both while they still exist.
        r->SetShellHooks(SVokShellHooks{});
        r->SetDisplay(nullptr);
    }
}

// Rows whose effect is not a call: the slot a group replaces, the view size
// asked of the shell, the cursor lock.
TEST_F(EvDisplayCommands, GroupsResizesAndCursorLocksChangeTheirState) {
    InstGame g;
    // Events are run by their position here: 0 replaces an object with a group, 1 and 2 ask for a
    // new view size with a last operand of 0 and 1, and 3 gives set_cursor two operands but no
    // cursor.
    g.events = {
        R"J({"command": 221, "object": "path(5)", "items": [{"value": "t45(1)"}, {"value": "\"a\""}]})J",
        R"J({"command": 231, "operands": ["800", "600", "0"]})J",
        R"J({"command": 231, "operands": ["800", "600", "1"]})J",
        R"J({"command": 217, "operands": ["30", "40"]})J",
    };
    ASSERT_TRUE(Load(g));
    // Two entries make entity 1 of the group valid.
    rt->MutableResData().m_entities.resize(2);
    voktest::FakeDisplay display;
    rt->SetDisplay(&display);
    SInstance* t = Make(*rt, 0);
    Var(*rt, 0) = t;
    t->uData[SlotOf("disp")].nData = 1;
    // Here the display reports that the group was created. The slot starts at 1, so the 0 found
    // after the event was written by it.
    display.boolAnswers["AutoCreateEntityInstance"] = true;
    EXPECT_TRUE(rt->DoEvent(0u));
    EXPECT_EQ(t->uData[SlotOf("disp")].nData, 0) << "the group stands for the attribute";

    EXPECT_TRUE(rt->DoEvent(1u));
    // The command just notes the request; the display hears of it when ScreenResize runs.
    EXPECT_TRUE(rt->ResizePending());
    display.calls.clear();
    rt->ScreenResize();
    const voktest::DisplayCall* resize = display.Last("ResizeView");
    ASSERT_NE(resize, nullptr);
    // With a last operand of 0 the first number is 0 and the size is passed on as 800 by 600. With
    // 1, further down, the first number is 1 and the size arrives as 0 by 0.
    EXPECT_EQ(resize->args, (std::vector<double>{0, 1, 800, 600, double(rt->m_nWindowType)}));
    EXPECT_TRUE(rt->DoEvent(2u));
    // Emptied so that the next lookup cannot find the call of the first resize.
    display.calls.clear();
    rt->ScreenResize();
    resize = display.Last("ResizeView");
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->args, (std::vector<double>{1, 1, 0, 0, double(rt->m_nWindowType)}));

    EXPECT_TRUE(rt->DoEvent(3u));
    // The two operands become the point at which the cursor is held, 30 across and 40 down.
    EXPECT_TRUE(rt->Input().CursorLocked());
    EXPECT_EQ(rt->Input().LockX(), 30);
    EXPECT_EQ(rt->Input().LockY(), 40);
    rt->SetDisplay(nullptr);
}

// A display pair names a slot of its instance or nothing: an element past
// the instance's slots (a class declaring a longer array than its instances
// hold), or a negative one, gives attribute 0 and false.
TEST_F(EvDisplayCommands, ADisplayPairPastTheInstancesSlotsNamesNothing) {
    InstGame g;
    // The path and the index expressions have to be part of the game before it is loaded, because
    // E is asked for them by their text further down.
    for (const char* e : {"path(5)", "0", "2", "5000", "0 - 1"}) g.Add(e);
    ASSERT_TRUE(Load(g));
    const uint32_t disp = SlotOf("disp");
    // With 60000 declared elements, index 5000 is within what the class allows. It can then be
    // refused on account of the instance's own slot count alone, which is the check under test.
    rt->MutableSubstance(0)->arrayLength[disp] = 60000;
    SInstance* t = Make(*rt, 0);
    Var(*rt, 0) = t;
    SAttribObj& path = const_cast<SAttribObj&>(*rt->GetAttribObj(5));
    // The path has two steps, and the second one picks the attribute. Its index expression, entry
    // 1, is the one that the loop exchanges.
    ASSERT_EQ(path.stepCount, 2);
    struct Case {
        const char* index;
        bool ok;
        uint32_t attribute;
    } cases[] = {{"0", true, disp}, {"2", true, disp + 2}, {"5000", false, 0}, {"0 - 1", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Changes the loaded path in place, so path(5) names another element in each case: index 2
        // gives the slot disp + 2.
        path.indexExpress[1] = uint16_t(E(c.index));
        SInstance* i = nullptr;
        // Neither a valid slot in the table nor the refused answer 0 is taken from this start
        // value, so a call that left the attribute unwritten would be noticed.
        uint32_t attribute = 77;
        EXPECT_EQ(rt->GetVisionObjAttrID(E("path(5)"), i, attribute), c.ok);
        EXPECT_EQ(attribute, c.attribute);
    }
    const uint32_t slots = t->nwSlotCount;
    // Confirms what the cases take for granted: element 2 lies inside the instance's slots and
    // element 5000 outside. If instances ever got that many slots, the refused case would no
    // longer test anything.
    EXPECT_LT(disp + 2, slots);
    EXPECT_GT(disp + 5000, slots);
}

// UI coordinates from floats: truncated toward zero, cut to 16 bits, and
// what is not finite gives 0 (no undefined conversion under UBSan).
TEST(EvUICoordinate, TruncatesCutsAndRefusesWhatIsNotFinite) {
    // The fraction goes first and then the low 16 bits are kept: 70000.7 becomes 70000 and then
    // 4464, -1.9 becomes -1 and then 65535, and -65537 also ends as 65535. 3e9 does not fit a
    // signed 32-bit integer and must still give its low bits, 24064. -3e38 is finite, but a float
    // of that size is a multiple of 65536, so 0 is left.
    struct Case {
        float in;
        uint16_t out;
    } cases[] = {{0.0f, 0},     {1.9f, 1},        {-1.9f, 65535},     {65535.0f, 65535},
                 {65536.0f, 0}, {70000.7f, 4464}, {-65537.0f, 65535}, {3e9f, uint16_t(3000000000u & 0xFFFF)},
                 {-3e38f, 0},   {NAN, 0},         {INFINITY, 0},      {-INFINITY, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CVokEvent::UICoordinate(c.in), c.out);
    }
}
