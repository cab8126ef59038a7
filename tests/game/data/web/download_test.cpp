// Downloads against real servers on loopback: nginx for the well-behaved
// cases, the Python fault server for the broken ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "game/data/web/AsyncGetHttpFile.h"
#include "game/data/web/FileCheck.h"
#include "game/data/web/HttpHeaders.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/HttpServers.h"

using namespace VokD3D;
using voktest::FaultServer;
using voktest::LogCapture;
using voktest::NginxServer;
using voktest::ReadWholeFile;
using voktest::RecordingSink;
using voktest::TempDir;

namespace fs = std::filesystem;

namespace {

// A ceiling, not a delay: the waits end as soon as their condition holds, so a high value costs
// time only when a test is failing anyway.
constexpr int kWaitMs = 30000;

// The standard fixes the output of mt19937 for a given seed, so every run gets the same bytes.
// They include zeros and line-end bytes, so code that treated the content as text would spoil the
// file and be noticed.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (auto& c : s) c = char(rng());
    return s;
}

// The expected checksum comes from the same function family as the downloader's own check, so it
// would not reveal a wrong algorithm. This is why the tests compare the file contents as well.
std::string CrcOf(const std::string& path) {
    std::string text;
    EXPECT_TRUE(SampledFileCrc(path, text)) << path;
    return text;
}

