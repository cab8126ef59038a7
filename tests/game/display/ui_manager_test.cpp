// The in-game UI manager: controls built from the game's records, keyboard
// routing before the game, focus, the game's reads and writes, and drawing
// through the display's text requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/KeyInput.h"
#include "tests/game/display/UIFixture.h"

using namespace VokD3D;
using namespace voktest;
using namespace vokplat;

namespace {

// These are positions in the vector that Standard() fills, so they must stay below 26 and apart
// from 5, 7 and 12, which the tests use as ordinary one-line boxes.
constexpr uint32_t kList = 20;
constexpr uint32_t kNumber = 21;
constexpr uint32_t kPassword = 22;
constexpr uint32_t kPlainText = 23;

// A test either calls Standard() or fills controls, and fonts where needed, itself. Both must be
// set before Build(), because the UI is made from them at that point.
class UIManager : public UIFixture {
protected:
    // 26 controls: one-line boxes of 40 bytes, a list at 20 and boxes of
    // each kind at 21 to 23.
    void Standard() {
        // The assign replaces the whole vector, so it has to come before the four special records;
        // run later, it would turn them back into plain boxes.
        controls.assign(26, Control(kGuiEditNormal, 10, 10, 300, 30, 1, 40));
        controls[kList] = Control(kGuiList, 10, 100, 210, 200, 3, 2);
        controls[kNumber] = Control(kGuiEditNumber, 10, 40, 200, 60, 1, 12);
        controls[kPassword] = Control(kGuiEditPassword, 10, 40, 200, 60, 1, 12);
        controls[kPlainText] = Control(kGuiEditText, 10, 40, 200, 60, 1, 12);
        Build();
    }
};

}  // namespace

TEST_F(UIManager, RoutesKeysToTheFocusedBoxFirst) {
    // Before CreateUI nothing is consumed.
    CVokUI bare;
    bare.SetPlatform(&platform);
    // A result of 1 leaves the message to the game and 0 means the UI took it. This UI has a
    // platform but no controls yet, so the character passes through.
    EXPECT_EQ(bare.ProcInputMessage(Window(), kMsgChar, 'a', 0), 1);

    Standard();
    // SetFocus returns the index that held the focus before the call, which is 0 on a UI just
    // built.
    ASSERT_EQ(ui->SetFocus(kList, 0, 0), 0);
    EXPECT_EQ(Send(kMsgChar, 'a'), 1) << "a list has the focus: no box takes the character";
    ui->SetFocus(7, 0, 0);
    ui->Display(7, false);
    EXPECT_EQ(Send(kMsgChar, 'a'), 1) << "a hidden box takes nothing";
    ui->Display(7, true);

    // The rows run in order on one UI and share its Ctrl state: Ctrl goes down in the third row
    // and up in the seventh, so 'X' gives 1 between them and 0 afterwards. Moving a row across
    // either changes its result.
    struct Step {
        const char* what;
        uint32_t focus;
        uint32_t message, key;
        int expected;
    } steps[] = {
        {"a character for the box", 7, kMsgChar, 'a', 0},
        {"Shift on control 5", 5, kMsgKeyDown, kVkShift, 0},
        {"Ctrl down goes to the game too", 7, kMsgKeyDown, kVkControl, 1},
        {"Ctrl+C", 7, kMsgKeyDown, 'C', 0},
        {"Ctrl+V", 7, kMsgKeyDown, 'V', 0},
        {"another key with Ctrl", 7, kMsgKeyDown, 'X', 1},
        {"Ctrl up", 7, kMsgKeyUp, kVkControl, 0},
        {"another key without Ctrl", 7, kMsgKeyDown, 'X', 0},
        {"Enter goes to the game too", 7, kMsgKeyDown, kVkReturn, 1},
        {"key-up of PrintScreen", 7, kMsgKeyUp, kVkSnapshot, 1},
        {"key-up of 'A'", 7, kMsgKeyUp, 'A', 0},
        {"a mouse message", 7, 0x0201, 0, 1},
    };
    for (const Step& s : steps) {
        ui->SetFocus(s.focus, 0, 0);
        EXPECT_EQ(Send(s.message, s.key), s.expected) << s.what;
    }
    // Only the first row's 'a' arrives. The two sent before the table met a focused list and a
    // hidden box; had either been taken, the text would be longer.
    EXPECT_EQ(TextOf(7), "a");
    EXPECT_FALSE(ui->TextOf(5)->Selecting()) << "Shift selects on controls 12 and 25 only";
}

