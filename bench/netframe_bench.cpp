// Frame transport throughput on loopback: 16 KB messages sent through a
// pair of connections and echoed back, compressible and incompressible,
// beside a raw TCP echo of the same bytes over the same kind of sockets in
// the same process. Rates are bytes of message per second, one way.
//
// The streams send the same 16 KB messages one way without waiting, the
// frames through the connections' queues, the raw peer in writes of the
// same 16 KB; compare them with tools/bench_ratio.py:
//   netframe_bench --benchmark_filter=Stream --benchmark_repetitions=8
//     --benchmark_enable_random_interleaving=true --benchmark_format=json
//   bench_ratio.py out.json --pair 'FrameStream/compressible:0=RawStream/compressible:0' ...
//
// The send rows set the transport beside the frame format's own cost: one
// writer loop and a plain reader thread draining the socket. FrameSend
// queues each message and lets the connection frame and write it;
// FormatPeer does only what every frame of these messages must cost (the
// byte inversion, LZRW1 where the frame is compressed, the CRC-32 check
// value) and writes the same bytes; RawSend writes the message bytes as
// they are, for scale. Pin the process to one core:
//   taskset -c 7 netframe_bench --benchmark_filter=Send\|Peer ...
//   bench_ratio.py out.json --pair 'FrameSend/compressible:1=FormatPeer/compressible:1' ...
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/foundation/io/ByteWriter.h"
#include "game/data/Lzrw1.h"
#include "net/transport/NetConnect.h"
#include "platform/Socket.h"

using namespace VokNet;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kWireSize = 16384;

struct TcpPair {
    TcpPair() {
        int l = vokplat::TcpListen(kLoopback, 0, 4);
        uint16_t port = 0;
        vokplat::SocketLocalAddress(l, nullptr, &port);
        a = vokplat::TcpOpen();
        int r = vokplat::TcpConnect(a, kLoopback, port);
        while ((b = vokplat::TcpAccept(l, nullptr, nullptr)) < 0) {
        }
        while (r == 0) r = vokplat::TcpConnectCheck(a);
        vokplat::TcpClose(l);
    }
    ~TcpPair() {
        vokplat::TcpClose(a);
        vokplat::TcpClose(b);
    }
    int a = -1, b = -1;
};

std::vector<uint8_t> Payload(bool compressible) {
    std::vector<uint8_t> v(kWireSize - 24);
    std::mt19937 rng(1);
    static const char* words[] = {"move_target ", "attack ", "gold=100 ", "actor ", "level ", "[rule] "};
    if (compressible) {
        size_t at = 0;
        while (at < v.size()) {
            const char* w = words[rng() % 6];
            for (const char* p = w; *p && at < v.size(); ++p) v[at++] = uint8_t(*p);
        }
    } else {
        for (auto& b : v) b = uint8_t(rng());
    }
    return v;
}

void FrameEcho(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    TcpPair tcp;
    auto workA = std::make_unique<CVokNetMsg>(), workB = std::make_unique<CVokNetMsg>();
    auto msg = std::make_unique<CVokNetMsg>();
    std::unique_ptr<uint8_t[]> scratchA(new uint8_t[kNetScratchSize]), scratchB(new uint8_t[kNetScratchSize]);
    CNetConnect a, b;
    a.Init(NET_STREAM_CLIENT, tcp.a, kLoopback, 1, kLoopback, 2, 0, 8192, 3200000, 3200000, "a", workA.get(),
           scratchA.get());
    b.Init(NET_STREAM_LISTEN, tcp.b, kLoopback, 1, kLoopback, 2, 0, 8192, 3200000, 3200000, "b", workB.get(),
           scratchB.get());
    auto payload = Payload(compressible);
    msg->BNetAddMsgBegin(100);
    msg->BNetAddMsgData(0, int(payload.size()), payload.data(), kNetMsgBlock);
    // Eight messages in flight keep both ends busy, as a raw echo of eight
    // buffers does below.
    constexpr int kInFlight = 8;
    for (int i = 0; i < kInFlight; ++i) CMsgQueue::PushMsg(a.m_write.queue, *msg);
    int64_t echoed = 0;
    for (auto _ : state) {
        int got = 0;
        while (got == 0) {
            a.SendStep(true);
            b.ReadFrames();
            while (b.m_read.queue.Pop(*workB) == 1) CMsgQueue::PushMsg(b.m_write.queue, *workB);
            b.SendStep(true);
            a.ReadFrames();
            while (a.m_read.queue.Pop(*msg) == 1) {
                ++got;
                CMsgQueue::PushMsg(a.m_write.queue, *msg);
            }
        }
        echoed += got;
    }
    state.SetBytesProcessed(echoed * kWireSize);
}

