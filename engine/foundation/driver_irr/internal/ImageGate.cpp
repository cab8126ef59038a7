/*
 * Decides from a texture file's raw bytes whether it may go on to an image decoder, and accounts
 * for the memory that decoding takes. CheckImageFile picks a format by the name's extension,
 * compares the claimed pixels with the budget and then runs that format's structural check.
 * DecodeBytes estimates the peak memory of a decode from the same headers. ReserveDecodeBytes
 * books such an amount against a shared limit, and ReleaseDecodeBytes must later return the same
 * amount. The limits and counters are process-wide atomics, so these calls may come from several
 * threads.
 */
#include "engine/foundation/driver_irr/internal/ImageGate.h"

#include "engine/foundation/driver_irr/IrrlichtDriver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace VokD3D {

namespace {

// Returns false so that a check can store its reason and leave in one statement; why may be null.
bool Fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

// Little-endian, built byte by byte so that p needs no alignment: 34 12 gives 0x1234. The caller
// must have checked that the bytes exist.
uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
// PNG stores its numbers with the high byte first: 00 00 01 00 is 256.
uint32_t U32Big(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Lower-case text after the last dot, without the dot: "Wall.PNG" gives "png". A dot in a
// directory name does not count, so "a.b/c" gives an empty string, as does a null name.
std::string Extension(const char* name) {
    std::string s = name ? name : "";
    const size_t dot = s.find_last_of('.');
    const size_t sep = s.find_last_of("\\/");
    if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return "";
    std::string ext = s.substr(dot + 1);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // be.
    for (char& c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The signature the library's TGA loader recognises a file by.
bool HasTgaFooter(const uint8_t* data, size_t size) {
    static const char kSignature[] = "TRUEVISION-XFILE.";
    const size_t n = sizeof kSignature;  // with its terminator
    // The footer is 18 bytes long, but only the 17 visible characters are compared, so a file with
    // another last byte still counts as having it.
    return size >= n && std::memcmp(data + size - n, kSignature, n - 1) == 0;
}

bool CheckBmp(const uint8_t* d, size_t size, std::string* why) {
    constexpr size_t kHeader = 54;  // file header and the 40-byte info header
    if (size < kHeader || d[0] != 'B' || d[1] != 'M') return Fail(why, "not a BMP file");
    const uint32_t offset = U32(d + 10);
    const uint32_t infoSize = U32(d + 14);
    const int32_t width = static_cast<int32_t>(U32(d + 18));
    const int32_t height = static_cast<int32_t>(U32(d + 22));
    const uint32_t bpp = U16(d + 28);
    const uint32_t compression = U32(d + 30);
    const uint32_t dataSize = U32(d + 34);
    if (infoSize < 40) return Fail(why, "BMP info header too short");
    // The signed test runs first, so a negative value never reaches the unsigned comparison, where
    // it would look huge.
    if (width < 1 || height < 1 || static_cast<uint32_t>(width) > kMaxImageSide ||
        static_cast<uint32_t>(height) > kMaxImageSide)
        return Fail(why, "BMP size out of range (top-down rows are not read)");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(why, "BMP bit count not supported");
    if (compression != 0) return Fail(why, "compressed BMP not supported");
    if (offset < kHeader || offset > size) return Fail(why, "BMP data offset outside the file");
    // Rows are whole bytes padded to a multiple of four. Five pixels of 4 bits are 20 bits, so
    // widthBytes is 3 and line is 4.
    const uint64_t widthBytes = (static_cast<uint64_t>(width) * bpp + 7) / 8;
    const uint64_t line = (widthBytes + 3) & ~uint64_t{3};
    const uint64_t required = line * static_cast<uint64_t>(height);
    const uint64_t available = size - offset;
    // A data size of zero means unstated, and everything after the offset counts. A stated size is
    // rounded up to four, so 10 becomes 12, and must still lie inside the file.
    const uint64_t declared = dataSize ? (static_cast<uint64_t>(dataSize) + 3) & ~uint64_t{3} : available;
    if (declared < required || declared > available) return Fail(why, "BMP rows do not fit the file");
    if (bpp == 4 || bpp == 8) {
        // Palette entries are four bytes each and lie between the headers and the pixels: an
        // offset of 118 leaves 64 bytes, or 16 entries.
        const uint64_t palette = (offset - kHeader) / 4;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = d + offset + static_cast<uint64_t>(y) * line;
            for (int32_t x = 0; x < width; ++x) {
                // With 4 bits a pixel the left pixel of each pair is in the high half of the byte:
                // x = 0 reads the upper four bits of row[0], x = 1 the lower four.
                const uint32_t index = bpp == 8 ? row[x] : (x & 1 ? row[x / 2] & 0x0F : row[x / 2] >> 4);
                if (index >= palette) return Fail(why, "BMP palette index outside the palette");
            }
        }
    }
    return true;
}

// The markers up to the first scan must lie inside the file, and the frame
// must fit the library's 16-bit row size (width x components).
bool CheckJpeg(const uint8_t* d, size_t size, std::string* why) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return Fail(why, "not a JPEG file");
    size_t pos = 2;
    bool frame = false;
    while (true) {
        if (pos >= size || d[pos] != 0xFF) return Fail(why, "JPEG markers damaged");
        while (pos < size && d[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= size) return Fail(why, "JPEG cut short");
        // From here pos stands on the segment's length field, or on the next marker when this one
        // has no length.
        const uint8_t marker = d[pos++];
        if (marker == 0xD8 || marker == 0xD9) return Fail(why, "JPEG without a scan");
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
        if (size - pos < 2) return Fail(why, "JPEG cut short");
        const size_t length = static_cast<size_t>(d[pos]) << 8 | d[pos + 1];
        // The length counts its own two bytes, so anything below 2 is malformed, and adding it to
        // pos lands on the next marker.
        if (length < 2 || length > size - pos) return Fail(why, "JPEG segment outside the file");
        // C4, C8 and CC fall within the range of frame markers but do not start a frame.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Eight bytes cover the length, the sample precision, both sides and the component
            // count, so the reads up to pos + 7 stay inside the segment.
            if (length < 8) return Fail(why, "JPEG frame header cut short");
            const uint32_t height = static_cast<uint32_t>(d[pos + 3]) << 8 | d[pos + 4];
            const uint32_t width = static_cast<uint32_t>(d[pos + 5]) << 8 | d[pos + 6];
            const uint32_t components = d[pos + 7];
            if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
                return Fail(why, "JPEG size out of range");
            // At the largest side of 16384, three components make 49152 and pass; four make 65536
            // and are refused.
            if (components < 1 || width * components > 0xFFFF) return Fail(why, "JPEG rows too wide");
            frame = true;
        }
        // The walk ends at the first scan; the compressed data behind it is not examined.
        if (marker == 0xDA) return frame ? true : Fail(why, "JPEG scan before its frame");
        pos += length;
    }
}

bool CheckTga(const uint8_t* d, size_t size, std::string* why) {
    constexpr size_t kHeader = 18;
    if (size < kHeader) return Fail(why, "TGA header cut short");
    const uint32_t idLength = d[0];
    const uint32_t mapType = d[1];
    const uint32_t imageType = d[2];
    const uint32_t mapLength = U16(d + 5);
    const uint32_t mapEntryBits = d[7];
    const uint32_t width = U16(d + 12);
    const uint32_t height = U16(d + 14);
    const uint32_t depth = d[16];
    if (mapType > 1) return Fail(why, "TGA colour-map type unknown");
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return Fail(why, "TGA size out of range");
    // Finds the first pixel byte behind the header, the id field and the colour map. No id and 256
    // map entries of 24 bits give 18 + 768 = 786.
    uint64_t pos = kHeader + idLength;
    if (mapType == 1) {
        if (mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
            return Fail(why, "TGA colour-map entry size not supported");
        pos += static_cast<uint64_t>(mapEntryBits / 8) * mapLength;
    }
    // Must come before the pixel checks, whose unsigned size - pos would wrap if pos were past the
    // end.
    if (pos > size) return Fail(why, "TGA colour map outside the file");
    const bool trueColour = depth == 16 || depth == 24 || depth == 32;
    switch (imageType) {
    case 1:
        if (depth != 8 || mapType != 1) return Fail(why, "colour-mapped TGA needs 8-bit indices and a map");
        break;
    case 2:
    case 10:
        if (!trueColour) return Fail(why, "true-colour TGA needs 16, 24 or 32 bits");
        break;
    case 3:
        if (depth != 8) return Fail(why, "grey TGA needs 8 bits");
        break;
    default: return Fail(why, "TGA image type not supported");
    }
    const uint64_t bytesPerPixel = depth / 8;
    const uint64_t imageBytes = static_cast<uint64_t>(width) * height * bytesPerPixel;
    if (imageType != 10) {
        if (size - pos < imageBytes) return Fail(why, "TGA pixels cut short");
        // One byte is one index here, since type 1 was held to a depth of 8 above.
        if (imageType == 1)
            for (uint64_t i = 0; i < imageBytes; ++i)
                if (d[pos + i] >= mapLength) return Fail(why, "TGA colour index outside the map");
        return true;
    }
    // Every packet must end inside the image and inside the file.
    uint64_t written = 0;
    // Each packet adds at least one pixel, so the loop ends. At 24 bits, packet 0x83 writes 4
    // pixels (12 bytes) from 3 stored bytes, while 0x02 writes 3 pixels from 9 stored bytes.
    while (written < imageBytes) {
        if (pos >= size) return Fail(why, "TGA run-length data cut short");
        const uint32_t packet = d[pos++];
        const uint64_t count = (packet & 0x7F) + 1;
        const uint64_t bytes = count * bytesPerPixel;
        if (written + bytes > imageBytes) return Fail(why, "TGA run overruns the image");
        const uint64_t stored = packet & 0x80 ? bytesPerPixel : bytes;
        if (size - pos < stored) return Fail(why, "TGA run-length data cut short");
        pos += stored;
        written += bytes;
    }
    return true;
}

// The library sizes the decoded image as height x width x 4 in 32 bits:
// the sides are held to the same limit as the other formats, which keeps
// that product far from wrapping.
bool CheckPng(const uint8_t* d, size_t size, std::string* why) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(d, kPng, 8) != 0) return Fail(why, "not a PNG file");
    // Signature, chunk length 13, "IHDR", width and height (big-endian).
    if (size < 8 + 4 + 4 + 8 || U32Big(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return Fail(why, "PNG without its header chunk");
    // Only the signature and the header chunk's size fields are examined; later chunks are left to
    // the decoder.
    const uint32_t width = U32Big(d + 16);
    const uint32_t height = U32Big(d + 20);
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return Fail(why, "PNG size out of range");
    return true;
}

}  // namespace

namespace {
std::atomic<uint64_t> g_maxPixels{STextureBudget{}.maxPixels};
std::atomic<uint64_t> g_maxBytes{STextureBudget{}.maxBytesInFlight};
std::atomic<uint64_t> g_inFlight{0};
std::atomic<uint64_t> g_peak{0};
}  // namespace

// Zero leaves that limit as it is, so either one can be changed alone. Amounts already reserved
// are not touched.
void SetTextureBudget(uint64_t maxPixels, uint64_t maxBytesInFlight) {
    if (maxPixels) g_maxPixels.store(maxPixels);
    if (maxBytesInFlight) g_maxBytes.store(maxBytesInFlight);
}

STextureBudget GetTextureBudget() {
    STextureBudget b;
    b.maxPixels = g_maxPixels.load();
    b.maxBytesInFlight = g_maxBytes.load();
    return b;
}

// Reads the size fields at their fixed places, or walks the markers of a JPEG, without checking
// signatures or side limits. On false, pixels is left unchanged. A true result can still carry
// zero pixels for formats other than JPEG.
bool ImageFilePixels(const char* name, const uint8_t* d, size_t size, uint64_t& pixels) {
    const std::string ext = Extension(name);
    uint64_t w = 0, h = 0;
    if (ext == "png") {
        if (size < 24) return false;
        w = U32Big(d + 16);
        h = U32Big(d + 20);
    } else if (ext == "bmp") {
        if (size < 26) return false;
        // Widened to 64 bits before abs, because the lowest 32-bit value has no positive
        // counterpart in 32 bits. A height of -256 counts as 256.
        w = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(U32(d + 18)))));
        h = static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(U32(d + 22)))));
    } else if (ext == "tga") {
        if (size < 18) return false;
        w = U16(d + 12);
        h = U16(d + 14);
    } else if (ext == "dds") {
        if (size < 20) return false;
        h = U32(d + 12);
        w = U32(d + 16);
    } else if (ext == "jpg" || ext == "jpeg") {
        // The first frame header (SOF0..SOF15 but DHT, JPG and DAC).
        for (size_t pos = 2; pos + 9 <= size;) {
            if (d[pos] != 0xFF) return false;
            const uint8_t marker = d[pos + 1];
            if (marker == 0xFF) {
                ++pos;
                continue;
            }
            if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                pos += 2;
                continue;
            }
            // The loop condition guarantees nine bytes from pos, enough for the marker, the length
            // and the frame's two sides.
            const size_t length = static_cast<size_t>(d[pos + 2]) << 8 | d[pos + 3];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                h = static_cast<uint32_t>(d[pos + 5]) << 8 | d[pos + 6];
                w = static_cast<uint32_t>(d[pos + 7]) << 8 | d[pos + 8];
                break;
            }
            if (marker == 0xDA || length < 2) return false;
            pos += 2 + length;
        }
        // Also reached when a segment jumps past the bytes given, so a frame header beyond them
        // counts as unknown.
        if (!w || !h) return false;
    } else {
        return false;
    }
    // Both factors are below 2^32, so the 64-bit product cannot overflow.
    pixels = w * h;
    return true;
}

