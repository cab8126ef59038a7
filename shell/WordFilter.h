// The chat word filter: masks listed words of a GBK text in place, each
// double-byte pair of a match becoming "◇" and a last odd byte a blank.
// The word list is data, one GBK word per line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VokD3D {

class CStrFilter {
public:
    static constexpr int kSlots = 3540;
    static constexpr int kSlotSize = 64;

    CStrFilter();

    // Fills the table from a word list (one word per line, "\r\n" or "\n";
    // blank lines skipped). Words longer than 63 bytes and words beyond the
    // table's size are left out and logged. Returns the words taken.
    int LoadWords(const void* data, size_t size);
    // The same from a file; -1 when it cannot be read or is implausibly big.
    int LoadFile(const char* path);
    // Fills the length table and the first-byte index from the words.
    void Init();

    // Masks the listed words of a NUL-terminated text in place: the first
    // word in table order that matches at a position wins; the scan steps
    // over whole double-byte characters. Uses the first-byte index, which
    // gives the same answers as WashLinear.
    void Wash(char* text) const;
    // The same by trying every slot at every position.
    void WashLinear(char* text) const;

    const char* Word(int slot) const { return m_words[slot]; }
    int Length(int slot) const { return m_lengths[slot]; }

private:
    static size_t Mask(unsigned char* p, int length);

    char m_words[kSlots][kSlotSize];
    signed char m_lengths[kSlots];
    // Slots whose word starts with a given byte, in table order.
    std::vector<uint16_t> m_byFirst[256];
};

// The process's filter, as the sensing layer and hosts use it.
CStrFilter& StrFilter();
// Loads the process's word list from a file; the words taken or -1.
int LoadStrFilter(const char* path);
// Loads the process's word list from its bytes (a game's list, which may
// come from its package); the words taken.
int LoadStrFilter(const void* words, size_t size);
// Prepares the process's filter (lengths and index).
void InitStrFilter();
// Both, as the runtime's word-filter hook: the game's list replaces the
// previous one (no bytes: no words).
void PrepareStrFilter(const char* words, size_t size);
// Masks the listed words of a text with the process's filter.
void WashNote(char* text);

}  // namespace VokD3D
