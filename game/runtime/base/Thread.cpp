#include "game/runtime/base/Thread.h"

#include "platform/Platform.h"
#include "platform/ThreadTimes.h"

namespace VokD3D {

CThread::CThread() : m_section(vokplat::CreateRecursiveMutex()) {}

CThread::~CThread() {
    Stop();
    vokplat::DestroyRecursiveMutex(m_section);
}

void CThread::Entry(void* self) {
    auto* owner = static_cast<CThread*>(self);
    owner->m_threadId = vokplat::CurrentThreadId();
    // The handle reaches m_thread only once StartThread returns, which may be
    // after the work has begun: until then the section must still be taken.
    owner->m_working = true;
    owner->Working();
    owner->m_working = false;
}

uint32_t CThread::Working() {
    m_finished = true;
    return 0;
}

bool CThread::Start(bool restart) {
    if (restart && m_thread) Stop();
    if (m_thread) return false;
    m_stopRequested = false;
    m_threadId = 0;
    m_thread = vokplat::StartThread(&CThread::Entry, this);
    return m_thread != nullptr;
}

void CThread::Stop() {
    if (!m_thread) return;
    m_stopRequested = true;
    m_interrupted = true;
    // A thread cannot join itself: from inside, the request is all it can
    // do; the owner's next Stop, Start or destructor joins it.
    if (vokplat::IsCurrentThread(m_thread.load())) return;
    vokplat::JoinThread(m_thread.load());
    m_thread = nullptr;
    m_threadId = 0;
}

bool CThread::GetStatus() const { return m_thread != nullptr; }

bool CThread::GetThreadTimes(unsigned long& kernel, unsigned long& user) const {
    kernel = user = 0;
    if (!m_thread) return false;
    uint64_t k = 0, u = 0;
    if (!vokplat::ThreadCpuTimes(m_threadId.load(), k, u)) return false;
    kernel = static_cast<unsigned long>(static_cast<uint32_t>(k));
    user = static_cast<unsigned long>(static_cast<uint32_t>(u));
    return true;
}

bool CThread::Lock() {
    if (!m_thread && !m_working) return false;
    vokplat::LockMutex(m_section);
    m_sectionOwner = std::this_thread::get_id();
    ++m_sectionDepth;
    return true;
}

void CThread::UnLock() {
    if (m_sectionOwner.load() != std::this_thread::get_id() || m_sectionDepth <= 0) return;
    if (--m_sectionDepth == 0) m_sectionOwner = std::thread::id();
    vokplat::UnlockMutex(m_section);
}

}  // namespace VokD3D