// Takes the downloader's own rule for the temporary name, then turns backslashes into slashes,
// because on this platform a backslash would be part of a file name and not a folder separator.
std::string TempOf(const TempDir& base, const std::string& name) {
    std::string path = base.path() + "/" + CAsyncGetHttpFile::TempPathOf(name);
    for (auto& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Creates the folders on the way and replaces any earlier content. ASSERT_NE leaves only this
// helper, not the calling test, and it is allowed here because the helper returns void.
void Put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

// Prepares and runs one transfer; the end record, or kind -1 on time-out.
SDownloadRecord RunTransfer(CAsyncGetHttpFile& d, RecordingSink& sink, const std::string& url, int kind) {
    d.SetUrl(url.c_str());
    // A transfer that ran and failed reports the value -1. With -999 as the starting value, a
    // check for -1 cannot pass by mistake when the transfer was refused at the start or no end
    // record came.
    SDownloadRecord end{-1, -999, nullptr};  // -999: never started
    if (!d.PrepareDownload(&sink, kind) || !d.StartDownload()) return end;
    sink.WaitForEnd(kWaitMs, &end);
    return end;
}

int CountKind(const std::vector<SDownloadRecord>& records, int kind) {
    int n = 0;
    for (const auto& r : records) n += r.kind == kind;
    return n;
}

}  // namespace

// Preparing a request turns the asked kind into the state the worker acts on, so 25 and 3 both
// become 26 and 29 stays as it is. Nothing is started, so the address is not contacted and a null
// sink will do.
TEST(DownloadObject, KindsMapOntoTheKindsTheWorkerRuns) {
    const int table[][2] = {{25, 26}, {3, 26}, {9, 10}, {17, 18}, {21, 22}, {1, 2}, {29, 29}};
    TempDir base;
    for (const auto& row : table) {
        CAsyncGetHttpFile d;
        d.m_szFileName = "a.dat";
        d.m_szCrc = "1";
        d.m_szBaseDir = base.path();
        d.SetUrl("http://127.0.0.1:9/a.dat");
        EXPECT_TRUE(d.PrepareDownload(nullptr, row[0]));
        EXPECT_EQ(d.m_nState.load(), row[1]) << "asked " << row[0];
    }
}

// Each step supplies just one more item, so each refusal has one cause: first no file name, then
// no checksum, then no base folder. After a refusal the state is 0 and the object is still ready
// for another try.
TEST(DownloadObject, RefusesIncompleteRequestsAndOverlongUrls) {
    TempDir dir;
    LogCapture log(dir);
    CAsyncGetHttpFile d;
    d.SetUrl("http://127.0.0.1:9/a.dat");
    d.m_szBaseDir = dir.path();
    EXPECT_FALSE(d.PrepareDownload(nullptr, 25));
    EXPECT_EQ(d.m_nState.load(), 0);
    EXPECT_TRUE(d.m_bReady.load());
    EXPECT_TRUE(log.contains("[Thread]::未保存待下载文件名"));
    d.m_szFileName = "a.dat";
    EXPECT_FALSE(d.PrepareDownload(nullptr, 25));
    EXPECT_TRUE(log.contains("[Thread]::未设置校验文件的校验码：文件[a.dat]"));
    d.m_szCrc = "1";
    d.m_szBaseDir.clear();
    EXPECT_FALSE(d.PrepareDownload(nullptr, 29)) << "no base folder: nothing may land in the working folder";

    CAsyncGetHttpFile never;
    EXPECT_FALSE(never.StartDownload());
    EXPECT_TRUE(log.contains("[Thread]:==下载线程未初始化"));

    // A list of NUL-separated URLs is walked; a URL of 260 bytes is refused.
    std::string longUrl = "http://127.0.0.1/" + std::string(243, 'x');
    // The part in front has 17 characters, and 17 + 243 = 260. The assertion keeps the length
    // right if that part is ever changed.
    ASSERT_EQ(longUrl.size(), 260u);
    std::string list = std::string("http://a/1") + '\0' + longUrl + '\0';
    // SetUrl returns the start of the next entry. The first entry has 10 characters, so next is at
    // offset 11. The second is refused but still stepped over, which leads to offset 272,
    // list.size(), where the string's own terminator reads as the empty entry that ends the list.
    const char* next = d.SetUrl(list.c_str());
    EXPECT_EQ(d.m_szUrl, "http://a/1");
    next = d.SetUrl(next);
    EXPECT_EQ(next, list.c_str() + list.size());
    EXPECT_TRUE(d.m_szUrl.empty());
    EXPECT_FALSE(d.PrepareDownload(nullptr, 1));
}

// One server serves the whole suite, because starting it is slow compared with a download, while
// folder, sink and download object are new for each test. The document root therefore outlives a
// test, and SetUp writes its source file again.
class NginxDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<NginxServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start is reported once with its own message and not as a row of failed downloads.
        ASSERT_TRUE(s_server->ok()) << s_server->error();
        m_source = RandomBytes(300000, 7);
        Put(s_server->docroot() + "/pkg/core.dat", m_source);
        m_down.m_szBaseDir = m_base.path();
        m_down.m_szFileName = "pkg\\core.dat";
        m_down.m_szCrc = CrcOf(s_server->docroot() + "/pkg/core.dat");
    }
    // A finished download empties m_szCrc, and preparation refuses kind 25 without one. A test
    // that fetches twice has to set it again in between.
    SDownloadRecord Fetch(bool resume, const std::string& path = "/pkg/core.dat") {
        m_down.m_bResume = resume;
        return RunTransfer(m_down, m_sink, s_server->url(path), 25);
    }
    std::string Target() const { return ReadWholeFile(m_base.path() + "/pkg/core.dat"); }

    static std::unique_ptr<NginxServer> s_server;
    TempDir m_base;
    std::string m_source;
    // Declared before m_down so that it is destroyed after it: the object that posts records goes
    // first, then the sink that receives them, then the folder.
    RecordingSink m_sink;
    CAsyncGetHttpFile m_down;
};
std::unique_ptr<NginxServer> NginxDownload::s_server;

