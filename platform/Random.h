// The 15-bit generator the game logic was tuned against (RAND_MAX 32767):
// the MSVC-style linear congruential generator, seedable and injectable.
#pragma once
#include <cstdint>

namespace vokplat {

constexpr int kRandMax = 32767;

class Random15 {
public:
    explicit Random15(uint32_t seed = 1) : m_state(seed) {}
    void Seed(uint32_t seed) { m_state = seed; }
    int Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7fff);
    }
    uint32_t State() const { return m_state; }

private:
    uint32_t m_state;
};

// The process-wide generator every "rand" of the system draws from.
int Rand();
void SeedRand(uint32_t seed);
Random15& GlobalRandom();

}  // namespace vokplat
