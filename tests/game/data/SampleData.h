// Inputs for the codec tests: text, game-like records, noise and runs, each
// made from a fixed seed so a failure repeats; and their files.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace voktest {

using Bytes = std::vector<uint8_t>;

inline Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes TextSample(size_t n, uint32_t seed) {
    static const char* words[] = {"monster", "level",  "gold", "sword", "attack", "defence", "story",
                                  "scene",   "the",    "of",   "and",   "actor",  "=",       "100",
                                  "\r\n",    "[rule]", "name", "speed", "0.5",    "team"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 20];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

// Fixed-size records with ids counting up, a few small varying fields and
// 260-byte NUL-padded names, the shape of the game's resource tables.
inline Bytes RecordSample(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t id = 1000;
    while (out.size() < n) {
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        };
        put32(id++);
        put32(rng() % 8);
        put32(uint32_t(rng() % 2000) - 1000);
        std::string name = "model\\npc_" + std::to_string(rng() % 50) + ".mesh";
        size_t start = out.size();
        out.insert(out.end(), name.begin(), name.end());
        out.resize(start + 260, 0);
        for (int i = 0; i < 6; ++i) put32(i == 0 ? 0x3F800000u : rng() % 3);
    }
    out.resize(n);
    return out;
}

inline Bytes RandomSample(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

inline Bytes RunSample(size_t n, uint8_t value) { return Bytes(n, value); }

// A short pattern repeated: copies at small distances overlap their output.
inline Bytes PeriodicSample(size_t n, size_t period, uint32_t seed) {
    Bytes pattern = RandomSample(period, seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = pattern[i % period];
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace voktest
