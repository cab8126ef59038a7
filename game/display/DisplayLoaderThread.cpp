// The loader thread: reads queued files, nothing else (see DisplayLoader.h).
#include <chrono>
#include <cstdio>
#include <new>

#include "game/display/DisplayLoader.h"

#include "engine/foundation/core/OS.h"

namespace VokD3D {

CDisplayLoader::~CDisplayLoader() { Stop(); }

bool CDisplayLoader::Start() {
    if (m_thread) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Still true after an earlier Stop; left so, the new thread would leave at its first wait.
        m_stop = false;
    }
    void* handle = nullptr;
    OS_CreateThread(&handle, &CDisplayLoader::ThreadEntry, this);
    if (!handle) return false;
    m_thread = handle;
    ++m_started;
    return true;
}

void CDisplayLoader::Stop() {
    if (!m_thread) return;
    {
        // Set under the mutex so that the thread cannot test the flag, miss the wake-up and then
        // sleep for good.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The mutex must be free here: the thread has to take it again to see the flag and leave.
    OS_DestroyThread(m_thread);
    m_thread = nullptr;
}

uint64_t CDisplayLoader::Submit(std::vector<std::string> paths) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids begin at 1, which leaves 0 free to mean that no job is being read.
        id = m_nextId++;
        m_pending.push_back(SJob{id, std::move(paths)});
    }
    m_wake.notify_one();
    return id;
}

void CDisplayLoader::Cancel(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A job being read is in neither container, so it can only be marked; Run tests the mark once
    // it holds the lock again.
    if (m_current == id) m_currentCancelled = true;
    m_done.erase(id);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        if (it->id == id) {
            m_pending.erase(it);
            break;
        }
    m_idle.notify_all();
}

bool CDisplayLoader::Take(uint64_t id, Files& out) {
    // False does not tell a job still waiting or being read from a cancelled or unknown one. A job
    // with no readable file still answers true, with an empty list.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_done.find(id);
    if (it == m_done.end()) return false;
    out = std::move(it->second);
    m_done.erase(it);
    return true;
}

bool CDisplayLoader::WaitIdle(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, because the job being read has already left it.
    return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return m_pending.empty() && m_current == 0; });
}

size_t CDisplayLoader::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two jobs waiting, one read and one under way give 4, or 3 once the one under way is
    // cancelled.
    return m_pending.size() + m_done.size() + (m_current && !m_currentCancelled ? 1 : 0);
}

void CDisplayLoader::ThreadEntry(void* loader) { static_cast<CDisplayLoader*>(loader)->Run(); }

void CDisplayLoader::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The condition is tested before sleeping, so jobs queued before the thread started are
        // picked up without a wake-up.
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        // Told to stop, the thread ends itself; the unwinding lets the lock go.
        if (m_stop) {
            OS_ExitThread();
            return;  // only when the thread was not the engine's own
        }
        SJob job = std::move(m_pending.front());
        m_pending.pop_front();
        m_current = job.id;
        m_currentCancelled = false;
        // Reading happens without the lock, so the main thread can submit, take or cancel while
        // the disk is busy.
        lock.unlock();
        Files files = Read(job.paths);
        lock.lock();
        // Stored under the same lock that clears m_current, so no caller sees the job in both
        // places or in neither.
        if (!m_currentCancelled) m_done.emplace(job.id, std::move(files));
        m_current = 0;
        m_idle.notify_all();
    }
}

CDisplayLoader::Files CDisplayLoader::Read(const std::vector<std::string>& paths) {
    Files files;
    for (const std::string& path : paths) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> bytes;
        bool ok = true;
        try {
            uint8_t chunk[65536];
            for (;;) {
                const size_t got = fread(chunk, 1, sizeof chunk, f);
                // Tested before the chunk is added, so a file of exactly kMaxFileBytes is kept and
                // a larger one is dropped whole.
                if (bytes.size() + got > kMaxFileBytes) {
                    ok = false;
                    break;
                }
                bytes.insert(bytes.end(), chunk, chunk + got);
                // A short chunk means end of file or an error, which ferror tells apart. A file of
                // exactly 65536 bytes needs a second read that returns 0.
                if (got < sizeof chunk) {
                    ok = !ferror(f);
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory here costs only this file; it is closed below and the next
            // path is tried.
            ok = false;
        }
        fclose(f);
        if (ok) files.emplace_back(path, std::move(bytes));
    }
    return files;
}

}  // namespace VokD3D