void RawEcho(benchmark::State& state) {
    TcpPair tcp;
    auto data = Payload(state.range(0) != 0);
    data.resize(kWireSize);
    std::vector<uint8_t> bufB(1 << 17), bufA(1 << 17);
    constexpr int kInFlight = 8;
    long toSend = long(kInFlight) * kWireSize, sentOff = 0;
    long held = 0;  // bytes B owes back
    int64_t echoedBytes = 0;
    for (auto _ : state) {
        long got = 0;
        while (got < kWireSize) {
            while (toSend > 0) {
                long w = vokplat::TcpWrite(tcp.a, data.data() + sentOff % kWireSize,
                                           size_t(std::min<long>(toSend, kWireSize - sentOff % kWireSize)));
                if (w <= 0) break;
                toSend -= w;
                sentOff += w;
            }
            long r = vokplat::TcpRead(tcp.b, bufB.data(), bufB.size());
            if (r > 0) held += r;
            while (held > 0) {
                long w = vokplat::TcpWrite(tcp.b, bufB.data(), size_t(std::min<long>(held, long(bufB.size()))));
                if (w <= 0) break;
                held -= w;
            }
            r = vokplat::TcpRead(tcp.a, bufA.data(), bufA.size());
            if (r > 0) {
                got += r;
                toSend += r;
            }
        }
        echoedBytes += got;
    }
    state.SetBytesProcessed(echoedBytes);
}

constexpr int kStreamMessages = 64;  // one iteration: 1 MB of messages

void FrameStream(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    TcpPair tcp;
    auto workA = std::make_unique<CVokNetMsg>(), workB = std::make_unique<CVokNetMsg>();
    auto msg = std::make_unique<CVokNetMsg>(), got = std::make_unique<CVokNetMsg>();
    std::unique_ptr<uint8_t[]> scratchA(new uint8_t[kNetScratchSize]), scratchB(new uint8_t[kNetScratchSize]);
    CNetConnect a, b;
    a.Init(NET_STREAM_CLIENT, tcp.a, kLoopback, 1, kLoopback, 2, 0, 8192, 3200000, 3200000, "a", workA.get(),
           scratchA.get());
    b.Init(NET_STREAM_LISTEN, tcp.b, kLoopback, 1, kLoopback, 2, 0, 8192, 3200000, 3200000, "b", workB.get(),
           scratchB.get());
    auto payload = Payload(compressible);
    msg->BNetAddMsgBegin(100);
    msg->BNetAddMsgData(0, int(payload.size()), payload.data(), kNetMsgBlock);
    auto oneMegabyte = [&] {
        for (int i = 0; i < kStreamMessages; ++i) CMsgQueue::PushMsg(a.m_write.queue, *msg);
        int received = 0;
        while (received < kStreamMessages) {
            if (a.SendStep(true) < 0 || b.ReadFrames() < 0) return -1;
            while (b.m_read.queue.Pop(*got) == 1) ++received;
        }
        return received;
    };
    // One untimed round first, as for the raw stream: the queues have grown
    // to what the stream needs, as they have on a link that is in use.
    oneMegabyte();
    int64_t messages = 0;
    for (auto _ : state) {
        const int received = oneMegabyte();
        if (received < 0) {
            state.SkipWithError("connection failed");
            return;
        }
        messages += received;
    }
    state.SetBytesProcessed(messages * kWireSize);
}

void RawStream(benchmark::State& state) {
    TcpPair tcp;
    auto data = Payload(state.range(0) != 0);
    data.resize(kWireSize);
    std::vector<uint8_t> in(1 << 16);
    auto oneMegabyte = [&] {
        long toSend = long(kStreamMessages) * kWireSize, received = 0, partial = 0;
        while (received < long(kStreamMessages) * kWireSize) {
            // Writes of one message each, as the frames are written.
            while (toSend > 0) {
                long w = vokplat::TcpWrite(tcp.a, data.data() + partial, size_t(kWireSize - partial));
                if (w <= 0) break;
                toSend -= w;
                partial = (partial + w) % kWireSize;
            }
            long r;
            while ((r = vokplat::TcpRead(tcp.b, in.data(), in.size())) > 0) received += r;
        }
        return received;
    };
    oneMegabyte();
    int64_t bytes = 0;
    for (auto _ : state) bytes += oneMegabyte();
    state.SetBytesProcessed(bytes);
}

// Drains a socket as fast as it fills, counting the bytes.
class PlainReader {
public:
    explicit PlainReader(int socket) : m_socket(socket), m_thread([this] { Run(); }) {}
    ~PlainReader() {
        m_stop = true;
        m_thread.join();
    }
    // Waits (yielding the core the writer may share) until `total` bytes
    // have arrived since the start.
    void WaitFor(uint64_t total) const {
        while (m_got.load(std::memory_order_acquire) < total) std::this_thread::yield();
    }

private:
    void Run() {
        std::vector<uint8_t> in(1 << 17);
        pollfd p{m_socket, POLLIN, 0};
        while (!m_stop) {
            long r = vokplat::TcpRead(m_socket, in.data(), in.size());
            if (r > 0) {
                m_got.fetch_add(uint64_t(r), std::memory_order_release);
                continue;
            }
            if (r < 0) return;
            poll(&p, 1, 20);
        }
    }

    int m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_got{0};
    std::thread m_thread;
};

void WaitWritable(int socket) {
    pollfd p{socket, POLLOUT, 0};
    poll(&p, 1, 100);
}

