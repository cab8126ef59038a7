// vokdbserver as a process, on loopback, through the Python client written
// from the message layouts (dbserver_client.py): over a SQLite file, and over
// a PostgreSQL server the test starts in a private folder on a Unix socket.
#include <gtest/gtest.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "net/dbserver/DBAccounts.h"
#include "net/transport/MsgLink.h"
#include "tests/net/dbserver/DBServerFixture.h"
#include "platform/Process.h"
#include "tests/support/TestPaths.h"

// Tests the database server as a separate program: a test puts a game and a db.ini into a TempDir,
// runs the binary through the shell or posix_spawn, and judges it by exit codes, log text and the
// store it leaves. LoadDBServerGame comes first, since it makes the g/main.ugd that the command
// lines name. DBServerProcess then writes the ini, AddAccount fills the store, Start yields the
// port and RunClient drives the server over it. Folder objects are declared before the processes
// that use them, so they are destroyed after them. PrivatePostgres supplies the other kind of
// store.
extern char** environ;

namespace {

using namespace voktest;

// Its standard output and error go to `output` when one is named.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::string& output = "") {
    // argv borrows the strings of `args`, which outlive the spawn; posix_spawn wants a
    // null-terminated array of non-const pointers and does not change the text.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Error output follows standard output into the same open file, so this has to come after
        // descriptor 1 has been opened.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Counts without overlap, as the search resumes behind each match: "aa" occurs once in "aaa".
// `what` must not be empty, or the position would never advance.
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

void StopProcess(pid_t pid) {
    // The guard matters: kill with -1 signals every process the user may reach, and with 0 the
    // whole process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // Waits until the process has really ended, so its files and port are free again for what
    // follows.
    waitpid(pid, &status, 0);
}

// Waits (boundedly) for a file a started process writes.
std::string WaitForFile(const std::string& path, pid_t pid) {
    // 3000 tries of 20 ms make about 60 seconds. An absent or still empty file counts as not
    // written yet.
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(path);
        std::string line;
        if (in && std::getline(in, line) && !line.empty()) return line;
        // A process that has already ended will write nothing more, so the wait ends early with an
        // empty answer.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// Used for shell words and for Python literals alike. The text must hold no single quote of its
// own, which would end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Owns one ini file and at most one running server. The object can also be used without Start, for
// AddAccount alone: m_pid then stays -1 and the destructor stops nothing.
class DBServerProcess {
public:
    // Accounts hash at the fewest rounds unless the section says otherwise:
    // the checking trees hash slowly, and the full count is for the tests
    // that need a check that takes its time.
    // A server always has a link secret, its clients given it unless a
    // test says otherwise.
    DBServerProcess(const TempDir& dir, const std::string& store, const std::string& dbSection = "") : m_dir(dir) {
        m_ini = dir.file("db.ini");
        const bool rounds = dbSection.find("HashRounds=") != std::string::npos;
        const size_t named = dbSection.find("LinkSecret=");
        if (named != std::string::npos) {
            // The secret is cut out of the section up to the line end, so that RunClient gives the
            // client the same one: "LinkSecret=s3cr3t-link" yields "s3cr3t-link".
            const size_t from = named + std::strlen("LinkSecret=");
            m_secret = dbSection.substr(from, dbSection.find('\n', from) - from);
        }
        // The section's text goes in before [Project], so its keys belong to [DBServer]; unless
        // empty, it must end with a newline. A default is written only where the section does not
        // give that key itself. The temporary stream closes at the end of this statement, so a
        // process started next reads the whole file.
        std::ofstream(m_ini) << "[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=0\n"
                             << (rounds ? "" : "HashRounds=1000\n")
                             << (named != std::string::npos ? "" : "LinkSecret=" + m_secret + "\n") << dbSection
                             << "[Project]\nProjectID=0\n[Store]\n" << store;
    }
    ~DBServerProcess() { StopProcess(m_pid); }
    bool AddAccount(const std::string& name, const std::string& password, const char* mode = "--add-account") {
        // The password is piped in, which keeps it off the server program's command line. A
        // pipeline's exit status is that of its last command, so the result is vokdbserver's, not
        // printf's. add.log is rewritten by each call and holds only the latest output.
        std::string cmd = "printf '%s\\n' " + Quoted(password) + " | " + Quoted(BinaryPath("apps/vokdbserver")) +
                          " " + mode + " " + name + " " + Quoted(m_ini) + " " + Quoted(m_dir.file("g/main.ugd")) +
                          " > " + Quoted(m_dir.file("add.log")) + " 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
    int Start() {
        // The ini asks for port 0, so the real port is known only from the port file that the
        // server writes; -1 means that none appeared in time or the process ended early.
        m_pid = SpawnProcess({BinaryPath("apps/vokdbserver"), "--port-file", m_dir.file("db.port"), m_ini,
                              m_dir.file("g/main.ugd")},
                             m_dir.file("server.log"));
        std::string port = WaitForFile(m_dir.file("db.port"), m_pid);
        return port.empty() ? -1 : std::stoi(port);
    }
    // `sqlite` is the store's file, or a mode ("--...") with its arguments;
    // `env` set, the client's environment says no more than it does.
    int RunClient(int port, const std::string& sqlite, const std::string& env = "") {
        // A mode is passed unquoted so that "--locked 1" reaches the client as two words, while a
        // path is quoted. An empty string passes no argument at all.
        const bool mode = sqlite.rfind("--", 0) == 0;
        // Any non-empty `env`, even a single space, first removes VOK_LINK_SECRET from the
        // environment; " " therefore runs a client without a secret. The text must end in a space,
        // as the interpreter's name follows directly.
        std::string cmd = (env.empty() ? "VOK_LINK_SECRET=" + Quoted(m_secret) + " " : "env -u VOK_LINK_SECRET " + env) +
                          "python3 " + Quoted(SourcePath("tests/net/dbserver/dbserver_client.py")) + " " +
                          std::to_string(port) + " " + Quoted(m_dir.file("g/main.ugd")) +
                          (sqlite.empty() ? "" : " " + (mode ? sqlite : Quoted(sqlite)));
        int rc = std::system(cmd.c_str());
        // A client killed by a signal has no exit status and gives -1, which no test takes for
        // success.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string Log() const { return ReadWholeFile(m_dir.file("server.log")); }

private:
    const TempDir& m_dir;
    std::string m_ini;
    std::string m_secret = "the-tests-link-secret";
    pid_t m_pid = -1;
};

TEST(DBServerProcess, EveryRequestOverTheWireOnSQLite) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("store.sqlite").c_str(), &st), 0);
    // The file exists although Start has not been called yet: AddAccount made it. Masking with
    // 0777 leaves the permission bits without the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store is its owner's alone";
    // The login peer reads and writes the same account rows.
    const std::string peer =
        "import sys; sys.path.insert(0, " + Quoted(SourcePath("tools/vokpeers")) + "); sys.path.insert(0, " +
        Quoted(SourcePath("tools")) + "); import accounts, login; db = " + Quoted(dir.file("store.sqlite")) +
        "; assert accounts.check(db, 'acc', 'secret'); assert not accounts.check(db, 'acc', 'secreT'); "
        "assert accounts.verdict(db, True, 'acc', 'x') == 2; assert accounts.register(db, 'acc', 'x') == 0; "
        "assert accounts.register(db, 'bob', 'pw2') == 1; assert accounts.check(db, 'bob', 'pw2')";
    // The script stands in double quotes for the shell, so its Python strings use single ones. A
    // failed assert ends Python with a non-zero status. It checks acc, which the server program
    // stored, and adds bob, which is verified below by the server's own code.
    EXPECT_EQ(std::system(("python3 -c \"" + peer + "\"").c_str()), 0);
    {
        std::string error;
        // Opened in a block of its own, so that it goes out of scope before the server starts on
        // the same file.
        auto store = VokDBServer::OpenSQLiteStore(dir.file("store.sqlite"), error);
        ASSERT_TRUE(store) << error;
        int get = store->Prepare("SELECT \"salt\",\"hash\",\"rounds\" FROM \"vok_account\" WHERE \"name\"=?");
        std::vector<VokDBServer::SDBRow> rows;
        std::vector<VokDBServer::EColumnKind> kinds{VokDBServer::EColumnKind::Text, VokDBServer::EColumnKind::Text,
                                                    VokDBServer::EColumnKind::Int};
        ASSERT_TRUE(store->Run(get, {VokD3D::SDBValue::Text("bob")}, &rows, &kinds));
        ASSERT_EQ(rows.size(), 1u);
        // Follows the column order of the SELECT: salt, hash, rounds. The rounds are stored with
        // each account, so accounts of different cost can share a store.
        VokDBServer::SAccountHash h{rows[0][0].text, rows[0][1].text, rows[0][2].number};
        EXPECT_TRUE(VokDBServer::VerifyPassword("pw2", h)) << "an account the login peer made";
        EXPECT_FALSE(VokDBServer::VerifyPassword("pw3", h));
    }
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, dir.file("store.sqlite")), 0);
    std::string log = ReadWholeFile(dir.file("add.log"));
    EXPECT_EQ(log.find("secret"), std::string::npos) << "no password in the output";
}

