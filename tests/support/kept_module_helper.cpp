// Loads a module that holds a heap block in its static data, closes it, and
// exits. Kept (the default), the module stays mapped, so the leak check at
// exit finds the block held and passes; with --unkept it is unmapped as a GL
// driver once was when its last display closed, and the block it held is
// lost to the check. Exits non-zero when the module did not stay or go as
// asked, as the run would then prove nothing.
//   kept_module_helper MODULE [--unkept]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/LoadedModules.h"
#include "platform/Platform.h"

namespace {
bool Mapped(const std::string& path) {
    const std::vector<std::string> loaded = vokplat::LoadedModules();
    return std::find(loaded.begin(), loaded.end(), path) != loaded.end();
}

// Overwrites the stack the block's address may still sit in, so the check
// does not find it there and call it reachable.
__attribute__((noinline)) void ScrubStack() {
    volatile char scratch[16384];
    std::memset(const_cast<char*>(scratch), 0, sizeof scratch);
}
}  // namespace

int main(int argc, char** argv) {
    const bool keep = !(argc == 3 && !std::strcmp(argv[2], "--unkept"));
    if (argc < 2 || argc > 3 || (argc == 3 && keep)) {
        std::fprintf(stderr, "usage: kept_module_helper MODULE [--unkept]\n");
        return 2;
    }
    const std::vector<std::string> before = vokplat::LoadedModules();
    void* module = vokplat::LoadLibrary(argv[1]);
    auto hold = reinterpret_cast<void (*)()>(vokplat::LibrarySymbol(module, "vok_hold_block"));
    if (!hold) {
        std::fprintf(stderr, "kept_module_helper: %s has no vok_hold_block\n", argv[1]);
        return 2;
    }
    hold();
    std::vector<std::string> added;
    for (const std::string& m : vokplat::LoadedModules())
        if (std::find(before.begin(), before.end(), m) == before.end()) added.push_back(m);
    if (added.size() != 1) {
        std::fprintf(stderr, "kept_module_helper: loading the module mapped %zu objects, not 1\n", added.size());
        return 3;
    }
    if (keep && vokplat::KeepModulesLoadedSince(before) != added) {
        std::fprintf(stderr, "kept_module_helper: the module was not kept\n");
        return 3;
    }
    vokplat::FreeLibrary(module);
    if (Mapped(added[0]) != keep) {
        std::fprintf(stderr, "kept_module_helper: the module is %s after its close\n", keep ? "gone" : "still mapped");
        return 3;
    }
    std::printf("the module is %s after its close\n", keep ? "still mapped" : "gone");
    ScrubStack();
    return 0;
}