// Writes all n bytes, waiting on the socket when it is full.
bool WriteAll(int socket, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const long w = vokplat::TcpWrite(socket, data + done, n - done);
        if (w < 0) return false;
        done += size_t(w);
        if (done < n) WaitWritable(socket);
    }
    return true;
}

// The message every send row carries: 16 KB on the wire, a frame of its own.
std::vector<uint8_t> WireMessage(bool compressible) {
    auto msg = std::make_unique<CVokNetMsg>();
    auto payload = Payload(compressible);
    msg->BNetAddMsgBegin(100);
    msg->BNetAddMsgData(0, int(payload.size()), payload.data(), kNetMsgBlock);
    std::vector<uint8_t> wire(msg->MsgSize());
    msg->WriteWire(wire.data());
    return wire;
}

// The send rows' timing: one megabyte of messages to warm up, then one a
// round; a round that fails ends the row.
template <class Round>
void TimeSends(benchmark::State& state, Round& oneMegabyte) {
    oneMegabyte();
    int64_t messages = 0;
    for (auto _ : state) {
        if (!oneMegabyte()) {
            state.SkipWithError("connection failed");
            return;
        }
        messages += kStreamMessages;
    }
    state.SetBytesProcessed(messages * kWireSize);
}

void FrameSend(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    TcpPair tcp;
    PlainReader reader(tcp.b);
    auto work = std::make_unique<CVokNetMsg>(), msg = std::make_unique<CVokNetMsg>();
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[kNetScratchSize]);
    CNetConnect a;
    // A relay keeps the source its producer wrote, so the bytes are those
    // FormatPeer frames.
    a.Init(NET_STREAM_RELAY, tcp.a, kLoopback, 1, kLoopback, 2, 0, 8192, 3200000, 3200000, "a", work.get(),
           scratch.get());
    const auto wire = WireMessage(compressible);
    msg->ReadWire(wire.data(), wire.size());
    const uint64_t base = vokplat::GetNetStats().bytesSent;
    auto oneMegabyte = [&] {
        for (int i = 0; i < kStreamMessages; ++i) CMsgQueue::PushMsg(a.m_write.queue, *msg);
        while (!a.m_write.queue.IsEmpty() || a.HasPending()) {
            if (a.SendStep(true) < 0) return false;
            if (a.HasPending()) WaitWritable(tcp.a);
        }
        reader.WaitFor(vokplat::GetNetStats().bytesSent - base);
        return true;
    };
    TimeSends(state, oneMegabyte);
}

// The format's own work for each message: inverted into the frame's
// payload, compressed into the frame, checked, written.
void FormatPeer(benchmark::State& state) {
    const bool compressible = state.range(0) != 0;
    TcpPair tcp;
    PlainReader reader(tcp.b);
    const auto wire = WireMessage(compressible);
    const uint32_t n = uint32_t(wire.size());
    std::vector<uint8_t> inverted(n), frame(kFrameHeadSize + VokD3D::Lzrw1CompressBound(n));
    uint32_t counter = kFrameCounterStart;
    uint64_t written = 0;
    auto oneMegabyte = [&] {
        for (int i = 0; i < kStreamMessages; ++i) {
            // A word at a time: a byte loop between two vectors the
            // compiler must think may overlap runs byte by byte.
            uint32_t k = 0;
            for (; k + 8 <= n; k += 8) {
                uint64_t w;
                std::memcpy(&w, wire.data() + k, 8);
                w = ~w;
                std::memcpy(inverted.data() + k, &w, 8);
            }
            for (; k < n; ++k) inverted[k] = uint8_t(~wire[k]);
            uint32_t packed = 0;
            VokD3D::Lzrw1Compress(inverted.data(), n, frame.data() + kFrameHeadSize,
                                  uint32_t(frame.size()) - kFrameHeadSize, &packed);
            VokD3D::ByteWriter head(frame.data(), kFrameHeadSize);
            head.U8(1);
            head.U8(0);
            head.U16(1);
            head.U32(packed);
            head.U32(counter++);
            head.Seek(8);
            head.U32(NetFrameCrc(frame.data(), kFrameHeadSize + packed));
            if (!WriteAll(tcp.a, frame.data(), kFrameHeadSize + packed)) return false;
            written += kFrameHeadSize + packed;
        }
        reader.WaitFor(written);
        return true;
    };
    TimeSends(state, oneMegabyte);
}

void RawSend(benchmark::State& state) {
    TcpPair tcp;
    PlainReader reader(tcp.b);
    const auto wire = WireMessage(state.range(0) != 0);
    uint64_t written = 0;
    auto oneMegabyte = [&] {
        for (int i = 0; i < kStreamMessages; ++i) {
            if (!WriteAll(tcp.a, wire.data(), wire.size())) return false;
            written += wire.size();
        }
        reader.WaitFor(written);
        return true;
    };
    TimeSends(state, oneMegabyte);
}

}  // namespace

BENCHMARK(FrameSend)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(FormatPeer)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(RawSend)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(FrameEcho)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(RawEcho)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(FrameStream)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(RawStream)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
