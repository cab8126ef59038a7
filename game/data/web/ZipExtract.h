// Unpacking downloaded packages into a folder. A package is outside input:
// every entry must land under the folder (no absolute names, drive letters,
// ".." in either slash form, links or links on the way), and sizes and
// counts are capped. One bad entry fails the whole package, so a package
// is never taken as unpacked while files are missing.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace VokD3D {

struct SExtractLimits {
    uint32_t maxEntries = 200000;
    uint64_t maxEntrySize = uint64_t(2) << 30;  // 2 GB
    uint64_t maxTotalSize = uint64_t(16) << 30;
    // An entry that inflates past this many times its stored size, once it
    // is larger than ratioFloor, is refused: a small package must not fill
    // the disk. Core packages the update list names are trusted instead.
    uint64_t maxInflateRatio = 200;
    uint64_t ratioFloor = uint64_t(1) << 20;
    bool trustRatio = false;
};

enum : int {
    EXTRACT_MISSING = -1,      // the archive file does not exist
    EXTRACT_INTERRUPTED = -2,  // stopped between entries
    EXTRACT_BAD_ENTRY = -3,    // an entry was refused or could not be written
    EXTRACT_UNREADABLE = 0,    // no entries, or the archive cannot be read
};

// Unpacks every entry of `zipPath` under `destDir`, keeping the entries'
// folders. The entry count on success, else one of the values above.
// `interrupted` is asked between entries; the progress values (when given)
// are set after each entry to index / count, the index taken before it is
// advanced, so 4 entries end at 0.75 and 75.
int ExtractZipArchive(const std::string& zipPath, const std::string& destDir, const std::function<bool()>& interrupted,
                      std::atomic<int32_t>* percent = nullptr, std::atomic<float>* rate = nullptr,
                      const SExtractLimits& limits = SExtractLimits());

}  // namespace VokD3D
