/*
 * Exercises the logger by writing entries through its sinks (file, view text, message box and
 * pipe) and then reading back what arrived. The file tests share a fixture that gives a logger of
 * its own and a base path in a temporary folder; they name the log with SetPrjName, write with
 * Output and compare the bytes on disk. That order matters, because without a name the file sink
 * writes nothing. The logger stays alive while its file is read, so an entry must have reached the
 * file by the time Output returns.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// A private logger writing to a fresh folder; the process-wide ones stay
// untouched for other tests.
struct LogFixture : public ::testing::Test {
    void SetUp() override {
        log = std::make_unique<CLog>();
        base = dir.file("game");
    }
    // Lists every entry of the folder, not just names that look like logs, so an empty answer
    // proves that nothing was created.
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().string());
        // The directory iterator gives no fixed order; sorting makes the answer repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Stands before the logger because members are destroyed in reverse order: the logger goes
    // first, the folder object after it.
    voktest::TempDir dir;
    std::unique_ptr<CLog> log;
    std::string base;
};

}  // namespace

TEST_F(LogFixture, EachKindGetsItsPrefixAndTheTimeOfDay) {
    log->SetPrjName(base.c_str(), false);
    struct Case {
        ELogType kind;
        const char* prefix;
    } cases[] = {
        {LOG_ERROR, "错误"},   {LOG_WARNING, "警告"}, {LOG_LOG, "LOG"},     {LOG_INFO, "日志"},
        {LOG_MONITOR, "监控"}, {LOG_D3D9, "D3D9"},    {LOG_DINPUT, "DINP"}, {LOG_DSOUND, "DSND"},
        {LOG_3D, "三维"},      {LOG_SCENE, "场景"},   {LOG_BRIDGE, "网桥"},
    };
    for (const auto& c : cases) log->Output(LOGSINK_FILE, c.kind, "v=%d", 7);
    std::string text = voktest::ReadWholeFile(base);
    size_t pos = 0;
    // The search position moves on to the end of each matched line, so the entries must also
    // appear in the order they were written.
    for (const auto& c : cases) {
        std::string want = std::string(c.prefix) + ":[";
        size_t at = text.find(want, pos);
        ASSERT_NE(at, std::string::npos) << c.prefix;
        size_t end = text.find("\r\n", at);
        // Cuts out what lies between the opening bracket and the line break. An entry
        // "LOG:[9:5:3]v=7" leaves "9:5:3]v=7". The sizes count bytes, which suits the Chinese
        // prefixes too.
        std::string line = text.substr(at + want.size(), end - at - want.size());
        // The whole remainder must match. One or two digits are accepted for each part of the
        // time, since the logger may write 9:5:3 without leading zeros.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{1,2}:\d{1,2}:\d{1,2}\]v=7)"))) << line;
        pos = end;
    }
}

TEST_F(LogFixture, DebugKindShowsZeroTimeAndHighKindsWriteTheTextAlone) {
    log->SetPrjName(base.c_str(), false);
    log->Output(LOGSINK_FILE, LOG_DEBUG, "dbg");
    // A value above the named kinds, cast by hand, gets neither prefix nor time, but the format
    // arguments are still filled in.
    log->Output(LOGSINK_FILE, static_cast<ELogType>(20), "plain %s", "text");
    // The exact comparison is possible because neither entry depends on the clock.
    EXPECT_EQ(voktest::ReadWholeFile(base), "调试:[0:0:0]dbg\r\nplain text\r\n");
}

// The gate belongs to the logger's state between calls: a gated error is dropped until an entry of
// the opening kind passes, and dropped again after one of the closing kind. Both switching entries
// are themselves written.
TEST_F(LogFixture, ErrorGateOpensWithTwelveAndClosesWithFourteen) {
    log->SetPrjName(base.c_str(), false);
    log->Output(LOGSINK_FILE, LOG_ERROR_GATED, "hidden");
    EXPECT_FALSE(std::filesystem::exists(base));  // nothing at all, not even a file
    log->Output(LOGSINK_FILE, LOG_ERROR_GATE_OPEN, "open");
    log->Output(LOGSINK_FILE, LOG_ERROR_GATED, "shown");
    log->Output(LOGSINK_FILE, LOG_ERROR_GATE_CLOSE, "close");
    log->Output(LOGSINK_FILE, LOG_ERROR_GATED, "hidden again");
    std::string text = voktest::ReadWholeFile(base);
    EXPECT_NE(text.find("]open"), std::string::npos);
    EXPECT_NE(text.find("]shown"), std::string::npos);
    EXPECT_NE(text.find("]close"), std::string::npos);
    // One search covers both dropped entries, as "hidden again" contains "hidden" as well.
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(LogFixture, CallerTextIsFormattedOnceAndLongTextIsBounded) {
    log->SetPrjName(base.c_str(), false);
    // A '%' that arrives through an argument stays a '%'.
    log->Output(LOGSINK_FILE, LOG_INFO, "%s", "100%s done %n");
    // Longer than the 65536 bytes that the check below allows, so the entry has to be cut.
    std::string big(70000, 'x');
    log->Output(LOGSINK_FILE, LOG_INFO, "%s", big.c_str());
    std::string text = voktest::ReadWholeFile(base);
    EXPECT_NE(text.find("]100%s done %n\r\n"), std::string::npos);
    // Steps over the two bytes of the first line break, to the start of the long entry.
    size_t second = text.find("\r\n") + 2;
    std::string line = text.substr(second);
    EXPECT_LT(line.size(), 65536u);
    // The text is cut, not the line ending: the last three bytes are still one x and the break, so
    // a following entry would start on its own line.
    EXPECT_EQ(line.substr(line.size() - 3), "x\r\n");
}

TEST_F(LogFixture, NoProjectNameKeepsTheFileSinkSilent) {
    log->Output(LOGSINK_FILE, LOG_INFO, "nowhere");
    EXPECT_TRUE(LogFiles().empty());
    // Without a file the name is an empty string, not a null pointer.
    EXPECT_STREQ(log->GetCurrentFileName(), "");
}

TEST_F(LogFixture, TimeStampedNameCarriesTheOpeningTime) {
    log->SetPrjName(base.c_str(), true);
    log->Output(LOGSINK_FILE, LOG_INFO, "a");
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    // Six numbers follow the base name, from the year down to the second, each after an
    // underscore.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(".*/game(_\\d+){6}\\.LOG"))) << files[0];
    EXPECT_EQ(files[0], log->GetCurrentFileName());
}

