/*
 * Byte-string helpers: case change, trimming and splitting for String, and free functions for
 * searching, copying, comparing and replacing in C strings. The Mbs functions step over a byte of
 * 0x80 or more together with the one after it, while the searches and copies work on single bytes.
 * Returned pointers point into the caller's text, except in StrReplaceAll, which uses static
 * storage of its own.
 */
#include "engine/foundation/core/EngineString.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/TextCodec.h"

namespace VokD3D {

float String::toFloat() const { return static_cast<float>(atof(c_str())); }

// Text is GBK: only single-byte letters change case, never the second byte
// of a double-byte character.
String String::toLowerCase() {
    vokplat::GbkLowerInPlace(*this);
    return *this;
}

String String::toUpperCase() {
    for (auto& c : *this) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return *this;
}

void String::trim(bool left, bool right) {
    static const char* kWs = " \t\r";
    // For text of blanks only the search gives npos, and npos + 1 is 0, so everything is erased. A
    // line feed is not in the set and stops the trimming.
    if (right) erase(find_last_not_of(kWs) + 1);
    if (left) erase(0, find_first_not_of(kWs) == npos ? size() : find_first_not_of(kWs));
}

// Runs of delimiters count as one, so "a,,b" gives "a" and "b". Zero for `maxSplits` means no
// limit; with 1, "a,b,c" gives "a" and "b,c". A leading delimiter uses up one split, and empty
// text yields one empty piece.
std::vector<String> String::split(const String& delimiters, unsigned maxSplits) const {
    std::vector<String> out;
    size_t start = 0;
    unsigned splits = 0;
    size_t pos;
    do {
        pos = find_first_of(delimiters, start);
        if (pos == start) {
            start = pos + 1;
        } else if (pos == npos || (maxSplits && splits == maxSplits)) {
            out.push_back(String(substr(start)));
            break;
        } else {
            out.push_back(String(substr(start, pos - start)));
            start = pos + 1;
        }
        start = find_first_not_of(delimiters, start);
        ++splits;
    } while (pos != npos && start != npos);
    return out;
}

// Zero and 1 ask for the first hit, a negative `n` for the last; too few hits give null.
char* StrFindNth(const char* text, const char* sub, int n) {
    if (!text || !sub || !*text || !*sub) return nullptr;
    const char* hit = nullptr;
    const char* p = text;
    int count = 0;
    int want = n <= 1 ? 1 : n;
    while ((p = strstr(p, sub)) != nullptr) {
        hit = p;
        ++count;
        if (n >= 0 && count == want) return const_cast<char*>(hit);
        // Moves on by one byte, not by the length of `sub`, so overlapping hits count: the second
        // "aa" in "aaa" is at offset 1.
        ++p;
    }
    return n < 0 ? const_cast<char*>(hit) : nullptr;
}

// `n` is the size of `dst` with its NUL: "abcdef" with 4 gives "abc". A null argument or a size
// below 1 leaves `dst` untouched.
void StrCopyN(char* dst, const char* src, int n) {
    if (!dst || !src || n <= 0) return;
    size_t len = strlen(src);
    if (len < static_cast<size_t>(n)) {
        memcpy(dst, src, len + 1);
    } else {
        memcpy(dst, src, n - 1);
        dst[n - 1] = 0;
    }
}

int StrCmpSafe(const char* a, const char* b) {
    int r = strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// A lead byte right before the terminating NUL counts as a character of its
// own and never swallows the NUL.
int MbsCharCount(const char* text) {
    if (!text) return 0;
    int count = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        p += (*p >= 0x80 && p[1]) ? 2 : 1;
        ++count;
    }
    return count;
}

// Counts characters from 0. An index equal to the character count gives null, not a pointer to the
// terminating NUL.
char* MbsCharAt(const char* text, int n) {
    if (!text || n < 0) return nullptr;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (*p) {
        if (i == n) return const_cast<char*>(reinterpret_cast<const char*>(p));
        p += (*p >= 0x80 && p[1]) ? 2 : 1;
        ++i;
    }
    return nullptr;
}

char* StrStrSafe(const char* text, const char* sub) {
    if (!text || !sub) return nullptr;
    return const_cast<char*>(strstr(text, sub));
}

char* StrTrim(char* dst, const char* src) {
    if (!dst) return dst;
    dst[0] = 0;
    if (!src || !*src) return dst;
    // Takes in the line feed and the other control characters, which String::trim does not.
    auto low = [](unsigned char c) { return c >= 1 && c <= 32; };
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (*s && low(*s)) ++s;
    if (!*s) return dst;
    const unsigned char* e = s + strlen(reinterpret_cast<const char*>(s));
    while (e > s && e[-1] < 0x80 && low(e[-1])) --e;
    size_t n = static_cast<size_t>(e - s);
    memmove(dst, s, n);
    dst[n] = 0;
    return dst;
}

// The returned text lasts only until the next call, which refills the same static storage, so a
// caller that needs it longer must copy it.
char* StrReplaceAll(const char* text, const char* from, const char* to) {
    static char result[1024];
    static std::string copy;
    copy = text ? text : "";
    // The untouched text is handed back whole from its own copy, which
    // lives as long as the result buffer does.
    auto unchanged = [&]() -> char* { return copy.data(); };
    if (!text || !from || !to || !*from || !strstr(text, from)) return unchanged();
    std::string out;
    size_t flen = strlen(from);
    size_t pos = 0;
    size_t hit;
    while ((hit = copy.find(from, pos)) != std::string::npos) {
        out.append(copy, pos, hit - pos);
        out.append(to);
        // The search resumes behind the hit in the untouched copy, so inserted text is not
        // searched again and replacing "a" by "aa" comes to an end.
        pos = hit + flen;
    }
    out.append(copy, pos, std::string::npos);
    // A result of more than 1023 characters is not cut: the caller gets the text with nothing
    // replaced.
    if (out.size() + 1 > sizeof result) return unchanged();
    memcpy(result, out.c_str(), out.size() + 1);
    return result;
}

// Returns `n` even when nothing was copied, so the result does not tell whether a copy took place.
// The two ranges must not overlap.
int MemCopyRet(void* dst, const void* src, int n) {
    if (dst && src && n > 0) memcpy(dst, src, n);
    return n;
}

}  // namespace VokD3D
