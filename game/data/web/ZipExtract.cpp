/*
 * Unpacks a zip archive into a destination folder and returns the number of entries, or one of the
 * EXTRACT_ codes. ExtractZipArchive walks the archive's entries once: it checks each name,
 * resolves a path that passes no link, makes the parent folder and lets WriteEntry inflate the
 * data into a temporary file that is renamed into place. A refused entry is logged and the walk
 * goes on, so one run can report several bad entries, but the result is then a failure. The
 * entries share a running total of bytes written, and the renames are synced once at the end.
 */
#include "game/data/web/ZipExtract.h"

#include <unzip.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "game/data/web/WebPaths.h"
#include "platform/FileTree.h"
#include "platform/FolderListings.h"
#include "platform/PathResolver.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr size_t kBuffer = 65536;
// The file type bits of a Unix mode, and the value they hold for a symbolic link.
constexpr uint32_t kUnixFileType = 0170000, kUnixLink = 0120000;

void LogEntryFailure(const std::string& zip, const std::string& entry, const char* why) {
    PLog(0)->Output(kSinks, LOG_WARNING, "---->解压文件失败：压缩包=%s，文件=%s", zip.c_str(), entry.c_str());
    PLog(0)->Output(kSinks, LOG_WARNING, "---->%s", why);
}

// Writes the current entry to `path`; a reason on failure, null on success.
const char* WriteEntry(unzFile zip, const unz_file_info64& info, const std::string& path, const SExtractLimits& limits,
                       uint64_t& total) {
    if (info.uncompressed_size > limits.maxEntrySize) return "entry larger than the limit";
    // `total` grows only by sizes that passed this test, so it stays within maxTotalSize and the
    // subtraction cannot wrap.
    if (info.uncompressed_size > limits.maxTotalSize - total) return "package larger than the limit";
    // Dividing the declared size avoids both an overflowing product and a division by a stored
    // size of 0. At ratio 200, an entry of 2097152 bytes gives 10485, so it is refused when it is
    // stored in 10485 bytes or fewer.
    if (!limits.trustRatio && info.uncompressed_size > limits.ratioFloor &&
        info.uncompressed_size / limits.maxInflateRatio >= info.compressed_size)
        return "entry inflates past the ratio limit";
    // Bit 0 of the flags marks an encrypted entry. It is tested first, so that on this return no
    // entry is open that would need closing.
    if ((info.flag & 1) || unzOpenCurrentFile(zip) != UNZ_OK)
        return "entry cannot be opened (encrypted or unknown method)";
    vokplat::FileFacts facts;
    if (vokplat::StatPath(path, facts) && facts.readOnly) vokplat::MakeWritable(path);
    // Written whole: an entry that fails keeps the file it would replace.
    vokplat::WholeFileWriter out;
    if (!out.Open(path)) {
        unzCloseCurrentFile(zip);
        return "target cannot be written";
    }
    std::vector<char> buf(kBuffer);
    uint64_t written = 0;
    const char* fault = nullptr;
    while (!fault) {
        // minizip returns the bytes read, 0 at the end of the entry and a negative value on an
        // error. `written` never passes the declared size, so the subtraction below cannot wrap.
        int got = unzReadCurrentFile(zip, buf.data(), unsigned(buf.size()));
        if (got < 0) {
            fault = "entry data damaged";
        } else if (got == 0) {
            break;
        } else if (uint64_t(got) > info.uncompressed_size - written) {
            fault = "entry longer than it declares";  // never trust the header's size
        } else if (!out.Write(buf.data(), size_t(got))) {
            fault = "target cannot be written";
        } else {
            written += uint64_t(got);
        }
    }
    // The entry is closed after a fault too, or the next one could not be opened. minizip reports
    // a CRC mismatch only here, once all the data have been read.
    int closed = unzCloseCurrentFile(zip);
    if (!fault && written != info.uncompressed_size) fault = "entry data end early";
    if (!fault && closed == UNZ_CRCERROR) fault = "entry CRC does not match";
    else if (!fault && closed != UNZ_OK) fault = "entry data damaged";
    // Each entry is renamed into place whole; the file system is synced once
    // when the package is done, since two syncs an entry cost more than the
    // inflating itself in packages of many small files.
    if (!fault && !out.Commit(vokplat::WholeFileWriter::Durability::Deferred)) fault = "target cannot be written";
    if (fault) return fault;  // the writer removes its temporary file
    // Only a committed entry counts towards the package total.
    total += written;
    return nullptr;
}

}  // namespace

