// Reader and writer of the game's data files in plain or coded form. A reader
// loads the whole file once and hands it out sequentially.
//
// Coded form (little-endian):
//   0  4  checksum: 32-bit wrapping sum of the plain bytes as signed 8-bit values
//   4  .. an LZRW1 stream (flag word, then items or the stored plain bytes)
// Every byte from offset 4 on is XORed with a key that starts at the low byte
// of the checksum and grows by one per byte.
//
// Nothing is logged here: the callers know the file name and log the failure.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/WholeFile.h"

namespace VokD3D {

// An allocator whose resize leaves new bytes as they are: the file's
// buffers are written up to their size before anything reads them, and
// clearing a decoder's whole room for every file opened cost more than
// decoding it.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

class CVokDataFile {
public:
    // A file of this size or more, plain or coded, is refused. The buffers
    // grow to what a file needs, not to this: a game opens hundreds of small
    // files, each through a reader of its own.
    static constexpr uint32_t kBufferSize = 10000000;

    CVokDataFile();
    ~CVokDataFile();
    CVokDataFile(const CVokDataFile&) = delete;
    CVokDataFile& operator=(const CVokDataFile&) = delete;

    // Loads a whole file (decoding it when coded). 1 when data was read;
    // 0 with size 0 for a missing, empty, too large or corrupt file. The path
    // is one the program chose (command line, ini); names from game data,
    // downloads or the network go through ReadOpenUnder.
    int ReadOpenUnconfined(const char* path, bool coded);
    // ReadOpenUnconfined for a path already matched to the files on disk
    // (CGameFileReader::LocalPath's answer): opened as it stands, without
    // matching its letter case again.
    int ReadOpenResolved(const char* path, bool coded);
    // The file `name` under `root` ("" = the current folder), matched as the
    // resource pools match names; a name that would leave the root (absolute,
    // "..", a link outside) is refused with 0.
    int ReadOpenUnder(const char* root, const char* name, bool coded);
    // The same for a file image already in memory.
    int ReadOpenFromMemoryFile(const void* data, uint32_t length, bool coded);

    // Copies elementSize * count bytes from the read position and advances
    // it. Returns count, or 0 (nothing copied, position kept) past the end.
    int ReadData(void* destination, uint32_t elementSize, uint32_t count);
    // Copies all size bytes; returns the size (0 when nothing is loaded).
    uint32_t GetBuf(void* destination) const;
    // The plain byte at index; 0 outside the loaded data.
    char GetBufData(uint32_t index) const;
    uint32_t GetSize() const { return m_nSize; }
    uint32_t GetPt() const { return m_nPt; }

    // Starts a new file; the data collects in memory until WriteClose. The
    // bytes go to a temporary file beside the path, which WriteClose renames
    // into place only when every byte was written, so a failed write leaves
    // the previous file as it was.
    int WriteOpenUnconfined(const char* path, bool coded);
    // The same for `name` under `root`; 0 (and no file created) for a name
    // that would leave the root. The path form above is for paths the
    // program chose.
    int WriteOpenUnder(const char* root, const char* name, bool coded);
    // Appends length bytes; 0 and nothing written beyond kBufferSize.
    int WriteData(const void* source, uint32_t length);
    // Encodes when coded, writes the file and closes it; 1 when every byte
    // reached the file and it replaced the old one.
    int WriteClose();
    // The plain data written so far (or read), for callers that check it.
    const uint8_t* GetPlainData() const { return m_plain.data(); }

    // Checksum of the coded form over a plain block.
    static uint32_t Checksum(const uint8_t* data, uint32_t length);

private:
    uint32_t EnCode();
    uint32_t DeCode();
    // Sizes a buffer to n bytes; false (and the buffer as it was) when the
    // memory is not there.
    using Bytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;
    static bool Fit(Bytes& buffer, size_t n);

    Bytes m_plain;  // plain data: at least m_nSize (read) or m_nPt (written) bytes
    uint32_t m_nSize = 0;
    uint32_t m_nPt = 0;
    vokplat::WholeFileWriter m_out;  // open from WriteOpen to WriteClose
    bool m_bCodedWrite = false;
    // A coded image: what was read, or the encoder's output with its slack.
    Bytes m_coded;
};

}  // namespace VokD3D
