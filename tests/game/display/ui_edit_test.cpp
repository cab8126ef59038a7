// The UI's widgets: typing into edit boxes of each kind, the caret over
// characters and markup, closing markup, the selection and the clipboard,
// and the list's rows, scrolling and hits.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "game/display/GUIMarkup.h"
#include "platform/KeyInput.h"
#include "tests/game/display/UIFixture.h"

using namespace VokD3D;
using namespace voktest;
using namespace vokplat;

namespace {

// SetText runs after the kind and size are set, so the box already has its limits. It leaves the
// caret behind the text: a box made with abc starts with the caret at 3, and several tests rely on
// that.
std::unique_ptr<CGUIText> Box(int32_t kind, int rows, int columns, const std::string& text = "") {
    auto box = std::make_unique<CGUIText>();
    box->m_nKind = kind;
    box->m_nRows = rows;
    box->m_nColumns = columns;
    box->m_bShown = true;
    box->SetText(text.c_str());
    return box;
}

// The bytes go in as unsigned char, so 0xD6 arrives as 214 and not as a negative number. A
// double-byte character takes two calls.
void Type(CGUIText& box, const std::string& bytes) {
    for (unsigned char b : bytes) box.ProcChar(b);
}

const std::string kZhong = "\xD6\xD0";  // a double-byte character

// The keyboard flags are static and outlive a single CVokUI, so they are reset on both sides of a
// test; the random test can end with Shift still down. ui is declared last and so destroyed first,
// before the clipboard, controls and font whose addresses it was given.
class UIEdit : public ::testing::Test {
protected:
    UIEdit() { CVokUI::ResetKeyboardFlags(); }
    ~UIEdit() override { CVokUI::ResetKeyboardFlags(); }
    // Caret keys need the display this slot provides, as the test that takes it away shows.
    UIDisplaySlot slot;
    RecordingGuiPlatform clipboard;
    std::vector<SUICtrl> controls;
    SFont font = Font(12);
    std::unique_ptr<CVokUI> ui;
};

}  // namespace

// Some literals are split before a b because b is a hex digit and would otherwise be read as part
// of the escape in front of it.
TEST_F(UIEdit, TypingKeepsTheRulesOfEachKind) {
    struct Case {
        const char* what;
        int32_t kind;
        int rows, columns;
        // Room is rows times columns in bytes: a 1 x 10 box takes ten letters and drops the
        // eleventh, and after nine letters it refuses a double-byte character whole. 100 x 100
        // would allow 10000, but the text ends at 2047 bytes, so after 2046 only one more letter
        // fits. A text box refuses quotes and backslashes, but not a byte that completes a
        // double-byte character.
        std::string before, typed, after;
    } cases[] = {
        {"a letter into a number box", kGuiEditNumber, 1, 20, "", "a1", "1"},
        {"a tenth digit", kGuiEditNumber, 1, 20, "", "1234567890", "123456789"},
        {"a quote into a text box", kGuiEditText, 1, 20, "", "\"'\\x", "x"},
        {"a quote into a normal box", kGuiEditNormal, 1, 20, "", "\"", "\""},
        {"the 11th byte of a 1 x 10 box", kGuiEditNormal, 1, 10, "", "abcdefghijk", "abcdefghij"},
        {"a character with one byte of room", kGuiEditNormal, 1, 10, "abcdefghi", kZhong + "", "abcdefghi"},
        {"a number code's ';'", kGuiEditNormal, 1, 20, "", "\\t5;", "\\t5\x02"},
        {"';' without the code", kGuiEditNormal, 1, 20, "", "t5;", "t5;"},
        {"a trail byte that looks like a letter", kGuiEditNormal, 1, 20, "",
         "\x81\x41"
         "b",
         "\x81\x41"
         "b"},
        {"a trail byte that is a backslash", kGuiEditText, 1, 20, "",
         "\x81\\"
         "b",
         "\x81\\"
         "b"},
        {"line breaks and control bytes are ignored", kGuiEditNormal, 1, 20, "", "a\nb\x01\r", "ab"},
        {"rows by columns beyond the buffer", kGuiEditNormal, 100, 100, std::string(2046, 'a'), "bc",
         std::string(2046, 'a') + "b"},
    };
    for (const Case& c : cases) {
        auto box = Box(c.kind, c.rows, c.columns, c.before);
        Type(*box, c.typed);
        EXPECT_EQ(std::string(box->m_szText), c.after) << c.what;
    }
}