int ExtractZipArchive(const std::string& zipPath, const std::string& destDir, const std::function<bool()>& interrupted,
                      std::atomic<int32_t>* percent, std::atomic<float>* rate, const SExtractLimits& limits) {
    vokplat::FileFacts zipFacts;
    if (!vokplat::StatPath(zipPath, zipFacts) || zipFacts.isDirectory) return EXTRACT_MISSING;
    // An empty `interrupted` function means the extraction is never stopped.
    auto stop = [&] { return interrupted && interrupted(); };

    unzFile zip = unzOpen64(zipPath.c_str());
    unz_global_info64 global{};
    if (!zip || unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        PLog(0)->Output(kSinks, LOG_WARNING, "解压压缩包失败：压缩包=%s，错误文件=%s", zipPath.c_str(),
                        zipPath.c_str());
        if (zip) unzClose(zip);
        return stop() ? EXTRACT_INTERRUPTED : EXTRACT_UNREADABLE;
    }
    // An archive with 0 entries skips the loop and the sync and returns 0, which is
    // EXTRACT_UNREADABLE.
    uint64_t count = global.number_entry;
    if (count > limits.maxEntries) {
        PLog(0)->Output(kSinks, LOG_WARNING, "解压压缩包失败：压缩包=%s，错误文件=%s (%llu entries)", zipPath.c_str(),
                        zipPath.c_str(), (unsigned long long)count);
        unzClose(zip);
        return EXTRACT_BAD_ENTRY;
    }
    if (percent) *percent = 0;
    // Folders made (and found free of links) by this extraction: entries of
    // one folder need the check once. No entry can make a link later.
    std::unordered_set<std::string> folders;
    // One listing per folder for the whole extraction: a name is matched
    // ignoring case without reading its folder again for every entry.
    vokplat::FolderListings listings;
    // Folder entries arrive here with their trailing slash and parents of files without it, so
    // "a/" and "a" are two keys and the same folder may be checked twice. That costs time but
    // changes nothing.
    auto makeFolder = [&](const std::string& folder) {
        if (folders.count(folder)) return true;
        if (!vokplat::CreateFoldersUnder(destDir, folder)) return false;
        folders.insert(folder);
        listings.Clear();  // the folders made are not in the listings read before
        return true;
    };
    bool bad = false;
    uint64_t total = 0;
    uint64_t i = 0;
    int err = count ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE;
    for (; i < count && !stop(); ++i) {
        // Without a current entry the walk cannot go on, so this ends the loop, unlike a refused
        // entry.
        if (err != UNZ_OK) {
            PLog(0)->Output(kSinks, LOG_WARNING, "解压压缩包失败：压缩包=%s，错误文件=%s", zipPath.c_str(),
                            zipPath.c_str());
            bad = true;
            break;
        }
        char name[1024];
        unz_file_info64 info{};
        const char* why = nullptr;
        std::string entry;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            why = "entry header cannot be read";
        } else if (info.size_filename >= sizeof name || strlen(name) != info.size_filename || !name[0]) {
            why = "entry name empty, too long or holding a NUL";
        } else {
            entry = name;
            std::string norm = vokplat::NormalizeSlashes(entry);
            bool folder = !norm.empty() && norm.back() == '/';
            // The high byte of the version field names the system that made the entry, 3 being
            // Unix. Only then do the upper 16 bits of the external attributes hold a Unix mode.
            bool fromUnix = (info.version >> 8) == 3;
            uint32_t mode = uint32_t(info.external_fa >> 16);
            std::string path;
            if (!vokplat::IsConfinedRelative(entry) || vokplat::NormalizeSlashes(entry).empty()) {
                why = "entry name leaves the folder";
            } else if (fromUnix && (mode & kUnixFileType) == kUnixLink) {
                why = "entry is a link";
            } else if (folder) {
                if (!makeFolder(norm)) why = "folder cannot be made under the target";
            } else if (!vokplat::ResolveNoLinks(destDir.empty() ? "." : destDir, norm, path, &listings)) {
                why = "entry path leaves the folder or passes a link";
            } else {
                size_t cut = norm.rfind('/');
                if (cut != std::string::npos && !makeFolder(norm.substr(0, cut)))
                    why = "folder cannot be made under the target";
                else why = WriteEntry(zip, info, path, limits, total);
                // The cached listing learns of the new file, so a later entry that differs only in
                // case is matched to it.
                if (!why) {
                    const size_t slash = path.rfind('/');
                    if (slash != std::string::npos) listings.Added(path.substr(0, slash), path.substr(slash + 1));
                }
            }
        }
        if (why) {
            LogEntryFailure(zipPath, entry.empty() ? std::string("?") : entry, why);
            bad = true;
        }
        if (count) {
            if (rate) *rate = float(double(i) / double(count));
            if (percent) *percent = int32_t(i * 100 / count);
        }
        err = unzGoToNextFile(zip);
        // A directory that ends before the declared count is an error. With 3 declared and 2
        // present, the step after index 1 turns the end into UNZ_ERRNO and the next round marks
        // the package bad.
        if (err == UNZ_END_OF_LIST_OF_FILE && i + 1 < count) err = UNZ_ERRNO;
    }
    unzClose(zip);
    std::string syncError;
    // Entries were committed with deferred durability, so the sync is also needed after an
    // interruption or a bad entry.
    if (i > 0 && !vokplat::SyncFileSystemOf(destDir.empty() ? "." : destDir, &syncError)) {
        PLog(0)->Output(kSinks, LOG_WARNING, "解压压缩包失败：压缩包=%s，%s", zipPath.c_str(), syncError.c_str());
        bad = true;
    }
    // An interruption outranks bad entries, and it is still reported when it comes after the last
    // entry.
    if (stop()) return EXTRACT_INTERRUPTED;
    if (bad) return EXTRACT_BAD_ENTRY;
    return int(count);
}

}  // namespace VokD3D
