/*
 * Keeps messages first in, first out in a byte ring whose storage is allocated on demand, up to a
 * fixed capacity. A record is a length word and a payload padded to a multiple of 4; for a message
 * the payload is its local part, wire head and items. Every push goes through PushParts, which
 * checks the capacity, grows the storage if needed and writes; Pop and PopWire check the record
 * through PeekHead before taking it. Reader and writer each have a position and a lap count, and
 * their difference is the bytes in use. Nothing here locks, so callers on several threads must.
 */
#include "net/transport/MsgQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::ByteWriter;
using VokD3D::PLog;

namespace {
// 45 becomes 48, and 0 stays 0. The 64-bit argument keeps the added 3 from wrapping.
constexpr uint32_t RoundUp4(uint64_t n) { return uint32_t((n + 3) & ~uint64_t(3)); }
}  // namespace

bool CMsgQueue::Create(uint32_t size, const char* name) {
    std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
    // Above this, rounding up could leave 32 bits and turn the capacity into 0.
    if (size > 0xFFFFFFF0u) return false;
    m_capacity = RoundUp4(size);
    // No storage is taken yet; the first push finds m_size 0 and calls Grow.
    m_ring.reset();
    m_size = 0;
    m_readLap = m_writeLap = m_readPos = m_writePos = 0;
    m_records = 0;
    m_windowPeak = 0;
    return true;
}

void CMsgQueue::Clear() {
    m_readLap = m_writeLap = m_readPos = m_writePos = 0;
    m_records = 0;
}

// Doubles the storage until it is strictly larger than `need`, capped at the capacity. On failure
// the old ring and its records stay as they were.
bool CMsgQueue::Grow(uint32_t need) {
    uint64_t size = m_size ? uint64_t(m_size) * 2 : kMsgQueueFirstStorage;
    while (size <= need) size *= 2;
    if (size > m_capacity) size = m_capacity;
    size = RoundUp4(size);
    if (size <= need) return false;
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[size]);
    if (!ring) {
        PLog(0)->Output(5, VokD3D::LOG_BRIDGE, "内存不足!消息队列[%s]扩展到%u字节失败", m_name, unsigned(size));
        return false;
    }
    const uint32_t used = Used();
    // The copy unwraps the records to the front of the new ring, so the reader restarts at 0 and
    // the writer at `used`. Used and ReadAt depend on the old m_size, so both must run before it
    // changes.
    if (used) ReadAt(m_readPos, ring.get(), used);
    m_ring = std::move(ring);
    m_size = uint32_t(size);
    m_readPos = m_readLap = m_writeLap = 0;
    m_writePos = used;
    return true;
}

void CMsgQueue::RewindIfEmpty() {
    if (IsEmpty()) m_readLap = m_writeLap = m_readPos = m_writePos = 0;
}

// Gives storage back in two ways: a ring much larger than its recent peak is replaced by a smaller
// one, and one without pushes for idleMs is freed. Both need an empty queue. The unsigned time
// differences stay right when the clock wraps.
void CMsgQueue::ReleaseIfIdle(uint32_t now, uint32_t idleMs) {
    if (uint32_t(now - m_windowStart) >= idleMs) {
        // Empty, the ring moves nothing when it takes smaller storage.
        const uint64_t want = std::max<uint64_t>(kMsgQueueFirstStorage, uint64_t(m_windowPeak) * 2);
        // A peak of 50000 bytes makes `want` at least 100000, so only storage of 200000 or more
        // shrinks. The gap keeps a steady load from shrinking and growing the ring by turns.
        if (IsEmpty() && m_size > kMsgQueueKeptStorage && want * 2 <= m_size) {
            uint64_t size = kMsgQueueFirstStorage;
            while (size < want) size *= 2;
            std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[size]);
            // Without the memory the ring keeps what it has.
            if (ring) {
                m_ring = std::move(ring);
                m_size = uint32_t(size);
                m_readLap = m_writeLap = m_readPos = m_writePos = 0;
            }
        }
        m_windowStart = now;
        // Records still queued count towards the new window's peak.
        m_windowPeak = Used();
    }
    if (m_pushedSinceCheck) {
        m_pushedSinceCheck = false;
        m_quietSince = now;
        return;
    }
    if (m_size <= kMsgQueueKeptStorage || !IsEmpty() || uint32_t(now - m_quietSince) < idleMs) return;
    m_ring.reset();
    m_size = 0;
    m_readLap = m_writeLap = m_readPos = m_writePos = 0;
}

