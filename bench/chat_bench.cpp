// The chat view's paging: 2,000 lines of mixed widths (colour and icon
// markup, two channels), one page step and the page's text per iteration.
// Ours pages and builds the text through the chat client; the peer copies
// the lines of the same windows straight out of a vector of texts, as a
// view that knew its window would. Both walk the same cycle of windows
// (up to the oldest page and down again), checked before timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "net/client/chat/ChatClient.h"

namespace {

using VokNet::CChatClientProc;

constexpr int kLines = 2000;
constexpr size_t kRoom = 1 << 16;

std::string MixedText(std::mt19937& rng) {
    static const char* marks[] = {"\\cff8800;", "\\c00ff00;\\s000012;", "\\i12;", "\\a5;", "\\b000000;"};
    std::string t;
    const int pieces = 1 + int(rng() % 6);
    for (int i = 0; i < pieces; ++i) {
        if (rng() % 3 == 0) t += marks[rng() % 5];
        t.append(1 + rng() % 90, char('a' + rng() % 26));
    }
    return t;
}

struct Chat {
    CChatClientProc chat;
    std::vector<std::string> texts;              // what the peer copies from
    std::vector<std::pair<int, int>> windows;    // the cycle, as ours pages it
    std::vector<bool> downs;
    bool ok = false;

    Chat() {
        VokD3D::PLog(0)->SetPrjName("", false);
        chat.SetChatStyle(5, "%s");
        std::mt19937 rng(7);
        for (int i = 0; i < kLines; ++i) chat.Chat(MixedText(rng).c_str(), 1, rng() % 4 == 0 ? 5 : 0);
        for (const auto& l : chat.Lines()) texts.push_back(l.text);
        chat.ChatSetPage(50, 12, 10, 0);
        // One cycle: up to the oldest page, then down to the newest.
        bool down = false;
        for (int guard = 0; guard < 4 * kLines; ++guard) {
            const std::pair<int, int> before{chat.First(0), chat.Last(0)};
            chat.ChatDoPage(down, 0);
            const std::pair<int, int> after{chat.First(0), chat.Last(0)};
            if (after == before) {
                if (down) break;
                down = true;
                continue;
            }
            downs.push_back(down);
            windows.push_back(after);
        }
        int newest = kLines;
        while (newest > 1 && chat.Lines()[size_t(newest - 1)].channel != 0) --newest;
        ok = windows.size() > 20 && chat.Last(0) == newest;
    }
};

Chat& World() {
    static Chat c;
    return c;
}

void BM_ChatPaging_Ours(benchmark::State& state) {
    Chat& c = World();
    if (!c.ok) {
        state.SkipWithError("no cycle of pages");
        return;
    }
    static char out[kRoom];
    size_t step = 0, bytes = 0;
    for (auto _ : state) {
        // Each cycle starts from the newest page, as it was recorded.
        if (step == 0) c.chat.ChatToEnd(0);
        c.chat.ChatDoPage(c.downs[step], 0);
        if (std::make_pair(c.chat.First(0), c.chat.Last(0)) != c.windows[step]) {
            state.SkipWithError("paging left the recorded cycle");
            return;
        }
        bytes += c.chat.GetChatPage(out, sizeof out, 0);
        benchmark::DoNotOptimize(out);
        step = (step + 1) % c.windows.size();
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ChatPaging_Ours);

void BM_ChatPaging_CopyLines(benchmark::State& state) {
    Chat& c = World();
    if (!c.ok) {
        state.SkipWithError("no cycle of pages");
        return;
    }
    static char out[kRoom];
    size_t step = 0, bytes = 0;
    for (auto _ : state) {
        const auto [first, last] = c.windows[step];
        size_t at = 0;
        for (int pos = first; pos <= last; ++pos) {
            const std::string& t = c.texts[size_t(pos - 1)];
            if (at + t.size() >= sizeof out) break;
            std::memcpy(out + at, t.data(), t.size());
            at += t.size();
        }
        out[at] = 0;
        bytes += at;
        benchmark::DoNotOptimize(out);
        step = (step + 1) % c.windows.size();
    }
    state.counters["bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_ChatPaging_CopyLines);

}  // namespace