TEST_F(UIEdit, TheCaretStepsOverWholeUnits) {
    struct Case {
        const char* what;
        std::string text;
        int caret;
        uint32_t key;
        std::string after;
        int caretAfter;
    } cases[] = {
        {"Left at the start", "abc", 0, kVkLeft, "abc", 0},
        {"Right at the end", "abc", 3, kVkRight, "abc", 3},
        {"Right over a double-byte character", "a" + kZhong + "b", 1, kVkRight, "a" + kZhong + "b", 3},
        {"Left over a double-byte character", "a" + kZhong + "b", 3, kVkLeft, "a" + kZhong + "b", 1},
        {"Home", "abc", 2, kVkHome, "abc", 0},
        {"End", "abc", 1, kVkEnd, "abc", 3},
        {"Backspace after a colour code", "ab\\cFF0000;", 11, kVkBack, "a", 1},
        {"Backspace at the start", "ab", 0, kVkBack, "ab", 0},
        {"Delete over a double-byte character", kZhong + "b", 0, kVkDelete, "b", 0},
        {"Delete at the end", "ab", 2, kVkDelete, "ab", 2},
        {"Up in a one-line box", "ab", 1, kVkUp, "ab", 1},
    };
    for (const Case& c : cases) {
        auto box = Box(kGuiEditNormal, 1, 40, c.text);
        // SetText has put the caret at the end, so the starting position is set afterwards.
        box->m_nCaret = c.caret;
        box->ProcKey(c.key, 0);
        EXPECT_EQ(std::string(box->m_szText), c.after) << c.what;
        EXPECT_EQ(box->m_nCaret, c.caretAfter) << c.what;
    }
    // Typing goes in at the caret.
    auto box = Box(kGuiEditNormal, 1, 40, "ac");
    box->ProcKey(kVkLeft, 0);
    Type(*box, "b");
    EXPECT_STREQ(box->m_szText, "abc");
}

TEST_F(UIEdit, WithoutADisplayTheCaretStays) {
    auto box = Box(kGuiEditNormal, 1, 40, "abc");
    IVokDisplay* d = slot.display;
    ReleaseVokDisplay(&d);
    // The release was given only the local copy d, so the slot is cleared by hand and no longer
    // points at the released display.
    slot.display = nullptr;
    box->ProcKey(kVkLeft, 0);
    EXPECT_EQ(box->m_nCaret, 3);
    // Backspace has to find the character in front of the caret, so without a display it deletes
    // nothing either.
    box->ProcKey(kVkBack, 0);
    EXPECT_STREQ(box->m_szText, "abc");
}

TEST_F(UIEdit, EnterClosesTheMarkup) {
    struct Case {
        const char* what;
        std::string text, after;
    } cases[] = {
        {"a colour code with nothing after it", "ab\\c", "ab  "},
        {"a colour code before another code", "\\c\\[1]", "  \\[1]"},
        {"a coloured text gets its end", "\\cFF0000;x", "\\cFF0000;x\\e"},
        {"a group without ']'", "\\[x", "  x"},
        {"an empty group", "a\\[]", "a   "},
        {"a doubled backslash is no code", "\\\\c", "\\\\c"},
        {"plain text stays", "abc", "abc"},
    };
    for (const Case& c : cases) {
        auto box = Box(kGuiEditNormal, 1, 2047, c.text);
        box->ProcKey(kVkReturn, 0);
        EXPECT_EQ(std::string(box->m_szText), c.after) << c.what;
    }
    // A full text gives its last places to the end code, no character cut.
    auto full = Box(kGuiEditNormal, 1, 2047, "\\cFF0000;" + std::string(2036, 'a') + kZhong);
    // The text is 9 bytes of colour code, 2036 letters and one double-byte character, 2047 in all.
    // The end code needs two bytes, so the last character gives way as a whole and the letter at
    // 2044 stays.
    ASSERT_EQ(std::strlen(full->m_szText), 2047u);
    full->ProcKey(kVkReturn, 0);
    const std::string closed = full->m_szText;
    ASSERT_EQ(closed.size(), 2047u);
    EXPECT_EQ(closed.substr(2045), "\\e");
    EXPECT_EQ(closed[2044], 'a');
}