TEST_F(NginxDownload, AFullDownloadPostsLengthProgressAndEndThenMovesIntoPlace) {
    SDownloadRecord end = Fetch(false);
    ASSERT_EQ(end.kind, DOWNLOAD_END);
    EXPECT_EQ(end.value, 300000);
    EXPECT_EQ(end.object, &m_down);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 300000 raw bytes.
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
    EXPECT_FALSE(fs::exists(TempOf(m_base, "pkg\\core.dat")));

    auto records = m_sink.records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front().kind, DOWNLOAD_LENGTH);
    EXPECT_EQ(records.front().value, 300000);
    int last = 0;
    // Looks at the records between the first and the last. Progress has to rise strictly and reach
    // the full size before the end record. The assertion of at least three records keeps size()
    // and front() meaningful here.
    for (size_t i = 1; i + 1 < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, DOWNLOAD_PROGRESS);
        EXPECT_GT(records[i].value, last);
        last = records[i].value;
    }
    EXPECT_EQ(last, 300000);
    // Success spends the tries; the next preparation gives five again.
    EXPECT_EQ(m_down.m_nRetry.load(), 0);
    EXPECT_TRUE(m_down.m_szCrc.empty());
    // The checksum was used up by the success, so without a new one this preparation would be
    // refused and could not refill the tries.
    m_down.m_szCrc = "1";
    ASSERT_TRUE(m_down.PrepareDownload(&m_sink, 25));
    EXPECT_EQ(m_down.m_nRetry.load(), 5);
}

TEST_F(NginxDownload, APartialFileIsResumedWithARange) {
    Put(TempOf(m_base, "pkg\\core.dat"), m_source.substr(0, 100000));
    SDownloadRecord end = Fetch(true);
    ASSERT_EQ(end.value, 300000);
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
    auto records = m_sink.records();
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].kind, DOWNLOAD_LENGTH);
    // The length record gives the size of the whole file, not the 200000 bytes still to come, so a
    // progress bar starts at the right place after a resume.
    EXPECT_EQ(records[0].value, 300000);
    EXPECT_GT(records[1].value, 100000) << "progress counts the resumed part";
}

TEST_F(NginxDownload, AWholePartialFileGoesStraightToTheCheckWithoutRecords) {
    // nginx answers 416 to a range that starts at the end.
    Put(TempOf(m_base, "pkg\\core.dat"), m_source);
    SDownloadRecord end = Fetch(true);
    EXPECT_EQ(end.value, 300000);
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
    auto records = m_sink.records();
    EXPECT_EQ(CountKind(records, DOWNLOAD_LENGTH), 0);
    EXPECT_EQ(CountKind(records, DOWNLOAD_PROGRESS), 0);
    EXPECT_EQ(records.size(), 1u);
}

// The range would start past the end of the 300000-byte source, so as in the test before there is
// nothing to send for it. Here, though, the partial file is not the whole one, and its length has
// to tell the two cases apart.
TEST_F(NginxDownload, ALongerPartialFileIsFetchedAgainFromByteZero) {
    Put(TempOf(m_base, "pkg\\core.dat"), m_source + "trailing bytes of an older, longer file");
    SDownloadRecord end = Fetch(true);
    EXPECT_EQ(end.value, 300000);
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
}

// The check runs on the temporary file before it is moved, so a bad download leaves the earlier
// target as it was.
TEST_F(NginxDownload, AFailedChecksumReportsFailureAndDeletesTheBadFile) {
    TempDir dir;
    LogCapture log(dir);
    Put(m_base.path() + "/pkg/core.dat", "the good file of an earlier version");
    for (const char* expected : {"12345678", "FFFFFFFF"}) {
        m_sink.clear();
        m_down.m_szCrc = expected;
        SDownloadRecord end = Fetch(false);
        EXPECT_EQ(end.value, -1) << expected;
        EXPECT_FALSE(fs::exists(TempOf(m_base, "pkg\\core.dat"))) << "a retry would resume the bad bytes";
        EXPECT_EQ(Target(), "the good file of an earlier version");
    }
    EXPECT_TRUE(log.contains("CheckCRC() 文件校验失败"));
    // Two failures take the tries from 5 to 3. Preparing again after a failure does not refill
    // them, unlike after a success.
    EXPECT_EQ(m_down.m_nRetry.load(), 3);
}

