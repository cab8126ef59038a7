// Downloads over loopback from one nginx: the download object beside plain
// libcurl writing to a file (what "curl -o" does), same file, same server.
// The object waits for an acknowledgement after every record, so its pace
// also depends on the handler's: inline (best case), a handler thread that
// acknowledges at once, and a frame-paced handler like the game's loop.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

#include "game/data/web/AsyncGetHttpFile.h"
#include "game/data/web/FileCheck.h"
#include "tests/support/HttpServers.h"

using namespace VokD3D;

namespace {

// Must stay below 2 GB: BM_DownloadObject compares the end record's value with int32_t(size), and
// 1,073,741,824 still fits a signed 32-bit integer.
constexpr size_t kBig = size_t(1) << 30;     // 1 GB
constexpr size_t kPaced = size_t(64) << 20;  // the frame-paced handler gets 64 MB

struct Setup {
    voktest::NginxServer server;
    voktest::TempDir base;
    Setup() {
        for (auto [name, size] : {std::pair<const char*, size_t>{"big.dat", kBig}, {"paced.dat", kPaced}}) {
            FILE* f = fopen((server.docroot() + "/" + name).c_str(), "wb");
            // Whole blocks of 1 MB are written, 1,024 for the big file and 64 for the paced one. A
            // size that is not a multiple of 1 MB would be rounded up in the file and no longer
            // match the length the benchmark expects.
            std::string block(1 << 20, 0);
            for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
            for (size_t done = 0; done < size; done += block.size()) fwrite(block.data(), 1, block.size(), f);
            fclose(f);
        }
    }
};

Setup& Shared() {
    static Setup s;
    return s;
}

// libcurl ends the transfer with a write error when the callback reports fewer bytes than it was
// given. fwrite returns items, which equal bytes here because libcurl passes a size of 1.
size_t WriteToFile(char* data, size_t size, size_t count, void* f) {
    return fwrite(data, size, count, static_cast<FILE*>(f));
}

void BM_CurlToFile(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.server.ok()) return state.SkipWithError(s.server.error().c_str());
    std::string url = s.server.url("/big.dat"), out = s.base.path() + "/curl.dat";
    for (auto _ : state) {
        FILE* f = fopen(out.c_str(), "wb");
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
        if (curl_easy_perform(h) != CURLE_OK) state.SkipWithError("curl failed");
        curl_easy_cleanup(h);
        fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kBig));
}

// Hands records to a handler thread; `frameMs` > 0 makes it take them only
// once per frame, as the game's message loop does.
class ThreadSink : public IDownloadSink {
public:
    explicit ThreadSink(int frameMs) : m_frameMs(frameMs), m_thread([this] { Loop(); }) {}
    ~ThreadSink() override {
        {
            // The flag changes under the lock, so Loop cannot find it false and then sleep through
            // the notification. A frame-paced loop sees it once its current sleep is over.
            std::lock_guard<std::mutex> g(m_lock);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void OnDownloadRecord(const SDownloadRecord& r) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_queue.push_back(r);
        }
        m_cv.notify_all();
    }
    bool WaitEnd(SDownloadRecord& end) {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait(g, [&] { return m_haveEnd; });
        // Cleared so that the next iteration waits for its own end record instead of returning at
        // once with this one.
        m_haveEnd = false;
        end = m_end;
        return true;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_quit) {
            if (m_frameMs > 0) {
                // The lock is released for the sleep, or OnDownloadRecord would block for the rest
                // of the frame instead of just queueing its record.
                g.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(m_frameMs));  // the rest of the frame
                g.lock();
            } else {
                m_cv.wait(g, [&] { return m_quit || !m_queue.empty(); });
            }
            while (!m_queue.empty()) {
                SDownloadRecord r = m_queue.front();
                m_queue.pop_front();
                if (r.kind == DOWNLOAD_END) {
                    m_end = r;
                    m_haveEnd = true;
                }
                // Called with m_lock held, so WaitEnd cannot return before the end record has been
                // acknowledged. Acknowledge must therefore not deliver a new record on this same
                // thread, as the lock is not recursive.
                r.object->Acknowledge();
            }
            // WaitEnd and Loop wait on the same condition variable, so notify_all is needed: a
            // single wake-up could go to the wrong one.
            m_cv.notify_all();
        }
    }
    int m_frameMs;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<SDownloadRecord> m_queue;
    SDownloadRecord m_end;
    bool m_haveEnd = false, m_quit = false;
    // Must stay the last member: the thread starts during construction, and Loop uses the lock,
    // the queue and the flags, which are initialised before it in order of declaration.
    std::thread m_thread;
};

struct InlineSink : IDownloadSink {
    std::mutex lock;
    std::condition_variable cv;
    SDownloadRecord end;
    bool haveEnd = false;
    void OnDownloadRecord(const SDownloadRecord& r) override {
        if (r.kind == DOWNLOAD_END) {
            std::lock_guard<std::mutex> g(lock);
            end = r;
            haveEnd = true;
            cv.notify_all();
        }
        r.object->Acknowledge();
    }
    bool WaitEnd(SDownloadRecord& e) {
        std::unique_lock<std::mutex> g(lock);
        cv.wait(g, [&] { return haveEnd; });
        haveEnd = false;
        e = end;
        return true;
    }
};

// Arguments: handler (0 inline, 1 thread, 2 frame-paced at 16 ms), the
// minimum milliseconds between progress records, and the kind (29 direct,
// 25 with the temporary file and the checksum test).
void BM_DownloadObject(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.server.ok()) return state.SkipWithError(s.server.error().c_str());
    int handler = int(state.range(0));
    size_t size = handler == 2 ? kPaced : kBig;
    // Declared before the download object and so destroyed after it, which keeps the sink alive
    // for as long as the object exists. Just one of the two raw pointers below is set, and it is
    // used to reach WaitEnd.
    std::unique_ptr<IDownloadSink> sink;
    InlineSink* inlineSink = nullptr;
    ThreadSink* threadSink = nullptr;
    if (handler == 0) sink.reset(inlineSink = new InlineSink);
    else sink.reset(threadSink = new ThreadSink(handler == 2 ? 16 : 0));
    CAsyncGetHttpFile d;
    d.m_szBaseDir = s.base.path();
    d.m_szFileName = "obj.dat";
    d.m_nProgressIntervalMs = uint32_t(state.range(1));
    std::string url = s.server.url(handler == 2 ? "/paced.dat" : "/big.dat");
    std::string crc;
    if (state.range(2) == 25) SampledFileCrc(s.server.docroot() + (handler == 2 ? "/paced.dat" : "/big.dat"), crc);
    for (auto _ : state) {
        d.m_szCrc = crc;
        d.SetUrl(url.c_str());
        if (!d.PrepareDownload(sink.get(), int(state.range(2))) || !d.StartDownload())
            return state.SkipWithError("not started");
        SDownloadRecord end;
        if (inlineSink) inlineSink->WaitEnd(end);
        if (threadSink) threadSink->WaitEnd(end);
        if (end.value != int32_t(size)) return state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

}  // namespace

// Wall time is reported because a download is largely waiting, which CPU time would leave out. One
// iteration is one whole download, and the five repetitions show the spread.
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_DownloadObject)
    ->ArgsProduct({{0, 1}, {0, 20}, {29}})
    ->Args({1, 0, 25})
    ->Args({2, 0, 29})
    ->Args({2, 20, 29})
    ->Args({2, 100, 29})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
