// The file chooser worked through its messages as the window hands them on:
// what it lists for each kind, how it moves and chooses, and that nothing
// typed or listed leads out of its root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/display/FileChooser.h"
#include "platform/KeyInput.h"
#include "tests/game/display/FileChooserFixture.h"
#include "tests/game/display/UIFixture.h"

using namespace VokD3D;
using namespace voktest;
using vokplat::kMsgChar;
using vokplat::kMsgKeyDown;

namespace {

using Rows = std::vector<std::string>;

// Feeds a CFileChooser the window's key, character and mouse messages and checks its rows, folder,
// selection and outcome. A test calls Open, sends messages through Key, Type and Clear, then reads
// the result from the chooser. The test framework builds a new fixture for each test, but within
// one test the same chooser is opened again and again, so the expectations rely on Open dropping
// what the last round left. Members are destroyed in reverse order, so the chooser goes before the
// platform whose pointer it was given.
class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree.made); }
    void Open(int kind, const std::string& start = "") {
        SFileChooserSetup setup;
        setup.root = tree.root;
        setup.kind = kind;
        setup.start = start;
        ASSERT_TRUE(chooser.Open(setup, &platform));
    }
    void Key(uint32_t vk) { chooser.ProcInputMessage(kMsgKeyDown, vk, 0); }
    // The unsigned char keeps a byte above 0x7F from being sign-extended when it is widened to the
    // message's parameter.
    void Type(const std::string& text) {
        for (unsigned char c : text) chooser.ProcInputMessage(kMsgChar, c, 0);
    }
    // 80 is well over the 11 characters of "proposed.go", the longest name cleared here; the
    // surplus backspaces must do no harm on an empty field.
    void Clear() {
        for (int i = 0; i < 80; ++i) Key(vokplat::kVkBack);
    }

    ChooserTree tree;
    UIDisplaySlot slot;
    RecordingGuiPlatform platform;
    CFileChooser chooser;
};

// The rows are compared as a whole, so an extra entry or another order fails too.
TEST_F(FileChooserTest, EachKindListsFoldersAndItsOwnFilesAndNoLink) {
    struct Case {
        int kind;
        Rows rows;
    } cases[] = {
        {0, {"./", "sub/"}},
        {1, {"sub/", "a.sh", "b.go", "pic.jpg"}},
        {2, {"sub/", "pic.jpg"}},
        {3, {"sub/", "a.sh"}},
        {4, {"sub/", "a.sh"}},
    };
    for (const Case& c : cases) {
        Open(c.kind);
        EXPECT_EQ(chooser.Rows(), c.rows) << "kind " << c.kind;
        EXPECT_FALSE(chooser.Done());
    }
}

TEST_F(FileChooserTest, KeysMoveIntoFoldersAndChoose) {
    Open(3);
    Key(vokplat::kVkReturn);  // "sub/" is selected first
    EXPECT_EQ(chooser.Folder(), "sub");
    // "../" is listed below the root only; the root's own rows for this kind are "sub/" and
    // "a.sh".
    EXPECT_EQ(chooser.Rows(), (Rows{"../", "c.sh"}));
    Key(vokplat::kVkReturn);  // "../"
    EXPECT_EQ(chooser.Folder(), "");
    Key(vokplat::kVkDown);
    Key(vokplat::kVkDown);  // stays on the last row
    // Row 0 is "sub/" and row 1 "a.sh", so the second Down had nowhere to go.
    EXPECT_EQ(chooser.Selected(), 1);
    Key(vokplat::kVkReturn);
    ASSERT_TRUE(chooser.Done());
    EXPECT_TRUE(chooser.Chosen());
    EXPECT_EQ(chooser.Choice(), "a.sh");

    // The folder browser chooses the folder it shows.
    Open(0);
    Key(vokplat::kVkDown);
    Key(vokplat::kVkReturn);  // into "sub/"
    Key(vokplat::kVkDown);    // "./" after "../"
    Key(vokplat::kVkReturn);
    EXPECT_TRUE(chooser.Chosen());
    // A chosen folder is given without the slash its row shows.
    EXPECT_EQ(chooser.Choice(), "sub");

    // Escape cancels.
    Open(1);
    Key(vokplat::kVkEscape);
    EXPECT_TRUE(chooser.Done());
    EXPECT_FALSE(chooser.Chosen());
}

