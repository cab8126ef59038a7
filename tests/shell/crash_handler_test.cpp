// Crash reporting: a helper program crashes on purpose in a child process
// and the test reads the crash log and the dump it left; the report files
// list; the zip and the mail against a local SMTP server with TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "shell/CrashHandler.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;
namespace fs = std::filesystem;

namespace {

// The program that crashes on purpose, and the report program it starts.
const std::string kHelper = voktest::BinaryPath("tests/vok_crash_helper");
const std::string kReport = voktest::BinaryPath("apps/vokcrashreport");
// The tests look for the log, the dump and the exported settings under this name, so it must be
// the file name of the program that crashes.
const std::string kHelperName = fs::path(kHelper).filename().string();

// Nothing inside is escaped, so the text must hold no single quote of its own.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a command through the shell; its exit status (128 + n when signal n
// ended it) and what it printed.
int Shell(const std::string& command, std::string* output = nullptr) {
    // The output and the status go to two files here, so the exit status can't mix with what the
    // command printed. The folder belongs to this one call, which lets nested or repeated calls
    // use the same file names.
    voktest::TempDir dir;
    // The inner shell turns a death by signal into a number, for example 128 + 11 = 139, and echo
    // saves it. The core limit of 0 keeps the deliberate crashes from leaving core files behind.
    std::string cmd =
        "ulimit -c 0; " + command + " > " + Quote(dir.file("out")) + " 2>&1; echo $? > " + Quote(dir.file("status"));
    // The last inner command is the echo, so a nonzero result here means that the shell itself
    // failed or couldn't write the status file, not that the tested command failed. That case is
    // the -1.
    if (std::system(("sh -c " + Quote(cmd)).c_str()) != 0) return -1;
    if (output) *output = voktest::ReadWholeFile(dir.file("out"));
    return std::atoi(voktest::ReadWholeFile(dir.file("status")).c_str());
}

// Turns the dump into name and value pairs by running the reader script on it. Pairs are split at
// white space, so a value with a space in it would shift the pairs after it.
std::map<std::string, std::string> ReadDump(const std::string& path) {
    std::string out;
    std::map<std::string, std::string> facts;
    if (Shell("python3 " + Quote(voktest::SourcePath("tools/crash_dump.py")) + " " + Quote(path), &out) !=
        0) {
        // A function that returns a value can't use ASSERT, so the failure is recorded and the
        // caller goes on with an empty map.
        ADD_FAILURE() << "dump reader: " << out;
        return facts;
    }
    std::istringstream in(out);
    std::string key, value;
    while (in >> key >> value) facts[key] = value;
    return facts;
}

// One row of the fault table. The name is both the helper's CASE argument and the suffix of the
// test's name, so it must keep to letters, digits and underscores. A null function skips the
// addr2line step.
struct CrashCase {
    const char* name;
    int signal;
    const char* exception;  // name and code in the first line
    const char* function;   // where addr2line must place the address
    const char* extra;      // a line the log must hold, or ""
};

}  // namespace

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, ChildLeavesLogAndDumpNamingTheFault) {
    const CrashCase& c = GetParam();
    voktest::TempDir dir;
    std::string output;
    int status = Shell(Quote(kHelper) + " " + Quote(dir.path()) + " " + c.name, &output);
    // An ordinary exit code here would mean that the handler swallowed the signal. For the null
    // write the shell must report 128 + 11 = 139.
    EXPECT_EQ(status, 128 + c.signal) << "the signal goes on to its default action\n" << output;

    std::string logPath = dir.file(kHelperName + ".log");
    ASSERT_TRUE(fs::exists(logPath)) << output;
    // Compared for equality: a single extra bit for the group or for others fails the test.
    EXPECT_EQ(fs::status(logPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::string log = voktest::ReadWholeFile(logPath);
    // Searching backwards from position 0 can match at position 0 alone, so this asks whether the
    // log starts with the text.
    EXPECT_EQ(log.rfind(kHelperName + " caused " + c.exception, 0), 0u) << log.substr(0, 300);
    if (*c.extra) {
        EXPECT_NE(log.find(c.extra), std::string::npos) << log.substr(0, 2000);
    }
    for (const char* part : {"Context:\r\n", "RIP:    0x", "Bytes at CS:RIP:", "Stack:\r\n", "Module 1\r\n",
                             " processor(s)", "memory in use"})
        EXPECT_NE(log.find(part), std::string::npos) << part;

    // The logged address inside the module, given to addr2line, names the
    // crashing function.
    std::smatch m;
    // Group 1 is the module's name, group 2 the full 16-digit address and group 3 the offset
    // inside the module. The offset goes to addr2line, and the full address is compared with the
    // dump below.
    ASSERT_TRUE(std::regex_search(
        log, m, std::regex("in module (\\S+) at [0-9a-f]{4}:([0-9a-f]{16}) \\(\\S+\\+0x([0-9a-f]+)\\)")))
        << log.substr(0, 300);
    std::string rip = m[2].str();
    // An offset means something to addr2line only together with the file it belongs to, so the
    // lookup needs the fault to lie in the helper itself. The abort case has no function to name,
    // because abort raises its signal from inside the C library.
    if (c.function && m[1].str() == kHelperName) {
        std::string where;
        ASSERT_EQ(Shell("addr2line -f -C -e " + Quote(kHelper) + " 0x" + m[3].str(), &where), 0);
        EXPECT_NE(where.find(c.function), std::string::npos) << where;
    } else if (c.function) {
        ADD_FAILURE() << "fault outside the program: " << m[1].str();
    }

    std::string dumpPath = dir.file(kHelperName + ".dmp");
    ASSERT_TRUE(fs::exists(dumpPath));
    EXPECT_EQ(fs::status(dumpPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    auto dump = ReadDump(dumpPath);
    EXPECT_EQ(dump["signal"], std::to_string(c.signal));
    // Both sides are parsed as hexadecimal numbers, so leading zeros or a 0x prefix make no
    // difference.
    EXPECT_EQ(std::stoull(dump["rip"], nullptr, 16), std::stoull(rip, nullptr, 16));
    EXPECT_EQ(dump["stack_ok"], "1");
    EXPECT_EQ(fs::path(dump["exe"]).filename().string(), kHelperName);
    // A missing entry reads as an empty string, which atoi turns into 0, so this also fails when
    // the reader printed no map count.
    EXPECT_GT(std::atoi(dump["maps"].c_str()), 5);
}

// Signal 11 appears with two different names: the handler has to tell an exhausted stack from a
// bad pointer, and it has to run although the normal stack is used up. An integer division by zero
// arrives as signal 8.
INSTANTIATE_TEST_SUITE_P(
    Faults, CrashReport,
    ::testing::Values(CrashCase{"null_write", 11, "an Access Violation (0xc0000005)", "CrashWriteNull",
                                "Write to location 0000000000000000 caused an access violation."},
                      CrashCase{"null_read", 11, "an Access Violation (0xc0000005)", "CrashReadNull",
                                "Read from location 0000000000000000 caused an access violation."},
                      CrashCase{"divide", 8, "an Integer Divide by Zero (0xc0000094)", "CrashDivide", ""},
                      CrashCase{"recurse", 11, "a Stack Overflow (0xc00000fd)", "CrashRecurse", ""},
                      CrashCase{"abort", 6, "an Abort (0x40000015)", nullptr, "Signal 6"}),
    [](const auto& info) { return std::string(info.param.name); });

// The helper executes int3, which raises signal 5, so the shell reports 133. The handler is
// installed in this case too, yet no log may appear.
TEST(CrashReportOnce, BreakpointsAreNotReported) {
    voktest::TempDir dir;
    EXPECT_EQ(Shell(Quote(kHelper) + " " + Quote(dir.path()) + " breakpoint"), 128 + 5);
    EXPECT_FALSE(fs::exists(dir.file(kHelperName + ".log")));
}

// The helper first asks for a report without a fault, prints the result, deletes that report's log
// and dump, and then writes through a null pointer. Files found afterwards could therefore come
// only from the second fault.
TEST(CrashReportOnce, ASecondFaultWritesNothing) {
    voktest::TempDir dir;
    std::string output;
    EXPECT_EQ(Shell(Quote(kHelper) + " " + Quote(dir.path()) + " twice", &output), 128 + 11);
    // Shows that the first report did run. Without this check the missing files below would also
    // fit a handler that never worked.
    EXPECT_NE(output.find("first=1"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.file(kHelperName + ".log")));
    EXPECT_FALSE(fs::exists(dir.file(kHelperName + ".dmp")));
}

TEST(CrashReportOnce, UninstalledHandlerWritesNothing) {
    voktest::TempDir dir;
    // The fault goes to whatever handled it before (the default action, or
    // the address checker's own handler in a checked build).
    EXPECT_NE(Shell(Quote(kHelper) + " " + Quote(dir.path()) + " uninstalled"), 0);
    // The helper set this folder as its report folder before removing the handler, so a log
    // written by mistake would show up here.
    EXPECT_FALSE(fs::exists(dir.file(kHelperName + ".log")));
}

namespace {

// The report program runs on after the client is gone: waits for its zip
// ("CrashReport" and a time stamp) and lists it once it reads whole with
// an entry the test expects.
std::string WaitForReportZip(const voktest::TempDir& dir, const std::string& lastEntry, fs::path* found = nullptr) {
    fs::path zip;
    // The steady clock keeps the limit right when the system time is changed during the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (zip.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            // The full name has 11 + 14 + 4 = 29 characters. Checking the length before taking the
            // last four keeps the subtraction from wrapping around on a short name, and leaves out
            // names with something added at the end.
            if (n.rfind("CrashReport", 0) == 0 && n.size() == std::string("CrashReport20261213123456.zip").size() &&
                n.substr(n.size() - 4) == ".zip")
                zip = e.path();
        }
        if (zip.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set on a timeout too, so the caller can tell "no zip" by the empty path.
    if (found) *found = zip;
    if (zip.empty()) return "";
    std::string listing;
    // The zip may still be being written: unzip retries until it reads whole.
    for (int i = 0; i < 100; ++i) {
        // Lists one entry name per line. After 100 tries the last listing is returned as it is,
        // and the caller's own checks then fail with that text in the message.
        if (Shell("unzip -Z1 " + Quote(zip.string()), &listing) == 0 && listing.find(lastEntry) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return listing;
}

}  // namespace

// The helper receives the extra file as its last argument and adds it from the callback it gave to
// the handler. Finding program.log in the zip shows that the callback ran as part of the report.
TEST(CrashReportOnce, ZipOnlyModeLeavesAZipOfTheReportAndTheCallbacksFile) {
    voktest::TempDir dir;
    dir.write("program.log", "the program's own log\n");
    EXPECT_EQ(Shell(Quote(kHelper) + " " + Quote(dir.path()) + " zip " + Quote(kReport) + " " +
                    Quote(dir.file("program.log"))),
              128 + 11);
    fs::path zip;
    // Waits for the dump's entry, so a zip that can be listed but lacks the dump is read again.
    std::string listing = WaitForReportZip(dir, ".dmp", &zip);
    ASSERT_FALSE(zip.empty());
    EXPECT_EQ(fs::status(zip).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(listing.find("program.log\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(kHelperName + ".log\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(kHelperName + ".dmp\n"), std::string::npos) << listing;
}

// The helper crashes with mode 0 and hands over a script that stands in for the user. The test
// then checks three results: the zip, the exported settings and the transcript of what the dialog
// showed.
TEST(CrashReportOnce, DialogModeAsksThroughTheDialogAndZipsWhatTheUserKept) {
    voktest::TempDir dir;
    dir.write("program.log", "the program's own log\n");
    dir.write("settings.ini", "[Launcher]\nUnitIP=10.0.0.5\nOneTimePwd=ticket-123\n");
    // The user opens the details, looks at the dump, leaves it out and sends.
    dir.write("dialog.script", "details\npreview 2\ntoggle 2\nok\nsend it crashed when I jumped\n");
    EXPECT_EQ(Shell(Quote(kHelper) + " " + Quote(dir.path()) + " dialog " + Quote(kReport) + " " +
                    Quote(dir.file("program.log"))),
              128 + 11);
    // The 0 is the index of the registry key; the helper adds a single one.
    const std::string reg = kHelperName + "_registry_0.reg";
    std::string listing = WaitForReportZip(dir, reg + "\n");
    // Rows count from 0: program.log, the crash log, the dump, the settings. "toggle 2" takes out
    // the dump, and comparing the whole listing proves that it is gone and that the other three
    // kept their order.
    EXPECT_EQ(listing, "program.log\n" + kHelperName + ".log\n" + reg + "\n");
    // The settings went along without the ticket.
    const std::string exported = voktest::ReadWholeFile(dir.file(reg));
    // The ini section becomes a subkey of the path the helper gave, with HKCU written out in full,
    // and the lines end in CR LF.
    EXPECT_NE(exported.find("[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game\\Launcher]\r\n\"UnitIP\"=\"10.0.0.5\""),
              std::string::npos)
        << exported;
    EXPECT_EQ(exported.find("ticket-123"), std::string::npos);

    std::string shown;
    // The report program is a separate process and may still be writing its transcript when the
    // zip is complete, so this polls for the last action for about five seconds.
    for (int i = 0; i < 100 && shown.find("action: send") == std::string::npos; ++i) {
        shown = fs::exists(dir.file("dialog.shown")) ? voktest::ReadWholeFile(dir.file("dialog.shown")) : "";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(shown.rfind("report: " + kHelperName + "\nbanner: " + kHelperName + " 遇到问题需要关闭。\n", 0), 0u)
        << shown;
    // Each piece is searched for by itself, so their order isn't checked. Sizes round up: the
    // 22-byte program.log shows as 1 KB. The preview prints little-endian 32-bit words: the bytes
    // of "VOKD" read 444b4f56, and bytes that can't be printed become dots in the text column.
    for (const std::string& line : std::vector<std::string>{"file: " + dir.file("program.log") + " | Program Log | Program Log | 1 KB  | send\n",
          "row: [x] " + kHelperName + ".log | Crash Log | Crash Log | ",
          "preview: " + kHelperName + ".dmp | Crash Dump | dump\n0x00000000: 444b4f56 00504d55 00000001 00000000 VOKDUMP.........",
          "row: [ ] " + kHelperName + ".dmp | Crash Dump", "row: [x] " + reg + " | Settings | Settings | 1 KB \n",
          "action: ok\n", "action: send\n"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
}

TEST(CrashReportProgram, DialogModeWithoutABoxSendsNothing) {
    voktest::TempDir dir;
    dir.write("a.log", "log\n");
    // No desktop to ask: the user never agreed, so nothing is zipped.
    std::string output;
    // The exit status is still 0: a report that nobody agreed to send doesn't count as a failure
    // of the program.
    EXPECT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(kReport) + " --mode 0 --zip " +
                        Quote(dir.file("r.zip")) + " --program vokgame --file " + Quote(dir.file("a.log")) +
                        " Log",
                    &output),
              0)
        << output;
    EXPECT_NE(output.find("not sent"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir.file("r.zip")));
}

// Adding a known path again drops the old entry and appends a new one: a, b, a leaves b at index 0
// and a, with its newer description, at index 1.
TEST(CrashHandlerFiles, AddFileKeepsOneEntryPerPathOfExistingFilesOnly) {
    voktest::TempDir dir;
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    CrashHandler h;
    h.AddFile(dir.file("missing.txt").c_str(), "Missing");
    EXPECT_EQ(h.FileCount(), 0);
    h.AddFile(dir.file("a.txt").c_str(), "First");
    h.AddFile(dir.file("b.txt").c_str(), "Bee");
    h.AddFile(dir.file("a.txt").c_str(), "Newer");
    // Stops the test on a wrong count, so the indexes 0 and 1 below are in range.
    ASSERT_EQ(h.FileCount(), 2);
    EXPECT_EQ(std::string(h.File(0).path), dir.file("b.txt"));
    EXPECT_EQ(std::string(h.File(1).path), dir.file("a.txt"));
    EXPECT_STREQ(h.File(1).description, "Newer");
    // A folder is not a report file.
    h.AddFile(dir.path().c_str(), "Folder");
    EXPECT_EQ(h.FileCount(), 2);
}

// ---- the mail ----------------------------------------------------------------

namespace {

// Runs the Python mail server for as long as the object lives. The script writes its port and
// process id to the pipe, and the constructor blocks until it has read both.
class SmtpServer {
public:
    SmtpServer(const std::string& folder, const std::string& cert, const std::string& key) {
        // An empty certificate path starts the server without TLS.
        std::string args = cert.empty() ? "--no-tls" : Quote(cert) + " " + Quote(key);
        std::string cmd = "/usr/bin/python3 " + Quote(voktest::SourcePath("tools/smtp_server.py")) + " " +
                          Quote(folder) + " " + args + " < /dev/null";
        m_pipe = popen(cmd.c_str(), "r");
        // Port 0 stands for a server that didn't start; the tests assert a port above 0 before
        // they use it.
        if (m_pipe && std::fscanf(m_pipe, "%d %d", &port, &m_pid) != 2) port = 0;
    }
    ~SmtpServer() {
        // The kill has to come before pclose, which waits for the child to end. The test for a
        // positive id matters because "kill 0" would signal the whole process group, the test
        // program included.
        if (m_pid > 0) std::system(("kill " + std::to_string(m_pid)).c_str());
        if (m_pipe) pclose(m_pipe);
    }
    int port = 0;

private:
    FILE* m_pipe = nullptr;
    int m_pid = 0;
};

// Prepares what a mail test needs: a certificate with its key, an inbox folder and a zip made from
// two small files. The folder must stay the first member, since the paths after it are built from
// it during initialization.
struct MailFixture {
    voktest::TempDir dir;
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    std::string inbox = dir.file("inbox");
    std::string zip = dir.file("CrashReport20261213000000.zip");
    MailFixture() {
        fs::create_directories(inbox);
        // The client connects by address, so the certificate has to name the IP address itself. It
        // is self-signed and therefore serves as its own authority in Settings. -nodes leaves the
        // key without a passphrase, which nobody would be there to type.
        EXPECT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                        "subjectAltName=IP:127.0.0.1 -keyout " +
                        Quote(key) + " -out " + Quote(cert)),
                  0);
        dir.write("vokgame.log", "log text\n");
        // The explicit length of 8 keeps the zero byte after the seven letters; without it the
        // string would end before that byte.
        dir.write("vokgame.dmp", std::string("VOKDUMP\0", 8) + "payload");
        // The expected 2 is the number of files given, so a file that couldn't be packed shows up
        // here and not in a later mail test.
        EXPECT_EQ(ZipReportFiles({dir.file("vokgame.log"), dir.file("vokgame.dmp")}, zip), 2);
    }
    CrashMailSettings Settings(int port) const {
        CrashMailSettings s;
        s.server = "127.0.0.1:" + std::to_string(port);
        s.address = "crash@example.test";
        s.subject = "VokGame crash";
        s.caFile = cert;
        return s;
    }
    int Messages() const {
        int n = 0;
        // Attachments are saved in the same folder, so only the .eml files count as messages.
        for (const auto& e : fs::directory_iterator(inbox)) n += e.path().extension() == ".eml";
        return n;
    }
};

}  // namespace

TEST(CrashMail, ArrivesOverTlsWithTheZipAttached) {
    MailFixture f;
    SmtpServer server(f.inbox, f.cert, f.key);
    ASSERT_GT(server.port, 0);
    std::string response;
    ASSERT_TRUE(SendReportMail(f.Settings(server.port), "the body", f.zip, response)) << response;
    ASSERT_EQ(f.Messages(), 1);
    std::string message = voktest::ReadWholeFile(f.inbox + "/message1.eml");
    EXPECT_NE(message.find("X-TLS: 1"), std::string::npos);
    // The settings hold a single address, which is used as both sender and recipient.
    EXPECT_NE(message.find("X-Mail-From: crash@example.test"), std::string::npos) << message.substr(0, 400);
    EXPECT_NE(message.find("X-Rcpt-To: crash@example.test"), std::string::npos);
    EXPECT_NE(message.find("Subject: VokGame crash"), std::string::npos);
    EXPECT_NE(message.find("the body"), std::string::npos);
    // Compares the saved attachment with the zip byte by byte, so damage from the mail encoding
    // would show.
    EXPECT_EQ(voktest::ReadWholeFile(f.inbox + "/attachment-" + fs::path(f.zip).filename().string()),
              voktest::ReadWholeFile(f.zip));
}

// The report dialog as the user meets it: the desktop's window, typed into
// at the X server's keyboard. The comment becomes the mail's body; the
// details dialog's preview shows the first 65,536 bytes of a longer file.
TEST(CrashReportDialog, ATypedCommentIsMailedAsTheBodyAndThePreviewShowsUpTo64KiB) {
    VOK_NEED_DISPLAY();
    MailFixture f;
    SmtpServer server(f.inbox, f.cert, f.key);
    ASSERT_GT(server.port, 0);
    std::string big;
    // Grows past 100,000 bytes, well over the 65,536 the preview may show, so a preview without a
    // limit would report a different number.
    for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + " of the program's long log\n";
    f.dir.write("big.log", big);
    f.dir.write("small.log", "short\n");
    const std::string zip = f.dir.file("CrashReport20261217000000.zip");
    const std::string report = Quote(kReport) + " --mode 0 --zip " + Quote(zip) + " --program vokgame --server 127.0.0.1:" +
                               std::to_string(server.port) + " --address crash@example.test --subject Crash --ca " +
                               Quote(f.cert) + " --transcript " + Quote(f.dir.file("shown")) + " --file " +
                               Quote(f.dir.file("big.log")) + " Big --file " + Quote(f.dir.file("small.log")) + " Small";
    // Type the comment, open the details, open the first file (Return on its
    // row), leave the details with OK and send. A failed step closes the
    // dialog by its pid, so the run ends either way.
    const std::string keys = "python3 " + Quote(voktest::SourcePath("tools/x_keys.py")) +
                             " wait vokgame type 'it crashed when I jumped, Twice' key alt+d wait " +
                             Quote(vokplat::GbkToUtf8("详细信息")) + " key Return key alt+o wait vokgame key alt+s";
    // The keys go to the window holding the focus: on a display of its own
    // no other test's window can take it.
    voktest::PrivateXServer display;
    ASSERT_TRUE(display.Started()) << "Xvfb did not start";
    // The report program runs in the background while the key script drives it. If the keys fail,
    // the dialog is killed and the script exits with 100; otherwise it passes on the report
    // program's own status. Keeping this in a file also preserves the quotes around the typed
    // text, which would clash with the ones Shell puts around its command.
    f.dir.write("drive.sh", report + " > " + Quote(f.dir.file("report.out")) + " 2>&1 &\np=$!\n" + keys +
                                "\nk=$?\n[ $k -eq 0 ] || kill $p\nwait $p\nr=$?\n"
                                "[ $k -eq 0 ] || exit 100\nexit $r\n");
    std::string output;
    ASSERT_EQ(Shell("sh " + Quote(f.dir.file("drive.sh")), &output), 0)
        << output << voktest::ReadWholeFile(f.dir.file("report.out"));
    ASSERT_EQ(f.Messages(), 1) << voktest::ReadWholeFile(f.dir.file("report.out"));
    const std::string message = voktest::ReadWholeFile(f.inbox + "/message1.eml");
    // The blank line before the text shows that the comment opens a body and isn't part of a
    // header.
    EXPECT_NE(message.find("\r\n\r\nit crashed when I jumped, Twice"), std::string::npos) << message.substr(0, 800);
    EXPECT_TRUE(fs::exists(f.inbox + "/attachment-" + fs::path(zip).filename().string()));
    const std::string shown = voktest::ReadWholeFile(f.dir.file("shown"));
    // One search for three lines in a row: nothing else may be recorded between opening the
    // preview and leaving the details.
    EXPECT_NE(shown.find("action: preview 0\npreview: big.log | text | 65536 bytes shown\naction: ok\n"),
              std::string::npos)
        << shown;
}

// Tries three setups in turn: a server without TLS, a certificate that can't be verified, and
// empty settings. They share one inbox, so its count has to stay at 0 throughout.
TEST(CrashMail, NothingIsSentWithoutTlsOrWithoutSettings) {
    MailFixture f;
    {
        SmtpServer plain(f.inbox, "", "");
        ASSERT_GT(plain.port, 0);
        std::string response;
        EXPECT_FALSE(SendReportMail(f.Settings(plain.port), "body", f.zip, response));
        EXPECT_EQ(f.Messages(), 0) << response;
    }
    {
        // A certificate nobody vouches for is refused too.
        SmtpServer server(f.inbox, f.cert, f.key);
        CrashMailSettings s = f.Settings(server.port);
        // With the test's own certificate no longer named as an authority, the self-signed one has
        // nothing to vouch for it.
        s.caFile.clear();
        std::string response;
        EXPECT_FALSE(SendReportMail(s, "body", f.zip, response));
        EXPECT_EQ(f.Messages(), 0) << response;
    }
    // Default settings name no server, and the response must say so.
    CrashMailSettings none;
    std::string response;
    EXPECT_FALSE(SendReportMail(none, "body", f.zip, response));
    EXPECT_NE(response.find("no mail server"), std::string::npos);
}
