// The shared block: create, open, the open count, and a second process (a
// Python peer mapping the block from /dev/shm) reading it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/runtime/base/SharedMemory.h"
#include "tests/support/TestPaths.h"

using namespace VokD3D;

namespace {

namespace fs = std::filesystem;

// The random number is drawn once per process: two test runs at once get different names, while
// within one run the same `what` gives the same name again. Each block therefore needs its own
// `what`.
std::string UniqueName(const char* what) {
    static const unsigned run = std::random_device{}();
    return std::string("vok_test_") + what + "_" + std::to_string(run);
}

// The open count is the first two bytes of the block, in the machine's byte order. The view must
// be open, as GetMem is read without a null test.
uint16_t Count(const CSharedMemory& m) {
    uint16_t v;
    memcpy(&v, m.GetMem(), 2);
    return v;
}

// What the Python peer sees: count and size.
std::pair<int, long> PeerReads(const std::string& name) {
    std::string cmd = std::string("python3 '") + voktest::SourcePath("tools/shm_count.py") + "' '" + name + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {-1, -1};
    int count = -1;
    long size = -1;
    // A peer that printed less than both numbers gives -1, which no 16-bit count can equal, so the
    // caller's comparison fails.
    if (fscanf(pipe, "%d %ld", &count, &size) != 2) count = -1;
    pclose(pipe);
    return {count, size};
}

}  // namespace

TEST(SharedMemory, CreateGivesAZeroFilledPrivateBlock) {
    std::string name = UniqueName("create");
    CSharedMemory m;
    ASSERT_EQ(m.Create(name.c_str(), 4096), 0u);
    ASSERT_NE(m.GetMem(), nullptr);
    EXPECT_EQ(m.GetSize(), 4096u);
    std::vector<char> zeros(4096, 0);
    EXPECT_EQ(memcmp(m.GetMem(), zeros.data(), 4096), 0);
    EXPECT_EQ(fs::status("/dev/shm/" + name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "the launcher's block carries a login ticket";
    m.Close();
    EXPECT_EQ(m.GetMem(), nullptr);
    EXPECT_FALSE(fs::exists("/dev/shm/" + name)) << "the creator's close removes the name";
}

TEST(SharedMemory, CreateOverAStaleBlockOfOursZeroesIt) {
    std::string name = UniqueName("stale");
    CSharedMemory first;
    ASSERT_EQ(first.Create(name.c_str(), 64), 0u);
    memset(first.GetMem(), 0x5A, 64);
    // The first object still has its block open here, so Create meets an existing name rather than
    // a leftover of a closed one.
    CSharedMemory second;
    ASSERT_EQ(second.Create(name.c_str(), 128), 0u);
    EXPECT_EQ(second.GetSize(), 128u);
    // Byte 10 lies within the 64 bytes filled with 0x5A, so a zero shows that the old content is
    // gone and not just that the added part is empty.
    EXPECT_EQ(static_cast<unsigned char*>(second.GetMem())[10], 0);
}

TEST(SharedMemory, OpenRaisesTheCountSeenByAnotherProcess) {
    std::string name = UniqueName("open");
    CSharedMemory owner;
    ASSERT_EQ(owner.Create(name.c_str(), 256), 0u);
    // Creating does not count as an opening: the count is 0 until someone calls Open.
    EXPECT_EQ(PeerReads(name), std::make_pair(0, 256L));

    CSharedMemory a;
    ASSERT_EQ(a.Open(name.c_str()), 0u);
    EXPECT_EQ(a.GetSize(), 256u);
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(PeerReads(name), std::make_pair(1, 256L));

    CSharedMemory b;
    ASSERT_EQ(b.Open(name.c_str()), 0u);
    EXPECT_EQ(Count(owner), 2);
    EXPECT_EQ(PeerReads(name).first, 2);
    // Writes through one view show in the others.
    static_cast<char*>(b.GetMem())[100] = 'x';
    EXPECT_EQ(static_cast<char*>(owner.GetMem())[100], 'x');
    // A closed opening no longer counts, nor does closing twice.
    b.Close();
    b.Close();
    // Two closes of b took off one opening, 2 to 1; the remaining one is a's.
    EXPECT_EQ(Count(owner), 1);
    EXPECT_EQ(PeerReads(name).first, 1);
    a.Close();
    EXPECT_EQ(Count(owner), 0);
}

TEST(SharedMemory, ConcurrentOpensCountEveryOpening) {
    std::string name = UniqueName("race");
    CSharedMemory owner;
    ASSERT_EQ(owner.Create(name.c_str(), 64), 0u);
    // 4 * 300 = 1200 openings, well within the 16-bit count. An increment that is not atomic
    // across threads would lose some and end lower.
    constexpr int kThreads = 4, kEach = 300;
    std::vector<std::thread> threads;
    // Each thread keeps its openings until the end: the count holds every
    // one of them, and falls back to 0 as they close.
    std::vector<std::vector<std::unique_ptr<CSharedMemory>>> held(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto m = std::make_unique<CSharedMemory>();
                // A failed Open just ends the thread; the total then falls short of 1200 and the
                // comparison after the join reports it.
                if (m->Open(name.c_str()) != 0) return;
                // No lock is needed: the outer vector has its full size before the threads start,
                // and each thread touches only its own inner one.
                held[size_t(t)].push_back(std::move(m));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Count(owner), kThreads * kEach);
    // The threads are joined by now; destroying a std::thread that is still joinable would end the
    // process.
    threads.clear();
    // Clearing destroys the objects on four threads at once, so the lowering of the count is raced
    // just like the raising.
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { held[size_t(t)].clear(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Count(owner), 0);
}

TEST(SharedMemory, OpenFailuresLeaveNoView) {
    CSharedMemory m;
    uint32_t e = m.Open(UniqueName("missing").c_str());
    EXPECT_NE(e, 0u);
    // The value -1 is kept for a block that exists but is too small, as the one-byte case below
    // shows, so a missing block must give something else.
    EXPECT_NE(e, static_cast<uint32_t>(-1)) << "a missing block gives the system's error";
    EXPECT_EQ(m.GetMem(), nullptr);

    // A block of one byte cannot hold the count: refused, not faulted on.
    std::string tiny = UniqueName("tiny");
    CSharedMemory owner;
    ASSERT_EQ(owner.Create(tiny.c_str(), 1), 0u);
    EXPECT_EQ(m.Open(tiny.c_str()), static_cast<uint32_t>(-1));
    EXPECT_EQ(m.GetMem(), nullptr);

    // A block others may write is not trusted.
    std::string open = UniqueName("open_mode");
    // The owner still holds the one-byte block: Create on an object in use moves it to the new
    // name.
    ASSERT_EQ(owner.Create(open.c_str(), 64), 0u);
    // The permissions have to be widened afterwards, because Create itself gives read and write to
    // the owner alone.
    fs::permissions("/dev/shm/" + open, fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
    EXPECT_NE(m.Open(open.c_str()), 0u);
    EXPECT_EQ(m.GetMem(), nullptr);

    // An empty name and names with a slash inside are refused on opening; creating refuses the
    // empty name and a size of zero too.
    for (const char* bad : {"", "a/b", "/x/y"}) EXPECT_NE(m.Open(bad), 0u) << bad;
    EXPECT_NE(owner.Create("", 16), 0u);
    EXPECT_NE(owner.Create(UniqueName("zero").c_str(), 0), 0u);
}
