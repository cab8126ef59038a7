// The game window's keys and mouse reaching the input layer under a real
// window system (Xvfb in CI): every named key posted as a window-system
// event comes out of the window's pump as the key name the game's tables
// use, modifier sides told apart by scan code.
#include <gtest/gtest.h>

#include <vector>

#include "game/data/ResRecords.h"
#include "game/runtime/base/KeyStr.h"
#include "game/runtime/sensing/VokInput.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"
#include "tests/support/FakeInputSource.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace VokD3D;

// Posts key, button and wheel events to a hidden window, runs its pump, and checks what the input
// layer makes of the messages that come out. RouteToInput is the window's key handler: it stores a
// copy of each message and then passes the same message to the CVokInput, so a test can look at
// the raw message as well as the resulting entries or key conditions. The handler's context is the
// address of a WindowInput on the test's stack. Each test therefore removes the handler before
// that struct and the input go out of scope, and destroys the window last.
struct WindowInput {
    CVokInput* input = nullptr;
    std::vector<vokplat::KeyMessage> messages;
};

void RouteToInput(void* context, const vokplat::KeyMessage& m) {
    auto* r = static_cast<WindowInput*>(context);
    r->messages.push_back(m);
    r->input->ProcKeyMessage(nullptr, m.message, m.wParam, m.lParam);
}