TEST_F(UIEdit, KindsShowAndReadTheirOwnWay) {
    auto password = Box(kGuiEditPassword, 1, 10, "abc");
    char shown[16];
    password->GetDisplayText(shown, sizeof shown);
    EXPECT_STREQ(shown, "***");
    // Full-width blanks of a text box read as spaces.
    auto text = Box(kGuiEditText, 1, 20,
                    "a\xA1\xA1"
                    "b\xA9\xA5");
    // Each double-byte blank turns into two spaces, so the length in bytes does not change. A
    // normal box returns the same bytes as they are.
    EXPECT_STREQ(text->GetText(), "a  b  ");
    auto normal = Box(kGuiEditNormal, 1, 20, "a\xA1\xA1");
    EXPECT_STREQ(normal->GetText(), "a\xA1\xA1");
    auto lines = Box(kGuiEditNormal, 1, 20, "\r\n");
    EXPECT_STREQ(lines->m_szText, "");
}

TEST_F(UIEdit, PasteFillsOnlyTheRoomLeft) {
    struct Case {
        const char* what;
        int rows, columns;
        // The room is counted over the whole box: 3 x 4 allows 12 bytes, so 6 + 3 fits although it
        // is longer than one line. A lead byte whose partner is missing or does not fit is left
        // out, so abcd and half a character give abcd.
        std::string before, clip, after;
    } cases[] = {
        {"5 bytes ending in a lead byte into room for 5", 1, 5, "", "abcd\xD6", "abcd"},
        {"a character cut by the room", 1, 5, "", "abcd" + kZhong, "abcd"},
        {"a multi-line box longer than one line", 3, 4, "abcdef", "xyz", "abcdefxyz"},
        {"a full box", 1, 3, "abc", "x", "abc"},
    };
    for (const Case& c : cases) {
        auto box = Box(kGuiEditNormal, c.rows, c.columns, c.before);
        clipboard.clipboard = c.clip;
        // Taken before the paste, because the pasted text goes in behind the caret: with abcdef it
        // stays at 6 while the text grows to 9.
        const int caret = box->m_nCaret;
        box->PasteFromClipboard(clipboard);
        EXPECT_EQ(std::string(box->m_szText), c.after) << c.what;
        EXPECT_EQ(box->m_nCaret, caret) << c.what << ": the caret stays in front";
    }
    auto password = Box(kGuiEditPassword, 1, 10);
    clipboard.clipboard = "x";
    password->PasteFromClipboard(clipboard);
    EXPECT_STREQ(password->m_szText, "");
    auto unreachable = Box(kGuiEditNormal, 1, 10, "a");
    clipboard.reachable = false;
    unreachable->PasteFromClipboard(clipboard);
    EXPECT_STREQ(unreachable->m_szText, "a");
}

TEST_F(UIEdit, SelectionCopiesAndDeletes) {
    auto box = Box(kGuiEditNormal, 1, 40, "ab" + kZhong + "cd");
    box->m_nCaret = 2;
    box->BeginSelection();
    // The highlight is kept as markup inside the text itself, with \bFFFFFF; in front of the
    // selection and \e; behind it. An empty selection has the two side by side at the caret.
    EXPECT_EQ(std::string(box->m_szText), "ab\\bFFFFFF;\\e;" + kZhong + "cd");
    box->CopyToClipboard(clipboard);
    EXPECT_EQ(clipboard.puts, 0) << "an empty highlight copies nothing";
    // Each step moves over a whole character: the first takes in both bytes of the double-byte
    // one, the second takes in the c.
    box->ExtendSelection(1);
    box->ExtendSelection(1);
    EXPECT_EQ(std::string(box->m_szText), "ab\\bFFFFFF;" + kZhong + "c\\e;d");
    box->ExtendSelection(-1);
    EXPECT_EQ(std::string(box->m_szText), "ab\\bFFFFFF;" + kZhong + "\\e;cd");
    box->CopyToClipboard(clipboard);
    EXPECT_EQ(clipboard.clipboard, kZhong);
    box->ProcKey(kVkBack, 0);
    EXPECT_EQ(std::string(box->m_szText), "ab\\bFFFFFF;\\e;cd") << "deleted, and a new selection begins";
    // One step left selects the b and one step right gives it up again. The selection is empty
    // then and no longer counts as running to the left, and closing it takes both codes out of the
    // text.
    box->ExtendSelection(-1);
    box->ExtendSelection(1);
    EXPECT_FALSE(box->m_bSelectLeft) << "shrunk back to empty";
    box->CloseEmptySelection();
    EXPECT_STREQ(box->m_szText, "abcd");
    EXPECT_FALSE(box->Selecting());

    // A password box copies nothing; no selection begins without room.
    auto password = Box(kGuiEditPassword, 1, 40, "secret");
    password->m_nCaret = 0;
    password->BeginSelection();
    password->ExtendSelection(1);
    clipboard.clipboard.clear();
    password->CopyToClipboard(clipboard);
    EXPECT_EQ(clipboard.clipboard, "");
    // The two codes take 9 + 3 = 12 bytes, and 2040 + 12 is more than 2047. The selection does not
    // begin and the text stays as it was.
    auto full = Box(kGuiEditNormal, 1, 2047, std::string(2040, 'a'));
    full->BeginSelection();
    EXPECT_FALSE(full->Selecting());
    EXPECT_EQ(std::strlen(full->m_szText), 2040u);
}

