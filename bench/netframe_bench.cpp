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
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK(FrameEcho)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(RawEcho)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(FrameStream)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
BENCHMARK(RawStream)->Arg(0)->Arg(1)->ArgName("compressible")->UseRealTime();
