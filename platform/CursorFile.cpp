/*
 * Decodes a cursor, icon or animated cursor file into top-down RGBA pixels with a hot spot, and
 * wraps SDL cursors for showing them. ReadCursorFile picks the path by the first bytes: an
 * animated file is searched for its first frame, which is itself a whole icon file, so both paths
 * meet in ReadIconDirectory and then ReadDib. Reads go through a Span, whose failure sticks, so
 * several fields can be read before one check. The SDL half does nothing visible until the video
 * subsystem is up.
 */
#include "platform/CursorFile.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace vokplat {

namespace {

// Bounded little-endian reads over one span; a read past the end fails
// and leaves the cursor failed.
class Span {
public:
    Span(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Moving exactly to the end is allowed. An earlier failure is not cleared, so this still
    // returns false after one.
    bool Seek(size_t at) {
        if (at > m_size) return m_ok = false;
        m_at = at;
        return m_ok;
    }
    size_t At() const { return m_at; }
    size_t Left() const { return m_size - m_at; }
    bool Ok() const { return m_ok; }
    uint8_t U8() { return Fits(1) ? m_data[m_at++] : 0; }
    uint16_t U16() {
        if (!Fits(2)) return 0;
        const uint16_t v = uint16_t(m_data[m_at] | m_data[m_at + 1] << 8);
        m_at += 2;
        return v;
    }
    uint32_t U32() {
        if (!Fits(4)) return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | m_data[m_at + size_t(i)];
        m_at += 4;
        return v;
    }
    // A span of n bytes inside the caller's data, not a copy; it lives only as long as that data.
    const uint8_t* Take(size_t n) {
        if (!Fits(n)) return nullptr;
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }

private:
    bool Fits(size_t n) {
        // m_at never exceeds m_size, so the subtraction cannot wrap, whereas m_at + n could for a
        // huge n.
        if (!m_ok || n > m_size - m_at) return m_ok = false;
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    bool m_ok = true;
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// The first character lands in the lowest byte, matching what U32 reads from the file, so tags
// compare as plain numbers.
uint32_t FourCc(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// One device-independent bitmap with its colour rows and transparency
// mask, as cursor files hold them.
bool ReadDib(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return Fail(error, "a compressed (PNG) cursor image is not read");
    Span s(data, size);
    const uint32_t headerSize = s.U32();
    const int32_t width = int32_t(s.U32());
    const int32_t doubleHeight = int32_t(s.U32());
    const uint16_t planes = s.U16();
    const uint16_t bits = s.U16();
    const uint32_t compression = s.U32();
    s.U32();
    s.U32();
    s.U32();
    const uint32_t colours = s.U32();
    if (!s.Ok() || headerSize < 40 || headerSize > size) return Fail(error, "the image header is cut short");
    (void)planes;
    // The stored height counts the colour rows and the mask rows together, so it must be even: 64
    // stands for a picture 32 high. Limiting both sides also bounds the allocation below.
    if (width <= 0 || width > kMaxCursorSide || doubleHeight <= 0 || doubleHeight % 2 ||
        doubleHeight / 2 > kMaxCursorSide)
        return Fail(error, "the image size is out of range");
    if (compression != 0) return Fail(error, "the image is compressed");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return Fail(error, "the image's bits per pixel are not read");
    const int height = doubleHeight / 2;
    // The reads above cover 36 bytes; this skips the rest of the header, 4 bytes for a 40-byte one
    // and more for longer kinds.
    s.Seek(headerSize);
    uint32_t paletteCount = 0;
    if (bits <= 8) {
        // A count of 0 means the full palette, for example 16 entries at 4 bits. Each entry takes
        // 4 bytes: blue, green, red and one unused.
        paletteCount = colours ? colours : (1u << bits);
        if (paletteCount > (1u << bits)) return Fail(error, "the palette is larger than its bits allow");
    }
    const uint8_t* palette = s.Take(size_t(paletteCount) * 4);
    // Rows are padded to whole 4-byte units. A row 5 pixels wide at 24 bits has 120 bits, (120 +
    // 31) / 32 = 4 units, so 16 bytes; its mask row takes 4.
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t maskStride = (size_t(width) + 31) / 32 * 4;
    const uint8_t* colour = s.Take(stride * size_t(height));
    const uint8_t* mask = s.Take(maskStride * size_t(height));
    if (!s.Ok() || (paletteCount && !palette) || !colour) return Fail(error, "the image's pixels are cut short");
    // A 32-bit image may carry no mask; one with alpha needs none.
    if (!mask && bits != 32) return Fail(error, "the image's mask is cut short");

    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    bool anyAlpha = false;
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row.
        const uint8_t* src = colour + stride * size_t(height - 1 - row);
        const uint8_t* m = mask ? mask + maskStride * size_t(height - 1 - row) : nullptr;
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &out.rgba[(size_t(row) * size_t(width) + size_t(x)) * 4];
            uint8_t r = 0, g = 0, b = 0, a = 255;
            if (bits == 32 || bits == 24) {
                const uint8_t* p = src + size_t(x) * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bits == 32) {
                    a = p[3];
                    anyAlpha = anyAlpha || a != 0;
                }
            } else {
                // Pixels are packed from the high bit down. At 4 bits, x = 2 starts at bit 8, so
                // byte 1 is shifted by 4 for its high half; x = 3 starts at bit 12 and needs no
                // shift.
                const size_t bit = size_t(x) * bits;
                const unsigned shift = unsigned(8 - bits - bit % 8);
                const uint32_t index = (src[bit / 8] >> shift) & ((1u << bits) - 1);
                // A shortened palette makes this possible: with 10 colours at 4 bits, index 12
                // would read beyond the entries.
                if (index >= paletteCount) return Fail(error, "a pixel names a colour past the palette");
                b = palette[index * 4];
                g = palette[index * 4 + 1];
                r = palette[index * 4 + 2];
            }
            // A set mask bit means transparent. The leftmost pixel is the highest bit, so x = 10
            // is tested in byte 1 after a shift of 5.
            if (bits != 32 && m && (m[x / 8] >> (7 - x % 8) & 1)) a = 0;
            px[0] = r;
            px[1] = g;
            px[2] = b;
            px[3] = a;
        }
    }
    // A 32-bit image without any alpha takes its transparency from the mask.
    if (bits == 32 && !anyAlpha) {
        for (int row = 0; row < height; ++row) {
            const uint8_t* m = mask ? mask + maskStride * size_t(height - 1 - row) : nullptr;
            for (int x = 0; x < width; ++x)
                out.rgba[(size_t(row) * size_t(width) + size_t(x)) * 4 + 3] =
                    (m && (m[x / 8] >> (7 - x % 8) & 1)) ? 0 : 255;
        }
    }
    return true;
}

// Chooses the picture with the largest listed area; on a tie the earlier entry stays. Offsets
// count from data, which for an animated cursor is the start of the frame and not of the file.
bool ReadIconDirectory(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    Span s(data, size);
    s.U16();
    const uint16_t type = s.U16();
    const uint16_t count = s.U16();
    if (!s.Ok() || count == 0) return Fail(error, "the file holds no image");
    int best = -1;
    uint32_t bestArea = 0, bestOffset = 0, bestBytes = 0;
    uint16_t bestHotX = 0, bestHotY = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t w = s.U8(), h = s.U8();
        s.U8();
        s.U8();
        // In an icon (type 1) these two fields hold other values, which is why the hot spot is
        // taken only for type 2.
        const uint16_t hotX = s.U16(), hotY = s.U16();
        const uint32_t bytes = s.U32(), offset = s.U32();
        if (!s.Ok()) return Fail(error, "the image list is cut short");
        // The size bytes cannot hold 256, so 0 stands for it: an entry of 0 by 0 has an area of
        // 65536.
        const uint32_t area = (w ? w : 256) * (h ? h : 256);
        if (best < 0 || area > bestArea) {
            best = i;
            bestArea = area;
            bestOffset = offset;
            bestBytes = bytes;
            bestHotX = hotX;
            bestHotY = hotY;
        }
    }
    // Comparing with what remains after the offset avoids a 32-bit sum that could wrap and pass.
    if (bestOffset > size || bestBytes > size - bestOffset) return Fail(error, "an image lies outside the file");
    if (!ReadDib(data + bestOffset, bestBytes, out, error)) return false;
    // Icons have no hot spot of their own: their corner serves.
    out.hotX = type == 2 ? std::min<int>(bestHotX, out.width - 1) : 0;
    // The hot spot is held inside the decoded picture: 40 in a picture 32 high becomes 31.
    out.hotY = type == 2 ? std::min<int>(bestHotY, out.height - 1) : 0;
    return true;
}

// The first frame of an animated cursor: the first "icon" chunk of its
// "fram" list.
bool ReadAnimated(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    Span s(data, size);
    s.U32();  // "RIFF"
    const uint32_t riffSize = s.U32();
    if (s.U32() != FourCc("ACON") || !s.Ok()) return Fail(error, "the file is not an animated cursor");
    // The stored size leaves out the 8 bytes of tag and size, so 100 ends at byte 108. A size
    // larger than the file is cut to the file's end. The caller has made sure of 12 bytes, so size
    // - 8 cannot wrap.
    const size_t end = riffSize <= size - 8 ? size_t(riffSize) + 8 : size;
    // Chunks nest one list deep; each step moves forward, so a loop ends.
    while (s.Ok() && s.At() + 8 <= end) {
        const uint32_t id = s.U32();
        const uint32_t length = s.U32();
        const size_t start = s.At();
        if (length > end - start) return Fail(error, "a chunk runs past the file");
        // The tests run in order, and the list's type is read only for a LIST with room for it.
        // For another type the Seek below starts from start again, so the 4 bytes read do not
        // matter.
        if (id == FourCc("LIST") && length >= 4 && s.U32() == FourCc("fram")) {
            const size_t listEnd = start + length;
            while (s.Ok() && s.At() + 8 <= listEnd) {
                const uint32_t sub = s.U32();
                const uint32_t subLength = s.U32();
                if (subLength > listEnd - s.At()) return Fail(error, "a frame runs past its list");
                if (sub == FourCc("icon")) return ReadIconDirectory(data + s.At(), subLength, out, error);
                // Chunks are padded to an even length: after 5 bytes of data the next one begins 6
                // bytes on.
                s.Seek(s.At() + subLength + (subLength & 1));
            }
            return Fail(error, "the frame list holds no image");
        }
        s.Seek(start + length + (length & 1));
    }
    return Fail(error, "the animated cursor holds no frames");
}

}  // namespace

