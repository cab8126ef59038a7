// How packages reach their archive file: minizip's file functions over
// positional reads with two cached windows of the file. minizip seeks before
// nearly every read (directory record, local header, data); over stdio each
// seek dropped the stream's buffer and cost a seek and a read call, which
// made the system calls the largest cost of extracting small entries.
#pragma once

namespace VokD3D {

// Fills *functions (a zlib_filefunc64_def) for unzOpen2_64: read-only access
// through the package file reader.
void FillPackArchiveFunctions(void* functions);

}  // namespace VokD3D