TEST_F(NginxDownload, AnEmptyFileIsAValidDownload) {
    Put(s_server->docroot() + "/empty.dat", "");
    m_down.m_szFileName = "empty.dat";
    // A length of 0 is a real answer and ends with the value 0. Code that took zero for "no
    // length" or for failure would break this case.
    m_down.m_szCrc = "FFFFFFFF";  // the checksum of an empty file
    SDownloadRecord end = RunTransfer(m_down, m_sink, s_server->url("/empty.dat"), 25);
    EXPECT_EQ(end.value, 0);
    EXPECT_TRUE(fs::exists(m_base.path() + "/empty.dat"));
    EXPECT_EQ(fs::file_size(m_base.path() + "/empty.dat"), 0u);
}

TEST_F(NginxDownload, FailuresCountTheTriesDownAndTheLogHidesTheQuery) {
    TempDir dir;
    LogCapture log(dir);
    for (int expected : {4, 3}) {
        SDownloadRecord end = Fetch(false, "/missing.dat?UserName=1&PassWord=s3cr3t");
        EXPECT_EQ(end.value, -1);
        EXPECT_EQ(m_down.m_nRetry.load(), expected);
        // Any text will do: preparation only wants a checksum to be there, and the 404 ends the
        // transfer before a file could be checked.
        m_down.m_szCrc = "1";
    }
    EXPECT_TRUE(log.contains("[Thread]:==错误状态码1：状态码[404]"));
    EXPECT_TRUE(log.contains("/missing.dat?..."));
    EXPECT_FALSE(log.contains("s3cr3t"));
}

TEST_F(NginxDownload, TargetsOutsideTheBaseFolderAreRefused) {
    TempDir dir;
    LogCapture log(dir);
    for (const char* name : {"../escape.dat", "/tmp/escape.dat", "..\\escape.dat", "C:\\escape.dat"}) {
        m_sink.clear();
        m_down.m_szFileName = name;
        // The checksum is the right one on purpose, so a failure can come only from the target
        // path. The value -1 also shows that the transfer was started and ended with a record,
        // since a refused preparation would give -999.
        m_down.m_szCrc = CrcOf(s_server->docroot() + "/pkg/core.dat");
        SDownloadRecord end = Fetch(false);
        EXPECT_EQ(end.value, -1) << name;
    }
    EXPECT_FALSE(fs::exists(fs::path(m_base.path()).parent_path() / "escape.dat"));
    // A link planted in the base folder is not followed either.
    TempDir outside;
    // "pkg/core.dat" has nothing wrong in its text, so a check of the name alone would let it
    // through. The empty outside folder shows that not even a temporary file was written through
    // the link.
    fs::create_directory_symlink(outside.path(), m_base.path() + "/pkg");
    m_down.m_szFileName = "pkg/core.dat";
    m_down.m_szCrc = CrcOf(s_server->docroot() + "/pkg/core.dat");
    EXPECT_EQ(Fetch(false).value, -1);
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// The transfer is stopped while the handler holds a progress record, then a
// new object resumes the partial file: the result equals the source.
TEST_F(NginxDownload, AStoppedDownloadResumesToAnIdenticalFile) {
    // 8 << 20 is 8388608 bytes, large enough that the transfer is still far from its end at the
    // fifth progress record.
    std::string big = RandomBytes(8 << 20, 11);
    Put(s_server->docroot() + "/big.dat", big);
    std::mutex lock;
    std::condition_variable cv;
    int progress = 0;
    struct HoldingSink : IDownloadSink {
        std::function<void(const SDownloadRecord&)> f;
        void OnDownloadRecord(const SDownloadRecord& r) override { f(r); }
    } holding;
    holding.f = [&](const SDownloadRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        // The worker goes on only after an acknowledgement. Leaving the fifth record without one
        // holds the transfer in the middle of the file until the main thread stops it.
        if (r.kind == DOWNLOAD_PROGRESS && ++progress == 5) {
            cv.notify_all();
            return;  // held: no acknowledgement
        }
        r.object->Acknowledge();
    };
    m_down.m_szFileName = "big.dat";
    m_down.m_szCrc = CrcOf(s_server->docroot() + "/big.dat");
    m_down.m_bResume = true;
    m_down.m_nProgressIntervalMs = 0;  // one record per read
    m_down.SetUrl(s_server->url("/big.dat").c_str());
    ASSERT_TRUE(m_down.PrepareDownload(&holding, 25));
    ASSERT_TRUE(m_down.StartDownload());
    {
        std::unique_lock<std::mutex> g(lock);
        // The condition is tested before waiting, so a fifth record that arrives before this line
        // is not missed.
        ASSERT_TRUE(cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return progress >= 5; }));
    }
    m_down.m_bStop = true;
    EXPECT_TRUE(m_down.Stop());
    EXPECT_EQ(m_down.m_nState.load(), DLS_STOPPED);
    // Read only after Stop has returned and the state is DLS_STOPPED, so the worker no longer adds
    // to the file.
    uintmax_t partial = fs::file_size(TempOf(m_base, "big.dat"));
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, big.size());
    EXPECT_FALSE(fs::exists(m_base.path() + "/big.dat"));

    // A new object knows nothing of the stopped transfer. The temporary file, found by name in the
    // same base folder, is all that the resume can build on.
    CAsyncGetHttpFile again;
    again.m_szBaseDir = m_base.path();
    again.m_szFileName = "big.dat";
    again.m_szCrc = CrcOf(s_server->docroot() + "/big.dat");
    again.m_bResume = true;
    SDownloadRecord end = RunTransfer(again, m_sink, s_server->url("/big.dat"), 25);
    EXPECT_EQ(end.value, int(big.size()));
    EXPECT_GT(m_sink.records().front().value, 0);
    // cmp -s prints nothing and exits with 0 only when both files are the same byte for byte.
    std::string cmd = "cmp -s '" + s_server->docroot() + "/big.dat' '" + m_base.path() + "/big.dat'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A sink that stops its own object at the first progress record of a
