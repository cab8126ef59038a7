// The file chooser over a real game window (Xvfb in CI): keys, text and
// clicks posted to the window as a player would give them reach it through
// the window's pump, the choice is made through them, and what follows the
// choice, or a close request, is left for the game.
#include <gtest/gtest.h>

#include <string>

#include "game/display/FileChooser.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "tests/game/display/FileChooserFixture.h"
#include "tests/game/display/UIFixture.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using namespace voktest;
using namespace vokplat;

namespace {

void Press(GameWindow* window, uint32_t vk) {
    ASSERT_TRUE(PostGameWindowKey(window, vk, true));
    ASSERT_TRUE(PostGameWindowKey(window, vk, false));
}

struct Seen {
    int keys = 0;
};

bool Watch(void* context, const KeyMessage& m) {
    auto* seen = static_cast<Seen*>(context);
    if (m.message == kMsgKeyDown) ++seen->keys;

    return true;
}

}  // namespace

TEST(FileChooserWindow, AChoiceMadeThroughTheWindow) {
    VOK_NEED_DISPLAY();
    ChooserTree tree;
    ASSERT_TRUE(tree.made);
    UIDisplaySlot slot;
    GameWindowOptions options;
    options.width = 640;
    options.height = 480;
    GameWindow* window = CreateGameWindow("chooser", options);
    ASSERT_NE(window, nullptr) << LastWindowError();
    {
        SFileChooserSetup setup;
        setup.root = tree.root;
        setup.kind = 3;
        setup.width = options.width;
        setup.height = options.height;
        std::string chosen;

        // Into "sub/", down past "../", Enter: then a key that is the game's.
        Press(window, kVkReturn);
        Press(window, kVkDown);
        Press(window, kVkReturn);
        Press(window, 'A');
        Press(window, kVkEscape);  // ends a chooser that missed its keys
        EXPECT_TRUE(RunFileChooser(window, slot.display, setup, chosen));
        EXPECT_EQ(chosen, "sub/c.sh");
        EXPECT_FALSE(slot.display->drawn.empty()) << "the chooser was drawn while it waited";
        Seen seen;
        SetGameWindowMessageHandler(window, &Watch, &seen);
        PumpGameWindow(window);
        EXPECT_GE(seen.keys, 1) << "the key after the choice reached the game";

        // A save named by typing, through the window's text input.
        setup.kind = 4;
        SetTextInputActive(false);
        ASSERT_TRUE(PostGameWindowText(window, "lesson"));
        Press(window, kVkReturn);
        Press(window, kVkEscape);
        EXPECT_TRUE(RunFileChooser(window, slot.display, setup, chosen));
        EXPECT_EQ(chosen, "lesson.go");
        EXPECT_FALSE(TextInputActive()) << "the game's text input is as it was";
        PumpGameWindow(window);  // the game's Escape

        // A refused name keeps the chooser up; a click on a row and a
        // double click then choose. Rows: "sub/", "a.sh".
        setup.kind = 3;
        int x = 0, y = 0;
        {
            CFileChooser probe;  // where the chooser puts its second row
            RecordingGuiPlatform platform;
            ASSERT_TRUE(probe.Open(setup, &platform));
            const CGUIText* row = probe.UI().TextOf(CFileChooser::kFirstRow + 1);
            x = int(row->m_fX + row->m_fWidth / 2);
            y = int(row->m_fY + row->m_fHeight / 2);
        }
        ASSERT_TRUE(PostGameWindowText(window, "../a.sh"));
        Press(window, kVkReturn);
        ASSERT_TRUE(PostGameWindowButton(window, 1, true, 1, x, y));
        ASSERT_TRUE(PostGameWindowButton(window, 1, false, 1, x, y));
        ASSERT_TRUE(PostGameWindowButton(window, 1, true, 2, x, y));
        Press(window, kVkEscape);
        EXPECT_TRUE(RunFileChooser(window, slot.display, setup, chosen));
        EXPECT_EQ(chosen, "a.sh");
        PumpGameWindow(window);

        // Closing the window cancels, and the close is handed back for the
        // game to answer.
        ASSERT_TRUE(PostGameWindowSystemEvent(window, kMsgClose, 0, 0));
        uint32_t endedBy = 0;
        EXPECT_FALSE(RunFileChooser(window, slot.display, setup, chosen, &endedBy));
        EXPECT_EQ(chosen, "");
        EXPECT_EQ(endedBy, kMsgClose);
        SetGameWindowMessageHandler(window, nullptr, nullptr);
    }
    DestroyGameWindow(window);
}
