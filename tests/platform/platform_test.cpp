#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AppSession.h"
#include "platform/PathResolver.h"
#include "platform/DebugSink.h"
#include "platform/Platform.h"
#include "platform/Random.h"
#include "tests/support/TestSupport.h"

using namespace vokplat;

TEST(Random15, MatchesTheReferenceSequenceOfTheFifteenBitGenerator) {
    // The first values of the classic generator with seed 1.
    Random15 r(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) EXPECT_EQ(r.Next(), e);
}

TEST(Random15, StaysInFifteenBitsAndReseedsRepeatably) {
    SeedRand(77);
    int first[5];
    for (int& v : first) {
        v = Rand();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, kRandMax);
    }
    SeedRand(77);
    for (int v : first) EXPECT_EQ(Rand(), v);
}

TEST(Tick, InjectedSourceDrivesTimeAndTheRealClockNeverGoesBack) {
    uint32_t now = 1000;
    SetTickSource([&] { return now; });
    EXPECT_EQ(Tick(), 1000u);
    now = 0xFFFFFFF0u;
    EXPECT_EQ(Tick(), 0xFFFFFFF0u);
    SetTickSource(nullptr);
    uint32_t a = Tick();
    uint32_t b = Tick();
    EXPECT_LE(a, b);
}

TEST(Text, GbkConvertsBothWaysAndBadBytesAreMarked) {
    std::string gbk = "\xC4\xE3\xBA\xC3";  // 你好
    std::string utf8 = "\xE4\xBD\xA0\xE5\xA5\xBD";
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    EXPECT_EQ(std::string("你好"), gbk);  // literals are compiled to GBK
    // A lead byte at the end is truncated input: it must not be dropped silently.
    EXPECT_EQ(GbkToUtf8("a\xC4"), "a?");
}

// A started thread ends itself from a nested call; one this layer did not
// start (here the test's own) is told no and goes on.
TEST(Threads, AStartedThreadEndsItselfAndNoOtherCan) {
    struct Shared {
        int reached = 0;
        bool unwound = false;
    } shared;
    void* t = StartThread(
        [](void* p) {
            auto* s = static_cast<Shared*>(p);
            struct Mark {
                bool* flag;
                ~Mark() { *flag = true; }
            } mark{&s->unwound};
            s->reached = 1;
            ExitCurrentThread();
            s->reached = 2;
        },
        &shared);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(JoinThread(t));
    EXPECT_EQ(shared.reached, 1);
    EXPECT_TRUE(shared.unwound);
    EXPECT_FALSE(ExitCurrentThread());
}

TEST(MessageBox, SinkCapturesCaptionAndText) {
    voktest::MessageBoxCapture cap;
    EXPECT_EQ(ShowMessageBox("Cap", "Body"), 1);
    ASSERT_EQ(cap.boxes.size(), 1u);
    EXPECT_EQ(cap.boxes[0].caption, "Cap");
    EXPECT_EQ(cap.boxes[0].text, "Body");
}

// A question goes to the question sink when one is installed, else to the
// message box sink, whose answer is read as the button; anything but Cancel
// is OK, and headless (no sink) the answer is OK.
TEST(MessageBox, QuestionsAnswerOkOrCancel) {
    struct Case {
        int questionAnswer;  // 0: no question sink
        int boxAnswer;       // 0: no message box sink
        int want;
        bool reachedBox;
    };
    const Case cases[] = {
        {0, 0, kBoxOk, false},          {0, kBoxCancel, kBoxCancel, true}, {0, kBoxOk, kBoxOk, true},
        {0, 7, kBoxOk, true},           {kBoxCancel, kBoxOk, kBoxCancel, false},
        {kBoxOk, kBoxCancel, kBoxOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "question " << c.questionAnswer << ", box " << c.boxAnswer);
        int boxes = 0, questions = 0;
        if (c.boxAnswer)
            SetMessageBoxSink([&](const std::string&, const std::string&) { return ++boxes, c.boxAnswer; });
        if (c.questionAnswer)
            SetQuestionBoxSink([&](const std::string& caption, const std::string& text) {
                EXPECT_EQ(caption, "Cap");
                EXPECT_EQ(text, "Save?");
                return ++questions, c.questionAnswer;
            });
        if (!c.boxAnswer) SetDebugOutputSilenced(true);
        EXPECT_EQ(AskMessageBox("Cap", "Save?"), c.want);
        SetDebugOutputSilenced(false);
        EXPECT_EQ(boxes, c.reachedBox ? 1 : 0);
        EXPECT_EQ(questions, c.questionAnswer ? 1 : 0);
        SetMessageBoxSink(nullptr);
        SetQuestionBoxSink(nullptr);
    }
}

