// Downloaded packages: whatever the archive holds, unpacking writes only
// under its folder and reports either a count or a failure.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzSupport.h"
#include "game/data/web/ZipExtract.h"

using namespace VokD3D;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder run("web_package");
    const std::string zip = run.path + "/in.zip", dest = run.path + "/out";
    vokfuzz::Check(vokfuzz::WriteFile(zip, data, size), "input written");
    fs::create_directories(dest);
    SExtractLimits limits;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 4 << 20;
    std::atomic<int32_t> percent{0};
    std::atomic<float> rate{0};
    int rc = ExtractZipArchive(zip, dest, nullptr, &percent, &rate, limits);
    vokfuzz::Check(rc >= EXTRACT_BAD_ENTRY, "result in range");
    vokfuzz::Check(percent >= 0 && percent <= 100 && rate >= 0 && rate <= 1, "progress in range");
    // Nothing beside the input and the target folder.
    for (const auto& e : fs::directory_iterator(run.path))
        vokfuzz::Check(e.path() == zip || e.path() == dest, "nothing written outside the folder");
    std::error_code ec;
    fs::remove_all(dest, ec);
    return 0;
}