TEST_F(UIEdit, ListRowsScrollingAndHits) {
    CGUIList list;
    list.SetFont(0, 12);
    list.m_fX = 10;
    list.m_fY = 20;
    list.m_fWidth = 200;
    list.SetColumns(2);
    list.SetRows(1);
    // A CGUIColumn is one row of the list, as GetRow(0) shows below, and a CGUIItem is a cell in
    // it.
    auto* first = new CGUIColumn;
    list.AddColumn(first);
    EXPECT_FALSE(list.Scroll(1)) << "one row";
    list.AddColumn(new CGUIColumn);
    list.AddColumn(new CGUIColumn);
    EXPECT_EQ(list.GetRow(0), first);
    EXPECT_EQ(list.GetRow(3), nullptr);
    EXPECT_EQ(list.GetRow(-1), nullptr);
    struct Step {
        int n;
        bool ok;
        // With three rows and one shown, the first shown row can be 0 to 2. A step past either end
        // answers false and leaves it unchanged.
        int firstAfter;
    } steps[] = {{1, true, 1}, {-1, true, 0}, {-1, false, 0}, {2, true, 2}, {1, false, 2}};
    for (const Step& s : steps) {
        EXPECT_EQ(list.Scroll(s.n), s.ok) << s.n;
        EXPECT_EQ(list.m_nFirstColumn, s.firstAfter);
    }
    int column = 0, row = 0;
    EXPECT_FALSE(list.HitCell(10.0f, 25.0f, column, row)) << "the left edge";
    // A miss sets both outputs to -1 instead of leaving the zeros they started with.
    EXPECT_EQ(column, -1);
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(list.HitCell(11.0f, 28.0f, column, row));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
    // Focus on rows and cells that exist only.
    auto* cell = new CGUIItem;
    cell->SetText("x");
    first->AddItem(cell);
    // The first row was given one cell, so cell 0 can take the focus and cell 1 cannot.
    EXPECT_TRUE(list.SetFocus(0, 0));
    EXPECT_FALSE(list.SetFocus(0, 1));
    EXPECT_FALSE(list.SetFocus(2, 0)) << "past the rows shown";
}

