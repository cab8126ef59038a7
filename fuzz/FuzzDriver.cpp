// Replay driver for fuzz targets when libFuzzer is not linked: runs every
// file of the given corpus folders, then a fixed number of inputs mutated
// from them with a seeded generator, so a CI run is repeatable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/DebugSink.h"

// Supplied by the fuzz target linked with this driver; its return value is ignored here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    // Refused inputs are logged; their stderr copy would dominate the run.
    vokplat::SetDebugOutputSilenced(true);
    long runs = 1000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "-runs=", 6)) {
            // Text that is not a number gives 0, which leaves only the corpus to run.
            runs = std::atol(argv[i] + 6);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        }
        // Directory order is unspecified, and the generator picks entries by index, so without
        // sorting the same seed could mutate different files.
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // One empty input keeps the modulo by corpus.size() below from dividing by zero.
    if (corpus.empty()) corpus.push_back({});
    for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());

    // The standard fixes this generator's sequence for a given seed.
    std::mt19937 rng(12345);
    for (long r = 0; r < runs; ++r) {
        // One to eight edits pile up on a copy; the corpus itself never changes.
        std::vector<uint8_t> in = corpus[rng() % corpus.size()];
        int edits = 1 + rng() % 8;
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 6) {
            case 0:
                if (!in.empty()) in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!in.empty()) in[rng() % in.size()] = static_cast<uint8_t>(rng());
                break;
            // An empty input has no size to take a modulo by, so its byte goes in at the start.
            case 2: in.insert(in.begin() + (in.empty() ? 0 : rng() % in.size()), static_cast<uint8_t>(rng())); break;
            case 3:
                // The new size is at most one less than the old, so this always shortens and may
                // empty the input.
                if (!in.empty()) in.resize(rng() % in.size());
                break;
            case 4: {  // interesting integers over four bytes
                static const uint32_t vals[] = {0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu};
                if (in.size() >= 4) {
                    uint32_t v = vals[rng() % 9];
                    // The last offset is size - 4, so all four bytes fit; an input of four bytes
                    // allows only offset 0.
                    std::memcpy(&in[rng() % (in.size() - 3)], &v, 4);
                }
                break;
            }
            default: {  // splice with another entry
                const auto& o = corpus[rng() % corpus.size()];
                if (!o.empty()) {
                    size_t at = in.empty() ? 0 : rng() % in.size();
                    size_t from = rng() % o.size();
                    // Inserts the other entry's tail. The input is a copy, so this holds even when
                    // o is the entry it was copied from.
                    in.insert(in.begin() + at, o.begin() + from, o.end());
                }
            }
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    // Reached only if no input ended the process, so a fault shows as an abnormal exit without
    // this line.
    std::printf("fuzz: %zu corpus inputs, %ld mutated inputs, no fault\n", corpus.size(), runs);
    return 0;
}
