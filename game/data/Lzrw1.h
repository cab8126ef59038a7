// LZRW1 byte-stream compression (Ross Williams' 1991 algorithm) in the
// stream layout the coded data files and the network frames share:
//
//   flag word (4 bytes): byte 0 is 0 for compressed items, 1 for the source
//   stored as it is; bytes 1..3 are written as 0 and ignored on reading.
//   Compressed items come in groups of up to 16, each group led by a 16-bit
//   little-endian control word whose bit k (bit 0 first) says whether item k
//   is a literal byte (0) or a two-byte copy (1). A copy b0 b1 takes
//   (b0 & 0x0F) + 1 bytes from ((b0 & 0xF0) << 4 | b1) bytes behind the end
//   of the output, one byte at a time, so it may overlap what it writes.
//
// Both functions work on caller buffers only and allocate nothing. Source and
// destination must not overlap. They return 1 on success and 0 on failure;
// the result length is written through the last argument (0 on failure).
#pragma once
#include <cstdint>

namespace VokD3D {

// Flag byte values of the stream's first byte.
enum : uint8_t {
    LZRW1_FLAG_COMPRESS = 0,
    LZRW1_FLAG_COPY = 1,
};

// Size of the flag word that starts every stream.
constexpr uint32_t kLzrw1FlagBytes = 4;

// The compressor checks its output bound only before each block of up to 16
// items, so it may run one block (16 two-byte copies and the next control
// word) past the source length before it falls back to the stored form.
constexpr uint32_t kLzrw1CompressSlack = 34;

// Largest source the compressor accepts (keeps every size in 32 bits).
constexpr uint32_t kLzrw1MaxSource = 0x7FFFFFFFu;

// Room the destination of Lzrw1Compress must offer for a source of n bytes.
constexpr uint32_t Lzrw1CompressBound(uint32_t n) { return n + kLzrw1CompressSlack; }

// Compresses sourceLength bytes. destinationCapacity must be at least
// Lzrw1CompressBound(sourceLength); the result never exceeds
// sourceLength + 4 (incompressible input is stored behind the flag word).
int Lzrw1Compress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t destinationCapacity,
                  uint32_t* resultLength);

// Expands a stream. Never writes more than destinationCapacity bytes; fails
// on a stream shorter than its flag word, a stream that ends inside or right
// after a control word or inside an item, a copy from before the start of the output (or
// from distance 0), and output that would not fit.
int Lzrw1Decompress(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t destinationCapacity,
                    uint32_t* resultLength);

}  // namespace VokD3D