TEST_F(FileChooserTest, TypedNamesOpenSaveAndConfirmAReplacement) {
    // An open needs an existing file; a typed folder is entered.
    Open(3);
    Type("missing.sh");
    Key(vokplat::kVkReturn);
    EXPECT_FALSE(chooser.Done());
    EXPECT_FALSE(chooser.Status().empty());
    // Without this, "SUB" could be appended to the refused name.
    Clear();
    Type("SUB");
    Key(vokplat::kVkReturn);
    EXPECT_EQ(chooser.Folder(), "SUB") << "the folder is found whatever its case";
    // Typed with no Clear before it: entering the folder must leave the name field empty, or this
    // would read "SUBc.sh".
    Type("c.sh");
    Key(vokplat::kVkReturn);
    EXPECT_TRUE(chooser.Chosen());
    EXPECT_EQ(chooser.Choice(), "SUB/c.sh");

    // A save takes a new name with the default extension ...
    Open(4, "sub/proposed.go");
    EXPECT_EQ(chooser.Folder(), "sub");
    EXPECT_STREQ(chooser.UI().TextOf(CFileChooser::kName)->m_szText, "proposed.go");
    Clear();
    Type("record");
    Key(vokplat::kVkReturn);
    EXPECT_TRUE(chooser.Chosen());
    // The added extension is .go, although this kind lists .sh files.
    EXPECT_EQ(chooser.Choice(), "sub/record.go");

    // ... and asks before replacing a file: Escape goes back, Enter replaces.
    Open(4);
    Key(vokplat::kVkDown);
    Key(vokplat::kVkReturn);
    EXPECT_TRUE(chooser.Confirming());
    EXPECT_FALSE(chooser.Done());
    Key(vokplat::kVkEscape);
    EXPECT_FALSE(chooser.Confirming());
    EXPECT_FALSE(chooser.Done());
    // The selection outlived the Escape: the first Enter asks about "a.sh" again, the second
    // answers.
    Key(vokplat::kVkReturn);
    Key(vokplat::kVkReturn);
    EXPECT_TRUE(chooser.Chosen());
    EXPECT_EQ(chooser.Choice(), "a.sh");
}

// "sub/../../x.sh" starts inside the root but ends above it: one step down, two up. A check of the
// first part alone would let it through.
TEST_F(FileChooserTest, NoTypedNameLeavesTheRoot) {
    const char* refused[] = {
        "../x.sh", "sub/../../x.sh", "/etc/passwd", "\\etc\\passwd", "C:\\x.sh", "out/secret.sh", "out", "ln.sh",
    };
    for (int kind : {0, 3, 4}) {
        for (const char* name : refused) {
            // Opened anew for each name, so the status checked below comes from this name and not
            // from the one before.
            Open(kind);
            Type(name);
            Key(vokplat::kVkReturn);
            EXPECT_FALSE(chooser.Done()) << kind << " " << name;
            EXPECT_FALSE(chooser.Status().empty()) << kind << " " << name;
            EXPECT_EQ(chooser.Folder(), "") << kind << " " << name;
        }
    }
    // A start outside the root shows the root and proposes nothing of it.
    Open(4, "../../etc/passwd");
    EXPECT_EQ(chooser.Folder(), "");
    EXPECT_STREQ(chooser.UI().TextOf(CFileChooser::kName)->m_szText, "");
    Open(3, "out/secret.sh");
    EXPECT_EQ(chooser.Folder(), "");
}

TEST_F(FileChooserTest, TheMouseSelectsARowAndADoubleClickTakesIt) {
    Open(1);
    // Packs the centre of a row as the mouse messages carry it, x in the low 16 bits and y above:
    // x 100 and y 50 give 100 + 50 * 65536 = 3276900.
    auto at = [&](uint32_t control) {
        const CGUIText* row = chooser.UI().TextOf(control);
        const int x = int(row->m_fX + row->m_fWidth / 2), y = int(row->m_fY + row->m_fHeight / 2);
        return int32_t(x | (y << 16));
    };
    chooser.ProcInputMessage(vokplat::kMsgLButtonDown, 0, at(CFileChooser::kFirstRow + 2));
    EXPECT_EQ(chooser.Selected(), 2);
    EXPECT_FALSE(chooser.Done());
    // No press on this row comes first, so the double click must select "pic.jpg" itself as well
    // as take it.
    chooser.ProcInputMessage(vokplat::kMsgLButtonDblClk, 0, at(CFileChooser::kFirstRow + 3));
    EXPECT_TRUE(chooser.Chosen());
    EXPECT_EQ(chooser.Choice(), "pic.jpg");
}

TEST_F(FileChooserTest, DrawsItsRowsWithTheUI) {
    Open(3);
    // Drops what was drawn earlier, so the texts below come from this Render alone.
    slot.display->drawn.clear();
    chooser.Render();
    std::vector<std::string> texts;
    for (const STextInfo& t : slot.display->drawn) texts.push_back(t.text);
    auto has = [&](const std::string& piece) {
        for (const std::string& t : texts)
            if (t.find(piece) != std::string::npos) return true;
        return false;
    };
    // "> " marks the selected row; the others are indented by two spaces.
    EXPECT_TRUE(has("> sub/"));
    EXPECT_TRUE(has("  a.sh"));
    EXPECT_FALSE(has("b.go"));
}

}  // namespace
