// The game window's keyboard reaching the in-game UI under a real window
// system (Xvfb in CI): key events posted to the window arrive through the
// window's pump as the game's messages and codes, and typed text as GBK
// bytes while an edit box has the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "tests/game/display/UIFixture.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using namespace voktest;
using namespace vokplat;

namespace {

// Route fills both vectors, so messages[i] and answers[i] belong to the same event. ui has to be
// set before the handler is installed, because Route uses it unchecked.
struct Routed {
    CVokUI* ui = nullptr;
    std::vector<KeyMessage> messages;
    std::vector<int> answers;
};

// Called by the window with the context given to SetGameWindowKeyHandler. It passes the message on
// to the UI at once, so each answer reflects the keys and text handled before it.
void Route(void* context, const KeyMessage& m) {
    auto* r = static_cast<Routed*>(context);
    r->messages.push_back(m);
    r->answers.push_back(r->ui->ProcInputMessage(nullptr, m.message, m.wParam, m.lParam));
}

}  // namespace

TEST(UIWindow, PostedKeysReachTheFocusedBox) {
    VOK_NEED_DISPLAY();
    UIDisplaySlot slot;
    GameWindowOptions options;
    options.width = 160;
    options.height = 120;
    GameWindow* window = CreateGameWindow("keys", options);
    ASSERT_NE(window, nullptr) << LastWindowError();
    CVokUI::ResetKeyboardFlags();
    {
        // The box under test is number 12, so the array needs 13 entries.
        SUICtrl controls[13];
        for (SUICtrl& c : controls) c = Control(kGuiEditNormal, 0, 0, 150, 20, 1, 40);
        SFont font = Font(12);
        CVokUI ui;  // the platform's own text input and clipboard
        ui.Init(nullptr, 13, controls, 1, &font);
        ui.Display(12, true);
        ui.SetFocus(12, 0, 0);
        EXPECT_TRUE(TextInputActive());
        Routed routed;
        routed.ui = &ui;
        SetGameWindowKeyHandler(window, &Route, &routed);

        // Four bytes but three characters: the double-byte one arrives as two kMsgChar messages,
        // 0xD6 then 0xD0.
        ASSERT_TRUE(PostGameWindowText(window, "ab\xD6\xD0"));
        // Shift stays down around Left, so the step back selects the double-byte character as a
        // whole, which Ctrl+C then copies.
        ASSERT_TRUE(PostGameWindowKey(window, kVkShift, true));
        ASSERT_TRUE(PostGameWindowKey(window, kVkLeft, true));
        ASSERT_TRUE(PostGameWindowKey(window, kVkShift, false));
        ASSERT_TRUE(PostGameWindowKey(window, kVkControl, true));
        ASSERT_TRUE(PostGameWindowKey(window, 'C', true));
        ASSERT_TRUE(PostGameWindowKey(window, 'C', false));
        ASSERT_TRUE(PostGameWindowKey(window, kVkControl, false));
        // End leaves the selection first; otherwise the paste would land on the selected character
        // instead of after it.
        ASSERT_TRUE(PostGameWindowKey(window, kVkEnd, true));
        ASSERT_TRUE(PostGameWindowKey(window, kVkControl, true));
        ASSERT_TRUE(PostGameWindowKey(window, 'V', true));
        ASSERT_TRUE(PostGameWindowKey(window, kVkControl, false));
        ASSERT_TRUE(PostGameWindowKey(window, kVkReturn, true));
        ASSERT_TRUE(PostGameWindowKey(window, kVkSnapshot, false));
        PumpGameWindow(window);

        // One row per message in order of arrival. The text gives four rows and Return gives two,
        // a key-down and a '\r'; the other twelve posts give one each, 18 in all. C and V under
        // Control bring no kMsgChar.
        struct Expected {
            uint32_t message, key;
            int answer;
        } expected[] = {
            {kMsgChar, 'a', 0},           {kMsgChar, 'b', 0},           {kMsgChar, 0xD6, 0},
            {kMsgChar, 0xD0, 0},          {kMsgKeyDown, kVkShift, 0},   {kMsgKeyDown, kVkLeft, 0},
            {kMsgKeyUp, kVkShift, 0},     {kMsgKeyDown, kVkControl, 1}, {kMsgKeyDown, 'C', 0},
            {kMsgKeyUp, 'C', 0},          {kMsgKeyUp, kVkControl, 0},   {kMsgKeyDown, kVkEnd, 0},
            {kMsgKeyDown, kVkControl, 1}, {kMsgKeyDown, 'V', 0},        {kMsgKeyUp, kVkControl, 0},
            {kMsgKeyDown, kVkReturn, 1},  {kMsgChar, '\r', 0},          {kMsgKeyUp, kVkSnapshot, 1},
        };
        // Fatal on a mismatch, since the loop below indexes both recorded vectors by the table's
        // size.
        ASSERT_EQ(routed.messages.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(routed.messages[i].message, expected[i].message) << i;
            EXPECT_EQ(routed.messages[i].wParam, expected[i].key) << i;
            EXPECT_EQ(routed.answers[i], expected[i].answer) << i;
        }
        // Entry 6 is Shift's release: four text bytes, Shift down and Left down come before it.
        EXPECT_LT(routed.messages[6].lParam, 0) << "a release carries bit 31";
        // Typed, the double-byte character selected and copied through the
        // window system's clipboard, then pasted at the end.
        EXPECT_STREQ(ui.TextOf(12)->m_szText, "ab\xD6\xD0\xD6\xD0");
        // Read apart from the box, so the copy is checked on its own: just the two selected bytes.
        std::string clip;
        EXPECT_TRUE(GetClipboardGbk(clip, 100));
        EXPECT_EQ(clip, "\xD6\xD0");

        // Without a focused box the window types nothing.
        ui.SetFocus(static_cast<uint32_t>(-1), 0, 0);
        EXPECT_FALSE(TextInputActive());
        // Drops the first round's messages, whose kMsgChar entries would fail the loop below.
        routed.messages.clear();
        PostGameWindowText(window, "z");
        PumpGameWindow(window);
        for (const KeyMessage& m : routed.messages) EXPECT_NE(m.message, kMsgChar);
        // The handler holds pointers to routed and, through it, ui. Both end with this block while
        // the window lives on, so it is detached first.
        SetGameWindowKeyHandler(window, nullptr, nullptr);
        ui.DeleteAllObj();
    }
    DestroyGameWindow(window);
}
