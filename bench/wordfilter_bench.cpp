// The word filter on a 200-byte chat line with a full table of 3,540 words:
// every slot tried at every position (the plain scan) against the
// first-byte index that keeps table order. Both give the same answers.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "shell/WordFilter.h"

using namespace VokD3D;

namespace {

std::string RandomGbkChar(std::mt19937& rng) {
    std::uniform_int_distribution<int> lead(0xB0, 0xF7), trail(0xA1, 0xFE);
    return {static_cast<char>(lead(rng)), static_cast<char>(trail(rng))};
}

struct Setup {
    std::unique_ptr<CStrFilter> filter = std::make_unique<CStrFilter>();
    std::string line;
    Setup() {
        std::mt19937 rng(7);
        std::string list;
        std::vector<std::string> words;
        for (int i = 0; i < CStrFilter::kSlots; ++i) {
            std::string w;
            int chars = std::uniform_int_distribution<int>(1, 4)(rng);
            for (int k = 0; k < chars; ++k) w += RandomGbkChar(rng);
            words.push_back(w);
            list += w + "\n";
        }
        filter->LoadWords(list.data(), list.size());
        filter->Init();
        // A chat line of text with a few listed words in it.
        while (line.size() < 200) {
            if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) line += words[rng() % words.size()];
            else if (rng() % 3 == 0) line += static_cast<char>('a' + rng() % 26);
            else line += RandomGbkChar(rng);
        }
        line.resize(200);
    }
};

const Setup& Data() {
    static Setup s;
    return s;
}

void BM_WashLinear(benchmark::State& state) {
    const Setup& s = Data();
    std::string text;
    for (auto _ : state) {
        text = s.line;
        s.filter->WashLinear(text.data());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_WashLinear);

void BM_WashIndexed(benchmark::State& state) {
    const Setup& s = Data();
    std::string a = s.line, b = s.line;
    s.filter->Wash(a.data());
    s.filter->WashLinear(b.data());
    if (a != b) state.SkipWithError("the two scans disagree");
    std::string text;
    for (auto _ : state) {
        text = s.line;
        s.filter->Wash(text.data());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_WashIndexed);

}  // namespace
