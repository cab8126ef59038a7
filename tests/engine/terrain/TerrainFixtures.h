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

}  // namespace voktest