TEST_F(UIManager, ShiftSelectsOnControlTwelve) {
    Standard();
    ui->SetFocus(12, 0, 0);
    Type("abc");
    EXPECT_EQ(Send(kMsgKeyDown, kVkShift), 0);
    // Shift opens an empty highlight at the caret, after the third letter. Each Left then moves
    // the caret one letter while the other end stays at 3, so two presses enclose the letters from
    // 1 to 3, "bc".
    EXPECT_EQ(TextOf(12), "abc\\bFFFFFF;\\e;");
    EXPECT_EQ(Send(kMsgKeyDown, kVkLeft), 0);
    EXPECT_EQ(Send(kMsgKeyDown, kVkLeft), 0);
    EXPECT_EQ(TextOf(12), "a\\bFFFFFF;bc\\e;");
    Send(kMsgKeyUp, kVkShift);
    EXPECT_TRUE(ui->TextOf(12)->Selecting()) << "a non-empty highlight stays";
    Send(kMsgKeyDown, kVkControl);
    Send(kMsgKeyDown, 'C');
    Send(kMsgKeyUp, kVkControl);
    EXPECT_EQ(platform.clipboard, "bc");
    // Shift pressed and released again without moving: the highlight stays.
    Send(kMsgKeyDown, kVkShift);
    Send(kMsgKeyUp, kVkShift);
    EXPECT_EQ(TextOf(12), "a\\bFFFFFF;bc\\e;");
    // Typing replaces the selection.
    Send(kMsgChar, 'X');
    // The selection is ended before reading, so that the comparison sees only the letters and no
    // highlight markers: "bc" has given way to "X".
    ui->TextOf(12)->EndSelection();
    EXPECT_EQ(TextOf(12), "aX");
    // A text that does not fit leaves the old one, without a highlight.
    Send(kMsgKeyDown, kVkShift);
    Send(kMsgKeyDown, kVkLeft);
    // The box holds 40 bytes and the text has 41. The refusal still drops the highlight, even
    // though Shift is down at that moment.
    EXPECT_FALSE(ui->SetString(12, std::string(41, 'z').c_str(), 0, 0));
    EXPECT_EQ(TextOf(12), "aX");
    EXPECT_FALSE(ui->TextOf(12)->Selecting());
    Send(kMsgKeyUp, kVkShift);
}

TEST_F(UIManager, FocusSwitchesTextInputAndTheDisplaysFlag) {
    Standard();
    ui->SetFocus(7, 0, 0);
    EXPECT_TRUE(platform.textInput);
    EXPECT_TRUE(slot.display->m_bTextInput);
    // Converted to unsigned, -1 is far past the last index and so names no control. The call still
    // returns the box that loses the focus, 7, and Focus() then reports -1.
    EXPECT_EQ(ui->SetFocus(static_cast<uint32_t>(-1), 0, 0), 7);
    EXPECT_EQ(ui->Focus(), -1);
    EXPECT_FALSE(platform.textInput);
    EXPECT_FALSE(slot.display->m_bTextInput);
    // The second and third arguments are the row and the column. They are kept as given although
    // no row has been added to this list. A list takes the focus without turning text input on.
    EXPECT_EQ(ui->SetFocus(kList, 1, 0), -1);
    EXPECT_FALSE(platform.textInput);
    EXPECT_EQ(ui->ListRow(), 1);
    EXPECT_EQ(ui->ListColumn(), 0);
    // The index equal to the count is no control.
    EXPECT_EQ(ui->SetFocus(26, 0, 0), static_cast<int32_t>(kList));
    EXPECT_EQ(ui->Focus(), -1);
}

// A reload rebuilds the boxes, its start stories focus one, and only then
// does the runtime ask for the plain layout: the focused box still takes
// typing (a second login types into the same boxes as the first).
TEST_F(UIManager, ThePlainLayoutAfterARebuildLeavesTheFocusedBoxTyping) {
    Standard();
    ui->SetFocus(7, 0, 0);
    ASSERT_TRUE(ui->CreateUI());
    // The rebuild itself has turned text input off, so the later check for true can only pass
    // through the new SetFocus, and shows that GetNoneImmKL did not undo it.
    EXPECT_FALSE(platform.textInput);
    ui->Display(7, true);
    ui->SetFocus(7, 0, 0);
    ui->GetNoneImmKL();
    EXPECT_TRUE(platform.textInput);
    EXPECT_TRUE(slot.display->m_bTextInput);
    EXPECT_EQ(Send(kMsgChar, 'a'), 0);
    EXPECT_EQ(TextOf(7), "a");
    // No box focused: no typing.
    ui->SetFocus(static_cast<uint32_t>(-1), 0, 0);
    ui->GetNoneImmKL();
    EXPECT_FALSE(platform.textInput);
}

