// Helpers of the network tests: the Python peer (tools/voknet.py) run in
// the background, a hand-driven clock, and socket pairs for feeding bytes.
#pragma once
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Platform.h"
#include "platform/Socket.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Runs `tools/voknet.py ARGS` on its own thread; its output and exit code
// are there once Done().
class PythonPeer {
public:
    explicit PythonPeer(const std::string& args) {
        m_thread = std::thread([this, args] {
            std::string cmd = "python3 " + voktest::SourcePath("tools/voknet.py") + " " + args + " 2>&1";
            FILE* p = popen(cmd.c_str(), "r");
            if (p) {
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, p)) > 0) m_output.append(buf, n);
                m_code = pclose(p);
            }
            m_done = true;
        });
    }
    ~PythonPeer() { Join(); }
    bool Done() const { return m_done; }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // Only after Join.
    int Code() const { return m_code; }
    const std::string& Output() const { return m_output; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::string m_output;
    int m_code = -1;
};

// The port a "serve" peer wrote, once it is there (the peer renames the
// file into place, so it is never seen half written).
inline int WaitForPortFile(const std::string& path, const PythonPeer& peer) {
    for (;;) {
        std::ifstream f(path);
        int port = 0;
        if (f >> port) return port;
        if (peer.Done()) return -1;
        std::this_thread::yield();
    }
}

// A clock the test moves by hand; the real clock comes back on destruction.
class ManualClock {
public:
    ManualClock() {
        vokplat::SetTickSource([this] { return m_now.load(); });
    }
    ~ManualClock() { vokplat::SetTickSource(nullptr); }
    void Advance(uint32_t ms) { m_now += ms; }
    uint32_t Now() const { return m_now; }

private:
    std::atomic<uint32_t> m_now{100000};
};

struct SocketPair {
    SocketPair() { vokplat::StreamSocketPair(fd); }
    ~SocketPair() {
        for (int s : fd)
            if (s >= 0) vokplat::TcpClose(s);
    }
    int fd[2] = {-1, -1};
};

}  // namespace voktest
