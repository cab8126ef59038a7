// The quadtree searcher driven by arbitrary bytes: adds, moves, removals and
// point, segment and polygon searches, each search checked against a
// brute-force scan of the live objects. A difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/engine/scene/SearcherModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure;
    if (!voktest::RunSearcherModel(data, size, &failure)) {
        std::fprintf(stderr, "searcher differs from the scan: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
