// A fixed byte ring of whole messages: each record is a u32 length L (the
// message's FullMsgSize rounded up to 4) and L bytes, continuing at the
// ring's start when they reach its end. The writer never reaches or passes
// the reader, so a ring never looks full and empty at once.
//
// A message that does not fit is refused and reported (and logged); what is
// queued stays. The owner decides: a link closes the connection.
//
// The capacity is what the ring may hold, not what it takes: storage is
// allocated with the first record and doubles as records arrive, up to the
// capacity; a ring that has stayed empty a while gives back what it grew
// past a few pages (the owner asks, once a tick). A thousand idle
// connections so cost next to nothing, and a busy one does not allocate
// again with every burst.
//
// A ring that empties starts again at its beginning, so a small backlog
// never wraps; and a busy ring whose backlog has stayed far below its
// storage for a while (a burst long gone) goes back to twice that backlog:
// what a connection holds follows what it has queued, not its worst moment.
#pragma once
#include <cstdint>
#include <memory>

#include "net/transport/VokNetMsg.h"

namespace VokNet {

// Records of this rounded length or more can never be taken out again.
constexpr uint32_t kMsgQueueRecordLimit = 32000;
// Storage a ring starts with, what an idle ring may keep, and how long a
// ring must have seen no record before it counts as idle.
constexpr uint32_t kMsgQueueFirstStorage = 1024;
constexpr uint32_t kMsgQueueKeptStorage = 4096;
constexpr uint32_t kMsgQueueIdleMs = 2000;

class CMsgQueue {
public:
    CMsgQueue() = default;
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    bool Create(uint32_t size, const char* name);
    // Appends a record of `size` bytes; false when it does not fit now, or
    // could never be popped (0 bytes, or rounded length of 32,000 or more).
    bool Push(const uint8_t* bytes, uint32_t size);
    // Pushes a message in its queue form (FullMsgSize bytes); a refusal is
    // logged with the message's addresses.
    static bool PushMsg(CMsgQueue& queue, const CVokNetMsg& msg, bool log = true);
    // Pushes a message given in its wire form (header and items, wireSize
    // bytes, items already checked) with its connection's addresses: the
    // same record PushMsg makes, without a message object in between. A
    // refusal is not logged here: the link that read it says why it closes.
    bool PushWire(const uint8_t* wire, uint32_t wireSize, uint32_t clientIp, uint32_t clientPort, uint32_t serverIp,
                  uint32_t serverPort);
    // 1 taken, 0 empty, -1 the record at the read position cannot be taken.
    int Pop(CVokNetMsg& msg);
    // Takes the next record as its wire form into dest (room bytes), with
    // the message's client address: results as Pop's; -1 also when the
    // wire form would not fit the room.
    int PopWire(uint8_t* dest, uint32_t room, uint32_t* wireSize, uint32_t* clientIp, uint32_t* clientPort);

    bool IsEmpty() const { return m_readPos == m_writePos && m_readLap == m_writeLap; }
    // Bytes in use (records with their length words).
    uint32_t Used() const;
    uint32_t Capacity() const { return m_capacity; }
    // Bytes of storage the ring holds now.
    uint32_t Reserved() const { return m_size; }
    // Gives back storage past what an idle ring keeps when the ring is empty
    // and has taken no record for idleMs up to `now` (milliseconds).
    // Also shrinks an empty ring to twice the largest backlog it held in
    // the last idleMs, when that is a quarter of its storage or less.
    void ReleaseIfIdle(uint32_t now, uint32_t idleMs = kMsgQueueIdleMs);
    const char* Name() const { return m_name; }
    // Would a record of `size` bytes fit now?
    bool Fits(uint32_t size) const;
    // Records held at most (0: as many as the capacity takes).
    void SetRecordLimit(uint32_t records) { m_recordLimit = records; }
    uint32_t Records() const { return m_records; }
    // Drops every record; the storage stays until the ring is idle.
    void Clear();

private:
    // A refusal is logged with the addresses of logHeader's record when
    // `log` is set.
    bool PushParts(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, const uint8_t* logHeader,
                   bool log = true);
    void WriteAt(uint32_t pos, const uint8_t* p, uint32_t n);
    void ReadAt(uint32_t pos, uint8_t* p, uint32_t n) const;
    uint32_t Advance(uint32_t pos, uint32_t n) const;
    // Moves a position and its lap past a record of recordLength bytes.
    void Step(uint32_t& pos, uint32_t& lap, uint32_t recordLength) const;
    // Storage for `need` bytes in use with the writer still short of the
    // reader; what is queued is kept, moved to the start.
    bool Grow(uint32_t need);
    // Checks the record at the read position and reads its 60-byte head.
    int PeekHead(uint8_t* head, uint32_t* recordLength) const;

    char m_name[32] = {};
    uint32_t m_capacity = 0;  // what the ring may hold
    uint32_t m_size = 0;      // storage now: positions wrap here
    std::unique_ptr<uint8_t[]> m_ring;
    uint32_t m_readLap = 0, m_writeLap = 0;
    uint32_t m_readPos = 0, m_writePos = 0;
    uint32_t m_records = 0, m_recordLimit = 0;
    bool m_pushedSinceCheck = false;
    uint32_t m_quietSince = 0;
    // The largest backlog since m_windowStart.
    uint32_t m_windowPeak = 0, m_windowStart = 0;
    // An empty ring's positions go back to its start.
    void RewindIfEmpty();
};

}  // namespace VokNet
