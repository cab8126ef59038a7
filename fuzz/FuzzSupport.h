// Shared by the fuzz targets that hand their input to a reader through files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "engine/foundation/core/Log.h"
#include "platform/DebugSink.h"

namespace vokfuzz {

// A private folder for the whole run (its path ends without "/"), removed
// when the run ends. The log file is switched off: refused inputs log a lot.
class RunFolder {
public:
    explicit RunFolder(const char* target)
        : path(std::filesystem::temp_directory_path().string() + "/vok_" + target + "_fuzz_" +
               std::to_string(std::random_device{}())) {
        std::filesystem::create_directories(path);
        VokD3D::PLog(0)->SetPrjName("", false);
        vokplat::SetDebugOutputSilenced(true);
    }
    ~RunFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::string path;
};

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A promise of the reader broke: stop the run where it happened.
inline void Require(bool ok) {
    if (!ok) __builtin_trap();
}

// The same, saying which promise.
inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

}  // namespace vokfuzz