// transfer and starts the next at once, from inside the record, 1,000 times.
// Each restart resumes the partial file, so now and then a transfer ends:
// its file must be the source, and the next round starts from its end
// record. One worker runs the object throughout: a second one, or a stopped
// transfer that went on, would corrupt the file or fail under the race
// checker.
TEST_F(NginxDownload, StoppedFromItsOwnSinkAndRestartedAtOnceAThousandTimes) {
    constexpr int kStops = 1000;
    std::mutex lock;
    std::condition_variable cv;
    // The counters are changed by the sink, and by the first restart if it is refused, without
    // taking the lock. The main thread reads them after it has seen done under the lock, and
    // finish sets done under that same lock, so all earlier changes are visible by then.
    int stops = 0, ends = 0, failures = 0, refusals = 0;
    bool done = false;
    std::string target = m_base.path() + "/pkg/core.dat";
    struct RestartingSink : IDownloadSink {
        std::function<void(const SDownloadRecord&)> f;
        void OnDownloadRecord(const SDownloadRecord& r) override { f(r); }
    } sink;
    auto finish = [&] {
        std::lock_guard<std::mutex> g(lock);
        done = true;
        cv.notify_all();
    };
    const std::string crc = CrcOf(s_server->docroot() + "/pkg/core.dat");
    // Name, checksum and resume flag are set anew for every round, since a finished round empties
    // the checksum. A refusal ends the test at once, so the main thread does not wait out its 300
    // seconds.
    auto restart = [&](CAsyncGetHttpFile& d) {
        d.m_szFileName = "pkg\\core.dat";
        d.m_szCrc = crc;
        d.m_bResume = true;
        if (!d.PrepareDownload(&sink, 25) || !d.StartDownload()) {
            ++refusals;
            finish();
        }
    };
    sink.f = [&](const SDownloadRecord& r) {
        CAsyncGetHttpFile& d = *r.object;
        if (r.kind == DOWNLOAD_PROGRESS && stops < kStops) {
            ++stops;
            // Stop is called on the worker's own record, so it must not wait for that worker to
            // finish. No acknowledgement follows, because the record belongs to a transfer that is
            // over.
            d.Stop();
            restart(d);
            return;
        }
        d.Acknowledge();
        if (r.kind != DOWNLOAD_END) return;
        ++ends;
        if (r.value != int32_t(m_source.size()) || ReadWholeFile(target) != m_source) ++failures;
        // Removed so that the next finished round is judged by a file it has put there itself and
        // not by this one.
        fs::remove(target);
        // Once the thousand stops are used up, one more transfer has to run through to its end
        // record, and only that one calls finish.
        if (stops < kStops) restart(d);
        else finish();
    };
    m_down.SetUrl(s_server->url("/pkg/core.dat").c_str());
    restart(m_down);
    // Taken after the first restart, not before. If that restart were refused it would call finish
    // on this thread, which locks the same mutex and would block for good.
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(300), [&] { return done; }))
        << stops << " stops, " << ends << " ends so far";
    EXPECT_EQ(stops, kStops);
    EXPECT_EQ(refusals, 0) << "a stopped object must take the next transfer at once";
    EXPECT_EQ(failures, 0) << "of " << ends << " finished files";
    EXPECT_GE(ends, 2);
}

