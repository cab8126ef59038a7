/*
 * Starts children with posix_spawnp and keeps the ids of those not yet collected in one locked
 * set. SpawnProcess puts an id in, WaitProcess takes it out once waitpid has reported the end, and
 * SignalProcess and WaitProcess refuse an id that is not there. A child that ends stays a zombie
 * until someone waits for it. The port and memory helpers share none of this state.
 */
#include "platform/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

namespace vokplat {

namespace {
std::mutex g_childLock;
std::set<int> g_children;

bool IsChild(int pid) {
    std::lock_guard<std::mutex> lock(g_childLock);
    return g_children.count(pid) != 0;
}
}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The pointers lead into argv's own strings, which outlive the call; the closing null marks
    // the end of the list for the spawn.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    std::lock_guard<std::mutex> lock(g_childLock);
    g_children.insert(pid);
    return pid;
}

bool SignalProcess(int pid, bool hard) {
    // Once a child is collected the system may give its id to a stranger, so only ids still in the
    // set are signalled.
    if (pid <= 0 || !IsChild(pid)) return false;
    return kill(pid, hard ? SIGKILL : SIGTERM) == 0;
}

int WaitProcess(int pid, int timeoutMs) {
    if (pid <= 0 || !IsChild(pid)) return -1;
    // A negative timeout never gets as far as this deadline while the child runs, because waitpid
    // then blocks.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (true) {
        int status = 0;
        pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            std::lock_guard<std::mutex> lock(g_childLock);
            g_children.erase(pid);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A child ended by SIGKILL (9) answers 137.
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (r < 0) return -1;
        // Tested after waitpid, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int CurrentProcessId() { return int(getpid()); }

int FindFreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one; getsockname then tells which.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool CanConnectLoopback(int port) {
    if (port <= 0 || port > 65535) return false;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

double ResidentMegabytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    // The second field counts pages: 25600 pages of 4096 bytes make 100 megabytes.
    return n == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

}  // namespace vokplat