TEST_F(UIManager, NumbersOfANumberBox) {
    Standard();
    // Ten digits need at least ten columns, since a box refuses a text longer than its columns.
    // With 12, the overlong number gets past SetString and it is GetNumber that has to deal with
    // it.
    ui->TextOf(kNumber)->m_nColumns = 12;
    // With nine digits, high is the leading one, 5 for 500000000, while low is the whole number
    // and not the remainder. 1234567890 would fit in 32 bits, so 4294967295 there answers the
    // length of the text, not an overflow; the call still succeeds.
    struct Case {
        const char* text;
        uint32_t high, low;
    } cases[] = {
        {"500000000", 5, 500000000u}, {"42", 0, 42}, {"1234567890", 0, 4294967295u},  // longer than the box's 9 digits
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ui->SetString(kNumber, c.text, 0, 0)) << c.text;
        // Starting both at 9 shows that the zeros expected below were really written.
        uint32_t high = 9, low = 9;
        EXPECT_TRUE(ui->GetNumber(kNumber, high, low)) << c.text;
        EXPECT_EQ(high, c.high) << c.text;
        EXPECT_EQ(low, c.low) << c.text;
    }
    uint32_t high = 9, low = 9;
    EXPECT_FALSE(ui->GetNumber(7, high, low)) << "not a number box";
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
}

TEST_F(UIManager, SizesFollowTheRecordsSettingsInTheirOrder) {
    controls = {Control(kGuiList, 0, 0, 200, 100, 3, 2), Control(kGuiEditNormal, 0, 0, 200, 100, 3, 2)};
    Build();
    const CGUIList* list = ui->ListOf(0);
    ASSERT_NE(list, nullptr);
    // The record asks for a height of 100 and 3 rows, yet the list ends up as a single row, 14
    // high.
    EXPECT_EQ(list->m_nRowHeight, 14);
    EXPECT_EQ(list->m_fHeight, 14.0f);
    EXPECT_EQ(list->m_nColumns, 2);
    EXPECT_EQ(list->m_nRows, 1);
    float x, y, z;
    // The list's top is 0, so y is the step of one row: half the row height of 14.
    list->GetCellPos(1, 0, x, y, z);
    EXPECT_EQ(y, 7.0f) << "rows are drawn 7 apart";
    const CGUIText* box = ui->TextOf(1);
    ASSERT_NE(box, nullptr);
    // A box keeps the record's height and rows, but its width comes from its columns: 2 characters
    // of 7, half the row height, make 14 instead of the record's 200.
    EXPECT_EQ(box->m_fHeight, 100.0f);
    EXPECT_EQ(box->m_nRows, 3);
    EXPECT_EQ(box->m_nColumns, 2);
    EXPECT_EQ(box->m_fWidth, 14.0f);
}

TEST_F(UIManager, BadRecordsAndIndicesAreRefused) {
    // A font past the table takes font 0; a prefix filling its field is cut.
    controls = {Control(kGuiEditNormal, 0, 0, 100, 20, 1, 10, 7)};
    // The field is filled to its last byte and has no terminator, so the copy must stop one byte
    // early to leave room for its own.
    std::memset(controls[0].prefix, 'p', sizeof controls[0].prefix);
    Build();
    EXPECT_EQ(ui->TextOf(0)->m_nFont, 0);
    EXPECT_EQ(ui->TextOf(0)->m_nRowHeight, 14);
    EXPECT_EQ(std::strlen(ui->TextOf(0)->m_szPrefix), sizeof controls[0].prefix - 1);

    // One record was built, so 0 is the only valid index and 1 is the first one past the end.
    const uint32_t past = 1;
    char out[16] = "x";
    uint32_t high = 1, low = 1;
    EXPECT_FALSE(ui->Display(past, true));
    EXPECT_FALSE(ui->GetString(past, out, sizeof out, 0, 0, false));
    // A refused read still empties the buffer, which held "x" before.
    EXPECT_EQ(out[0], '\0');
    EXPECT_FALSE(ui->SetString(past, "a", 0, 0));
    EXPECT_FALSE(ui->ClearString(past));
    EXPECT_FALSE(ui->AddListString(past, "a\x01"));
    EXPECT_FALSE(ui->SetListColumnAndRow(past, 1, 1));
    EXPECT_FALSE(ui->ScrollList(past, 1, false));
    EXPECT_FALSE(ui->UITransalte(past, 1, 1, 1));
    EXPECT_FALSE(ui->RenderObj(past));
    EXPECT_FALSE(ui->GetNumber(past, high, low));
    // The index is valid this time; it is the null text that is refused.
    EXPECT_FALSE(ui->SetString(0, nullptr, 0, 0));
}

