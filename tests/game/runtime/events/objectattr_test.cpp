// "set_object" and "get_object" over the system objects' properties: the
// recording display and a UI double see what the properties reach, and
// properties the runtime does not act on reach nothing.
#include "game/data/Instance.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/FakeDisplay.h"

using namespace VokD3D;
using voktest::InstanceTest;
using voktest::InstGame;
using voktest::SlotOf;

namespace {

// Answers every control's text with "typed" and records what is set.
class TextUI : public NullVokUI {
public:
    // Notes a call as control, colon and text, for example "3:hi". A null text is written out as
    // "(null)", because a std::string must not be built from a null pointer.
    void SetString(int control, const char* text, int, int) override {
        set.push_back(std::to_string(control) + ":" + (text ? text : "(null)"));
    }
    // Records the control and fills the caller's buffer. snprintf keeps within size and ends the
    // text with a zero, and returning true reports that there was a text.
    bool GetString(int control, char* out, int size, int, int, bool) override {
        asked.push_back(control);
        std::snprintf(out, size_t(size), "typed");
        return true;
    }
    std::vector<std::string> set;
    std::vector<int> asked;
};

// The values are event numbers, so they must stay in the order of the event list in ObjectGame.
enum AttrEv : uint32_t {
    kFullscreen,
    kVolume,
    kVisionX,
    kTransparent,
    kView42Set,
    kView42Get,
    kUISet,
    kUIGetLabel,
    kUIGetNumberSlot,
    kPastProperties,
    kUIGetNoTarget,
    // Not an event but the number of them, which the test compares with the length of the list.
    kAttrEventCount
};

// For get_object the item's value is the number of the slot that receives the text, so the slots
// of label and hp are looked up first and placed into the JSON as bare numbers.
InstGame ObjectGame() {
    InstGame g;
    const std::string label = std::to_string(SlotOf("label"));
    const std::string hp = std::to_string(SlotOf("hp"));
    g.events = {
        R"J({"command": 204, "object_type": 41, "items": [{"attrib": 0, "value": "true"}]})J",
        R"J({"command": 204, "object_type": 41, "items": [{"attrib": 3, "value": "60"}]})J",
        R"J({"command": 204, "object_type": 45, "object": "path(5)", "items": [{"attrib": 12, "value": "1.5"}]})J",
        R"J({"command": 204, "object_type": 45, "object": "path(5)", "text": "\"part\"",
             "items": [{"attrib": 1, "value": "40"}]})J",
        R"J({"command": 204, "object_type": 42, "object": "3", "items": [{"attrib": 0, "value": "1"}]})J",
        R"J({"command": 205, "object_type": 42, "object": "3", "target": "path(0)", "items": [{"attrib": 0, "value": )J" +
            label + "}]}",
        R"J({"command": 204, "object_type": 39, "object": "3", "items": [{"attrib": 8, "value": "\"hi\""},
             {"attrib": 7, "value": "\"not a string property\""}]})J",
        R"J({"command": 205, "object_type": 39, "object": "3", "target": "path(0)", "items": [{"attrib": 8, "value": )J" +
            label + "}]}",
        R"J({"command": 205, "object_type": 39, "object": "3", "target": "path(0)", "items": [{"attrib": 8, "value": )J" +
            hp + "}]}",
        R"J({"command": 204, "object_type": 41, "items": [{"attrib": 30, "value": "true"}, {"attrib": 9, "value": "true"}]})J",
        R"J({"command": 205, "object_type": 39, "object": "3", "items": [{"attrib": 8, "value": )J" + label + "}]}",
    };
    return g;
}

}  // namespace

