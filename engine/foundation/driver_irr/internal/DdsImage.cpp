/*
 * Turns the bytes of a DDS file into 32-bit pixels with alpha in the top byte, then red, green and
 * blue. ReadDdsHeader walks the header with a bounds-checked cursor and works out where the pixel
 * data lies, how long it is and how it is coded. DecodeDdsInto relies on that result to fill a
 * buffer the caller supplies, while DecodeDds runs both steps into its own. Just the first image
 * is decoded; the mip count is read but not used.
 */
#include "engine/foundation/driver_irr/internal/DdsImage.h"

#include <squish.h>

#include <new>

namespace VokD3D {

namespace {

// Largest side accepted: beyond anything a video card takes, and it keeps
// every size computation far from overflow.
constexpr uint32_t kMaxSide = 16384;

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;

// The first character lands in the lowest byte, as Cursor::U32 reads it from the file: 'DXT1'
// gives 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Little-endian fields read one by one; a read past the end fails and
// every later read fails too.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool U32(uint32_t& v) {
        if (!m_ok || m_size - m_pos < 4) return m_ok = false;
        v = static_cast<uint32_t>(m_data[m_pos]) | static_cast<uint32_t>(m_data[m_pos + 1]) << 8 |
            static_cast<uint32_t>(m_data[m_pos + 2]) << 16 | static_cast<uint32_t>(m_data[m_pos + 3]) << 24;
        m_pos += 4;
        return true;
    }
    bool Skip(size_t n) {
        // m_pos never exceeds m_size, so this subtraction cannot wrap, whereas m_pos + n could for
        // a huge n.
        if (!m_ok || m_size - m_pos < n) return m_ok = false;
        m_pos += n;
        return true;
    }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    const uint8_t* Here() const { return m_data + m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// Shift and width of a channel mask; a channel without bits reads as `absent`.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t m) : mask(m) {
        // The shift loop below needs a set bit to stop, so an empty mask leaves here.
        if (!m) return;
        while (!((m >> shift) & 1u)) ++shift;
        // Holds only for one unbroken run of bits, which ReadDdsHeader checks: 0x07E0 gives shift
        // 5 and max 63.
        max = m >> shift;
    }
    uint32_t Read(uint32_t pixel, uint32_t absent) const {
        if (!mask) return absent;
        uint32_t v = (pixel & mask) >> shift;
        // Scales to 0-255, rounded to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The product
        // is 64-bit because a wide mask would overflow 32 bits.
        return static_cast<uint32_t>((static_cast<uint64_t>(v) * 255u + max / 2) / max);
    }
};

// With trailing zeros gone, a solid run shares no bit with itself plus one: 0x3F & 0x40 is 0, but
// 0x5 & 0x6 is 4. An empty mask passes as an absent channel.
bool ContiguousMask(uint32_t m) {
    if (!m) return true;
    while (!(m & 1u)) m >>= 1;
    return (m & (m + 1)) == 0;
}

}  // namespace

bool LooksLikeDds(const uint8_t* data, size_t size) {
    Cursor c(data, size);
    uint32_t magic = 0, headerSize = 0;
    return c.U32(magic) && c.U32(headerSize) && magic == kMagic && headerSize == kHeaderSize;
}