// An operator adding an account that is there is told so, and its password
// stays; a new password is an action of its own, for accounts that exist.
TEST(DBServerProcess, AddingAnExistingAccountIsRefusedAndSetPasswordChangesIt) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n");
    const std::string db = dir.file("store.sqlite");
    auto checks = [&](const char* password) {
        const std::string peer = "import sys; sys.path.insert(0, " + Quoted(SourcePath("tools/vokpeers")) +
                                 "); sys.path.insert(0, " + Quoted(SourcePath("tools")) +
                                 "); import accounts; sys.exit(0 if accounts.check(" + Quoted(db) + ", 'acc', '" +
                                 password + "') else 1)";
        return std::system(("python3 -c \"" + peer + "\"").c_str()) == 0;
    };
    ASSERT_TRUE(server.AddAccount("acc", "first")) << ReadWholeFile(dir.file("add.log"));
    // The cases run in order on one store and build on each other: acc keeps "first" until the
    // third case sets "third", which the last case must leave in place.
    const struct {
        const char* mode;
        const char* name;
        const char* password;
        bool ok;
        const char* said;
        const char* valid;  // the password acc has afterwards
    } cases[] = {
        {"--add-account", "acc", "second", false, "account acc exists; its password is unchanged", "first"},
        {"--set-password", "nobody", "x", false, "no account nobody", "first"},
        {"--set-password", "acc", "third", true, "account acc has a new password", "third"},
        {"--add-account", "bob", "pw", true, "account bob stored", "third"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server.AddAccount(c.name, c.password, c.mode), c.ok) << c.mode << " " << c.name;
        const std::string said = ReadWholeFile(dir.file("add.log"));
        EXPECT_NE(said.find(c.said), std::string::npos) << c.mode << " " << c.name << ": " << said;
        EXPECT_TRUE(checks(c.valid)) << c.mode << " " << c.name << ": acc's password is not " << c.valid;
    }
    EXPECT_FALSE(checks("second"));
}

