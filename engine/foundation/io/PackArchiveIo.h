// How packages reach their archive file: minizip's file functions over
// positional reads with two cached windows of the file. minizip seeks before
// nearly every read (directory record, local header, data); over stdio each
// seek dropped the stream's buffer and cost a seek and a read call, which
// made the system calls the largest cost of extracting small entries.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VokD3D {

struct PackArchiveFile;

// Where the functions record the file minizip opened through them, so that
// the package can read an entry's stored bytes itself once minizip has
// found where they lie. Must outlive the archive handle.
struct PackArchiveOpened {
    PackArchiveFile* file = nullptr;
};

// Fills *functions (a zlib_filefunc64_def) for unzOpen2_64: read-only access
// through the package file reader; the file opened is recorded in *opened.
void FillPackArchiveFunctions(void* functions, PackArchiveOpened* opened);

// n bytes at offset of the archive file, through the same windows; false
// when the file does not hold them all.
bool ReadPackArchiveAt(PackArchiveFile* file, uint64_t offset, void* dst, size_t n);

}  // namespace VokD3D
