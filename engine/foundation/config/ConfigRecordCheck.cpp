/*
 * Checks a section, key and value against the limits of one stored ini record and returns the
 * reason for the first test that fails, or null when all pass. The null test comes first because
 * the later ones read the texts.
 */
#include "engine/foundation/config/ConfigRecordCheck.h"

#include <cstring>

namespace VokD3D {

namespace {

// The reader's line buffer, with its terminating NUL.
constexpr size_t kLineBytes = 256;

bool HasAny(const char* text, const char* bytes) { return std::strpbrk(text, bytes) != nullptr; }

}  // namespace

const char* ConfigRecordRefusal(const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return "a text is missing";
    if (!*section || !*key) return "the section or key is empty";
    if (HasAny(section, "\r\n") || HasAny(key, "\r\n") || HasAny(value, "\r\n")) return "a line break";
    if (HasAny(section, "#") || HasAny(key, "#") || HasAny(value, "#")) return "a \"#\"";
    if (HasAny(section, "[]") || HasAny(key, "[]")) return "a bracket in the section or key";
    if (HasAny(key, "=")) return "a \"=\" in the key";
    // The "]" is sought from the first "[" on, so "a[1]" is refused and "]a[" passes.
    const char* open = std::strchr(value, '[');
    if (open && std::strchr(open, ']')) return "a bracketed text in the value";
    // The key is stored as "section#key", the line as "key = value\n".
    if (std::strlen(section) + 1 + std::strlen(key) >= kLineBytes) return "the section and key are too long";
    // Key and value together may hold 250 characters: 10 and 240 make 254 and pass, 10 and 241
    // make 255 and are refused.
    if (std::strlen(key) + 3 + std::strlen(value) + 1 >= kLineBytes - 1) return "the line is too long";
    return nullptr;
}

}  // namespace VokD3D
