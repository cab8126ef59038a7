#include "game/display/GUIMarkup.h"

#include <cctype>
#include <cstring>

namespace VokD3D {

namespace {

// Appends bytes to a bounded buffer; refuses a piece that does not fit whole.
struct BoundedOut {
    char* out;
    size_t room;  // bytes still free before the terminator
    size_t used = 0;
    bool Put(const char* bytes, size_t n) {
        if (n > room - used) return false;
        std::memcpy(out + used, bytes, n);
        used += n;
        return true;
    }
    bool Put(char c) { return Put(&c, 1); }
};

// A colour code holds six hexadecimal digits; anything else after "\c" is
// text, so a code never swallows half of a double-byte character.
bool SixHexDigits(const char* p) {
    for (int i = 0; i < 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
    return true;
}

}  // namespace

bool BreakMarkedText(char* out, size_t outSize, const char* text, int width, int unit) {
    if (!out || outSize == 0) return false;
    out[0] = '\0';
    if (!text) return false;
    const long u = unit < 1 ? 1 : unit;
    const long limit = static_cast<long>(width) * u;
    const size_t n = std::strlen(text);
    BoundedOut o{out, outSize - 1};
    long s = 0;
    size_t k = 0;
    while (k < n) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '\n') {
            if (!o.Put('\n')) break;
            s = 0;
            ++k;
            continue;
        }
        // One unit of text: a whole double-byte character, a markup code or a
        // single byte. The break test follows the unit.
        size_t len = 1;
        bool test = true;
        long add = u;
        if (IsGuiLeadByte(c) && k + 1 < n && text[k + 1] != '\n') {
            // The trail byte may look like ASCII (0x40..0x7E); it belongs to
            // the character all the same.
            len = 2;
            add = 2 * u;
        } else if (c == '\\' && k + 1 < n) {
            const char next = text[k + 1];
            if ((next == 'c' || next == 'b') && k + 7 < n && SixHexDigits(text + k + 2)) {
                len = 8;
                test = false;
            } else if (next == 'd' || next == 'e') {
                len = 2;
                test = false;
            } else if (next == '\\') {
                len = 2;
                add = 2 * u;
            } else if (next == '[' && k + 3 < n) {
                const char* close = static_cast<const char*>(std::memchr(text + k + 2, ']', n - k - 2));
                len = close ? static_cast<size_t>(close - (text + k)) + 1 : n - k;
                add = 16;
            }
        }
        if (!o.Put(text + k, len)) break;
        s += add;
        k += len;
        if (!test) continue;
        const bool nextWide = k < n && (static_cast<unsigned char>(text[k]) & 0x80);
        if (s >= limit || (s + 1 >= limit && nextWide)) {
            if (!o.Put('\n')) break;
            s = 0;
        }
    }
    out[o.used] = '\0';
    return true;
}

int WrapBytes(char* out, size_t outSize, const char* text, int bytesPerLine) {
    if (!out || outSize == 0) return 0;
    out[0] = '\0';
    if (!text) return 0;
    const int w = bytesPerLine < 1 ? 1 : bytesPerLine;
    const size_t n = std::strlen(text);
    BoundedOut o{out, outSize - 1};
    int count = 0;  // bytes on the current line
    int lines = 0;
    bool lineOpen = false;
    size_t k = 0;
    while (k < n) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '\n') {
            if (!o.Put('\n')) break;
            if (!lineOpen) ++lines;  // an empty line of its own
            lineOpen = false;
            count = 0;
            ++k;
            continue;
        }
        const size_t len = IsGuiLeadByte(c) && k + 1 < n && text[k + 1] != '\n' ? 2 : 1;
        if (count > 0 && count + static_cast<int>(len) > w) {
            if (!o.Put('\n')) break;
            lineOpen = false;
            count = 0;
        }
        if (!o.Put(text + k, len)) break;
        if (!lineOpen) ++lines;
        lineOpen = true;
        count += static_cast<int>(len);
        k += len;
    }
    out[o.used] = '\0';
    return lines;
}

}  // namespace VokD3D