TEST_F(LogFixture, PastTheLimitAPlainNameStartsTheSameFileAgain) {
    log->SetPrjName(base.c_str(), false);
    // One of these entries fits under 40 bytes and two do not, so the second is kept at first and
    // the third crosses the limit.
    log->SetFileSizeLimit(40);
    log->Output(LOGSINK_FILE, LOG_INFO, "first entry");   // opens; not counted
    log->Output(LOGSINK_FILE, LOG_INFO, "second entry");  // ~26 bytes counted
    log->Output(LOGSINK_FILE, LOG_INFO, "third entry");   // past 40: file emptied
    std::string text = voktest::ReadWholeFile(base);
    EXPECT_EQ(text.find("first"), std::string::npos);
    EXPECT_EQ(text.find("second"), std::string::npos);
    // The file is emptied before the entry that crosses the limit is written, so that entry
    // survives.
    EXPECT_NE(text.find("third entry"), std::string::npos);
}

TEST_F(LogFixture, PastTheLimitATimeStampedLogMovesToANewFile) {
    // The name carries the second: a clock the test moves on by one.
    static int second = 0;
    // Set here and not only at the definition, because a static keeps its value when the test is
    // repeated in one process.
    second = 10;
    // The lambda captures nothing; it can read the moving second because that is a static.
    log->SetClock([] {
        vokplat::LocalTime t{};
        t.year = 2024;
        t.month = 5;
        t.day = 6;
        t.hour = 7;
        t.minute = 8;
        t.second = second;
        return t;
    });
    log->SetPrjName(base.c_str(), true);
    log->SetFileSizeLimit(40);
    log->Output(LOGSINK_FILE, LOG_INFO, "first entry");
    std::string firstName = log->GetCurrentFileName();
    EXPECT_NE(firstName.find("_2024_5_6_7_8_10.LOG"), std::string::npos) << firstName;
    // Moves the clock before the limit is reached. The second entry still goes to the old file,
    // since the name is made when a file is opened; the third opens one ending in 11. With the
    // clock standing still both names would be equal and only one file would exist.
    ++second;
    log->Output(LOGSINK_FILE, LOG_INFO, "second entry");
    log->Output(LOGSINK_FILE, LOG_INFO, "third entry");
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(firstName, log->GetCurrentFileName());
    EXPECT_NE(voktest::ReadWholeFile(firstName).find("second entry"), std::string::npos);
    EXPECT_NE(voktest::ReadWholeFile(log->GetCurrentFileName()).find("third entry"), std::string::npos);
    // Takes the test's clock out of the logger again.
    log->SetClock(nullptr);
}