TEST(Threads, StartedThreadRunsAndJoins) {
    int value = 0;
    void* t = StartThread([](void* p) { *static_cast<int*>(p) = 42; }, &value);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(JoinThread(t));
    EXPECT_EQ(value, 42);
    void* m = CreateRecursiveMutex();
    LockMutex(m);
    LockMutex(m);  // recursive
    UnlockMutex(m);
    UnlockMutex(m);
    DestroyRecursiveMutex(m);
}

TEST(DynamicLibrary, LoadsASystemLibraryAndFailsCleanlyOnMissing) {
    void* h = LoadLibrary("libm.so.6");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(LibrarySymbol(h, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(LoadLibrary(""), nullptr);
}

class PathTree : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("Data/Models/Hero.MSH", "m");
        dir.write("Data/textures/a.png", "t");
        dir.write("outside.txt", "o");
        root = dir.file("Data");
    }
    voktest::TempDir dir;
    std::string root;
};

TEST_F(PathTree, ResolvesBackslashesAndAnyLetterCase) {
    struct Case {
        const char* relative;
        const char* expected;  // under root
    } cases[] = {
        {"models\\hero.msh", "/Models/Hero.MSH"}, {"MODELS/HERO.msh", "/Models/Hero.MSH"},
        {"Textures\\\\A.PNG", "/textures/a.png"}, {".\\models\\.\\hero.msh", "/Models/Hero.MSH"},
        {"models\\new.msh", "/Models/new.msh"},  // not there yet: keeps its spelling
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(ResolveUnderRoot(root, c.relative, out)) << c.relative;
        EXPECT_EQ(out, root + c.expected) << c.relative;
    }
}

TEST_F(PathTree, RefusesEveryWayOut) {
    symlink(dir.path().c_str(), (root + "/up").c_str());
    symlink((dir.path() + "/outside.txt").c_str(), (root + "/link.txt").c_str());
    // A link to a file not there yet: whatever is written through it lands
    // outside the root.
    symlink((dir.path() + "/created.txt").c_str(), (root + "/dangling.txt").c_str());
    symlink((dir.path() + "/newdir").c_str(), (root + "/danglingdir").c_str());
    // Also through a link matched in another letter case, and to a name not
    // there yet behind a link.
    const char* bad[] = {"..\\outside.txt",    "models/../../outside.txt", "/etc/passwd", "\\etc\\passwd",
                         "C:\\windows\\a.txt", "up/outside.txt",           "link.txt",    "dangling.txt",
                         "DANGLING.TXT",       "danglingdir\\new.txt",     "LINK.TXT",    "UP/outside.txt",
                         "up/new.txt"};
    for (const char* b : bad) {
        std::string out;
        EXPECT_FALSE(ResolveUnderRoot(root, b, out)) << b;
        EXPECT_TRUE(out.empty());
    }
}

