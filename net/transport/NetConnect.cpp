/*
 * Turns queued messages into checked, optionally compressed frames on a TCP socket, and turns
 * received bytes back into queued messages. On sending, SendStep fills the shared scratch through
 * AppendNext, FinishFrame seals the result into the connection's own block, and SendDataBuff
 * writes it, over several calls if the socket is slow. On receiving, ReadFrames gathers bytes in
 * the second half of the scratch and ProcessFrame checks, expands and queues each complete frame.
 * The scratch holds nothing for a connection between calls, so unfinished work must be in its own
 * blocks by then. Both ends must count frames in step, because the counter enters the check value.
 */
#include "net/transport/NetConnect.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"
#include "game/data/Lzrw1.h"
#include "net/transport/NetUtil.h"
#include "platform/Platform.h"
#include "platform/Socket.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::ByteWriter;
using VokD3D::LOG_BRIDGE;
using VokD3D::PLog;

// The final complement undoes the inversion crc32 applies last, so the nine ASCII bytes 123456789
// give 0x340BC6D9 instead of the usual 0xCBF43926.
uint32_t NetFrameCrc(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most uInt bytes per call; frames are far smaller.
    crc = crc32(crc, data, uInt(size));
    return ~uint32_t(crc);
}

namespace {

// Applying it twice restores the bytes, so sending and receiving share it. Words go through memcpy
// because the payload need not be 8-byte aligned; with n = 13 one word is inverted, then five
// single bytes.
void Invert(uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// What a connection's own block may keep between uses; more is given back.
constexpr uint32_t kKeptBlock = 4096;

}  // namespace

// Rounds up to whole KiB, so 1025 bytes take 2048. Growing drops the old contents, and on failure
// the old block and its size stay as they were.
bool SNetFrameBuffer::Reserve(uint32_t n) {
    if (n <= blockSize) return true;
    const uint32_t size = (n + 1023) & ~1023u;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (!grown) {
        PLog(0)->Output(4, LOG_BRIDGE, "内存不足!file:%s Line: %d", "NetMsg", 19);
        return false;
    }
    // Only a read block holds bytes worth keeping, and those are copied in
    // by the caller; a write block is refilled whole.
    block = std::move(grown);
    blockSize = size;
    return true;
}

// An oversized block is freed whole, not shrunk, so its contents must no longer be needed;
// ReleaseIdle checks that before calling.
void SNetFrameBuffer::Trim() {
    if (blockSize <= kKeptBlock) return;
    block.reset();
    blockSize = 0;
}

bool CNetConnect::Init(int streamType, int socket, uint32_t clientIp, uint32_t clientPort, uint32_t serverIp,
                       uint32_t serverPort, int sendInterval, int packetSize, uint32_t writeQueueSize,
                       uint32_t readQueueSize, const char* linkName, CVokNetMsg* workMsg, uint8_t* scratch) {
    if (!workMsg || !scratch) return false;
    const bool connecting = streamType == NET_STREAM_CLIENT || streamType == NET_STREAM_RELAY;
    // The two directions start from different values, mirrored between the ends: what the
    // connecting end writes with is what the listening end reads with. Changing one side alone
    // makes the first frame fail its check.
    m_write.counter = connecting ? kFrameCounterStart : 0;
    m_read.counter = connecting ? 0 : kFrameCounterStart;
    m_write.scratch = m_read.scratch = scratch;
    char name[40];
    std::snprintf(name, sizeof name, "%s_W", linkName ? linkName : "");
    if (!m_write.queue.Create(writeQueueSize, name)) return false;
    std::snprintf(name, sizeof name, "%s_R", linkName ? linkName : "");
    if (!m_read.queue.Create(readQueueSize, name)) return false;
    m_streamType = streamType;
    m_socket = socket;
    m_clientIp = clientIp;
    m_clientPort = clientPort;
    m_serverIp = serverIp;
    m_serverPort = serverPort;
    m_sendInterval = sendInterval;
    m_packetSize = packetSize;
    m_workMsg = workMsg;
    m_pending = m_written = 0;
    m_zeroWrites = 0;
    m_held = 0;
    m_lastSendTime = vokplat::Tick();
    m_state = 0;
    m_lost = false;
    m_openTime = m_lastSendTime;
    m_loggedIn = connecting;
    m_frameStart = 0;
    return true;
}

void CNetConnect::ClearWriteHead() {
    if (m_write.blockSize >= uint32_t(kFrameHeadSize)) std::memset(m_write.block.get(), 0, kFrameHeadSize);
}

// Drops the frame in progress but leaves the queues and the socket alone. State 4 then makes
// SendDataBuff, ReadFrames and Flush refuse to go on.
void CNetConnect::Reset() {
    m_state = 4;
    ClearWriteHead();
    m_written = m_pending = 0;
    m_zeroWrites = 0;
    m_lastSendTime = vokplat::Tick();
}

int CNetConnect::AppendNext() {
    // The frame is built in the link's scratch: it is finished and handed to
    // the connection's own block within the same send step.
    uint8_t* head = m_write.scratch;
    // The scratch may still hold another frame's header, so its count and length are believed only
    // once m_pending says this frame has been started.
    const uint32_t count = m_pending == 0 ? 0 : ByteCursor::U16At(head + 2);
    uint32_t length = m_pending == 0 ? 0 : ByteCursor::U32At(head + 4);
    uint8_t* at = head + kFrameHeadSize + length;
    uint32_t size = 0, clientIp = 0, clientPort = 0;
    const int r = m_write.queue.PopWire(at, uint32_t(kFrameBlock - kFrameHeadSize) - length, &size, &clientIp,
                                        &clientPort);
    if (r <= 0) return r;
    if (m_streamType == NET_STREAM_CLIENT) {
        // A client's messages carry its own address as their source.
        ByteWriter source(at, kNetMsgHeadSize);
        source.Seek(4);
        source.U32(clientIp);
        source.U32(clientPort);
    }
    length += size;
    ByteWriter frameHead(head, kFrameHeadSize);
    frameHead.Seek(2);
    frameHead.U16(uint16_t(count + 1));
    frameHead.U32(length);
    // While a frame is being built, m_pending is its uncompressed size; FinishFrame replaces it
    // with the size actually sent.
    m_pending = kFrameHeadSize + int(length);
    // The size is tested after appending, so a payload may end above the limit: 15,900 bytes plus
    // a 200-byte message gives 16,100 and returns 1, which closes the frame.
    return length > uint32_t(kFramePayloadClose) ? 1 : 2;
}

// Moves the built frame from the shared scratch to the connection's block, where it can wait for
// the socket. The messages have already left the queue, so a failed Reserve loses them and
// SendStep fails the connection.
bool CNetConnect::FinishFrame() {
    if (m_pending == 0) return true;
    const uint8_t* build = m_write.scratch;
    uint8_t* payload = m_write.scratch + kFrameHeadSize;
    const uint16_t count = ByteCursor::U16At(build + 2);
    uint32_t length = ByteCursor::U32At(build + 4);
    // Inversion comes before compression, so the receiver has to expand first and invert
    // afterwards.
    Invert(payload, length);
    if (!m_write.Reserve(kFrameHeadSize + VokD3D::Lzrw1CompressBound(length))) return false;
    uint8_t* head = m_write.block.get();
    head[0] = 0;
    bool packedIn = false;
    if (length >= uint32_t(kFrameCompressFrom)) {
        // Compressed straight into the frame that is written.
        uint32_t packed = 0;
        if (VokD3D::Lzrw1Compress(payload, length, head + kFrameHeadSize, m_write.blockSize - kFrameHeadSize,
                                  &packed) &&
            packed) {
            length = packed;
            head[0] = 1;
            packedIn = true;
        }
    }
    if (!packedIn) std::memcpy(head + kFrameHeadSize, payload, length);
    head[1] = 0;
    // The check is taken over the head with the frame's counter in its place.
    ByteWriter frameHead(head, kFrameHeadSize);
    frameHead.Seek(2);
    frameHead.U16(count);
    frameHead.U32(length);
    // The counter fills the check field only while the CRC is computed; the CRC then overwrites
    // it. The receiver puts its own counter there, so a skipped or repeated frame does not match.
    frameHead.U32(m_write.counter++);
    frameHead.Seek(8);
    frameHead.U32(NetFrameCrc(head, kFrameHeadSize + length));
    m_pending = kFrameHeadSize + int(length);
    m_written = 0;
    m_state = 1;
    m_lastSendTime = vokplat::Tick();
    return true;
}

// Returns 0 for a partly written frame too; m_state staying 1 is what tells the caller that bytes
// remain.
int CNetConnect::SendDataBuff() {
    if (m_state == 4) return -1;
    bool wroteSome = false;
    // Pieces of at most the write cap, for as long as the socket takes them.
    while (m_pending - m_written > 0) {
        const int n = m_pending - m_written;
        // A 40,012-byte frame goes out as 31,999 and then 8,013 bytes. A short write ends the
        // loop, and m_written marks where the next call resumes.
        const int piece = n > kFrameWriteCap ? kFrameWriteCap : n;
        long w = vokplat::TcpWrite(m_socket, m_write.block.get() + m_written, size_t(piece));
        if (w < 0) {
            PLog(0)->Output(
                5, LOG_BRIDGE, "网络写失败%d[%s] CNetConnect::SendDataBuff Client[0x%x : %d] Server[ 0x%x : %d]",
                BNetGetError(), BNetChineseErrorStr(), m_clientIp, int(m_clientPort), m_serverIp, int(m_serverPort));
            PLog(0)->Output(5, LOG_BRIDGE,
                            "SendDataBuf: 目标套接口为[%d],发送数据总长度SendNum[%d] = HeadSize+length[%d] - "
                            "m_cWrite.m_nSendLength[%d]",
                            int(vokplat::GetNetStats().openSockets), n, m_pending, m_written);
            Reset();
            return -1;
        }
        if (w > 0) wroteSome = true;
        m_written += int(w);
        if (w < piece) break;
    }
    if (m_written >= m_pending) {
        m_state = 0;
        m_pending = m_written = 0;
        m_zeroWrites = 0;
        ClearWriteHead();
        m_lastSendTime = vokplat::Tick();
        return 0;
    }
    if (wroteSome) {
        m_zeroWrites = 0;
        return 0;
    }
    // Only consecutive calls that write nothing count, since any progress resets the counter. The
    // old value is compared, so with a limit of 1000 the 1002nd empty call in a row gives up.
    if (m_zeroWrites++ > kZeroWriteLimit) {
        PLog(0)->Output(5, LOG_BRIDGE, "连续N次写失败 CNetConnect::SendDataBuff Client[0x%x : %d] Server[ 0x%x : %d]",
                        m_clientIp, int(m_clientPort), m_serverIp, int(m_serverPort));
        Reset();
        return -2;
    }
    return 0;
}

int CNetConnect::SendStep(bool force) {
    if (m_state == 1) {
        int r = SendDataBuff();
        if (r < 0) return r;
    }
    // The earlier frame is still waiting for the socket and occupies the write block, so no new
    // frame may be finished over it.
    if (m_state != 0) return 1;
    // The unsigned difference stays right when the tick counter wraps. Completing a frame also
    // restarts the interval, so an unforced call that has just finished an old frame usually
    // starts no new one.
    if (!force && uint32_t(vokplat::Tick() - m_lastSendTime) <= uint32_t(m_sendInterval)) return 1;
    while (!m_write.queue.IsEmpty()) {
        // Packs messages until the payload passes its closing size or the queue runs empty.
        for (;;) {
            int r = AppendNext();
            if (r == 0) break;
            if (r < 0) {
                PLog(0)->Output(5, LOG_BRIDGE, "!!!写网络发送缓冲时，消息队列读取错误");
                m_pending = 0;
                Reset();
                return -3;
            }
            if (r == 1) break;
        }
        if (m_pending == 0) continue;
        if (!FinishFrame()) {
            Reset();
            return -1;
        }
        int r = SendDataBuff();
        if (r < 0) return r;
        // The socket took only part of the frame; the remaining messages stay queued until a later
        // step has written the rest.
        if (m_state == 1) break;
    }
    return 1;
}

bool CNetConnect::Flush(unsigned maxMs) {
    const uint32_t start = vokplat::Tick();
    while (m_state != 4 && m_socket >= 0) {
        if (SendStep(true) < 0) return false;
        if (!HasPending() && m_write.queue.IsEmpty()) return true;
        const uint32_t spent = vokplat::Tick() - start;
        // Must come before the wait: it keeps maxMs - spent from wrapping below zero. With maxMs 0
        // there is one send attempt and no waiting.
        if (spent >= maxMs) return false;
        if (vokplat::TcpWaitWritable(m_socket, int(maxMs - spent)) <= 0) return false;
    }
    return false;
}

// The frame is changed in place and must lie in the receive half of the scratch, because expansion
// writes to the other half. Messages queued before a fault is found stay in the read queue.
int CNetConnect::ProcessFrame(uint8_t* frame, uint32_t length) {
    const uint32_t saved = ByteCursor::U32At(frame + 8);
    ByteWriter frameHead(frame, kFrameHeadSize);
    frameHead.Seek(8);
    // Saves the received check first, then restores the header to the form the sender computed it
    // over.
    frameHead.U32(m_read.counter++);
    if (NetFrameCrc(frame, kFrameHeadSize + length) != saved) {
        PLog(0)->Output(5, LOG_BRIDGE, "crc error");
        return NET_FRAME_CRC;
    }
    uint8_t* payload = frame + kFrameHeadSize;
    if (frame[0] == 1 && length >= VokD3D::kLzrw1FlagBytes && payload[0] == VokD3D::LZRW1_FLAG_COPY) {
        // A payload the compressor stored as it was is read where it lies.
        payload += VokD3D::kLzrw1FlagBytes;
        length -= VokD3D::kLzrw1FlagBytes;
    } else if (frame[0] == 1) {
        uint32_t expanded = 0;
        if (!VokD3D::Lzrw1Decompress(payload, length, m_read.scratch, kFrameBlock, &expanded)) {
            PLog(0)->Output(5, LOG_BRIDGE, "数据包解压失败 Client[0x%x : %d] Server[ 0x%x : %d]", m_clientIp,
                            int(m_clientPort), m_serverIp, int(m_serverPort));
            return NET_FRAME_INVALID;
        }
        payload = m_read.scratch;
        length = expanded;
    }
    Invert(payload, length);

    // Each message goes from the payload straight into the read queue.
    const uint32_t count = ByteCursor::U16At(frame + 2);
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // at never exceeds length, because each message is checked to fit before at moves past it,
        // so this subtraction cannot wrap.
        if (length - at < uint32_t(kNetMsgHeadSize)) return NET_FRAME_INVALID;
        uint8_t* wire = payload + at;
        const uint32_t dataLength = ByteCursor::U16At(wire + 18);
        const uint32_t size = kNetMsgHeadSize + dataLength;
        if (length - at < size || dataLength > uint32_t(kNetMsgItemArea) ||
            !NetCheckItems(wire + kNetMsgHeadSize, dataLength, ByteCursor::U16At(wire + 16)))
            return NET_FRAME_INVALID;
        const uint32_t id = ByteCursor::U32At(wire);
        // Only closing a connection makes a connection-lost message.
        if (id == 5) {
            PLog(0)->Output(5, LOG_BRIDGE, "对端发来连接断开消息 Client[0x%x : %d] Server[ 0x%x : %d]", m_clientIp,
                            int(m_clientPort), m_serverIp, int(m_serverPort));
            return NET_FRAME_INVALID;
        }
        if (m_streamType == NET_STREAM_LISTEN) {
            // Overwrites whatever source the peer wrote with the address held for this connection;
            // the other stream types leave the field as received.
            ByteWriter source(wire, kNetMsgHeadSize);
            source.Seek(4);
            source.U32(m_clientIp);
            source.U32(m_clientPort);
        }
        if (!m_read.queue.PushWire(wire, size, m_clientIp, m_clientPort, m_serverIp, m_serverPort))
            return NET_FRAME_QUEUE_FULL;
        at += size;
    }
    // The counted messages must fill the payload exactly; leftover bytes make the frame invalid.
    return at == length ? NET_FRAME_OK : NET_FRAME_INVALID;
}