TEST(DBServerProcess, OnlyPeersThatGiveTheLinkSecretAreServed) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n", "LinkSecret=s3cr3t-link\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    // Strangers first: none of them is heard, and the server goes on.
    EXPECT_EQ(server.RunClient(port, "--stranger", "VOK_LINK_SECRET='s3cr3t-link' "), 0);
    EXPECT_EQ(server.RunClient(port, "--stranger", " "), 0);
    EXPECT_EQ(server.RunClient(port, dir.file("store.sqlite"), "VOK_LINK_SECRET='s3cr3t-link' "), 0);
    // Each refused login is logged as what it is, not as a request.
    const std::string log = server.Log();
    EXPECT_EQ(CountOf(log, "link login from 127.0.0.1:"), 6u) << log;
    EXPECT_EQ(log.find("database request 2 refused"), std::string::npos) << log;
}

TEST(DBServerProcess, RefusedRequestsAreAnsweredAndLoggedOnceWhileOthersAreServed) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n");
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, "--refusals"), 0);
    const std::string log = server.Log();
    for (const char* id : {"53", "40", "36", "42"})
        EXPECT_EQ(CountOf(log, std::string("database request ") + id + " refused"), 1u) << id << "\n" << log;
}

TEST(DBServerProcess, GuessedPasswordsWaitThenAreRefusedWhileOthersAreServed) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    {
        // This object is never started; it only lends its ini to AddAccount, which stores an
        // account at 120000 rounds. The next object rewrites the same db.ini, while the account
        // keeps its rounds in the store.
        DBServerProcess slow(dir, "Kind=sqlite\nFile=store.sqlite\n", "HashRounds=120000\n");
        ASSERT_TRUE(slow.AddAccount("slow", "secret"));
    }
    // The guessed account hashes fast: the checking trees hash slowly.
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n",
                           "LoginFreeFailures=2\nLoginDelayMs=100\nLoginLockAfter=6\nLoginLockSeconds=60\n"
                           "HashRounds=1000\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, "--guesses"), 0);
    const std::string log = server.Log();
    EXPECT_EQ(CountOf(log, "failed too often"), 1u) << log;
    // The client's address as its server gave it (10.0.0.2), in dotted order.
    EXPECT_NE(log.find("from 10.0.0.2 failed too often"), std::string::npos) << log;
    EXPECT_EQ(log.find("guess"), std::string::npos) << "no password in the log";
}