TEST_F(LogFixture, SwitchingSavingOffWritesTheNoticeThenStops) {
    log->SetPrjName(base.c_str(), false);
    // Switching off writes the notice itself, here even as the first text in the file, and only
    // then stops the entries.
    log->SetLogOutOK(false);
    log->Output(LOGSINK_FILE, LOG_INFO, "dropped");
    log->SetLogOutOK(true);
    log->Output(LOGSINK_FILE, LOG_INFO, "kept");
    std::string text = voktest::ReadWholeFile(base);
    EXPECT_NE(text.find("**停止日志存盘**"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LogFixture, ViewTextNeverHoldsMoreThanItsLimitPlusOneEntry) {
    std::string seen;
    int calls = 0;
    log->SetViewPortHWND([&](const char* t) {
        seen = t;
        ++calls;
    });
    EXPECT_EQ(calls, 1);  // shows the current text at once
    // With its line break an entry takes 502 bytes, as kind 20 adds no prefix or time.
    std::string entry(500, 'v');
    for (int i = 0; i < 50; ++i) {
        log->Output(LOGSINK_VIEW, static_cast<ELogType>(20), "%s", entry.c_str());
        // An entry may be added to a text that is still within 9999 bytes, so the bound is 9999 +
        // 502 = 10501. Twenty entries make 10040 and pass; a twenty-first without clearing would
        // make 10542 and fail. Fifty rounds are enough to go past the limit more than once.
        EXPECT_LE(seen.size(), 9999u + entry.size() + 2);
    }
    EXPECT_EQ(seen, log->GetViewText());
    // A length that is a multiple of 502 shows that the text is made of whole entries, none of
    // them cut by the limit.
    EXPECT_EQ(seen.size() % (entry.size() + 2), 0u);
}

TEST_F(LogFixture, MessageBoxSinkUsesTheLogCaption) {
    voktest::MessageBoxCapture cap;
    log->Output(LOGSINK_MESSAGEBOX, LOG_ERROR, "boom");
    ASSERT_EQ(cap.boxes.size(), 1u);
    EXPECT_EQ(cap.boxes[0].caption, "VokGame Msg...");
    // The box gets the same line as the file would, with prefix, time and line break.
    EXPECT_NE(cap.boxes[0].text.find("]boom\r\n"), std::string::npos);
}

TEST_F(LogFixture, PipeSinkWritesPrefixedLinesToAListeningFifo) {
    // The process id keeps test runs going on side by side from sharing a pipe.
    std::string fifoName = "voktest-" + std::to_string(getpid());
    log->SetPipeName(fifoName.c_str());
    std::string path = log->GetPipePath();
    ASSERT_EQ(path.substr(path.size() - fifoName.size()), fifoName);
    log->Output(LOGSINK_PIPE, LOG_INFO, "lost");  // nobody listens: no block, no crash
    EXPECT_FALSE(log->IsConnected());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened without blocking, because a blocking open would wait for a writer, and the writer is
    // this same thread further down. The reader must be there before the next Output, since a pipe
    // without one refuses a writer that does not wait.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    log->SetLogPrefix("zone");
    log->Output(LOGSINK_PIPE, LOG_INFO, "hello");
    EXPECT_TRUE(log->IsConnected());
    char buf[512] = {};
    // Output has already returned, so the line is waiting in the pipe and the read needs no loop.
    ssize_t n = read(reader, buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    std::string got(buf, n);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the logger's prefix, before that of the kind.
    EXPECT_EQ(got.rfind("[zone]日志:[", 0), 0u) << got;
    EXPECT_NE(got.find("]hello\r\n"), std::string::npos);
    close(reader);
    unlink(path.c_str());
}

// An index below or above the range falls back to logger 0 instead of answering null.
TEST(PLog, ThreeLoggersAndOutOfRangeGivesTheFirst) {
    EXPECT_NE(PLog(0), PLog(1));
    EXPECT_NE(PLog(1), PLog(2));
    EXPECT_EQ(PLog(7), PLog(0));
    EXPECT_EQ(PLog(-1), PLog(0));
}
