// Replacing a file whole. The bytes go to a temporary file in the target's
// folder, which is flushed and synced, renamed over the target, and the
// folder synced, so after a crash or a failed write the target holds either
// its old bytes or all of the new ones, never a mix. Every failure is
// reported to the caller with its reason, and the old file stays as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vokplat {

// Mode of a new file; a file that exists keeps its own.
constexpr unsigned kDefaultFileMode = 0644;
// The temporary file is the target's path with this added.
constexpr const char* kTempSuffix = ".tmp";

// Writes `bytes` as the whole of `path`. False with `error` set (when not
// null) on any failure; the target is then untouched and no temporary file
// is left behind.
bool WriteFileWhole(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                    unsigned newFileMode = kDefaultFileMode);

// Moves a finished file over `to` (both on one file system): syncs the
// file, renames it and syncs the target's folder. False with `error` set
// when it could not; `from` then stays where it was.
bool MoveFileWhole(const std::string& from, const std::string& to, std::string* error = nullptr);

// Size in bytes of a file open for reading, as the system sees it now; -1
// when unknown (not a regular file, or the query fails). Only a hint for
// sizing a buffer: the file may change while it is read.
long long OpenFileSize(std::FILE* file);

// For writers that produce their bytes piece by piece: Open makes the
// temporary file beside the target (one writer of a target at a time), Write appends, Commit puts it in place.
// A writer destroyed or abandoned before Commit removes its temporary file
// and leaves the target alone. The first failure sticks: later writes do
// nothing and Commit reports it.
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    ~WholeFileWriter() { Abandon(); }
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    bool Open(const std::string& path, unsigned newFileMode = kDefaultFileMode);
    bool Write(const void* data, size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Deferred leaves the file and folder unsynced: a writer putting many
    // files in place (a package extraction) renames each whole and syncs the
    // file system once at its end (SyncFileSystemOf), instead of paying two
    // syncs for every file.
    enum class Durability { Synced, Deferred };
    bool Commit(Durability durability = Durability::Synced);
    void Abandon();

    bool IsOpen() const { return m_fd >= 0; }
    bool Failed() const { return !m_error.empty(); }
    // The reason of the first failure, empty while there is none.
    const std::string& Error() const { return m_error; }

private:
    bool Fail(const char* what);

    int m_fd = -1;
    std::string m_path, m_temp, m_error;
};

// Syncs the file system holding `path`: what writers committed there with
// deferred durability is on disk when it answers true.
bool SyncFileSystemOf(const std::string& path, std::string* error = nullptr);

}  // namespace vokplat