// Checks sent and abandoned by their connections take a bounded share of
// the queue and are dropped unhashed when their connection goes, so a real
// login does not wait behind them.
TEST(DBServerProcess, AbandonedPasswordChecksAreBoundedAndDroppedUnhashed) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    {
        DBServerProcess slow(dir, "Kind=sqlite\nFile=store.sqlite\n", "HashRounds=120000\n");
        ASSERT_TRUE(slow.AddAccount("slow", "secret"));
    }
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, "--abandoned"), 0) << server.Log();
    // The closings are logged as they are handled, which the last answer
    // need not wait for.
    std::string log;
    // The condition rereads the log in every round and ends at nine lines, or after about 60
    // seconds. `log` then still holds the text that the checks below use.
    for (int i = 0; i < 3000 && CountOf(log = server.Log(), "password checks dropped unhashed") < 9; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(CountOf(log, "password checks dropped unhashed"), 9u) << log;
    EXPECT_NE(log.find("too many password checks waiting from one connection"), std::string::npos) << log;
}

// An operator lifts the refusal of an account, then of an address, on the
// running server (vokdbserver --unlock); the server's lock lasts otherwise.
TEST(DBServerProcess, AnOperatorLiftsARefusalOnTheRunningServer) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    // A lock of 900 seconds is too long to run out between two client runs, so what ends it here
    // is --unlock.
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n",
                           "LoginFreeFailures=10\nLoginLockAfter=4\nLoginLockSeconds=900\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    auto unlock = [&](const std::string& what) {
        std::string cmd = Quoted(BinaryPath("apps/vokdbserver")) + " --unlock " + Quoted(what) + " --port-file " +
                          Quoted(dir.file("db.port")) + " " + Quoted(dir.file("db.ini")) + " " +
                          Quoted(dir.file("g/main.ugd")) + " > " + Quoted(dir.file("unlock.out")) + " 2> " +
                          Quoted(dir.file("unlock.err"));
        int rc = std::system(cmd.c_str());
        // Success gives the exact standard output; a failure is prefixed, so it cannot equal an
        // expected text and still shows the reason.
        return (WIFEXITED(rc) ? WEXITSTATUS(rc) : -1) == 0 ? ReadWholeFile(dir.file("unlock.out"))
                                                             : "failed: " + ReadWholeFile(dir.file("unlock.err"));
    };
    // Nothing is refused yet: unlocking is then answered as such and still exits with 0.
    EXPECT_EQ(unlock("acc"), "vokdbserver: acc was not refused\n");
    // Client runs and unlocks alternate, each run starting from the state the step before it left,
    // so their order is fixed.
    EXPECT_EQ(server.RunClient(port, "--locked 1"), 0);
    EXPECT_EQ(unlock("acc"), "vokdbserver: the refusal of acc is lifted\n");
    EXPECT_EQ(server.RunClient(port, "--locked 2"), 0);
    EXPECT_EQ(unlock("10.0.0.2"), "vokdbserver: the refusal of 10.0.0.2 is lifted\n");
    EXPECT_EQ(server.RunClient(port, "--locked 3"), 0);
    const std::string log = server.Log();
    EXPECT_EQ(CountOf(log, "an operator lifted the password refusal of"), 3u) << log;
}