TEST_F(UIManager, ListStringsCellsAndTexts) {
    Standard();
    // The byte 0x01 ends a cell rather than separating two, so "second", with none after it, never
    // becomes a cell.
    ASSERT_TRUE(ui->AddListString(kList, "first\x01second"));
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // written together, 01 and the letter b would become the single byte 0x1B.
    ASSERT_TRUE(ui->AddListString(kList,
                                  "a\x01"
                                  "b\x01"));
    EXPECT_FALSE(ui->AddListString(7, "x\x01")) << "only a list takes rows";
    const CGUIList* list = ui->ListOf(kList);
    ASSERT_EQ(list->m_nColumnNum, 2);
    EXPECT_EQ(list->GetRow(0)->m_nItemNum, 1) << "what follows the last 0x01 is dropped";
    EXPECT_EQ(list->GetRow(1)->m_nItemNum, 2);
    char out[64];
    EXPECT_TRUE(ui->GetString(kList, out, sizeof out, 0, 0, false));
    EXPECT_STREQ(out, "first");
    EXPECT_TRUE(ui->GetString(kList, out, sizeof out, 1, 1, true));
    EXPECT_STREQ(out, "b");
    // Row 0 has one cell, so column 1 does not exist there although row 1 has it.
    EXPECT_FALSE(ui->GetString(kList, out, sizeof out, 0, 1, false));
    EXPECT_TRUE(ui->SetString(kList, "changed", 1, 0));
    EXPECT_TRUE(ui->GetString(kList, out, sizeof out, 1, 0, false));
    EXPECT_STREQ(out, "changed");
    // Setting a cell does not create rows: with two rows in the list, row 5 is refused.
    EXPECT_FALSE(ui->SetString(kList, "x", 5, 0));

    // An edit box's text comes back trimmed; one that no longer fits keeps
    // its old text.
    EXPECT_TRUE(ui->SetString(7, "  padded \t", 0, 0));
    EXPECT_TRUE(ui->GetString(7, out, sizeof out, 0, 0, false));
    EXPECT_STREQ(out, "padded");
    EXPECT_FALSE(ui->SetString(7, std::string(41, 'z').c_str(), 0, 0));
    // Trimming applies to the copy handed out; the stored text keeps its blanks, and the refused
    // 41 bytes have not touched it.
    EXPECT_EQ(TextOf(7), "  padded \t");
    EXPECT_TRUE(ui->SetString(kPassword, "abc", 0, 0));
    EXPECT_TRUE(ui->GetString(kPassword, out, sizeof out, 0, 0, true));
    EXPECT_STREQ(out, "***");
    // The output is bounded by its size.
    char small[4];
    // Four bytes hold three letters and the terminator, so "changed" comes back as "cha". The cut
    // is not reported: the call returns true.
    EXPECT_TRUE(ui->GetString(kList, small, sizeof small, 1, 0, false));
    EXPECT_STREQ(small, "cha");
}

TEST_F(UIManager, MovesPlaceTheCentre) {
    Standard();
    // The same coordinates give different centres. The list takes 65535 as it is, while the box
    // reads it as a signed 16-bit value, where 0xFFFF is -1.
    ASSERT_TRUE(ui->UITransalte(kList, 65535, 300, 5));
    const CGUIList* list = ui->ListOf(kList);
    EXPECT_EQ(list->m_fX + list->m_fWidth / 2, 65535.0f);
    ASSERT_TRUE(ui->UITransalte(7, 65535, 300, 5));
    const CGUIText* box = ui->TextOf(7);
    EXPECT_EQ(box->m_fX + box->m_fWidth / 2, -1.0f);
    EXPECT_EQ(box->m_fY + box->m_fHeight / 2, 300.0f);
}

