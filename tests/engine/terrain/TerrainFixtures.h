// Terrain files for the tests, written at test time by tools/make_terrain.py
// from JSON recipes (the writer knows only the byte layouts).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MeshFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Writes OUT from the recipe; false when the writer fails.
inline bool MakeTerrain(const std::string& outPath, const std::string& recipeJson) {
    return RunWriter("make_terrain.py", outPath, recipeJson);
}

// Writes every (output path, recipe) pair with one run of the writer.
inline bool MakeTerrains(const std::vector<std::pair<std::string, std::string>>& files, const std::string& scratch) {
    std::string batch = "{";
    for (size_t i = 0; i < files.size(); ++i) {
        batch += (i ? ", " : "") + JsonString(files[i].first) + ": " + files[i].second;
    }
    batch += "}";
    std::string recipePath = scratch + ".batch.json";
    std::ofstream(recipePath, std::ios::binary) << batch;
    std::string cmd =
        "python3 '" + voktest::SourcePath("tools/make_terrain.py") + "' --batch '" + recipePath + "'";
    int rc = std::system(cmd.c_str());
    std::remove(recipePath.c_str());
    return rc == 0;
}

inline int32_t I32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return static_cast<int32_t>(v);
}

inline float F32At(const std::string& bytes, size_t at) {
    int32_t v = I32At(bytes, at);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Offset of W in a TER file with M materials (H follows, then the carried
// scale, the height scale, origin x and z).
inline size_t TerWidthOffset(int materials) { return 22 + 332 * static_cast<size_t>(materials) + 8; }

inline void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }

inline void Put32(std::string& s, uint32_t v) { Put16(s, uint16_t(v & 0xFFFF)), Put16(s, uint16_t(v >> 16)); }

// An 8 x 8 bitmap of one colour (24 bits, rows bottom-up).
inline void WriteBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::string s = "BM";
    Put32(s, 54 + 8 * 24), Put32(s, 0), Put32(s, 54);
    Put32(s, 40), Put32(s, 8), Put32(s, 8), Put16(s, 1), Put16(s, 24), Put32(s, 0), Put32(s, 8 * 24);
    Put32(s, 2835), Put32(s, 2835), Put32(s, 0), Put32(s, 0);
    for (int i = 0; i < 64; ++i) s += char(b), s += char(g), s += char(r);
    std::ofstream(path, std::ios::binary) << s;
}

}  // namespace voktest