TEST(DBServerProcess, AStoreMadeReadOnlyOrDeletedConfirmsNothingItDidNotKeep) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    // Few rounds: the checking trees hash slowly.
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n", "HashRounds=1000\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, "--store-lost " + Quoted(dir.file("store.sqlite"))), 0);
    const std::string log = server.Log();
    // Once when it went read-only, once when it was deleted.
    EXPECT_EQ(CountOf(log, "the store does not keep what is written:"), 2u) << log;
    EXPECT_EQ(CountOf(log, "is read-only; writes are refused"), 1u) << log;
    EXPECT_EQ(CountOf(log, "is gone"), 1u) << log;
}

TEST(DBServerProcess, StartUpRefusesCollidingTablesAndBadStores) {
    TempDir dir;
    std::vector<std::string> extra = {"Q1"};
    // Nine fillers, F9 to F17, stand between Q1 and Q, which puts the two ten places apart in the
    // class list.
    for (int c = 9; c < 18; ++c) extra.push_back("F" + std::to_string(c));
    extra.push_back("Q");
    ASSERT_TRUE(LoadDBServerGame(dir, extra));
    // A null linkSecret leaves the key out of the ini; an empty one writes the key with nothing
    // after it.
    struct Case {
        const char* linkSecret;
        const char* store;
        const char* says;
    };
    // A secret of exactly kLinkSecretMax characters is already refused, so the longest accepted
    // one is shorter than that constant.
    const std::string tooLong(VokNet::kLinkSecretMax, 'k');
    // Every case loads the same game with colliding names, yet only the first expects that
    // message: the others must name their own setting in spite of it.
    const Case cases[] = {
        {"k", "Kind=sqlite\n", "would share the table"},
        {"k", "Kind=sqlite\nFile=../x.sqlite\n", "plain file name"},
        {"k", "Kind=mysql\n", "neither sqlite nor postgresql"},
        {"k", "Kind=postgresql\nConninfo=host=/nonexistent dbname=x user=y password=hunter2\n", "password file"},
        // Without the secret anyone reaching the port could delete actors:
        // it serves nobody, and says which key is missing.
        {nullptr, "Kind=sqlite\nFile=a.sqlite\n", "[DBServer] LinkSecret is not set"},
        {"", "Kind=sqlite\nFile=a.sqlite\n", "[DBServer] LinkSecret is not set"},
        {tooLong.c_str(), "Kind=sqlite\nFile=a.sqlite\n", "LinkSecret is longer than"},
        // A line holding "#" is a comment: the secret is named, not taken
        // for a missing one.
        {"s3cr3t#link", "Kind=sqlite\nFile=a.sqlite\n", "[DBServer] LinkSecret holds a \"#\""},
        {"k", "Kind=postgresql\nConninfo=host=/nonexistent dbname=x user=y password=hun#ter2\n",
         "[Store] Conninfo holds a \"#\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        std::ofstream(dir.file("db.ini")) << "[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=0\n"
                                          << (c.linkSecret ? std::string("LinkSecret=") + c.linkSecret + "\n" : "")
                                          << "[Store]\n" << c.store;
        std::string cmd = Quoted(BinaryPath("apps/vokdbserver")) + " " + Quoted(dir.file("db.ini")) + " " +
                          Quoted(dir.file("g/main.ugd")) + " > " + Quoted(dir.file("out.log")) + " 2>&1";
        int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
        std::string out = ReadWholeFile(dir.file("out.log"));
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("hunter2"), std::string::npos) << "a password is never written out";
    }
    struct stat st{};
    // stat fails when the file is absent. The four cases that name a.sqlite are all refused for
    // their secret, so none may have created it.
    EXPECT_NE(stat(dir.file("a.sqlite").c_str(), &st), 0) << "a server refused for its secret made no store";
}

// A port that is not a number stops the start with the key named: read as
// a number it would be 0, any free port.
TEST(DBServerProcess, APortThatIsNoNumberStopsTheStart) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    // In turn: no digits, above 65535, below 0, digits with a tail that a lenient parse would read
    // as 12, and nothing at all.
    for (const char* port : {"notanumber", "70000", "-1", "12ab", ""}) {
        SCOPED_TRACE(port);
        std::ofstream(dir.file("db.ini")) << "[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=" << port
                                          << "\nLinkSecret=k\n[Store]\nKind=sqlite\nFile=a.sqlite\n";
        std::string cmd = Quoted(BinaryPath("apps/vokdbserver")) + " " + Quoted(dir.file("db.ini")) + " " +
                          Quoted(dir.file("g/main.ugd")) + " > " + Quoted(dir.file("out.log")) + " 2>&1";
        int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
        const std::string out = ReadWholeFile(dir.file("out.log"));
        EXPECT_NE(out.find("[DBServer] DBServerPort is not a port number"), std::string::npos) << out;
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
    }
}

