// The root of the runtime's layer chain: it can run the chain's Working on a
// thread of its own and owns the runtime's critical section, which is taken
// only while such a thread exists.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace VokD3D {

class CThread {
public:
    CThread();
    // Stops and joins a running thread. By then the subclass's part is gone
    // while its Working may still run: a subclass whose Working reads its
    // own members is made as TJoinedThread<Subclass> (or calls Stop in its
    // own destructor), which joins before they go.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Asks a running thread to stop (StopRequested turns true), joins it and
    // marks the object interrupted. Called from the thread itself it only
    // asks; the owner joins later.
    virtual void Stop();
    // The thread's body. The default does nothing but mark the work
    // finished. A long Working polls StopRequested and returns when it is
    // set.
    virtual uint32_t Working();

    // Starts a thread running Working. With restart a thread that exists is
    // stopped first; without it, an existing thread makes this fail.
    bool Start(bool restart);
    // A thread exists (started and not yet stopped).
    bool GetStatus() const;
    // Low 32 bits of the thread's kernel and user times in 100 ns units.
    // False when no thread exists.
    bool GetThreadTimes(unsigned long& kernel, unsigned long& user) const;
    bool IsFinished() const { return m_finished.load(); }
    bool IsInterrupted() const { return m_interrupted.load(); }
    bool StopRequested() const { return m_stopRequested.load(); }

    // Enters the critical section, but only while a thread exists; true when
    // it entered. UnLock leaves it only when the calling thread holds it, so
    // a thread that ends between the two cannot leave the section held.
    bool Lock();
    void UnLock();

    // Holds the critical section for a scope when a thread exists.
    class Guard {
    public:
        explicit Guard(CThread& owner) : m_owner(owner), m_locked(owner.Lock()) {}
        ~Guard() {
            if (m_locked) m_owner.UnLock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool Locked() const { return m_locked; }

    private:
        CThread& m_owner;
        bool m_locked;
    };

private:
    static void Entry(void* self);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_working{false};  // set by the thread itself while it works
    std::atomic<void*> m_thread{nullptr};  // platform thread handle, null while none exists
    std::atomic<int> m_threadId{0};
    uint32_t m_reserved = 0;
    void* m_section = nullptr;  // recursive mutex
    std::atomic<std::thread::id> m_sectionOwner{};
    int m_sectionDepth = 0;  // changed only by the holder
};

// A thread object whose thread is stopped and joined before any part of
// it is destroyed: the most derived destructor runs first, so the worker's
// Working never outlives the members it uses.
template <class Worker>
class TJoinedThread final : public Worker {
public:
    using Worker::Worker;
    ~TJoinedThread() override { this->Stop(); }
};

}  // namespace VokD3D
