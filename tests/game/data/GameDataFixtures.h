// Game files for the tests, written by the independent assembler
// tools/make_gamedata.py from a JSON description.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace voktest {

// Writes the files of `description` ({"files": [...]}) under the folder;
// false when the assembler fails.
inline bool MakeGameData(const std::string& folder, const std::string& description) {
    std::string json = folder + "/.description.json";
    std::ofstream(json, std::ios::binary) << description;
    std::string cmd =
        "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder + "' '" + json + "'";
    int rc = std::system(cmd.c_str());
    std::remove(json.c_str());
    return rc == 0;
}

}  // namespace voktest