// A zone server whose link secret the database server refuses says so in
// its log and on its error output, and leaves.
TEST(DBServerProcess, AZoneServerWithAWrongSecretSaysSo) {
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=sqlite\nFile=store.sqlite\n");
    int port = server.Start();
    ASSERT_GT(port, 0);
    std::string ini = "[Gorvane]\nGVServerIp=127.0.0.1\nGVServerPort=0\nUGDFile=g/main.ugd\n[Debug]\nUpdateTimer=20\n"
                      "[DBServer]\nDBServerIp=127.0.0.1\nDBServerPort=" + std::to_string(port) +
                      "\nLinkSecret=not-the-secret\n";
    // The other peers are named at ports nobody answers.
    for (const char* section : {"MainServer", "GMServer", "CacheServer", "LoginServer", "ChargeServer"}) {
        // Key prefixes differ from two of the section names: [GMServer] uses GmServerIp and
        // GmServerPort, [ChargeServer] uses ChargeSvrIp and ChargeSvrPort; the others repeat their
        // section.
        const std::string key = std::strcmp(section, "GMServer") == 0      ? "GmServer"
                                : std::strcmp(section, "ChargeServer") == 0 ? "ChargeSvr"
                                                                             : section;
        ini += std::string("[") + section + "]\n" + key + "Ip=127.0.0.1\n" + key + "Port=" +
               std::to_string(vokplat::FindFreeLoopbackPort()) + "\n";
    }
    std::ofstream(dir.file("zone.ini")) << ini;
    // The zone server runs inside the folder because zone.ini and g/main.ugd are given as relative
    // paths.
    std::string cmd = "cd " + Quoted(dir.path()) + " && " + Quoted(BinaryPath("apps/vokserver")) +
                      " --mode zone zone.ini g/main.ugd > zone.out 2> zone.err";
    int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc;
    const std::string err = ReadWholeFile(dir.file("zone.err"));
    const std::string says = "the database server at 127.0.0.1:" + std::to_string(port) +
                             " refused this server's link login: wrong link secret";
    EXPECT_NE(err.find(says), std::string::npos) << err;
    // Its log (no LogPath: its output) has the error line as well.
    const std::string logs = ReadWholeFile(dir.file("zone.out")) + err;
    EXPECT_NE(logs.find("[Error]: " + says), std::string::npos) << logs;
    EXPECT_EQ(logs.find("not-the-secret"), std::string::npos) << "the secret stays out of the log";
    EXPECT_NE(server.Log().find("link login from 127.0.0.1:"), std::string::npos) << server.Log();
}

