// One TCP connection of a link: its socket, its write and read queues and
// two frame blocks. Queued messages leave batched in frames:
//
//   u8 flags (1 = payload LZRW1-compressed), u8 0, u16 message count,
//   u32 payload length as sent, u32 check value; then the payload
//
// The payload is the messages' wire forms back to back, every byte
// inverted, then compressed when longer than 999 bytes. The check value is
// the CRC-32 of header and payload, taken with the header's check field
// holding the direction's frame counter, and complemented (zlib's CRC-32
// with the last inversion left out). Each end counts its frames: from the
// connecting end from a fixed start value, from the listening end from 0.
#pragma once
#include <cstdint>
#include <memory>

#include "net/transport/MsgQueue.h"
#include "net/transport/VokNetMsg.h"

namespace VokNet {

enum ENetStreamType : int {
    NET_STREAM_CLIENT = 0,       // connects; stamps its own address as source
    NET_STREAM_LISTEN = 1,       // listens; the peer's real address replaces the source
    NET_STREAM_RELAY = 2,        // connects; keeps the source its producers wrote
    NET_STREAM_LISTEN_KEEP = 3,  // listens; keeps the source
};

constexpr int kFrameHeadSize = 12;
constexpr int kFrameBlock = 64000;
// What a link shares among its connections: a frame block where frames are
// built and expanded, then one where received bytes land.
constexpr int kNetScratchSize = 2 * kFrameBlock;
constexpr int kFrameReceiveLimit = 48000;  // a whole frame, header included
constexpr int kFrameWriteCap = 31999;      // bytes handed to one write
constexpr int kFramePayloadClose = 16000;  // a frame is closed once its payload passes this
constexpr int kFrameCompressFrom = 1000;
constexpr uint32_t kFrameCounterStart = 0x56AB17C3u;  // connecting end's first write counter
// What one ReadFrames call takes from the socket: one fast peer cannot hold
// the tick.
constexpr int kFrameReadBudget = 2 * kFrameReceiveLimit;
constexpr int kZeroWriteLimit = 1000;
// Message id of the transport login, which completes a listening end's
// connection.
constexpr unsigned kNetMsgLoginId = 1;

// Results of SendStep and ReadFrames.
enum : int {
    NET_FRAME_OK = 0,
    NET_FRAME_SOCKET = -1,
    NET_FRAME_INVALID = -2,  // send: too many empty writes
    NET_FRAME_CRC = -3,      // send: unreadable write queue
    NET_FRAME_TOO_LARGE = -4,
    NET_FRAME_QUEUE_FULL = -5,  // the read queue refused a message
};

// The complement of zlib's CRC-32, as the frame check uses it.
uint32_t NetFrameCrc(const uint8_t* data, size_t size);

// A connection keeps only what must outlive one call: the finished frame
// still being written, and the start of a frame received in part. Frames
// are built, expanded and received in the link's shared scratch; the
// connection's own block is allocated on first use and sized to what it
// holds, so an idle connection holds none.
struct SNetFrameBuffer {
    uint32_t counter = 0;
    CMsgQueue queue;
    std::unique_ptr<uint8_t[]> block;
    uint32_t blockSize = 0;
    uint8_t* scratch = nullptr;  // the link's shared kNetScratchSize bytes

    bool Reserve(uint32_t n);
    // Gives back a block grown past what an idle connection may keep.
    void Trim();
};

class CNetConnect {
public:
    CNetConnect() = default;
    CNetConnect(const CNetConnect&) = delete;
    CNetConnect& operator=(const CNetConnect&) = delete;

    bool Init(int streamType, int socket, uint32_t clientIp, uint32_t clientPort, uint32_t serverIp,
              uint32_t serverPort, int sendInterval, int packetSize, uint32_t writeQueueSize, uint32_t readQueueSize,
              const char* linkName, CVokNetMsg* workMsg, uint8_t* scratch);

    // Per tick: frames and writes what is queued once the send interval has
    // passed (or at once when forced). 1, or a negative code: the link must
    // close the connection.
    int SendStep(bool force = false);
    // Reads what the socket holds (up to the read budget) and queues the
    // messages of every complete frame: bytes read, or a negative code.
    // Held bytes of a frame received in part are kept in the connection.
    int ReadFrames();
    // Writes the pending frame: 0, or a negative code.
    int SendDataBuff();
    // Sends everything queued, waiting for the socket at most maxMs.
    bool Flush(unsigned maxMs);
    // Failure state after a write error: the link closes the socket.
    void Reset();
    // Gives back blocks not in use and queue storage idle long enough; the
    // link asks once a tick.
    void ReleaseIdle(uint32_t now);

    bool HasPending() const { return m_state == 1; }
    bool HasFailed() const { return m_state == 4; }
    // Bytes of buffers and queue storage the connection holds now.
    uint32_t ReservedBytes() const {
        return m_write.blockSize + m_read.blockSize + m_write.queue.Reserved() + m_read.queue.Reserved();
    }

    int m_socket = -1;
    int m_state = 0;  // 0 ready, 1 a frame is being written, 4 failed or closed
    uint32_t m_clientIp = 0, m_clientPort = 0, m_serverIp = 0, m_serverPort = 0;
    SNetFrameBuffer m_write;
    int m_pending = 0;
    int m_written = 0;
    uint16_t m_zeroWrites = 0;
    uint32_t m_lastSendTime = 0;
    SNetFrameBuffer m_read;
    int m_held = 0;
    int m_sendInterval = 300;
    int m_streamType = NET_STREAM_CLIENT;
    int m_packetSize = 8192;
    CVokNetMsg* m_workMsg = nullptr;
    // Set when the connection was closed: the owner gets a connection-lost
    // message once the read queue is drained, even when it was full.
    bool m_lost = false;
    // When the connection was set up, whether its peer has logged in (a
    // connecting end never waits for that), and when the first byte of the
    // frame now held in part arrived: a peer is given deadlines for both.
    uint32_t m_openTime = 0;
    bool m_loggedIn = true;
    // The owner said this connection's user is in (see SetEntryDeadline).
    bool m_entered = false;
    // Messages taken from this connection in the owner's current tick
    // (counted against the link's per-connection budget).
    uint32_t m_takenSerial = 0;
    int m_taken = 0;
    bool m_budgetLogged = false;
    uint32_t m_frameStart = 0;
    CNetConnect* m_prev = nullptr;
    CNetConnect* m_next = nullptr;

private:
    // Pops the next queued message onto the frame being built: 1 appended
    // (and the payload passed its closing size), 2 appended, 0 queue empty,
    // -1 unreadable record.
    int AppendNext();
    bool FinishFrame();
    // Keeps the received bytes not yet processed in the connection's block.
    bool Stash(const uint8_t* area);
    int ProcessFrame(uint8_t* frame, uint32_t payloadLength);
    void ClearWriteHead();
};

}  // namespace VokNet
