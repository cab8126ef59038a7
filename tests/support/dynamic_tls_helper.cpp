// Loads a module with thread-local data and has the loader allocate its
// block exactly 16 bytes past a page boundary, where the leak checker once
// misread the block's extent and crashed at exit. A heap block reachable only
// from the thread-local block is kept to the end: the checker must neither
// crash nor call it lost. Exits non-zero when the block could not be placed
// so, as the test would then prove nothing.
//   dynamic_tls_helper MODULE
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dynamic_tls_helper MODULE\n");
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "dynamic_tls_helper: %s\n", dlerror());
        return 2;
    }
    auto block = reinterpret_cast<void* (*)()>(dlsym(module, "vok_dynamic_tls_block"));
    if (!block) {
        std::fprintf(stderr, "dynamic_tls_helper: the module has no vok_dynamic_tls_block\n");
        return 2;
    }
    // Blocks of the module's size come from one run of 48-byte slots (a
    // 16-byte header and 32 bytes), handed out in address order: take them
    // until the next one's data starts 16 bytes into a page.
    constexpr uintptr_t kSlot = 48, kPage = 4096, kEdge = 16;
    std::vector<void*> held;
    held.reserve(kPage);
    for (uintptr_t i = 0; i < kPage; ++i) {
        held.push_back(std::malloc(32));
        if ((reinterpret_cast<uintptr_t>(held.back()) + kSlot) % kPage == kEdge) break;
    }
    void* tls = block();
    const uintptr_t at = reinterpret_cast<uintptr_t>(tls) % kPage;
    for (void* p : held) std::free(p);
    if (at != kEdge) {
        std::fprintf(stderr, "dynamic_tls_helper: the block landed %lu bytes into its page, not %lu\n",
                     static_cast<unsigned long>(at), static_cast<unsigned long>(kEdge));
        return 3;
    }
    *static_cast<void**>(tls) = std::malloc(4243);
    std::printf("the module's thread-local block starts %lu bytes into its page\n", static_cast<unsigned long>(at));
    return 0;
}
