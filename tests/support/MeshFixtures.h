// Mesh and effect-parameter files for the tests, written at test time by the
// fixture writers in tools/ (make_mesh.py, make_effect.py) from JSON recipes.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/ResourceFixtures.h"
#include "tests/support/TestPaths.h"

namespace voktest {

inline std::string MeshFixture(const std::string& name) {
    return voktest::SourcePath("tests/engine/foundation/assets/fixtures/" + name);
}

// Runs tools/<tool> with the recipe; false when the writer fails.
inline bool RunWriter(const char* tool, const std::string& outPath, const std::string& recipeJson) {
    std::string recipePath = outPath + ".recipe.json";
    std::ofstream(recipePath, std::ios::binary) << recipeJson;
    std::string cmd =
        "python3 '" + voktest::SourcePath(std::string("tools/") + tool) + "' '" + outPath + "' '" + recipePath + "'";
    int rc = std::system(cmd.c_str());
    std::remove(recipePath.c_str());
    return rc == 0;
}

inline bool MakeMesh(const std::string& outPath, const std::string& recipeJson) {
    return RunWriter("make_mesh.py", outPath, recipeJson);
}

// A recipe that starts from a fixture file and adds its own keys, e.g.
// FromFixture("hero.json", R"("form": "CMH", "set": {"submeshes/1/parent": 9})").
inline std::string FromFixture(const std::string& name, const std::string& keys = "") {
    return "{\"base\": " + JsonString(MeshFixture(name)) + (keys.empty() ? "" : ", " + keys) + "}";
}

inline bool MakeEffect(const std::string& outPath, const std::string& recipeJson) {
    return RunWriter("make_effect.py", outPath, recipeJson);
}

inline std::string ReadBytes(const std::string& path) { return ReadWholeFile(path); }

}  // namespace voktest
