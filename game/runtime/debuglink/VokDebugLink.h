// The debug link: a block of shared memory through which one debugger of the
// same user watches the running game, holds it at a rule step and asks for
// attribute values of the instances bound there. Off unless the client ini
// asks for it ([Debug] "DebugLink" 1). docs/DEBUG_LINK.md gives the block's
// layout and the order of the hand-over; tools/vokdebug.py is a debugger
// written from that page alone.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace VokD3D {

class CSharedMemory;
struct SInstance;

// Offsets of the block. The block and the snapshot are bytes at fixed
// offsets; nothing lays a struct over them.
namespace DebugBlock {
constexpr size_t kSize = 19284;
constexpr size_t kOpenCount = 0;  // u16, raised by each debugger that opens the block
constexpr size_t kReady = 2;      // byte, 1 once a frame was published to an attached debugger
constexpr size_t kStart = 3;      // byte, 1 once the debugger lets a waiting runtime begin
constexpr size_t kSnapshot = 4;   // the snapshot's copy starts here
constexpr size_t kText = 4;       // 256 bytes, NUL-terminated
constexpr size_t kTextSize = 256;
constexpr size_t kFrame = 260;         // u32
constexpr size_t kFirstCount = 304;    // u32
constexpr size_t kSecondCount = 10548; // u32
// From here on the block is the hand-over area: the debugger's and the
// stepping operations' fields, never overwritten by a snapshot copy.
constexpr size_t kHandOver = 18744;
constexpr size_t kMode = 18744;       // u32
constexpr size_t kKeyFirst = 18748;   // i32
constexpr size_t kKeySecond = 18752;  // i32
constexpr size_t kRequest = 18756;    // u32
constexpr size_t kBoundCount = 18760; // byte
constexpr size_t kClassIndex = 18762; // 3 x u16
constexpr size_t kSlot = 18768;       // byte
constexpr size_t kAttrib = 18770;     // u16
constexpr size_t kAnswer = 18772;     // 512 bytes
constexpr size_t kAnswerSize = 512;
constexpr uint16_t kNoClass = 0xFFFF;
}  // namespace DebugBlock

enum EDebugMode : uint32_t {
    DEBUGMODE_FREE = 0,      // every publish copies the snapshot
    DEBUGMODE_ARMED = 1,     // stop at the step whose keys match
    DEBUGMODE_RELEASED = 2,  // released by the debugger; turns back to armed
    DEBUGMODE_STOPPED = 3,   // answering value requests
    DEBUGMODE_CHOOSING = 4,  // held until the debugger writes another mode
};

enum EDebugRequest : uint32_t {
    DEBUGREQ_PENDING = 1,
    DEBUGREQ_ANSWERED = 2,
    DEBUGREQ_NO_VALUE = 3,
};

// One frame's snapshot as the runtime fills it: 19,280 bytes, the block's
// bytes 4 onwards. Fields at their fixed offsets, little-endian.
class SGVDebugInfo {
public:
    static constexpr size_t kSize = DebugBlock::kSize - DebugBlock::kSnapshot;
    static constexpr size_t kTextAt = 0, kFrameAt = 256, kFirstCountAt = 300, kSecondCountAt = 10544;

    // Cut to 255 bytes; always NUL-terminated.
    void SetText(const char* text);
    uint32_t Frame() const { return Get(kFrameAt); }
    uint32_t FirstCount() const { return Get(kFirstCountAt); }
    uint32_t SecondCount() const { return Get(kSecondCountAt); }
    void SetFrame(uint32_t v) { Put(kFrameAt, v); }
    void AddFirstCount() { Put(kFirstCountAt, Get(kFirstCountAt) + 1); }
    void AddSecondCount() { Put(kSecondCountAt, Get(kSecondCountAt) + 1); }
    void ClearCounts() {
        Put(kFirstCountAt, 0);
        Put(kSecondCountAt, 0);
    }
    const uint8_t* Bytes() const { return m_bytes.data(); }

private:
    uint32_t Get(size_t at) const;
    void Put(size_t at, uint32_t v);
    std::array<uint8_t, kSize> m_bytes{};
};

// How long the link may hold the runtime, and with what it measures and
// waits. The clock is real time (a stepped game clock stands still while
// the game is held); tests inject both and play the debugger in the sleep.
struct SDebugWait {
    uint32_t limitMs = 0;                  // 0: no limit
    uint32_t startLimitMs = 0;             // before the first tick; 0: no wait
    std::function<uint32_t()> clock;       // monotonic ms; empty: the steady clock
    std::function<void(uint32_t)> sleep;   // empty: the platform's sleep
    std::function<bool()> stopRequested;   // the runtime was asked to end
};

// What answers a value request: the instance and type of (slot, attribute)
// at the current stop, or false when there is none.
struct SDebugValue {
    const SInstance* instance = nullptr;
    uint32_t slot = 0;
    uint32_t type = 0;
};

class CVokDebugLink {
public:
    CVokDebugLink();
    ~CVokDebugLink();
    // The mapping belongs to this object alone.
    CVokDebugLink(const CVokDebugLink&) = delete;
    CVokDebugLink& operator=(const CVokDebugLink&) = delete;

    // The block's name for a "DebugFile" setting: "vokdebug-" and the
    // setting with "/" and "\" turned into "_" (the platform refuses both
    // in a block's name).
    static std::string BlockName(const char* setting);

    // Creates the block (mode 0600, zero-filled; a stale block of ours is
    // taken over). False, logged, when it cannot be made, also when a block
    // of that name belongs to another user: the link then stays off.
    bool Create(const char* setting);
    void Close();
    bool Exists() const { return m_block != nullptr; }
    // Exactly one debugger has the block open.
    bool Attached() const;
    uint8_t* Block() const { return m_block; }

    SDebugWait& Wait() { return m_wait; }

    // Publishes one frame and advances the snapshot's counter (also with
    // no block).
    void Publish(SGVDebugInfo& snapshot);
    // Before the runtime's first tick, once per block: with a start limit
    // set, waits until exactly one debugger is attached and has set the
    // start byte (it has armed what it wants to see), so that a stop is in
    // place before any story runs however slowly the debugger came. False,
    // logged, when the limit passes or the runtime is asked to end first;
    // true at once without a limit, and on every later call.
    bool WaitForStart();
    bool IsStop(int first, int second) const;
    // Writes what is bound at the stop (count and class indexes) for the
    // debugger to read once the runtime holds.
    void DescribeStep(const SInstance* const* bound, size_t count);
    // Mode 1 -> 4 and waits for the debugger's next mode.
    void WaitForChoice();
    // Answers requests while the mode is 3; `resolve` finds the value a
    // request names, or answers false.
    void ServeRequests(const std::function<bool(uint8_t slot, uint8_t count, uint16_t classIndex,
                                                uint16_t attrib, SDebugValue& out)>& resolve);
    // Mode 2 -> 1.
    void Reset();

private:
    // Waits while the mode is `mode`; on each turn `turn` runs (it may
    // answer a request and says whether it did). False when the wait ended
    // early (the debugger left, the runtime must stop, the limit passed):
    // the mode is then set free, logged.
    bool Hold(uint32_t mode, const std::function<bool()>& turn, const char* what);
    uint32_t Now() const;
    void Sleep() const;

    std::unique_ptr<CSharedMemory> m_memory;
    uint8_t* m_block = nullptr;
    bool m_startDone = false;
    SDebugWait m_wait;
};

}  // namespace VokD3D
