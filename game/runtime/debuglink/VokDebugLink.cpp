/*
 * Runs the game's side of a shared memory block through which a debugger in another process
 * watches and holds the runtime. The mode word decides what happens: while it is free, each
 * Publish to a lone debugger copies the snapshot out, and once it is armed, IsStop compares a step
 * with the block's two keys. At a stop, DescribeStep must run before WaitForChoice, whose mode
 * change hands the described fields over. ServeRequests then answers for as long as the debugger
 * keeps the mode at stopped, and Reset arms a released block again.
 */
#include "game/runtime/debuglink/VokDebugLink.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/data/Instance.h"
#include "game/runtime/base/SharedMemory.h"
#include "platform/Platform.h"

namespace VokD3D {

// The hand-over words are read and written as atomics in the machine's own
// order, which must be the block's.
static_assert(std::endian::native == std::endian::little, "the debug block is little-endian");

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
using namespace DebugBlock;

template <class T>
std::atomic_ref<T> Shared(uint8_t* block, size_t at) {
    // atomic_ref needs an aligned address, so an offset passed here must be a multiple of the
    // field's size, as 18744 is for a u32 and 18762 for a u16.
    return std::atomic_ref<T>(*reinterpret_cast<T*>(block + at));
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
    // Each byte is widened before its shift; a plain byte would become an int, and a high top byte
    // would shift into its sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---- the snapshot ----

void SGVDebugInfo::SetText(const char* text) {
    // A text of 300 characters gives n = 255, which leaves one byte for the NUL. Null gives 0 and
    // clears the whole field. The tail is zeroed each time so that a shorter text keeps nothing of
    // a longer one before it.
    const size_t n = text ? strnlen(text, kTextSize - 1) : 0;
    if (n) memcpy(m_bytes.data() + kTextAt, text, n);
    memset(m_bytes.data() + kTextAt + n, 0, kTextSize - n);
}

uint32_t SGVDebugInfo::Get(size_t at) const { return GetLe32(m_bytes.data() + at); }

void SGVDebugInfo::Put(size_t at, uint32_t v) { PutLe32(m_bytes.data() + at, v); }

// ---- the link ----

CVokDebugLink::CVokDebugLink() : m_memory(std::make_unique<CSharedMemory>()) {}

// Defined here because the header only forward-declares CSharedMemory, and unique_ptr needs the
// full type to delete it.
CVokDebugLink::~CVokDebugLink() = default;

std::string CVokDebugLink::BlockName(const char* setting) {
    std::string name = "vokdebug-";
    // A setting of "a/b\c" gives "vokdebug-a_b_c"; null gives the bare prefix.
    for (const char* c = setting ? setting : ""; *c; ++c) name += (*c == '/' || *c == '\\') ? '_' : *c;
    return name;
}

bool CVokDebugLink::Create(const char* setting) {
    // Dropping the old block first also leaves m_block null when the creation below fails, which
    // keeps the link off.
    Close();
    const std::string name = BlockName(setting);
    const uint32_t e = m_memory->Create(name.c_str(), kSize);
    if (e != 0) {
        PLog(0)->Output(kSinks, LOG_ERROR, "debug link off: the block %s cannot be made (%s)", name.c_str(),
                        e == EACCES ? "a block of that name belongs to another user" : std::strerror(int(e)));
        return false;
    }
    m_block = static_cast<uint8_t*>(m_memory->GetMem());
    // The start wait is once per block, so a new block allows it again.
    m_startDone = false;
    // Creation zero-fills; these are the fields a debugger reads first.
    m_block[kReady] = 0;
    m_block[kStart] = 0;
    m_block[kText] = 0;
    PutLe32(m_block + kFrame, 0);
    PutLe32(m_block + kFirstCount, 0);
    PutLe32(m_block + kSecondCount, 0);
    PLog(0)->Output(kSinks, LOG_INFO, "debug link on: block %s", name.c_str());
    return true;
}

void CVokDebugLink::Close() {
    m_block = nullptr;
    m_memory->Close();
}

bool CVokDebugLink::Attached() const {
    // The null test comes first because Shared would otherwise form an address from no block.
    return m_block && Shared<uint16_t>(m_block, kOpenCount).load(std::memory_order_acquire) == 1;
}

uint32_t CVokDebugLink::Now() const {
    if (m_wait.clock) return m_wait.clock();
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Callers must compare by unsigned
    // subtraction, which survives it: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CVokDebugLink::Sleep() const {
    if (m_wait.sleep) m_wait.sleep(1);
    else vokplat::SleepMs(1);
}

void CVokDebugLink::Publish(SGVDebugInfo& snapshot) {
    if (Attached()) {
        // In the other modes the last copy stays still for the debugger to read. The copy is 18744
        // - 4 = 18740 bytes, so it ends just before the mode word.
        if (Shared<uint32_t>(m_block, kMode).load(std::memory_order_acquire) == DEBUGMODE_FREE)
            memcpy(m_block + kSnapshot, snapshot.Bytes(), kHandOver - kSnapshot);
        // Set even when the copy was skipped. When there was one, the release order makes its
        // bytes visible to a reader that loads this byte with acquire.
        Shared<uint8_t>(m_block, kReady).store(1, std::memory_order_release);
    }
    snapshot.SetFrame(snapshot.Frame() + 1);
    snapshot.ClearCounts();
}

bool CVokDebugLink::WaitForStart() {
    if (!m_block || m_startDone || !m_wait.startLimitMs) return true;
    // Set before waiting, so a wait that timed out is not repeated: the next call returns true.
    m_startDone = true;
    PLog(0)->Output(kSinks, LOG_INFO, "debug link: waiting up to %u ms for a debugger to start the game",
                    m_wait.startLimitMs);
    const uint32_t start = Now();
    for (;;) {
        // A second debugger makes the link answer none: the wait goes on
        // until one of them leaves or the limit passes.
        if (Attached() && Shared<uint8_t>(m_block, kStart).load(std::memory_order_acquire) != 0) {
            PLog(0)->Output(kSinks, LOG_INFO, "debug link: the debugger started the game");
            return true;
        }
        const char* why = nullptr;
        if (m_wait.stopRequested && m_wait.stopRequested())
            why = "the runtime is asked to end";
        else if (Now() - start >= m_wait.startLimitMs)
            why = "DebugStartWaitMs has passed";
        if (why) {
            PLog(0)->Output(kSinks, LOG_WARNING, "debug link: no debugger started the game (%s); running on", why);
            return false;
        }
        Sleep();
    }
}

bool CVokDebugLink::IsStop(int first, int second) const {
    if (!Attached()) return false;
    // The keys may be read relaxed because this acquire load comes first; it relies on the
    // debugger writing the keys before it stores the armed mode with release.
    if (Shared<uint32_t>(m_block, kMode).load(std::memory_order_acquire) != DEBUGMODE_ARMED) return false;
    return Shared<int32_t>(m_block, kKeyFirst).load(std::memory_order_relaxed) == first &&
           Shared<int32_t>(m_block, kKeySecond).load(std::memory_order_relaxed) == second;
}

void CVokDebugLink::DescribeStep(const SInstance* const* bound, size_t count) {
    if (!m_block) return;
    const size_t n = std::min<size_t>(count, 3);
    Shared<uint8_t>(m_block, kBoundCount).store(uint8_t(n), std::memory_order_relaxed);
    // All three entries are written even when fewer are bound, so no class of an earlier step
    // remains.
    for (size_t i = 0; i < 3; ++i) {
        const SInstance* instance = i < n && bound ? bound[i] : nullptr;
        // An index too large for the field becomes kNoClass instead of being truncated: 0x10005
        // would otherwise read as class 5.
        const uint16_t cls = instance && instance->ndSubID < kNoClass ? uint16_t(instance->ndSubID) : kNoClass;
        Shared<uint16_t>(m_block, kClassIndex + 2 * i).store(cls, std::memory_order_relaxed);
    }
}

bool CVokDebugLink::Hold(uint32_t mode, const std::function<bool()>& turn, const char* what) {
    // The limit counts from the last answered request, not from the start of the hold. With 5000
    // ms, an answer at 4900 allows waiting until 9900.
    uint32_t start = Now();
    auto modeWord = Shared<uint32_t>(m_block, kMode);
    for (;;) {
        if (modeWord.load(std::memory_order_acquire) != mode) return true;
        // A debugger that is still asking keeps the runtime held.
        if (turn && turn()) start = Now();
        const char* why = nullptr;
        if (Shared<uint16_t>(m_block, kOpenCount).load(std::memory_order_acquire) != 1)
            why = "the debugger is gone or not alone";
        else if (m_wait.stopRequested && m_wait.stopRequested())
            why = "the runtime is asked to end";
        else if (m_wait.limitMs && Now() - start >= m_wait.limitMs)
            why = "DebugWaitMs has passed";
        if (why) {
            // Free running again, unless the debugger has just written a
            // mode of its own.
            uint32_t expected = mode;
            modeWord.compare_exchange_strong(expected, DEBUGMODE_FREE, std::memory_order_acq_rel);
            PLog(0)->Output(kSinks, LOG_WARNING, "debug link: the %s ends early: %s", what, why);
            return false;
        }
        Sleep();
    }
}

void CVokDebugLink::WaitForChoice() {
    if (!Attached()) return;
    uint32_t armed = DEBUGMODE_ARMED;
    // Exchanged rather than stored, since the debugger may have changed the mode after IsStop saw
    // it armed; its choice then stands and nothing waits.
    if (!Shared<uint32_t>(m_block, kMode).compare_exchange_strong(armed, DEBUGMODE_CHOOSING,
                                                                  std::memory_order_acq_rel))
        return;
    // With no turn function, value requests stay unanswered during this wait.
    Hold(DEBUGMODE_CHOOSING, nullptr, "wait for the next step");
}

void CVokDebugLink::ServeRequests(const std::function<bool(uint8_t, uint8_t, uint16_t, uint16_t, SDebugValue&)>& resolve) {
    if (!m_block) return;
    auto request = Shared<uint32_t>(m_block, kRequest);
    auto answerOne = [&]() -> bool {
        if (request.load(std::memory_order_acquire) != DEBUGREQ_PENDING) return false;
        // Each field is read once: the debugger may change them meanwhile.
        const uint8_t slot = Shared<uint8_t>(m_block, kSlot).load(std::memory_order_relaxed);
        const uint8_t count = Shared<uint8_t>(m_block, kBoundCount).load(std::memory_order_relaxed);
        const uint16_t attrib = Shared<uint16_t>(m_block, kAttrib).load(std::memory_order_relaxed);
        // The test keeps the read inside the three class entries. A larger slot still reaches
        // resolve, with kNoClass, and resolve has to judge it.
        const uint16_t cls =
            slot < 3 ? Shared<uint16_t>(m_block, kClassIndex + 2 * slot).load(std::memory_order_relaxed) : kNoClass;
        // Zeroed because all 512 bytes are copied out, which clears what an earlier, longer answer
        // left.
        uint8_t answer[kAnswerSize] = {};
        SDebugValue value;
        bool found = resolve && resolve(slot, count, cls, attrib, value) && value.instance &&
                     value.type != EDT_ABSENT;
        const UVokData* data = found ? value.instance->Slot(value.slot) : nullptr;
        found = found && data;
        if (found && value.type == EDT_STRING) {
            // A null text still counts as found and is answered as an empty string.
            const char* text = data->pcData;
            // A longer text gives its first 511 bytes; the answer always ends
            // with a NUL inside its 512 bytes.
            if (text) memcpy(answer, text, strnlen(text, kAnswerSize - 1));
        } else if (found) {
            PutLe32(answer, SlotBits(*data, value.type));
        }
        memcpy(m_block + kAnswer, answer, kAnswerSize);
        // Stored last, with release, so a debugger that sees the new state also sees the answer
        // bytes.
        request.store(found ? DEBUGREQ_ANSWERED : DEBUGREQ_NO_VALUE, std::memory_order_release);
        return true;
    };
    // Returns at once, answering nothing, unless the debugger has already set the mode to stopped.
    Hold(DEBUGMODE_STOPPED, answerOne, "stop");
}

void CVokDebugLink::Reset() {
    if (!Attached()) return;
    uint32_t released = DEBUGMODE_RELEASED;
    // Only released turns into armed; a free mode, set by the debugger or by a hold that ended
    // early, is left alone.
    Shared<uint32_t>(m_block, kMode).compare_exchange_strong(released, DEBUGMODE_ARMED, std::memory_order_acq_rel);
}

}  // namespace VokD3D
