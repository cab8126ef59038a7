/*
 * Masks listed words in a GBK text without changing its length. Loading copies the list into
 * fixed-size slots, Init measures the slots and groups them by first byte, and Wash tries just the
 * group of the byte it stands on. Init must therefore run after a load and before the next wash.
 * The free functions at the end share one filter.
 */
#include "shell/WordFilter.h"

#include <cstdio>
#include <cstring>

#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/core/Log.h"

namespace VokD3D {

namespace {
// A list of 3,540 words of at most 63 bytes, with line ends, stays well under
// this; anything bigger is not a word list.
constexpr long kMaxListBytes = 1 << 20;
}  // namespace

CStrFilter::CStrFilter() {
    memset(m_words, 0, sizeof m_words);
    memset(m_lengths, 0, sizeof m_lengths);
}

int CStrFilter::LoadWords(const void* data, size_t size) {
    // Words are copied without a terminator, so these zeros end them; at most 63 of a slot's 64
    // bytes are filled. Lengths and index still describe the old list until Init runs.
    memset(m_words, 0, sizeof m_words);
    ByteCursor cur(data, size);
    int count = 0, tooLong = 0, overflow = 0;
    while (cur.Remaining() > 0) {
        const uint8_t* start = cur.Here();
        size_t n = 0;
        while (n < cur.Remaining() && start[n] != '\n') ++n;
        size_t len = n;
        if (len > 0 && start[len - 1] == '\r') --len;
        // A NUL would cut the word short: what follows it is not compared.
        const void* nul = memchr(start, 0, len);
        if (nul) len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        if (len > 0) {
            if (len >= static_cast<size_t>(kSlotSize)) ++tooLong;
            else if (count >= kSlots) ++overflow;
            else memcpy(m_words[count++], start, len);
        }
        cur.Skip(n < cur.Remaining() ? n + 1 : n);
    }
    if (tooLong) PLog(0)->Output(5, LOG_WARNING, "word filter: %d words longer than 63 bytes left out", tooLong);
    if (overflow) PLog(0)->Output(5, LOG_WARNING, "word filter: %d words beyond %d left out", overflow, kSlots);
    return count;
}

int CStrFilter::LoadFile(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        PLog(0)->Output(5, LOG_ERROR, "word filter: cannot read %s", path ? path : "");
        return -1;
    }
    std::string data;
    char buf[16384];
    size_t got;
    bool tooBig = false;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before appending, so data never grows past the limit. An oversized file returns
        // before LoadWords and leaves the previous words in place.
        if (data.size() + got > static_cast<size_t>(kMaxListBytes)) {
            tooBig = true;
            break;
        }
        data.append(buf, got);
    }
    fclose(f);
    if (tooBig) {
        PLog(0)->Output(5, LOG_ERROR, "word filter: %s is larger than %ld bytes", path, kMaxListBytes);
        return -1;
    }
    return LoadWords(data.data(), data.size());
}

void CStrFilter::Init() {
    for (auto& list : m_byFirst) list.clear();
    for (int i = 0; i < kSlots; ++i) {
        m_lengths[i] = static_cast<signed char>(strnlen(m_words[i], kSlotSize - 1));
        // Slots are added in ascending order, so each group keeps table order and Wash finds the
        // same first match as WashLinear.
        if (m_lengths[i] > 0) m_byFirst[static_cast<unsigned char>(m_words[i][0])].push_back(static_cast<uint16_t>(i));
    }
}

// A length of 5 becomes A1 F3 A1 F3 20. The returned length is the caller's step past the masked
// bytes.
size_t CStrFilter::Mask(unsigned char* p, int length) {
    for (int j = 0; j < length; j += 2) {
        if (j + 1 < length) {
            p[j] = 0xA1;
            p[j + 1] = 0xF3;
        } else {
            p[j] = ' ';
        }
    }
    return static_cast<size_t>(length);
}

void CStrFilter::Wash(char* text) const {
    if (!text) return;
    auto* t = reinterpret_cast<unsigned char*>(text);
    size_t n = strlen(text), p = 0;
    while (p < n) {
        size_t step = 0;
        for (uint16_t slot : m_byFirst[t[p]]) {
            size_t len = static_cast<size_t>(m_lengths[slot]);
            // A word longer than what is left cannot match; comparing it
            // would read past the text.
            if (len <= n - p && memcmp(t + p, m_words[slot], len) == 0) {
                step = Mask(t + p, m_lengths[slot]);
                // Table order decides, not length: with "ab" listed before "abc", the text "abc"
                // keeps its "c".
                break;
            }
        }
        // A byte with the high bit set leads a pair whose second byte may equal an ASCII letter;
        // stepping over both keeps a word from matching inside a character. A lone lead byte at
        // the end takes p to n + 1, which ends the loop.
        if (!step) step = (t[p] & 0x80) ? 2 : 1;
        p += step;
    }
}

void CStrFilter::WashLinear(char* text) const {
    if (!text) return;
    auto* t = reinterpret_cast<unsigned char*>(text);
    size_t n = strlen(text), p = 0;
    while (p < n) {
        size_t step = 0;
        for (int slot = 0; slot < kSlots; ++slot) {
            size_t len = static_cast<size_t>(m_lengths[slot]);
            // Empty slots must be skipped: zero bytes compare equal, so one would end the search
            // before later words were tried.
            if (len > 0 && len <= n - p && memcmp(t + p, m_words[slot], len) == 0) {
                step = Mask(t + p, m_lengths[slot]);
                break;
            }
        }
        if (!step) step = (t[p] & 0x80) ? 2 : 1;
        p += step;
    }
}

CStrFilter& StrFilter() {
    static CStrFilter filter;
    return filter;
}

int LoadStrFilter(const char* path) { return StrFilter().LoadFile(path); }

int LoadStrFilter(const void* words, size_t size) { return StrFilter().LoadWords(words, size); }

void InitStrFilter() { StrFilter().Init(); }

void PrepareStrFilter(const char* words, size_t size) {
    // A list without usable words clears the table, and Init then empties the index, so WashNote
    // changes nothing.
    LoadStrFilter(words, size);
    InitStrFilter();
}

void WashNote(char* text) { StrFilter().Wash(text); }

}  // namespace VokD3D