// A failure after the size check leaves out partly filled, so use it only when the result is true.
bool ReadDdsHeader(const uint8_t* data, size_t size, SDdsHeader& out, std::string* error) {
    out = SDdsHeader{};
    if (!data) return Fail(error, "no data");
    Cursor c(data, size);
    uint32_t magic, headerSize, flags, height, width, pitch, depth, mips;
    if (!c.U32(magic) || magic != kMagic) return Fail(error, "not a DDS file");
    if (!c.U32(headerSize) || headerSize != kHeaderSize) return Fail(error, "bad header size");
    if (!c.U32(flags) || !c.U32(height) || !c.U32(width) || !c.U32(pitch) || !c.U32(depth) || !c.U32(mips) ||
        !c.Skip(11 * 4))
        return Fail(error, "truncated header");
    uint32_t pfSize, pfFlags, fourCC, bitCount, rMask, gMask, bMask, aMask;
    if (!c.U32(pfSize) || !c.U32(pfFlags) || !c.U32(fourCC) || !c.U32(bitCount) || !c.U32(rMask) || !c.U32(gMask) ||
        !c.U32(bMask) || !c.U32(aMask))
        return Fail(error, "truncated pixel format");
    if (pfSize != kPixelFormatSize) return Fail(error, "bad pixel format size");
    if (!c.Skip(5 * 4)) return Fail(error, "truncated header");  // caps 1-4, reserved
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return Fail(error, "bad image size");
    out.width = width;
    out.height = height;
    // This is byte 128: 4 for the magic and 124 for the header.
    out.dataOffset = c.Position();
    if (pfFlags & kPfFourCC) {
        if (fourCC == FourCC('D', 'X', 'T', '1')) out.squishFlags = squish::kDxt1;
        else if (fourCC == FourCC('D', 'X', 'T', '3') || fourCC == FourCC('D', 'X', 'T', '2'))
            out.squishFlags = squish::kDxt3;
        else if (fourCC == FourCC('D', 'X', 'T', '5') || fourCC == FourCC('D', 'X', 'T', '4'))
            out.squishFlags = squish::kDxt5;
        else return Fail(error, "unsupported compression");
        const size_t blockBytes = out.squishFlags == squish::kDxt1 ? 8 : 16;
        // Sides round up to whole 4 x 4 blocks: a 5 x 5 DXT1 image takes 2 * 2 * 8 = 32 bytes.
        out.dataBytes = static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
    } else if (pfFlags & (kPfRgb | kPfLuminance)) {
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return Fail(error, "unsupported bit count");
        // Without the alpha flag the mask is dropped, and the decoder then reads alpha as 255.
        const uint32_t alphaMask = (pfFlags & kPfAlphaPixels) ? aMask : 0;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case; 16 bits give
        // 0xFFFF.
        const uint32_t all = bitCount == 32 ? 0xFFFFFFFFu : ((1u << bitCount) - 1u);
        for (uint32_t m : {rMask, gMask, bMask, alphaMask})
            if ((m & ~all) || !ContiguousMask(m)) return Fail(error, "bad channel mask");
        out.bytesPerPixel = bitCount / 8;
        out.masks[0] = rMask;
        out.masks[1] = gMask;
        out.masks[2] = bMask;
        out.masks[3] = alphaMask;
        out.luminance = (pfFlags & kPfLuminance) && !(pfFlags & kPfRgb);
        out.dataBytes = static_cast<size_t>(width) * out.bytesPerPixel * height;
    } else {
        return Fail(error, "unsupported pixel format");
    }
    return true;
}

// The header must come from a successful ReadDdsHeader on the same data, and argb must hold width
// x height values.
bool DecodeDdsInto(const uint8_t* data, size_t size, const SDdsHeader& header, uint32_t* argb, std::string* error) {
    if (!data || !argb) return Fail(error, "no data");
    if (size < header.dataOffset || size - header.dataOffset < header.dataBytes)
        return Fail(error, "truncated image data");
    const uint8_t* src = data + header.dataOffset;
    const size_t pixels = static_cast<size_t>(header.width) * header.height;
    if (header.squishFlags) {
        // The block decoder writes red, green, blue, alpha bytes; each pixel
        // is turned into its 32-bit value where it lies.
        auto* bytes = reinterpret_cast<uint8_t*>(argb);
        squish::DecompressImage(bytes, static_cast<int>(header.width), static_cast<int>(header.height), src,
                                header.squishFlags);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = bytes + i * 4;
            // All four bytes are read before the pixel over them is written, so no second buffer
            // is needed: 10 20 30 FF becomes 0xFF102030.
            argb[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                      static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
        return true;
    }
    const Channel r(header.masks[0]), g(header.masks[1]), b(header.masks[2]), a(header.masks[3]);
    for (size_t i = 0; i < pixels; ++i, src += header.bytesPerPixel) {
        uint32_t v = 0;
        // Lowest byte first: the 24-bit pixel 11 22 33 becomes 0x332211.
        for (size_t k = 0; k < header.bytesPerPixel; ++k) v |= static_cast<uint32_t>(src[k]) << (8 * k);
        const uint32_t red = r.Read(v, 0);
        // Luminance files keep their grey in the red mask, so it is copied to the other two
        // colours.
        const uint32_t green = header.luminance ? red : g.Read(v, 0);
        const uint32_t blue = header.luminance ? red : b.Read(v, 0);
        argb[i] = a.Read(v, 255) << 24 | red << 16 | green << 8 | blue;
    }
    return true;
}

bool DecodeDds(const uint8_t* data, size_t size, SDdsImage& out, std::string* error) {
    out = SDdsImage{};
    SDdsHeader header;
    if (!ReadDdsHeader(data, size, header, error)) return false;
    // Checked before allocating, so a short file that claims 16384 x 16384 fails without asking
    // for 1 GiB.
    if (size - header.dataOffset < header.dataBytes) return Fail(error, "truncated image data");
    try {
        out.argb.resize(static_cast<size_t>(header.width) * header.height);
    } catch (const std::bad_alloc&) {
        return Fail(error, "out of memory");
    }
    if (!DecodeDdsInto(data, size, header, out.argb.data(), error)) {
        out = SDdsImage{};
        return false;
    }
    // Set last, so a failed call leaves the size in its reset state.
    out.width = header.width;
    out.height = header.height;
    return true;
}

}  // namespace VokD3D