// A link that stays under the root is followed, in any letter case, and a
// root reached through a link is the program's own choice; a root that is
// not there holds nothing.
TEST_F(PathTree, LinksThatStayUnderTheRootAndRootsThatAreNone) {
    ASSERT_EQ(symlink((root + "/Models").c_str(), (root + "/in").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), dir.file("rootlink").c_str()), 0);
    struct Case {
        std::string root;
        const char* relative;
        std::string expected;  // empty: refused
    } cases[] = {
        {root, "in/hero.msh", root + "/in/Hero.MSH"},
        {root, "IN\\HERO.MSH", root + "/in/Hero.MSH"},
        {root, "in/new.msh", root + "/in/new.msh"},
        {dir.file("rootlink"), "models\\hero.msh", dir.file("rootlink") + "/Models/Hero.MSH"},
        {dir.file("rootlink"), "new/deeper.txt", dir.file("rootlink") + "/new/deeper.txt"},
        {dir.file("none"), "hero.msh", ""},
        {dir.file("none"), "a/b.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " " + c.relative);
        std::string out;
        EXPECT_EQ(ResolveUnderRoot(c.root, c.relative, out), !c.expected.empty());
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(PathTree, TheCurrentFolderAsRoot) {
    const std::string before = CurrentDirectory();
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const char* current : {"", ".", "./", ".\\"}) {
        SCOPED_TRACE(testing::Message() << "root \"" << current << "\"");
        std::string out;
        EXPECT_TRUE(ResolveUnderRoot(current, "MODELS\\hero.msh", out));
        EXPECT_TRUE(FileExists(out.c_str())) << out;
        EXPECT_FALSE(ResolveUnderRoot(current, "..\\outside.txt", out));
        EXPECT_FALSE(ResolveUnderRoot(current, dir.file("outside.txt"), out));
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
}

// Names from game data, downloads and scripts are GBK: the second byte of a
// double-byte character may be 0x5C ('\\'), which is part of the character,
// not a separator. 0x95 is a lead byte; "\x95\\" is one character.
TEST(ConfinedNames, OneCheckForEveryNameFromOutside) {
    struct Case {
        const char* name;
        bool confined;
    } cases[] = {
        {"a\\b.dds", true},
        {"a/b.dds", true},
        {"a//b", true},  // empty components
        {"a\\\\b", true},
        {"a\\/b\\", true},
        {"./a/./b", true},
        {"", true},  // no name at all: the caller decides
        {"..a", true},
        {"a..", true},
        {"...", true},
        {"a/c:", true},  // a colon further in names no drive
        {"..", false},
        {"../a", false},
        {"a/../b", false},
        {"a\\..\\b", false},
        {"a\\..", false},
        {"a/./../b", false},
        {"a//..//b", false},
        {"/a", false},
        {"\\a", false},
        {"//server/share", false},
        {"\\\\server\\share", false},
        {"c:a", false},
        {"C:\\a", false},
        {"z:/a", false},
        // GBK: a trail byte 0x5C is no separator...
        {"\x95\\", true},
        {"\x95\\..", true},  // one name: the character, then two dots
        {"a\x95\\..", true},
        {"\x95\\\x95\\", true},
        // ...but a backslash after a whole character is one.
        {"\x95\\\\..", false},
        {"\x95\x95\\..", false},  // 0x95 0x95 is the character, so 0x5C separates
        {"\x95\\\\..\\x", false},
        // A lead byte cannot swallow a slash or a leading separator.
        {"\x95/..", false},
        {"\\\x95\\", false},
        {"/\x95\\", false},
    };
    voktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.name)));
        EXPECT_EQ(c.confined, IsConfinedRelative(c.name));
        // The resolver answers alike: a name that passes lands under the root.
        if (!*c.name) continue;
        std::string out;
        EXPECT_EQ(c.confined, ResolveUnderRoot(dir.path(), c.name, out));
        if (c.confined) EXPECT_EQ(0u, out.rfind(dir.path() + "/", 0)) << out;
    }
}

TEST_F(PathTree, CaseInsensitiveLookupWithoutRoot) {
    std::string p = ResolveCaseInsensitive(dir.path() + "\\DATA\\models\\hero.msh");
    EXPECT_EQ(p, dir.path() + "/Data/Models/Hero.MSH");
}

TEST(Fifo, WriterOpensOnlyWhenAReaderListens) {
    voktest::TempDir dir;
    std::string path = dir.file("pipe");
    EXPECT_EQ(OpenFifoForWriting(path.c_str()), -1);  // no such FIFO
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(OpenFifoForWriting(path.c_str()), -1);  // nobody reading
}

// The game's question box on a display that does not answer asks nobody:
// nothing is agreed to, and the question is told on stderr.
TEST(MessageBox, AQuestionWhoseBoxCannotOpenAnswersCancel) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    setenv("DISPLAY", ":59999", 1);  // no server listens there
    testing::internal::CaptureStderr();
    const int answer = AskSystemMessageBox("Cap", "Delete?");
    const std::string said = testing::internal::GetCapturedStderr();
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_EQ(answer, kBoxCancel);
    EXPECT_NE(said.find("Cap: Delete? (no box: "), std::string::npos) << said;
    EXPECT_NE(said.find("answered Cancel"), std::string::npos) << said;
}
