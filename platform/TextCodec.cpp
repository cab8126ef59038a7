/*
 * Decodes single characters of GBK text, and edits or compares GBK names without taking a trail
 * byte for a letter or a separator. Decoding handles ASCII directly, works out the character's
 * length from its first bytes and hands that many to a per-thread iconv converter. The name
 * functions need no converter: they walk from the start, since a byte's role depends on those
 * before it.
 */
#include "platform/TextCodec.h"

#include <iconv.h>

namespace vokplat {

namespace {

// One descriptor per thread: iconv descriptors carry shift state and are
// not safe to share.
class Gb18030ToUtf16 {
public:
    Gb18030ToUtf16() : m_cd(iconv_open("UTF-16LE", "GB18030")) {}
    ~Gb18030ToUtf16() {
        if (Ok()) iconv_close(m_cd);
    }
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Whole-sequence conversion of `n` bytes; false when they are not one
    // complete, valid character.
    int Convert(const char* in, size_t n, uint16_t units[2]) {
        if (!Ok()) return 0;
        // Resets the conversion state, so a sequence that failed earlier cannot affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char src[4];
        for (size_t i = 0; i < n; ++i) src[i] = in[i];
        char* s = src;
        size_t left = n;
        unsigned char out[8];
        char* d = reinterpret_cast<char*>(out);
        size_t room = sizeof out;
        if (iconv(m_cd, &s, &left, &d, &room) == static_cast<size_t>(-1) || left != 0) return 0;
        int count = static_cast<int>((sizeof out - room) / 2);
        if (count < 1 || count > 2) return 0;
        // The output is little-endian: 0xD6 0xD0 decodes to the bytes 0x2D 0x4E, which make the
        // unit 0x4E2D.
        for (int i = 0; i < count; ++i) units[i] = static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8);
        return count;
    }

private:
    iconv_t m_cd;
};

}  // namespace

int GbkFirstCharToUtf16(const char* text, size_t maxBytes, uint16_t units[2], int* bytesUsed) {
    if (bytesUsed) *bytesUsed = 0;
    if (!text || maxBytes == 0 || text[0] == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (p[0] < 0x80) {
        units[0] = p[0];
        if (bytesUsed) *bytesUsed = 1;
        return 1;
    }
    // Lead byte 0x81-0xFE: two bytes, or four when the second is a digit
    // (GB18030's four-byte form). The terminator ends a truncated sequence.
    size_t n = 1;
    if (p[0] >= 0x81 && p[0] <= 0xFE && maxBytes >= 2 && p[1] != 0) {
        n = (p[1] >= 0x30 && p[1] <= 0x39) ? 4 : 2;
        if (n == 4 && (maxBytes < 4 || p[2] == 0 || p[3] == 0)) n = 1;
    }
    if (n == 1) {
        if (bytesUsed) *bytesUsed = 1;
        return 0;
    }
    thread_local Gb18030ToUtf16 codec;
    int count = codec.Convert(text, n, units);
    // Failure consumes one byte, not n, so a caller stepping by bytesUsed moves on and can pick up
    // a valid character right after the bad byte.
    if (bytesUsed) *bytesUsed = count ? static_cast<int>(n) : 1;
    return count;
}

void GbkLowerInPlace(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Lowering a trail byte such as 0x41 would turn the character into another one. A lead
        // byte that ends the text has no partner and stays as it is.
        if (IsGbkLeadByte(c) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') text[i] = static_cast<char>(c + ('a' - 'A'));
    }
}

std::string GbkLower(const char* text) {
    std::string s = text ? text : "";
    GbkLowerInPlace(s);
    return s;
}

void GbkBackslashesToSlashesInPlace(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsGbkLeadByte(c) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (c == '\\') text[i] = '/';
    }
}

bool GbkEqualIgnoreCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    // One flag serves both strings, because the loop goes on only while their bytes are equal. In
    // 0x81 0x41 against 0x81 0x61 the second bytes are compared unfolded and differ.
    bool trail = false;
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (!trail) {
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        }
        if (x != y) return false;
        if (!x) return true;
        trail = !trail && IsGbkLeadByte(x);
    }
}

const char* GbkLastSeparator(const char* text, bool slashToo) {
    if (!text) return nullptr;
    const char* last = nullptr;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Without the p[1] test, a lead byte at the end would make the loop step over the
        // terminator.
        if (IsGbkLeadByte(c) && p[1]) {
            ++p;
            continue;
        }
        if (c == '\\' || (slashToo && c == '/')) last = p;
    }
    return last;
}

}  // namespace vokplat
