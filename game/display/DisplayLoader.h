// The loader thread of threaded entity loading.
//
// The OpenGL context belongs to the main thread, and the scene and the
// resource pools are not made for two threads, so the loader touches no
// engine object at all: it only reads the files of queued creations into
// memory. The main thread hands it the paths (resolved under the resource
// root) and, at the start of each frame, takes what it read and makes the
// engine objects from those bytes. One mutex guards the hand-off; nothing
// else is shared.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VokD3D {

class CDisplayLoader {
public:
    // The files one job read: path and bytes; a file that could not be read
    // is missing (its reader on the main thread then finds it as it would).
    using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
    // A file larger than this is left to the main thread's own reader.
    static constexpr size_t kMaxFileBytes = size_t{256} << 20;

    CDisplayLoader() = default;
    ~CDisplayLoader();
    CDisplayLoader(const CDisplayLoader&) = delete;
    CDisplayLoader& operator=(const CDisplayLoader&) = delete;

    // Starts the thread; false (and nothing changes) when it runs already or
    // cannot be started.
    bool Start();
    // Tells the thread to stop, wakes it and waits until it has left its
    // loop: a read under way is finished first. Jobs not yet read stay for
    // the next Start.
    void Stop();
    bool Running() const { return m_thread != nullptr; }
    // Threads started since construction.
    uint32_t ThreadsStarted() const { return m_started; }

    // Queues the paths for reading; the answer names the job.
    uint64_t Submit(std::vector<std::string> paths);
    // Forgets the job: not read, or its bytes dropped (also when it is being
    // read just now). Unknown ids are ignored.
    void Cancel(uint64_t id);
    // True when the job was read: its files are moved to `out` and the job
    // forgotten.
    bool Take(uint64_t id, Files& out);
    // Waits until no job waits to be read or the milliseconds passed; true
    // when idle. Only with the thread running can it become idle.
    bool WaitIdle(uint32_t milliseconds);
    // Jobs submitted and not yet taken or cancelled.
    size_t Outstanding() const;

private:
    struct SJob {
        uint64_t id = 0;
        std::vector<std::string> paths;
    };
    static void ThreadEntry(void* loader);
    void Run();
    static Files Read(const std::vector<std::string>& paths);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // the thread: work or stop
    std::condition_variable m_idle;  // WaitIdle: a job finished
    std::deque<SJob> m_pending;
    std::unordered_map<uint64_t, Files> m_done;
    uint64_t m_nextId = 1;
    uint64_t m_current = 0;  // the job being read, 0 for none
    bool m_currentCancelled = false;
    bool m_stop = false;
    uint32_t m_started = 0;
    void* m_thread = nullptr;  // the engine's thread handle while running
};

}  // namespace VokD3D