uint32_t CMsgQueue::Used() const {
    // With storage of 100, a reader at 80 and a writer one lap ahead at 20, this gives 100 + 20 -
    // 80 = 40.
    uint64_t w = uint64_t(m_writeLap - m_readLap) * m_size + m_writePos;
    return uint32_t(w - m_readPos);
}

bool CMsgQueue::Fits(uint32_t size) const {
    const uint32_t l = RoundUp4(size);
    // Sizes above 0xFFFFFFFC also round to 0 in 32 bits and are refused here with the empty
    // record.
    if (l == 0 || l >= kMsgQueueRecordLimit) return false;
    // The writer may come up to, but not onto, the reader.
    return uint64_t(Used()) + l + 4 < m_capacity;
}

// Moves past the length word and the padded payload. With storage of 100, position 88 and length
// 16 give 108, so position 8 on the next lap.
void CMsgQueue::Step(uint32_t& pos, uint32_t& lap, uint32_t recordLength) const {
    const uint64_t next = uint64_t(pos) + recordLength + 4;
    if (next >= m_size) {
        pos = uint32_t(next - m_size);
        ++lap;
    } else {
        pos = uint32_t(next);
    }
}

uint32_t CMsgQueue::Advance(uint32_t pos, uint32_t n) const {
    uint64_t p = uint64_t(pos) + n;
    return uint32_t(p >= m_size ? p - m_size : p);
}

void CMsgQueue::WriteAt(uint32_t pos, const uint8_t* p, uint32_t n) {
    // Bytes up to the ring's end go first; the rest continue at its start.
    uint32_t first = m_size - pos < n ? m_size - pos : n;
    if (first) std::memcpy(m_ring.get() + pos, p, first);
    if (n > first) std::memcpy(m_ring.get(), p + first, n - first);
}

void CMsgQueue::ReadAt(uint32_t pos, uint8_t* p, uint32_t n) const {
    uint32_t first = m_size - pos < n ? m_size - pos : n;
    if (first) std::memcpy(p, m_ring.get() + pos, first);
    if (n > first) std::memcpy(p + first, m_ring.get(), n - first);
}

// Joins two pieces into one record, or refuses it before a byte is written. `logHeader` serves
// only the overflow line and must hold 36 bytes.
bool CMsgQueue::PushParts(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, const uint8_t* logHeader,
                          bool log) {
    const uint64_t total = uint64_t(na) + nb;
    const bool counted = m_recordLimit == 0 || m_records < m_recordLimit;
    if (total > 0xFFFFFFF0u || !counted || !Fits(uint32_t(total))) {
        if (!log) return false;
        uint32_t ip[4] = {0, 0, 0, 0};
        if (logHeader)
            for (int i = 0; i < 4; ++i) ip[i] = ByteCursor::U32At(logHeader + 20 + 4 * i);
        PLog(0)->Output(5, VokD3D::LOG_BRIDGE, "!!!消息队列溢出Client[0x%x:%d]Server[0x%x:%d]信息：%d[%d]->%d[%d]+%d",
                        ip[0], int(ip[1]), ip[2], int(ip[3]), int(m_readPos), int(m_readLap), int(m_writePos),
                        int(m_writeLap), int(total));
        return false;
    }
    const uint32_t l = RoundUp4(total);
    // Within the capacity, but perhaps not yet within the storage.
    if (uint64_t(Used()) + l + 4 >= m_size && !Grow(Used() + l + 4)) return false;
    // Grow may have replaced the ring, so its pointer is taken only now.
    ByteWriter ring(m_ring.get(), m_size);
    ring.Seek(m_writePos);
    ring.U32(l);  // never straddles: all multiples of 4
    uint32_t at = Advance(m_writePos, 4);
    WriteAt(at, a, na);
    at = Advance(at, na);
    if (nb) WriteAt(at, b, nb);
    // The step uses the padded length; padding bytes are never written, and message readers go by
    // the data length in the header.
    Step(m_writePos, m_writeLap, l);
    ++m_records;
    m_pushedSinceCheck = true;
    if (const uint32_t used = Used(); used > m_windowPeak) m_windowPeak = used;
    return true;
}

bool CMsgQueue::Push(const uint8_t* bytes, uint32_t size) {
    if (!bytes && size) return false;
    // The four address fields end at byte 36; a shorter record is logged with zeros.
    return PushParts(bytes, size, nullptr, 0, size >= 36 ? bytes : nullptr);
}