void CNetConnect::ReleaseIdle(uint32_t now) {
    m_write.queue.ReleaseIfIdle(now);
    m_read.queue.ReleaseIfIdle(now);
    // In state 1 the write block still holds unsent bytes, and with m_held above 0 the read block
    // holds the start of a frame, so neither may be freed then.
    if (m_state != 1) m_write.Trim();
    if (m_held == 0) m_read.Trim();
}

bool CNetConnect::Stash(const uint8_t* area) {
    if (m_held == 0) return true;
    if (!m_read.Reserve(uint32_t(m_held))) return false;
    std::memcpy(m_read.block.get(), area, size_t(m_held));
    return true;
}

// A negative return skips Stash, so m_held may no longer match the connection's block; the
// connection has to be closed, not read again.
int CNetConnect::ReadFrames() {
    if (m_socket < 0 || m_state == 4) return NET_FRAME_SOCKET;
    // Bytes land in the link's receive area; what is left of a frame
    // received in part goes back to the connection at the end.
    uint8_t* block = m_read.scratch + kFrameBlock;
    if (m_held > 0) std::memcpy(block, m_read.block.get(), size_t(m_held));
    int total = 0;
    while (total < kFrameReadBudget) {
        // Stays above zero: a frame that fits the limit is processed as soon as it is complete, so
        // fewer than 48,000 bytes are ever left held.
        const int room = kFrameReceiveLimit - m_held;
        const int want = room < kFrameReadBudget - total ? room : kFrameReadBudget - total;
        long n = vokplat::TcpRead(m_socket, block + m_held, size_t(want));
        if (n < 0) return NET_FRAME_SOCKET;
        if (n == 0) break;
        // Set only when nothing was held, so further pieces of the same frame do not push its
        // deadline back.
        if (m_held == 0) m_frameStart = vokplat::Tick();
        m_held += int(n);
        total += int(n);
        // Every complete frame, each header checked as soon as it is in.
        int at = 0;
        while (m_held - at >= kFrameHeadSize) {
            uint8_t* frame = block + at;
            // 64 bits keep the limit check honest: a length of 0xFFFFFFFF plus 12 would wrap to 11
            // in 32 bits and pass.
            const uint64_t length = ByteCursor::U32At(frame + 4);
            if (length + kFrameHeadSize > uint64_t(kFrameReceiveLimit)) return NET_FRAME_TOO_LARGE;
            if (frame[0] > 1 || ByteCursor::U16At(frame + 2) == 0) return NET_FRAME_INVALID;
            if (uint64_t(m_held - at) < length + kFrameHeadSize) break;
            int r = ProcessFrame(frame, uint32_t(length));
            if (r < 0) return r;
            at += kFrameHeadSize + int(length);
        }
        if (at > 0) {
            // Moves the incomplete tail to the front so the next read continues it: with 500 bytes
            // held and a 300-byte frame done, 200 bytes move.
            std::memmove(block, block + at, size_t(m_held - at));
            m_held -= at;
            // What is left began arriving with this read.
            if (m_held > 0) m_frameStart = vokplat::Tick();
        }
    }
    if (!Stash(block)) return NET_FRAME_TOO_LARGE;
    return total;
}

}  // namespace VokNet