TEST(VokInputWindow, EveryNamedKeyArrivesAsItsName) {
    VOK_NEED_DISPLAY();
    vokplat::GameWindowOptions options;
    options.width = 200;
    options.height = 150;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("input", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    {
        // One empty set: every key is recorded without a set.
        SKeySet sets[1];
        CVokInput input;
        voktest::FakeInputSource::InstallIn(input);
        input.Init(window, false, 200, 150, 1, sets);
        WindowInput routed;
        routed.input = &input;
        vokplat::SetGameWindowKeyHandler(window, &RouteToInput, &routed);

        int checked = 0;
        for (int32_t key = EKS_MOUSE_LEFT; key <= EKS_KB_RATL; ++key) {
            const int32_t vk = CVokInput::GetVKCodeFromEks(key);
            // A negative code means the key has no virtual-key code to post, so it is skipped and
            // does not count towards checked.
            if (vk < 0) continue;
            SCOPED_TRACE(key);
            // Empties the list, so the single entry expected below can only come from this key.
            input.ReleaseKey();
            // The button call numbers the buttons 1, 2, 3, while the middle button's virtual-key
            // code is 4: code 4 becomes button 3.
            if (vk <= 4) {
                const int button = vk == 1 ? 1 : vk == 2 ? 2 : 3;
                ASSERT_TRUE(vokplat::PostGameWindowButton(window, button, true, 1, 10, 10));
                ASSERT_TRUE(vokplat::PostGameWindowButton(window, button, false, 1, 10, 10));
            } else {
                ASSERT_TRUE(vokplat::PostGameWindowKey(window, uint32_t(vk), true));
                ASSERT_TRUE(vokplat::PostGameWindowKey(window, uint32_t(vk), false));
            }
            // One pump delivers both the press and the release. The entry has to survive the
            // release, and the release must not add a second one.
            vokplat::PumpGameWindow(window);
            // Alt's sides have names of their own; the table's menu-key
            // names are never what a message gives.
            const int32_t expected = key == EKS_KB_LMENU ? EKS_KB_LATL : key == EKS_KB_RMENU ? EKS_KB_RATL : key;
            // The size check has to stop the test, because front() on an empty list is undefined.
            ASSERT_EQ(input.Entries().size(), 1u);
            EXPECT_EQ(input.Entries().front().key, expected);
            ++checked;
        }
        // Without this count the loop would also pass if every key were skipped.
        EXPECT_EQ(checked, 107);  // every row of the table

        // Wheel steps both ways, and a double click.
        input.ReleaseKey();
        ASSERT_TRUE(vokplat::PostGameWindowWheel(window, 2));
        ASSERT_TRUE(vokplat::PostGameWindowWheel(window, -1));
        ASSERT_TRUE(vokplat::PostGameWindowButton(window, 1, true, 2, 10, 10));
        vokplat::PumpGameWindow(window);
        ASSERT_EQ(input.Entries().size(), 3u);
        // Entries run from newest to oldest, so the three events come back in reverse: the click
        // posted last is first, the two steps up are last.
        auto it = input.Entries().begin();
        EXPECT_EQ(it->key, EKS_MOUSE_LEFT);
        EXPECT_TRUE(it->doubleClick);
        ++it;
        EXPECT_EQ(it->key, EKS_MOUSE_SCROLL_DN);
        // The value is the size of the turn, 120 for each step, and the direction is only in the
        // key: -1 step gives 120 under the down key, 2 steps give 240 under the up key.
        EXPECT_EQ(it->value, 120);
        ++it;
        EXPECT_EQ(it->key, EKS_MOUSE_SCROLL_UP);
        EXPECT_EQ(it->value, 240);

        // Modifier sides by scan code, Alt as a system key.
        struct Side {
            uint32_t vk;
            uint32_t message, wParam, scan;
        };
        // Both sides of a modifier share one wParam (16, 17 or 18), so only the scan field
        // separates them. The right Control and Alt repeat the left side's scan code with bit 8
        // added: 29 is 0x1D and becomes 0x11D, 56 is 0x38 and becomes 0x138.
        const Side sides[] = {
            {vokplat::kVkLShift, vokplat::kMsgKeyDown, 16, 42},  {vokplat::kVkRShift, vokplat::kMsgKeyDown, 16, 54},
            {vokplat::kVkLControl, vokplat::kMsgKeyDown, 17, 29}, {vokplat::kVkRControl, vokplat::kMsgKeyDown, 17, 0x11D},
            {vokplat::kVkLMenu, vokplat::kMsgSysKeyDown, 18, 56}, {vokplat::kVkRMenu, vokplat::kMsgSysKeyDown, 18, 0x138},
        };
        for (const Side& s : sides) {
            routed.messages.clear();
            ASSERT_TRUE(vokplat::PostGameWindowKey(window, s.vk, true));
            vokplat::PumpGameWindow(window);
            ASSERT_EQ(routed.messages.size(), 1u) << s.vk;
            EXPECT_EQ(routed.messages[0].message, s.message) << s.vk;
            EXPECT_EQ(routed.messages[0].wParam, s.wParam) << s.vk;
            // Shifting by 16 puts the scan code in the low byte and the extended-key bit at bit 8.
            // The mask drops the state bits at the top of lParam, which would otherwise spoil the
            // comparison.
            EXPECT_EQ((uint32_t(routed.messages[0].lParam) >> 16) & 0xFFF, s.scan) << s.vk;
        }
        vokplat::SetGameWindowKeyHandler(window, nullptr, nullptr);
    }
    vokplat::DestroyGameWindow(window);
}

TEST(VokInputWindow, AKeyTypedInTheWindowMakesItsConditionHold) {
    VOK_NEED_DISPLAY();
    vokplat::GameWindowOptions options;
    options.hidden = true;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("input", options);
    ASSERT_NE(window, nullptr) << vokplat::LastWindowError();
    {
        SKeySet sets[2];
        sets[0].trigger = EKS_DOWN;
        sets[0].keyCount = 2;
        sets[0].keys[0] = {EKS_KB_W, 0, 1000, 0};
        sets[0].keys[1] = {EKS_KB_LSHIFT, 0, 1000, 0};
        // The second set is a copy that differs only in the side of Shift it asks for.
        sets[1] = sets[0];
        sets[1].keys[1].key = EKS_KB_RSHIFT;
        CVokInput input;
        input.Init(window, false, 800, 600, 2, sets);  // the platform's own source
        WindowInput routed;
        routed.input = &input;
        vokplat::SetGameWindowKeyHandler(window, &RouteToInput, &routed);
        ASSERT_TRUE(vokplat::PostGameWindowKey(window, vokplat::kVkLShift, true));
        ASSERT_TRUE(vokplat::PostGameWindowKey(window, 'W', true));
        vokplat::PumpGameWindow(window);
        EXPECT_TRUE(input.KeyCondition(0));
        // Both Shift keys arrive as code 16, so this fails if the input layer loses track of which
        // side is held.
        EXPECT_FALSE(input.KeyCondition(1));
        vokplat::SetGameWindowKeyHandler(window, nullptr, nullptr);
    }
    vokplat::DestroyGameWindow(window);
}

}  // namespace