// The first part of the URL path picks the fault, and the rest names a file in the document root,
// so one source file serves all the broken cases. The server is shared by the suite, and the other
// members are new for each test.
class FaultDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<FaultServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(s_server->ok()) << s_server->error();
        m_source = RandomBytes(50000, 3);
        Put(s_server->docroot() + "/f.dat", m_source);
        m_down.m_szBaseDir = m_base.path();
        m_down.m_szFileName = "f.dat";
        m_down.m_szCrc = CrcOf(s_server->docroot() + "/f.dat");
    }
    SDownloadRecord Fetch(const std::string& path, bool resume, int kind = 25) {
        m_down.m_bResume = resume;
        return RunTransfer(m_down, m_sink, s_server->url(path), kind);
    }
    std::string Target() const { return ReadWholeFile(m_base.path() + "/f.dat"); }

    static std::unique_ptr<FaultServer> s_server;
    TempDir m_base;
    std::string m_source;
    RecordingSink m_sink;
    CAsyncGetHttpFile m_down;
};
std::unique_ptr<FaultServer> FaultDownload::s_server;

TEST_F(FaultDownload, AServerThatIgnoresTheRangeGivesTheWholeFileNotADoubledOne) {
    Put(TempOf(m_base, "f.dat"), m_source.substr(0, 1000));
    SDownloadRecord end = Fetch("/ignore-range/f.dat", true);
    EXPECT_EQ(end.value, 50000);
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
    // The logged request proves that a range from byte 1000 was asked for. The server then sent
    // everything, so the 1000 bytes on disk had to be replaced. Appending would have given 51000.
    EXPECT_EQ(s_server->requests().back(), "/ignore-range/f.dat bytes=1000-");
}

// The bytes on disk can no longer be matched with what the server offers, so the partial file is
// removed and the next try starts from zero.
TEST_F(FaultDownload, APartialAnswerFromTheWrongOffsetIsRefusedAndDropped) {
    Put(TempOf(m_base, "f.dat"), m_source.substr(0, 1000));
    EXPECT_EQ(Fetch("/bad-range/f.dat", true).value, -1);
    EXPECT_FALSE(fs::exists(TempOf(m_base, "f.dat")));
}

TEST_F(FaultDownload, ADroppedConnectionFailsAndTheNextTryResumes) {
    EXPECT_EQ(Fetch("/drop/20000/f.dat", true).value, -1);
    // In contrast to a wrong checksum or a wrong offset, a broken connection leaves good bytes
    // behind. The 20000 received are kept, and the next request starts at exactly that offset.
    EXPECT_EQ(fs::file_size(TempOf(m_base, "f.dat")), 20000u);
    m_down.m_szCrc = CrcOf(s_server->docroot() + "/f.dat");
    EXPECT_EQ(Fetch("/file/f.dat", true).value, 50000);
    EXPECT_EQ(s_server->requests().back(), "/file/f.dat bytes=20000-");
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
}