TEST_F(UIManager, BreaksScriptTextsByTheFirstBoxsCharacterWidth) {
    fonts = {Font(14)};  // row height 16: characters 8 wide
    controls = {Control(kGuiEditNormal, 0, 0, 100, 20, 1, 10)};
    Build();
    char out[32];
    // The width is given in characters, 3 a line. A break follows every full line, the last one
    // included, hence the one after "def".
    ASSERT_TRUE(ui->VokStrBreak(out, sizeof out, "abcdef", 3));
    EXPECT_STREQ(out, "abc\ndef\n");
    EXPECT_FALSE(ui->VokStrBreak(out, sizeof out, nullptr, 3));

    // Without an edit box the unit comes from font 0.
    controls = {Control(kGuiList, 0, 0, 100, 20, 1, 1)};
    Build();
    ASSERT_TRUE(ui->VokStrBreak(out, sizeof out, "abcdef", 3));
    EXPECT_STREQ(out, "abc\ndef\n");
}

TEST_F(UIManager, MouseClickFocusesTheDeepestControlUnderThePoint) {
    // The first three boxes share one rectangle and have depths 1, 3 and 3, so only the depth, and
    // then the order, can decide between them.
    controls = {Control(kGuiEditNormal, 0, 0, 100, 20, 1, 10, 0, 1),
                Control(kGuiEditNormal, 0, 0, 100, 20, 1, 10, 0, 3),
                Control(kGuiEditNormal, 0, 0, 100, 20, 1, 10, 0, 3), Control(kGuiList, 200, 0, 300, 100, 3, 2)};
    Build();
    ui->MouseClick(50, 10);
    EXPECT_EQ(ui->Focus(), 1) << "the greatest depth wins, the first of a tie";
    // The box spans 0 to 100, and a point exactly on its left edge is outside. A click that hits
    // nothing also takes the focus away.
    ui->MouseClick(0, 10);
    EXPECT_EQ(ui->Focus(), -1) << "edges do not hit";
    ui->MouseClick(260, 10);
    EXPECT_EQ(ui->Focus(), 3);
    // The column is 0 although 260 lies right of 250, the middle of the record's rectangle.
    EXPECT_EQ(ui->ListColumn(), 0);
}

TEST_F(UIManager, DrawsBoxesAndListCellsThroughTheDisplay) {
    controls = {Control(kGuiEditNormal, 10, 20, 110, 40, 1, 10, 0, 4, "\\cFF0000;"),
                Control(kGuiList, 0, 100, 200, 200, 1, 2, 0, 2, "\\c00FF00;")};
    Build();
    // Without a renderer, RenderUI must still succeed and hand its texts to the display, which
    // records them in drawn.
    slot.display->m_psRenderer = nullptr;
    ui->SetString(0, "hi", 0, 0);
    ui->AddListString(1, "r0\x01");
    ui->AddListString(1, "r1\x01");
    ui->AddListString(1, "r2\x01");
    ui->SetFocus(0, 0, 0);
    ASSERT_TRUE(ui->RenderUI());
    ASSERT_EQ(slot.display->drawn.size(), 3u) << "the box and the two rows shown";
    const STextInfo& box = slot.display->drawn[0];
    EXPECT_STREQ(box.text, "\\cFF0000;hi");
    // The caret counts bytes of the text as sent, prefix included: 9 for the colour code and 2 for
    // "hi" make 11. A control without the focus sends -1.
    EXPECT_EQ(box.caret, 11);
    EXPECT_EQ(box.rect.left, 10);
    EXPECT_EQ(box.rect.right, 110);
    EXPECT_EQ(box.z, 4.0f);
    const STextInfo& second = slot.display->drawn[2];
    EXPECT_STREQ(second.text, "\\c00FF00;r1");
    EXPECT_EQ(second.caret, -1);
    EXPECT_EQ(second.offsetY, 100.0f + 7.0f);
    // Scrolling shows the later rows; back to the first row works too.
    EXPECT_TRUE(ui->ScrollList(1, 1, false));
    // The earlier requests have to go first, or the new ones would be added behind them and the
    // indices below would read the old frame.
    slot.display->drawn.clear();
    ui->RenderUI();
    ASSERT_EQ(slot.display->drawn.size(), 3u);
    // Entry 0 is the box again, so entry 1 is the list's top row, now r1 after scrolling by one.
    EXPECT_STREQ(slot.display->drawn[1].text, "\\c00FF00;r1");
    EXPECT_TRUE(ui->ListOf(1)->Scroll(-1));
    // A hidden control is not drawn.
    ui->Display(0, false);
    ui->Display(1, false);
    slot.display->drawn.clear();
    ui->RenderUI();
    EXPECT_TRUE(slot.display->drawn.empty());
}