// Sends 6000 random inputs through the whole UI and checks the markup after each one. Without a
// selection the text must hold neither code; with one it must hold exactly one of each, in order,
// around the selected text and between whole characters.
TEST_F(UIEdit, RandomKeysKeepTheHighlightAroundTheSelection) {
    controls.assign(13, Control(kGuiEditNormal, 0, 0, 400, 20, 1, 60));
    ui = std::make_unique<CVokUI>();
    // The recording platform takes the place of the real clipboard, so the test can read what
    // Ctrl+C puts there.
    ui->SetPlatform(&clipboard);
    ui->Init(reinterpret_cast<HWND>(1), static_cast<uint16_t>(controls.size()), controls.data(), 1, &font);
    ui->Display(12, true);
    ui->SetFocus(12, 0, 0);
    CGUIText& box = *ui->TextOf(12);
    // The seed is fixed, so a failing step number comes up again on the next run.
    std::mt19937 rng(60);
    const std::string start = CGUIText::kSelStart, end = CGUIText::kSelEnd;
    auto send = [&](uint32_t message, uint32_t key) {
        ui->ProcInputMessage(reinterpret_cast<HWND>(1), message, key, 0);
    };
    int selections = 0, copies = 0;
    for (int step = 0; step < 6000; ++step) {
        switch (rng() % 12) {
        case 0:
        case 1: send(kMsgChar, 'a' + rng() % 26); break;
        case 2:
            // The lead byte lies in 0xB0 to 0xEF and the trail byte in 0x41 to 0x7E or 0xA1 to
            // 0xFE. The lower range contains letters and the backslash, which must not be taken
            // for characters of their own.
            send(kMsgChar, 0xB0 + rng() % 0x40);
            send(kMsgChar, rng() % 2 ? 0x41 + rng() % 0x3E : 0xA1 + rng() % 0x5E);
            break;
        // Shift goes down and up in separate steps, so it can stay down over many inputs and let a
        // selection grow.
        case 3: send(kMsgKeyDown, kVkShift); break;
        case 4: send(kMsgKeyUp, kVkShift); break;
        case 5:
        case 6: send(kMsgKeyDown, rng() % 2 ? kVkLeft : kVkRight); break;
        case 7: send(kMsgKeyDown, rng() % 2 ? kVkBack : kVkDelete); break;
        case 8:
            send(kMsgKeyDown, kVkControl);
            send(kMsgKeyDown, 'C');
            send(kMsgKeyUp, kVkControl);
            ++copies;
            break;
        case 9: send(kMsgKeyDown, rng() % 2 ? kVkHome : kVkEnd); break;
        case 10:
            // This happens about once in 96 steps, so the text has time to grow in between.
            if (rng() % 8 == 0) box.Clear();
            break;
        case 11:
            send(kMsgKeyDown, kVkControl);
            send(kMsgKeyDown, 'V');
            send(kMsgKeyUp, kVkControl);
            break;
        }
        const std::string text = box.m_szText;
        const size_t s = text.find(start), e = text.find(end);
        if (!box.Selecting()) {
            ASSERT_EQ(s, std::string::npos) << "step " << step << ": " << text;
            ASSERT_EQ(e, std::string::npos) << "step " << step << ": " << text;
            continue;
        }
        ++selections;
        ASSERT_NE(s, std::string::npos) << "step " << step;
        ASSERT_NE(e, std::string::npos) << "step " << step;
        ASSERT_LT(s, e);
        ASSERT_EQ(text.find(start, s + 1), std::string::npos);
        ASSERT_EQ(text.find(end, e + 1), std::string::npos);
        // The part between the codes is cut out of the raw text and compared with the box's own
        // answer.
        const std::string between = text.substr(s + start.size(), e - s - start.size());
        ASSERT_EQ(between, box.SelectedText()) << "step " << step;
        // The highlight starts and ends on character boundaries of the text.
        const std::string plain = text.substr(0, s) + between + text.substr(e + end.size());
        // k walks from the front, two bytes for a double-byte character and one for the rest. If
        // the highlight began inside a character, k would jump past s: with s at 1 in a text that
        // opens with a double-byte character, k goes from 0 to 2. The second walk does the same
        // for the end of the selection.
        size_t k = 0;
        while (k < s) k += IsGuiLeadByte(static_cast<unsigned char>(plain[k])) && k + 1 < plain.size() ? 2 : 1;
        ASSERT_EQ(k, s) << "step " << step << ": the highlight splits a character";
        const size_t after = s + between.size();
        while (k < after) k += IsGuiLeadByte(static_cast<unsigned char>(plain[k])) && k + 1 < plain.size() ? 2 : 1;
        ASSERT_EQ(k, after) << "step " << step << ": the highlight splits a character";
        // An empty selection copies nothing and would leave older contents on the clipboard, so
        // only a filled one is compared.
        if (!between.empty()) {
            send(kMsgKeyDown, kVkControl);
            send(kMsgKeyDown, 'C');
            send(kMsgKeyUp, kVkControl);
            ASSERT_EQ(clipboard.clipboard, between) << "step " << step;
        }
    }
    // These counts show that the run really reached selections and copies. Without them, a box
    // that never selected anything would pass the loop above.
    EXPECT_GT(selections, 500);
    EXPECT_GT(copies, 100);
    EXPECT_GT(clipboard.puts, 50);
}