// Without a length the downloader could not tell a complete file from a cut one, so it fails and
// puts nothing in the target's place.
TEST_F(FaultDownload, AnAnswerWithoutLengthFails) {
    TempDir dir;
    LogCapture log(dir);
    EXPECT_EQ(Fetch("/nolength/f.dat", false).value, -1);
    EXPECT_TRUE(log.contains("获取待下载文件长度失败"));
    EXPECT_FALSE(fs::exists(m_base.path() + "/f.dat"));
}

TEST_F(FaultDownload, StopEndsASlowTransferWithoutAnEndRecordAndTheObjectRunsAgain) {
    Put(s_server->docroot() + "/slow.dat", std::string(400, 's'));
    std::mutex lock;
    std::condition_variable cv;
    int progress = 0;
    m_sink.handler = [&](const SDownloadRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        progress += r.kind == DOWNLOAD_PROGRESS;
        cv.notify_all();
    };
    m_down.m_szFileName = "slow.dat";
    // A wrong checksum is enough, because the transfer is stopped before it gets as far as the
    // check.
    m_down.m_szCrc = "1";
    m_down.SetUrl(s_server->url("/trickle/50/slow.dat").c_str());
    ASSERT_TRUE(m_down.PrepareDownload(&m_sink, 25));
    ASSERT_TRUE(m_down.StartDownload());
    {
        std::unique_lock<std::mutex> g(lock);
        ASSERT_TRUE(cv.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return progress >= 3; }));
    }
    m_down.m_bStop = true;
    m_down.Stop();
    // Stopping posts no end record, so code that waits for one after calling Stop would wait in
    // vain. The state and the ready flag tell that the object is free.
    EXPECT_EQ(CountKind(m_sink.records(), DOWNLOAD_END), 0);
    EXPECT_EQ(m_down.m_nState.load(), DLS_STOPPED);
    EXPECT_TRUE(m_down.m_bReady.load());
    EXPECT_GT(fs::file_size(TempOf(m_base, "slow.dat")), 0u) << "the partial file stays for a resume";

    m_sink.handler = nullptr;
    m_down.m_szFileName = "f.dat";
    m_down.m_szCrc = CrcOf(s_server->docroot() + "/f.dat");
    EXPECT_EQ(Fetch("/file/f.dat", false).value, 50000);
}

// The longest accepted answer has 1023 bytes: 2 + 1021 passes and 2 + 1022 fails. The way the
// answer is split on the network must make no difference, and an empty answer is a success with
// the value 0.
TEST_F(FaultDownload, AnswersArriveWholeInPiecesAndLongOnesFail) {
    struct Case {
        std::string body, path;
        int end;
    } cases[] = {
        {"OK" + std::string(1021, 'a'), "/split/7/answer.txt", 1023},
        {"OK" + std::string(1022, 'a'), "/file/answer.txt", -1},
        {"OK" + std::string(5000, 'a'), "/split/3/answer.txt", -1},
        {"", "/file/answer.txt", 0},
    };
    for (const auto& c : cases) {
        Put(s_server->docroot() + "/answer.txt", c.body);
        m_sink.clear();
        std::string seen;
        m_sink.handler = [&](const SDownloadRecord& r) {
            // Copied at the end record itself, the moment by which the answer has to be complete.
            if (r.kind == DOWNLOAD_END) seen = r.object->m_szAnswer;
        };
        SDownloadRecord end = Fetch(c.path, false, 1);
        EXPECT_EQ(end.value, c.end) << c.path << " " << c.body.size();
        if (c.end >= 0) {
            EXPECT_TRUE(seen == c.body) << seen.size();
        }
    }
}