// A PostgreSQL server of the test's own: initdb and pg_ctl in a private
// folder, listening on a Unix socket only, run as "nobody" when the test
// runs as root (initdb refuses root), stopped by its pid.
class PrivatePostgres {
public:
    explicit PrivatePostgres(const TempDir& dir) : m_dir(dir) {}
    ~PrivatePostgres() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGINT);  // fast shutdown
        // pg_ctl started the server, so it is not a child and waitpid cannot reap it. Signal 0
        // only tests whether the pid still exists; 1500 tries of 20 ms wait about 30 seconds at
        // most.
        for (int i = 0; i < 1500 && kill(m_pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool Start(std::string& why) {
        glob_t g{};
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
            globfree(&g);
            why = "PostgreSQL's initdb is not installed (scripts/install-deps.sh installs it)";
            return false;
        }
        // glob sorts its matches, so this takes the last installed version in text order; cutting
        // "/initdb" off leaves the bin folder, where pg_ctl is found too.
        std::string bin = g.gl_pathv[g.gl_pathc - 1];
        globfree(&g);
        bin.resize(bin.size() - std::string("/initdb").size());
        std::string as;
        if (geteuid() == 0) {
            struct passwd* nobody = getpwnam("nobody");
            if (!nobody || chown(m_dir.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                why = "the folder cannot be given to nobody";
                return false;
            }
            as = "runuser -u nobody -- ";
        }
        const std::string data = m_dir.file("pg"), sock = m_dir.file("sock");
        mkdir(sock.c_str(), 0700);
        // The folder was just made by root, and the earlier chown covered only its parent.
        if (geteuid() == 0 && chown(sock.c_str(), getpwnam("nobody")->pw_uid, getpwnam("nobody")->pw_gid) != 0) {
            why = "the socket folder cannot be given to nobody";
            return false;
        }
        std::string log = m_dir.file("pg.log");
        // The commands start from /, since nobody may lack access to the current folder. With
        // trust authentication no password is needed, so Conninfo need not hold one, which the
        // database server would refuse.
        std::string cmd = "cd / && " + as + Quoted(bin + "/initdb") + " -D " + Quoted(data) +
                          " -U vok --auth=trust --locale=C -E UTF8 > " + Quoted(log) + " 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            why = "initdb failed: " + ReadWholeFile(log);
            return false;
        }
        // -w makes pg_ctl wait until the server accepts connections, so the pid file can be read
        // right after. The empty listen_addresses turns TCP off and -k names the socket folder.
        cmd = "cd / && " + as + Quoted(bin + "/pg_ctl") + " -D " + Quoted(data) + " -w -l " + Quoted(m_dir.file("pgrun.log")) +
              " -o \"-c listen_addresses='' -k " + sock + "\" start >> " + Quoted(log) + " 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            why = "pg_ctl start failed: " + ReadWholeFile(log) + ReadWholeFile(m_dir.file("pgrun.log"));
            return false;
        }
        // The first line of postmaster.pid is the server's process id, which the destructor needs.
        std::ifstream pidFile(data + "/postmaster.pid");
        if (!(pidFile >> m_pid) || m_pid <= 0) {
            why = "no postmaster.pid";
            return false;
        }
        // libpq takes a host that begins with a slash as the folder of the Unix socket.
        m_conninfo = "host=" + sock + " dbname=postgres user=vok";
        return true;
    }
    const std::string& Conninfo() const { return m_conninfo; }

private:
    const TempDir& m_dir;
    pid_t m_pid = -1;
    std::string m_conninfo;
};

TEST(DBServerProcess, EveryRequestOverTheWireOnPostgres) {
    // The PostgreSQL folder is separate, as it may be handed to nobody. pg is declared before the
    // server and so destroyed after it: the database outlives its client.
    TempDir pgDir;
    PrivatePostgres pg(pgDir);
    std::string why;
    ASSERT_TRUE(pg.Start(why)) << why;
    TempDir dir;
    ASSERT_TRUE(LoadDBServerGame(dir));
    DBServerProcess server(dir, "Kind=postgresql\nConninfo=" + pg.Conninfo() + "\n");
    ASSERT_TRUE(server.AddAccount("acc", "secret")) << ReadWholeFile(dir.file("add.log"));
    int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.RunClient(port, ""), 0);
}

}  // namespace