bool CMsgQueue::PushMsg(CMsgQueue& queue, const CVokNetMsg& msg, bool log) {
    uint8_t head[kNetMsgHeaderPart];
    msg.WriteHeaderPart(head);
    if (queue.PushParts(head, kNetMsgHeaderPart, msg.Items(), msg.m_head.dataLength, head, log)) return true;
    if (!log) return false;
    PLog(0)->Output(5, VokD3D::LOG_BRIDGE, "hqlog!!!消息队列溢出Client[0x%x:%d]Server[0x%x:%d]", msg.m_clientIp,
                    int(msg.m_clientPort), msg.m_serverIp, int(msg.m_serverPort));
    return false;
}

// Queues a message as it came off the socket, without building a message object. The fields below
// must keep the header part's order, since PopWire reads the client address at offsets 20 and 24.
// A refusal is not logged here.
bool CMsgQueue::PushWire(const uint8_t* wire, uint32_t wireSize, uint32_t clientIp, uint32_t clientPort,
                         uint32_t serverIp, uint32_t serverPort) {
    // The local part a message object would write for a message just read.
    uint8_t local[kNetMsgLocalSize];
    ByteWriter w(local, sizeof local);
    w.U32(0);
    w.I32(kNetItemHeadSize);
    w.I32(0);
    w.I32(kNetMsgReserve);
    w.I32(0);
    w.U32(clientIp);
    w.U32(clientPort);
    w.U32(serverIp);
    w.U32(serverPort);
    w.U32(0);
    return PushParts(local, kNetMsgLocalSize, wire, wireSize, local, false);
}

// Answers 0 for an empty queue, -1 for a record whose length cannot be right, and 1 with the
// header copied out. The reader does not move, so a bad record is met again until the queue is
// reset.
int CMsgQueue::PeekHead(uint8_t* head, uint32_t* recordLength) const {
    if (IsEmpty()) return 0;
    const uint32_t l = ByteCursor::U32At(m_ring.get() + m_readPos);
    if (l == 0 || l >= kMsgQueueRecordLimit || uint64_t(l) + 4 > Used() || l < uint32_t(kNetMsgHeaderPart)) return -1;
    ReadAt(Advance(m_readPos, 4), head, kNetMsgHeaderPart);
    *recordLength = l;
    return 1;
}

int CMsgQueue::Pop(CVokNetMsg& msg) {
    uint8_t head[kNetMsgHeaderPart];
    uint32_t l = 0;
    const int r = PeekHead(head, &l);
    if (r <= 0) return r;
    // The length passed is what follows the header in the record, up to 3 padding bytes included.
    if (!msg.ReadHeaderPart(head, l - kNetMsgHeaderPart)) return -1;
    ReadAt(Advance(m_readPos, 4 + kNetMsgHeaderPart), msg.Items(), msg.m_head.dataLength);
    Step(m_readPos, m_readLap, l);
    if (m_records) --m_records;
    // Starting again at 0 lets the next records lie in one piece.
    RewindIfEmpty();
    return 1;
}

// Takes a record as wire bytes, leaving out the local part. When `room` is too small it answers -1
// and the record stays queued.
int CMsgQueue::PopWire(uint8_t* dest, uint32_t room, uint32_t* wireSize, uint32_t* clientIp, uint32_t* clientPort) {
    uint8_t head[kNetMsgHeaderPart];
    uint32_t l = 0;
    const int r = PeekHead(head, &l);
    if (r <= 0) return r;
    // The length comes from the stored wire head, so it is checked against the record, the item
    // area and `room` before anything is copied.
    const uint32_t dataLength = ByteCursor::U16At(head + kNetMsgLocalSize + 18);
    if (dataLength > l - kNetMsgHeaderPart || dataLength > uint32_t(kNetMsgItemArea) ||
        dataLength + kNetMsgHeadSize > room)
        return -1;
    std::memcpy(dest, head + kNetMsgLocalSize, kNetMsgHeadSize);
    ReadAt(Advance(m_readPos, 4 + kNetMsgHeaderPart), dest + kNetMsgHeadSize, dataLength);
    *wireSize = kNetMsgHeadSize + dataLength;
    *clientIp = ByteCursor::U32At(head + 20);
    *clientPort = ByteCursor::U32At(head + 24);
    Step(m_readPos, m_readLap, l);
    if (m_records) --m_records;
    RewindIfEmpty();
    return 1;
}

}  // namespace VokNet
