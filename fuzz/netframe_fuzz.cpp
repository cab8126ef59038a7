// Frames arrive from any peer: the frame reader must refuse whatever is
// malformed with one of its codes, never read or write outside its blocks,
// and queue only messages whose items add up. Inputs either go to the
// reader as they are, or become the payload of a frame whose header and
// check value are made right, so the splitter and the expander are reached.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "engine/foundation/io/ByteWriter.h"
#include "net/transport/NetConnect.h"
#include "platform/Socket.h"

using namespace VokNet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder run("netframe");
    static auto work = std::make_unique<CVokNetMsg>();
    static auto out = std::make_unique<CVokNetMsg>();
    static std::unique_ptr<uint8_t[]> scratch(new uint8_t[kNetScratchSize]);
    if (size < 3 || size > 60000) return 0;

    std::vector<uint8_t> stream;
    const uint8_t mode = data[0] % 3;
    if (mode == 0) {
        stream.assign(data + 1, data + size);
    } else {
        // A well-made header around the input: flags from the mode, message
        // count from the second byte.
        const uint32_t length = uint32_t(size - 2);
        stream.resize(kFrameHeadSize + length);
        stream[0] = mode == 2 ? 1 : 0;
        VokD3D::ByteWriter head(stream.data(), kFrameHeadSize);
        head.Seek(2);
        head.U16(uint16_t(data[1] % 8 + 1));
        head.U32(length);
        head.U32(kFrameCounterStart);
        std::memcpy(&stream[kFrameHeadSize], data + 2, length);
        head.Seek(8);
        head.U32(NetFrameCrc(stream.data(), stream.size()));
    }

    int fds[2];
    vokfuzz::Check(vokplat::StreamSocketPair(fds), "socket pair");
    CNetConnect c;
    vokfuzz::Check(
        c.Init(NET_STREAM_LISTEN, fds[1], 1, 2, 3, 4, 300, 8192, 200000, 200000, "fuzz", work.get(), scratch.get()),
        "init");
    size_t at = 0;
    int r = 0;
    while (at < stream.size() && r >= 0) {
        long w = vokplat::TcpWrite(fds[0], stream.data() + at, stream.size() - at);
        vokfuzz::Check(w > 0, "socket pair write");
        at += size_t(w);
        r = c.ReadFrames();
    }
    vokfuzz::Check(r >= NET_FRAME_QUEUE_FULL, "unknown read result");
    vokfuzz::Check(c.m_held >= 0 && c.m_held <= kFrameReceiveLimit, "held bytes out of range");
    while (c.m_read.queue.Pop(*out) == 1) {
        vokfuzz::Check(NetCheckItems(out->Items(), out->m_head.dataLength, out->m_head.itemCount),
                       "a queued message whose items do not add up");
        vokfuzz::Check(out->m_head.id != 5, "a forged loss notice was queued");
    }
    vokplat::TcpClose(fds[0]);
    vokplat::TcpClose(fds[1]);
    return 0;
}