bool ReadCursorFile(const uint8_t* data, size_t size, CursorImage& out, std::string* error) {
    out = CursorImage{};
    // 6 bytes are the icon directory's own header: a zero word, the type and the count.
    if (!data || size < 6) return Fail(error, "the file is too short for a cursor");
    bool ok;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        ok = ReadAnimated(data, size, out, error);
    } else if (data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0) {
        ok = ReadIconDirectory(data, size, out, error);
    } else {
        return Fail(error, "the file is neither a cursor nor an animated cursor");
    }
    // A decoder may have filled part of the picture before failing; the caller gets an empty one
    // instead.
    if (!ok) out = CursorImage{};
    return ok;
}

// Owns one SDL cursor; FreeSystemCursor releases both it and this wrapper.
struct SystemCursor {
    SDL_Cursor* cursor = nullptr;
};

SystemCursor* CreateSystemCursor(const CursorImage& image) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        return nullptr;
    // The surface borrows the image's pixels, which is why the cast is needed, and it is freed as
    // soon as the cursor is made. RGBA32 names the byte order in memory, so it fits ReadDib's
    // output on either endianness.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                                              image.height, 32, image.width * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return nullptr;
    SDL_Cursor* c = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
    SDL_FreeSurface(surface);
    return c ? new SystemCursor{c} : nullptr;
}

SystemCursor* CreateBusyCursor() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    SDL_Cursor* c = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    return c ? new SystemCursor{c} : nullptr;
}

// A cursor still showing is replaced by the default one before it is freed. With the video
// subsystem already shut down the SDL calls are left out, and only the wrapper is deleted.
void FreeSystemCursor(SystemCursor* cursor) {
    if (!cursor) return;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_GetCursor() == cursor->cursor) SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(cursor->cursor);
    }
    delete cursor;
}

// Null brings back the default cursor. The cursor stays the caller's and must be kept while it is
// shown.
void ShowSystemCursor(SystemCursor* cursor) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetCursor(cursor ? cursor->cursor : SDL_GetDefaultCursor());
}

}  // namespace vokplat