// One row per property case; each runs on a fresh runtime with the
// recording display and the UI double.
TEST_F(InstanceTest, SystemObjectProperties) {
    InstGame g = ObjectGame();
    ASSERT_EQ(g.events.size(), size_t(kAttrEventCount));
    // Catches an event added to only one of the two lists, which would otherwise shift the numbers
    // and run the wrong command.
    ASSERT_TRUE(Write(g));
    struct Case {
        const char* what;
        AttrEv event;
        // Compared as a whole, so an empty list means that the display must not be touched at all.
        std::vector<std::string> displayOps;
        // May be null where the list of display calls already says everything.
        std::function<void(CVokEvent&, SInstance*, voktest::FakeDisplay&, TextUI&)> check;
    };
    const Case cases[] = {
        {"full screen goes to the display and the renderer record",
         kFullscreen,
         {"Fullscreen"},
         [](CVokEvent& r, SInstance*, voktest::FakeDisplay& d, TextUI&) {
             EXPECT_EQ(d.calls[0].args, (std::vector<double>{1}));
             // The setting must also be stored in the runtime's own record, not only passed to the
             // display.
             EXPECT_EQ(r.ResData().m_renderer.fullScreen, 1);
         }},
        {"the volume goes to the display's first channel",
         kVolume,
         {"SetVolume"},
         [](CVokEvent&, SInstance*, voktest::FakeDisplay& d, TextUI&) {
             // The first number is the channel, 0, and the second the script's 60, passed on
             // unscaled.
             EXPECT_EQ(d.calls[0].args, (std::vector<double>{0, 60}));
         }},
        {"vision_x does nothing", kVisionX, {}, nullptr},
        {"vision_transparent names the display object by its instance and slot",
         kTransparent,
         {"ActTransparency"},
         [](CVokEvent&, SInstance* t, voktest::FakeDisplay& d, TextUI&) {
             EXPECT_EQ(d.calls[0].handles, (std::vector<const void*>{t}));
             // The slot comes first, then the 40 from the item. The part name checked below comes
             // from the event's text field.
             EXPECT_EQ(d.calls[0].args, (std::vector<double>{double(SlotOf("disp")), 40}));
             EXPECT_EQ(d.calls[0].texts, (std::vector<std::string>{"part"}));
         }},
        {"a view (kind 42) takes nothing", kView42Set, {}, nullptr},
        {"nor gives anything",
         kView42Get,
         {},
         [](CVokEvent&, SInstance* t, voktest::FakeDisplay&, TextUI& ui) {
             // The control must not even be asked, and the label of the new instance stays without
             // a text.
             EXPECT_TRUE(ui.asked.empty());
             EXPECT_EQ(Text(t, "label"), nullptr);
         }},
        {"ui_string sets the control's text",
         kUISet,
         {},
         [](CVokEvent&, SInstance*, voktest::FakeDisplay&, TextUI& ui) {
             // The event sets two properties, 8 and 7. Only the first is a text property, so a
             // single entry is expected.
             EXPECT_EQ(ui.set, (std::vector<std::string>{"3:hi"}));
         }},
        {"get_object copies the control's text into the target's text slot",
         kUIGetLabel,
         {},
         [](CVokEvent& r, SInstance* t, voktest::FakeDisplay&, TextUI& ui) {
             // Has to be checked before the event runs again further down, as that adds a second 3
             // to the list.
             EXPECT_EQ(ui.asked, (std::vector<int>{3}));
             EXPECT_STREQ(Text(t, "label"), "typed");
             // Again: the old text is let go (the leak check would see it).
             r.DoEvent(uint32_t(kUIGetLabel));
             EXPECT_STREQ(Text(t, "label"), "typed");
         }},
        {"a number slot never takes a text",
         kUIGetNumberSlot,
         {},
         [](CVokEvent&, SInstance* t, voktest::FakeDisplay&, TextUI&) { EXPECT_EQ(Int(t, "hp"), 10); }},
        {"an item past the kind's properties does nothing", kPastProperties, {}, nullptr},
        {"without a target get_object does nothing",
         kUIGetNoTarget,
         {},
         [](CVokEvent&, SInstance* t, voktest::FakeDisplay&, TextUI& ui) {
             // An instance does sit in variable 0, but the event names no target, so the text must
             // not end up there by default.
             EXPECT_TRUE(ui.asked.empty());
             EXPECT_EQ(Text(t, "label"), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the runtime and so destroyed after it, because the runtime is given only
        // a pointer to it.
        voktest::FakeDisplay display;
        std::unique_ptr<CVokEvent> r = Start(NET_CLIENT);
        auto ui = std::make_unique<TextUI>();
        // Taken before the move, after which the runtime owns the double. The reference is valid
        // as long as r lives.
        TextUI& uiRef = *ui;
        r->SetUI(std::move(ui));
        SInstance* target = Make(*r, 0);
        ASSERT_NE(target, nullptr);
        Var(*r, 0) = target;
        // Attached only after the instance has been made, so the recorded calls are those of the
        // event and not of the setup.
        r->SetDisplay(&display);
        // Success is expected in the rows that do nothing too, since an ignored property does not
        // count as a failed event.
        EXPECT_TRUE(r->DoEvent(uint32_t(c.event)));
        EXPECT_EQ(display.OpNames(), c.displayOps);
        if (c.check) c.check(*r, target, display, uiRef);
        // Detaches the display before the runtime is torn down, so its shutdown has no display to
        // call.
        r->SetDisplay(nullptr);
    }
}
