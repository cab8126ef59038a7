/*
 * Keeps one generator behind a mutex, so that Rand and SeedRand calls from several threads take
 * turns.
 */
#include "platform/Random.h"

#include <mutex>

namespace vokplat {

namespace {
std::mutex g_lock;
Random15 g_random;
}  // namespace

Random15& GlobalRandom() { return g_random; }

int Rand() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_random.Next();
}

void SeedRand(uint32_t seed) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_random.Seed(seed);
}

}  // namespace vokplat
