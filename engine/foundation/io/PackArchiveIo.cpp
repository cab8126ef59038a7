#include "engine/foundation/io/PackArchiveIo.h"

#include <ioapi.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/RandomAccessFile.h"

namespace VokD3D {

namespace {

// Two windows: the central directory and the entry data being read are
// usually far apart, and extraction alternates between them. A window is as
// large as minizip's data reads: larger ones read bytes nobody asked for
// when entries are picked at random across a large package.
constexpr size_t kWindowBytes = 16 * 1024;
constexpr int kWindows = 2;

struct Window {
    uint64_t start = 0;
    size_t size = 0;  // bytes valid; 0 = empty
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> data;
};

}  // namespace

struct PackArchiveFile {
    vokplat::RandomAccessFile file;
    uint64_t position = 0;
    bool failed = false;
    uint64_t clock = 0;
    Window windows[kWindows];
    PackArchiveOpened* opened = nullptr;
};

namespace {

using ArchiveFile = PackArchiveFile;

Window* WindowHolding(ArchiveFile& f, uint64_t at) {
    for (Window& w : f.windows)
        if (w.size && at >= w.start && at - w.start < w.size) return &w;
    return nullptr;
}

// Loads the aligned window around `at` into the least recently used slot;
// null when nothing can be read there.
Window* LoadWindow(ArchiveFile& f, uint64_t at) {
    Window* w = &f.windows[0];
    for (Window& c : f.windows)
        if (c.lastUse < w->lastUse) w = &c;
    if (!w->data) {
        w->data.reset(new (std::nothrow) unsigned char[kWindowBytes]);
        if (!w->data) return nullptr;
    }
    w->start = at - at % kWindowBytes;
    w->size = 0;
    int64_t got = f.file.ReadAt(w->start, w->data.get(), kWindowBytes);
    if (got < 0) {
        f.failed = true;
        return nullptr;
    }
    w->size = static_cast<size_t>(got);
    return at - w->start < w->size ? w : nullptr;
}

voidpf ZCALLBACK Open(voidpf opaque, const void* path, int mode) {
    if (!path || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* f = new (std::nothrow) ArchiveFile;
    if (!f) return nullptr;
    if (!f->file.Open(static_cast<const char*>(path))) {
        delete f;
        return nullptr;
    }
    f->opened = static_cast<PackArchiveOpened*>(opaque);
    if (f->opened) f->opened->file = f;
    return f;
}

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto& f = *static_cast<ArchiveFile*>(stream);
    auto* out = static_cast<unsigned char*>(buffer);
    uLong done = 0;
    while (done < size) {
        const uint64_t at = f.position;
        const size_t left = size - done;
        Window* w = WindowHolding(f, at);
        if (!w && left >= kWindowBytes) {
            // A read as large as a window gains nothing from the cache.
            int64_t got = f.file.ReadAt(at, out + done, left);
            if (got < 0) {
                f.failed = true;
                break;
            }
            done += static_cast<uLong>(got);
            f.position += static_cast<uint64_t>(got);
            if (static_cast<size_t>(got) < left) break;
            continue;
        }
        if (!w && !(w = LoadWindow(f, at))) break;
        w->lastUse = ++f.clock;
        const size_t from = static_cast<size_t>(at - w->start);
        const size_t n = std::min(left, w->size - from);
        std::memcpy(out + done, w->data.get() + from, n);
        done += static_cast<uLong>(n);
        f.position += n;
    }
    return done;
}

uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->position; }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& f = *static_cast<ArchiveFile*>(stream);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f.position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f.file.Size(); break;
    default: return -1;
    }
    // Offsets are unsigned; a sum that wraps is a seek to nowhere.
    if (offset > UINT64_MAX - base) return -1;
    f.position = base + offset;
    return 0;
}

int ZCALLBACK Close(voidpf, voidpf stream) {
    auto* f = static_cast<ArchiveFile*>(stream);
    if (f->opened && f->opened->file == f) f->opened->file = nullptr;
    delete f;
    return 0;
}

int ZCALLBACK TestError(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->failed ? 1 : 0; }

}  // namespace

bool ReadPackArchiveAt(PackArchiveFile* file, uint64_t offset, void* dst, size_t n) {
    if (!file || n > ULONG_MAX) return false;
    file->position = offset;
    return Read(nullptr, file, dst, static_cast<uLong>(n)) == n;
}

void FillPackArchiveFunctions(void* functions, PackArchiveOpened* opened) {
    auto* def = static_cast<zlib_filefunc64_def*>(functions);
    def->zopen64_file = Open;
    def->zread_file = Read;
    def->zwrite_file = Write;
    def->ztell64_file = Tell;
    def->zseek64_file = Seek;
    def->zclose_file = Close;
    def->zerror_file = TestError;
    def->opaque = opened;
}

}  // namespace VokD3D
