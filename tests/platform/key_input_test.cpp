// Keyboard codes and text for the game: the window system's key codes and
// the game's virtual keys map both ways, typed and pasted UTF-8 becomes GBK
// within bounds, and the clipboard round-trips GBK text.
#include <gtest/gtest.h>

#include <string>

#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "tests/support/TestSupport.h"

using namespace vokplat;

// Covers the way from keyboard and clipboard to the game's GBK text. Key codes are taken from
// virtual key to key code and back, conversion runs over a table of inputs with a byte limit, and
// the clipboard is written and read again while a hidden window exists. In both text tests a limit
// may shorten the result but must not split a double-byte character.
TEST(KeyInput, VirtualKeysMapBothWays) {
    const uint32_t keys[] = {kVkBack, kVkTab,  kVkReturn, kVkShift, kVkControl, kVkEscape,   kVkSpace,       kVkEnd,
                             kVkHome, kVkLeft, kVkUp,     kVkRight, kVkDown,    kVkSnapshot, kVkDelete,      'A',
                             'Z',     '0',     '9',       kVkF1,    kVkF1 + 11, kVkNumpad0,  kVkNumpad0 + 9, kVkOem1,
                             kVkOem7};
    for (uint32_t vk : keys) {
        const int32_t code = KeycodeOfVirtualKey(vk);
        // Zero stands for no mapping in both directions, so it is ruled out before the way back is
        // tried.
        EXPECT_NE(code, 0) << vk;
        EXPECT_EQ(VirtualKeyOfKeycode(code), vk) << vk;
    }
    EXPECT_EQ(KeycodeOfVirtualKey(0xFF), 0);
    EXPECT_EQ(VirtualKeyOfKeycode(0), 0u);
}

TEST(KeyInput, TextBecomesGbkWithinBounds) {
    struct Case {
        const char* what;
        std::string utf8;
        size_t max;
        std::string gbk;
    } cases[] = {
        {"letters", "ab", 10, "ab"},
        {"a Chinese character", "\xE4\xB8\xAD", 10, "\xD6\xD0"},
        {"no GBK form: dropped",
         "a\xF0\x9F\x98\x80"
         "b",
         10, "ab"},
        {"broken UTF-8: dropped",
         "a\xC3"
         "b\x80",
         10, "ab"},
        {"cut at a NUL", std::string("ab\0cd", 5), 10, "ab"},
        {"never half a character", "a\xE4\xB8\xAD", 2, "a"},
        {"bounded", "abcdef", 3, "abc"},
    };
    // In the half character case the limit is 2: the letter takes one byte, the Chinese character
    // needs two more, and so only "a" comes back.
    for (const Case& c : cases) EXPECT_EQ(Utf8ToGbkDropping(c.utf8, c.max), c.gbk) << c.what;
}

TEST(KeyInput, TheClipboardRoundTripsGbk) {
    VOK_NEED_DISPLAY();
    GameWindowOptions options;
    options.hidden = true;
    options.width = 64;
    options.height = 48;
    GameWindow* window = CreateGameWindow("clipboard", options);
    ASSERT_NE(window, nullptr) << LastWindowError();
    // Twelve bytes of GBK that end in a full-width space, so trimming or a lost last character
    // would show.
    const std::string text = "\xD6\xD0\xCE\xC4 text \xA1\xA1";
    ASSERT_TRUE(SetClipboardGbk(text));
    std::string back;
    ASSERT_TRUE(GetClipboardGbk(back, 2047));
    EXPECT_EQ(back, text);
    // The text opens with two double-byte characters; 3 bytes hold the first and half of the
    // second, so 2 bytes return.
    ASSERT_TRUE(GetClipboardGbk(back, 3));
    EXPECT_EQ(back, "\xD6\xD0") << "bounded, whole characters";
    DestroyGameWindow(window);
}