// The path is what lies between "OK" and the object's file name. The value 35 counts the whole
// answer, "OK" included. If the answer does not end in the object's file name the transfer still
// succeeds, but the path stays empty.
TEST_F(FaultDownload, AnOkAnswerGivesTheDownloadPathBeforeTheFileName) {
    Put(s_server->docroot() + "/answer.txt", "OKhttp://10.0.0.1/res/game/core.dat");
    m_down.m_szFileName = "core.dat";
    EXPECT_EQ(Fetch("/file/answer.txt", false, 21).value, 35);
    EXPECT_EQ(m_down.m_szRetPath, "http://10.0.0.1/res/game/");
    m_down.m_szFileName = "other.dat";
    EXPECT_EQ(Fetch("/file/answer.txt", false, 21).value, 35);
    EXPECT_TRUE(m_down.m_szRetPath.empty());
}

// Kind 29 works on the target file itself, without a temporary file or a checksum. The 7000 bytes
// are therefore put at the final path, and the resume starts from their length.
TEST_F(FaultDownload, TheDirectKindWritesTheTargetWithoutCheck) {
    Put(m_base.path() + "/f.dat", m_source.substr(0, 7000));
    m_down.m_szCrc.clear();
    EXPECT_EQ(Fetch("/file/f.dat", true, 29).value, 50000);
    EXPECT_TRUE(Target() == m_source) << Target().size() << " bytes";
    EXPECT_EQ(s_server->requests().back(), "/file/f.dat bytes=7000-");
}

TEST(DownloadPartial, TheCheckOfAPartialFileGivesItsSizeAndChecksum) {
    TempDir base;
    Put(base.path() + "/VokTemp/res/a.dat.temp", "abcdefgh");
    uint32_t size = 0;
    std::string text;
    ASSERT_TRUE(GetFileCRC(base.path(), "res\\a.dat", size, text));
    EXPECT_EQ(size, 8u);
    // The checksum text can be shorter than eight digits, so it is compared as a string and no
    // width should be assumed.
    EXPECT_EQ(text, "E7DDCE");
    EXPECT_FALSE(GetFileCRC(base.path(), "res\\b.dat", size, text));
    EXPECT_FALSE(GetFileCRC(base.path(), "../a.dat", size, text));
}

// The last position is inclusive and has to be below the total: "2-5/6" ends at the last byte of
// six, while "0-6/6" is one too far. A star for the range means it could not be met, a star for
// the total means it is unknown, and both at once are refused. A refused text leaves every field
// at zero or false.
TEST(HttpHeaders, ContentRangeFormsAndRefusals) {
    struct Case {
        const char* text;
        bool present, unsatisfied, totalKnown;
        uint64_t first, last, total;
    } cases[] = {
        {"bytes 2-5/6", true, false, true, 2, 5, 6},
        {"bytes */6", true, true, true, 0, 0, 6},
        {"bytes 0-9/*", true, false, false, 0, 9, 0},
        {"bytes 5-3/9", false, false, false, 0, 0, 0},  // backwards
        {"bytes 0-6/6", false, false, false, 0, 0, 0},  // past the end
        {"bytes */*", false, false, false, 0, 0, 0},
        {"items 0-1/2", false, false, false, 0, 0, 0},
        {"bytes 0-1/99999999999999999999999", false, false, false, 0, 0, 0},  // overflow
        {"bytes 0-1/2 junk", false, false, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SContentRange r = ParseContentRange(c.text);
        EXPECT_EQ(r.present, c.present) << c.text;
        EXPECT_EQ(r.unsatisfied, c.unsatisfied) << c.text;
        EXPECT_EQ(r.totalKnown, c.totalKnown) << c.text;
        EXPECT_EQ(r.first, c.first) << c.text;
        EXPECT_EQ(r.last, c.last) << c.text;
        EXPECT_EQ(r.total, c.total) << c.text;
    }
    uint64_t n = 0;
    // Blanks around the number are allowed and 0 is a valid length. A trailing letter or a sign
    // refuses the whole text, so "12a" does not count as 12.
    EXPECT_TRUE(ParseContentLength(" 0 ", n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(ParseContentLength("12a", n));
    EXPECT_FALSE(ParseContentLength("-1", n));
}