namespace {

// RoundUp(17, 16) is 32; a step of zero returns v unchanged instead of dividing by it.
uint64_t RoundUp(uint64_t v, uint64_t step) { return step ? (v + step - 1) / step * step : v; }

// What libjpeg and the library's JPEG loader hold for the frame: the
// loader's copy of the file, its output rows (four bytes a pixel for CMYK,
// which it then converts into a second, RGB image; three otherwise),
// libjpeg's row buffers and, for a progressive frame or one whose first scan
// leaves components out, the coefficients of the whole image (64 values of
// two bytes a block of every component, blocks counted as libjpeg lays them
// out for the component's sampling).
bool JpegDecodeBytes(const uint8_t* d, size_t size, uint64_t fileSize, uint64_t& bytes) {
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    uint64_t w = 0, h = 0;
    uint32_t components = 0, hMax = 1, vMax = 1;
    // Indexed by the component's place in the frame header, whose count is a single byte and so
    // stays below 256.
    uint32_t sampling[256][2] = {};
    bool progressive = false, frame = false;
    for (size_t pos = 2; pos + 4 <= size;) {
        if (d[pos] != 0xFF) return false;
        const uint8_t marker = d[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9) return false;
        const size_t length = static_cast<size_t>(d[pos + 2]) << 8 | d[pos + 3];
        if (length < 2 || length > size - pos - 2) return false;
        const uint8_t* seg = d + pos + 4;
        // Only the first frame header is used; a later one is skipped like any other segment.
        if (!frame && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8) return false;
            h = static_cast<uint32_t>(seg[1]) << 8 | seg[2];
            w = static_cast<uint32_t>(seg[3]) << 8 | seg[4];
            components = seg[5];
            if (!w || !h || !components || length < 8 + 3 * static_cast<size_t>(components)) return false;
            for (uint32_t c = 0; c < components; ++c) {
                // The high four bits are the horizontal factor, the low four the vertical. A zero
                // is raised to 1 so that the block counts below stay meaningful.
                const uint32_t hs = std::max<uint32_t>(1, seg[7 + 3 * c] >> 4);
                const uint32_t vs = std::max<uint32_t>(1, seg[7 + 3 * c] & 15);
                sampling[c][0] = hs;
                sampling[c][1] = vs;
                hMax = std::max(hMax, hs);
                vMax = std::max(vMax, vs);
            }
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frame = true;
        }
        if (marker == 0xDA) {
            if (!frame || length < 3) return false;
            // seg[0] is the number of components in this first scan. If it is below the frame's
            // count, more scans must follow and the coefficients have to be kept until then.
            const bool wholeImage = progressive || seg[0] < components;
            const uint64_t pixels = w * h;
            bytes = fileSize + 65536 + 4;  // the loader's copy, with our end markers behind it
            bytes += pixels * (components == 4 ? 4 + 3 : 3);
            // One band of block rows, counted twice. With w = 100, three components and factors of
            // 2, the width becomes 112 and the term 112 * 3 * 16 * 2 = 10752 bytes.
            bytes += RoundUp(w, 8 * hMax) * components * 8 * vMax * 2;
            if (wholeImage)
                for (uint32_t c = 0; c < components; ++c) {
                    // Blocks needed, then rounded up to the component's own factor. With w = 100
                    // and hMax = 2, a component of factor 2 needs 13 blocks and gets 14; one of
                    // factor 1 needs 7 and keeps 7.
                    const uint64_t across = RoundUp((w * sampling[c][0] + 8 * hMax - 1) / (8 * hMax), sampling[c][0]);
                    const uint64_t down = RoundUp((h * sampling[c][1] + 8 * vMax - 1) / (8 * vMax), sampling[c][1]);
                    bytes += across * down * 64 * 2;
                }
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

}  // namespace

// Data may be only the head of the file, while fileSize is what will be held in full. Zero means
// the amount cannot be told from these bytes, not that the decode is free, so a caller may try
// again with more of them.
uint64_t DecodeBytes(const char* name, const uint8_t* data, size_t size, uint64_t fileSize) {
    const std::string ext = Extension(name);
    if (!data) return 0;
    uint64_t pixels = 0;
    if (ext == "jpg" || ext == "jpeg") {
        uint64_t bytes = 0;
        // The file and its end markers are counted twice: once here for our buffer, once inside
        // bytes for the loader's copy.
        return JpegDecodeBytes(data, size, fileSize, bytes) ? fileSize + 65536 + 4 + bytes : 0;
    }
    if (!ImageFilePixels(name, data, size, pixels) || pixels == 0) return 0;
    // Every decode holds the file's bytes we read, and the image the
    // library's loader makes (at most four bytes a pixel).
    uint64_t bytes = fileSize + pixels * 4;
    if (ext == "png") {
        // ImageFilePixels has already made sure of 24 bytes for a PNG, and of 18 for the TGA depth
        // read below.
        const uint64_t w = U32Big(data + 16), h = U32Big(data + 20);
        bytes += h * 8 + w * 8 * 2;  // row pointers and libpng's rows of up to 16-bit RGBA
    } else if (ext == "bmp") {
        bytes += fileSize;  // the loader's copy of the rows
    } else if (ext == "tga") {
        bytes += pixels * (data[16] / 8);  // the loader's unpacked rows
    } else if (ext == "dds") {
        bytes += fileSize;  // our reader's copy of the top level
    }
    return bytes;
}

bool ReserveDecodeBytes(uint64_t bytes) {
    const uint64_t limit = g_maxBytes.load();
    uint64_t current = g_inFlight.load();
    do {
        // Written as a subtraction so that the sum cannot overflow; bytes > limit is ruled out
        // first. With a limit of 160 and 100 in flight, 60 is granted and 70 refused.
        if (bytes > limit || current > limit - bytes) return false;
    } while (!g_inFlight.compare_exchange_weak(current, current + bytes));
    uint64_t peak = g_peak.load();
    // After success current still holds the total before this reservation, so the sum is the new
    // total. The peak is only raised here, and a thread that loses the race compares again with
    // the newer peak.
    while (current + bytes > peak && !g_peak.compare_exchange_weak(peak, current + bytes)) {
    }
    return true;
}

// Pass exactly what was reserved, once: the counter is unsigned and would wrap below zero, after
// which new reservations would be refused.
void ReleaseDecodeBytes(uint64_t bytes) { g_inFlight.fetch_sub(bytes); }
uint64_t DecodeBytesInFlight() { return g_inFlight.load(); }
uint64_t DecodePeakBytes() { return g_peak.load(); }
// Starts again from what is still reserved rather than zero, so decodes under way stay counted.
void ResetDecodePeak() { g_peak.store(g_inFlight.load()); }

bool CheckImageFile(const char* name, const uint8_t* data, size_t size, std::string* why) {
    if (!data || size == 0) return Fail(why, "empty file");
    const std::string ext = Extension(name);
    // Checked from the header first: a tiny file may claim a huge image.
    uint64_t pixels = 0;
    // A header too short to give a size passes here and is left to the format's own check. The
    // limit itself is allowed: by default 16384 x 1024 passes, being exactly 4096 x 4096 pixels.
    if (ImageFilePixels(name, data, size, pixels) && pixels > g_maxPixels.load())
        return Fail(why, "image larger than the texture budget");
    // Tested before the format checks, since a file can be well formed under its own extension and
    // still end in this footer.
    if (ext != "tga" && HasTgaFooter(data, size)) return Fail(why, "a TGA footer on a file that is no TGA");
    if (ext == "png") return CheckPng(data, size, why);
    if (ext == "jpg" || ext == "jpeg") return CheckJpeg(data, size, why);
    if (ext == "bmp") return CheckBmp(data, size, why);
    if (ext == "tga") return CheckTga(data, size, why);
    if (ext == "dds") return size >= 4 && std::memcmp(data, "DDS ", 4) == 0 ? true : Fail(why, "not a DDS file");
    return Fail(why, "texture format not supported");
}

}  // namespace VokD3D
