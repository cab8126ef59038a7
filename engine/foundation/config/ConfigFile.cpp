/*
 * Holds ini settings as records in a circular doubly linked list, in the order they were added,
 * with an index from the combined "section#key" to each record. ReadFile parses lines into Add,
 * the getters and setters go through Lookup, and WriteFile walks the ring to rebuild the text.
 * Because '#' joins section and key, a line of a file that contains one is never stored; the keys
 * lost that way are remembered for DroppedForHash. Getters return 0 for a setting that exists and
 * -1 for a missing one, with the default handed out; GetPort adds -2.
 */
#include "engine/foundation/config/ConfigFile.h"

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/core/Log.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace VokD3D {

namespace {

void CopyBounded(char* dst, size_t cap, const char* src) { StrCopyN(dst, src, static_cast<int>(cap)); }

// Builds "section#key"; false when either is empty or the result would not
// fit the record's key field.
bool Combine(const char* section, const char* key, char (&out)[256]) {
    if (!section || !key || !*section || !*key) return false;
    int n = snprintf(out, sizeof out, "%s#%s", section, key);
    // snprintf returns the length the full text would need, so 256 or more means it was cut. A cut
    // key is refused because two long keys could become equal.
    return n > 0 && n < static_cast<int>(sizeof out);
}

// Tabs are not in the set, so a tab at the edge of a key or value stays part of it.
bool IsSpaceCrLf(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// A value the number getters take as 0 although it says otherwise ("abc",
// "0xff"): said once per record, as the value the setting then has.
void TellNoNumber(ConfigRecord* r, bool integer) {
    // The flag belongs to the record and is shared by the integer and floating-point getters, so
    // whichever complains first silences the other.
    if (r->numberTold) return;
    const char* v = r->value;
    bool number = false;
    if (integer && strstr(v, "0x")) {
        // Hexadecimal needs all ten characters: "0x000000ff" passes, "0xff" is reported.
        number = strlen(v) == 10 && v[0] == '0' && v[1] == 'x' && strspn(v + 2, "0123456789abcdefABCDEF") == 8;
    } else {
        char* end = nullptr;
        if (integer) (void)strtol(v, &end, 0);
        else (void)strtod(v, &end);
        // An end pointer still at the start means no digit was consumed. "12abc" counts as a
        // number, since "12" was read.
        number = end && end != v;
    }
    if (number) return;
    r->numberTold = true;
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING, "ini %s = \"%s\" is not a number%s; 0 is taken", r->key,
                    v, integer ? " (a hexadecimal one is written 0x and eight digits)" : "");
}

}  // namespace

void ConfigFile::Clear() {
    // Done before the early return, because a file can have dropped keys without yielding a single
    // record.
    m_droppedForHash.clear();
    if (!m_first) return;
    ConfigRecord* r = m_first;
    do {
        // Read before the delete, since the link lies inside the record being freed.
        ConfigRecord* next = r->next;
        delete r;
        r = next;
    } while (r != m_first);
    m_first = nullptr;
    m_index.clear();
}

ConfigRecord* ConfigFile::Find(const char* combinedKey) {
    // Section and key both equal: the combined forms are byte-equal.
    if (!m_first || !combinedKey) return nullptr;
    auto it = m_index.find(combinedKey);
    return it == m_index.end() ? nullptr : it->second;
}

ConfigRecord* ConfigFile::Lookup(const char* section, const char* key) {
    char combined[256];
    if (!Combine(section, key, combined)) return nullptr;
    return Find(combined);
}

// Refuses a key that already exists, so the first of several equal settings wins. Empty names and
// combined keys that do not fit are refused as well.
int ConfigFile::Add(const char* section, const char* key, const char* value) {
    if (!section || !key || !value || !*section || !*key) return -1;
    char combined[256];
    if (!Combine(section, key, combined)) return -1;
    if (Find(combined)) return -1;
    auto* r = new ConfigRecord;
    CopyBounded(r->key, sizeof r->key, combined);
    CopyBounded(r->value, sizeof r->value, value);
    m_index.emplace(r->key, r);
    if (!m_first) {
        // A single record is its own neighbour, which lets the loops run do-while until they are
        // back at the first.
        r->prev = r->next = r;
        m_first = r;
    } else {
        // The first record's prev is the tail, so appending needs no walk and keeps the order that
        // WriteFile depends on to group sections.
        ConfigRecord* last = m_first->prev;
        r->prev = last;
        r->next = m_first;
        last->next = r;
        m_first->prev = r;
    }
    return 0;
}

// True for any line with '#'; a key is reported only when '=' comes before it. "Color = #ff0000"
// drops and logs "Color", while "# Color = 1" passes silently as a comment. The text is bounded by
// length and needs no terminating zero.
bool DropsHashLine(const char* path, int lineNumber, const char* line, size_t length, std::string* droppedKey) {
    const char* end = line + length;
    const char* hash = std::find(line, end, '#');
    if (hash == end) return false;
    const char* eq = std::find(line, end, '=');
    if (eq < hash) {
        const char* ks = line;
        while (ks < eq && *ks == ' ') ++ks;
        const char* ke = eq;
        while (ke > ks && IsSpaceCrLf(ke[-1])) --ke;
        const std::string key(ks, ke);
        if (droppedKey) *droppedKey = key;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING,
                        "ini \"%s\" line %d: key \"%s\" is dropped: a line holding \"#\" is a comment (write no "
                        "comment after a value, and no value with \"#\")",
                        path ? path : "", lineNumber, key.c_str());
    }
    return true;
}

bool ConfigFile::DroppedForHash(const char* section, const char* key) const {
    if (!section || !key) return false;
    for (const auto& d : m_droppedForHash)
        if (d.first == section && d.second == key) return true;
    return false;
}

std::string HashLineRefusal(const std::string& section, const std::string& key) {
    return "[" + section + "] " + key +
           " holds a \"#\", and a line holding one is a comment: its value cannot be read (write it without \"#\")";
}

// Adds to the settings already held instead of replacing them, so existing keys keep their values.
// -1 means the file could not be opened; odd lines do not make the read fail.
int ConfigFile::ReadFile(const char* path) {
    if (!path || !*path) return -1;
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    // fgets delivers at most 255 characters, so the section, key and value buffers of 256 can hold
    // any part of a line without further checks.
    char line[256];
    char section[256] = {};
    bool haveSection = false;
    // Lines that are no section, setting or comment (a file that is not an
    // ini at all, a setting before any section) are skipped and told once.
    int lineNumber = 0, skipped = 0, firstSkipped = 0;
    bool lineStart = true;
    auto skip = [&]() {
        if (skipped++ == 0) firstSkipped = lineNumber;
    };
    while (fgets(line, sizeof line, f)) {
        const bool piece = !lineStart;  // the rest of an overlong line
        if (!piece) ++lineNumber;
        // No newline in the buffer means the next read continues the same line. Only the first
        // piece raises the line number, which keeps the logged numbers in step with the file.
        lineStart = strchr(line, '\n') != nullptr;
        std::string dropped;
        // Tested before anything else, so no section or key read from a file contains '#', and the
        // first one in a combined key is the joint.
        if (DropsHashLine(path, lineNumber, line, strlen(line), &dropped)) {
            if (!dropped.empty() && haveSection) m_droppedForHash.emplace_back(section, dropped);
            continue;
        }
        char* open = strchr(line, '[');
        char* close = open ? strchr(open, ']') : nullptr;
        if (open && close) {
            // The text between the brackets is taken untrimmed: "[Video]" gives 5 characters, "[
            // Video ]" keeps its spaces. After "[]" the section is empty and Add refuses the
            // settings below it.
            size_t n = static_cast<size_t>(close - open - 1);
            memcpy(section, open + 1, n);
            section[n] = 0;
            haveSection = true;
            continue;
        }
        char* eq = strchr(line, '=');
        if (!eq || !haveSection) {
            const char* text = line + strspn(line, " \t\r\n");
            const bool comment = !*text || *text == ';' || (text[0] == '/' && text[1] == '/');
            if (!piece && !comment) skip();
            continue;
        }
        char* ks = line;
        while (*ks == ' ') ++ks;
        char* ke = eq;  // one past the key's last character
        while (ke > ks && (IsSpaceCrLf(ke[-1]) || ke[-1] == '=')) --ke;
        // A line such as "= 5" has no key and is passed over without being counted as skipped.
        if (ke <= ks) continue;
        char key[256];
        memcpy(key, ks, ke - ks);
        key[ke - ks] = 0;
        // Further equals signs and spaces are skipped too, so "a == 5" gives "5". With nothing
        // after the sign an empty value is stored.
        char* vs = eq + 1;
        while (*vs == ' ' || *vs == '=') ++vs;
        char* ve = vs + strlen(vs);
        while (ve > vs && IsSpaceCrLf(ve[-1])) --ve;
        char value[256];
        memcpy(value, vs, ve - vs);
        value[ve - vs] = 0;
        // The result is ignored on purpose of the rules in Add: a repeated key keeps its first
        // value.
        Add(section, key, value);
    }
    fclose(f);
    if (skipped > 0)
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING,
                        "ini \"%s\": %d line(s) are no [section], key = value or comment and are skipped (the first "
                        "is line %d)",
                        path, skipped, firstSkipped);
    return 0;
}

int ConfigFile::WriteFile(const char* path) {
    if (!m_first || !path || !*path) return -1;
    std::string text;
    const char* prevSection = nullptr;
    size_t prevLen = 0;
    ConfigRecord* r = m_first;
    do {
        const char* hash = strchr(r->key, '#');
        size_t slen = hash ? static_cast<size_t>(hash - r->key) : strlen(r->key);
        // A header is written whenever the section differs from the previous record's; comparing
        // lengths first keeps "Video" and "Video2" apart. A key added late to an earlier section
        // gets a second header at the end, and reading the file back joins the two, since lookup
        // uses the combined key.
        if (!prevSection || prevLen != slen || strncmp(prevSection, r->key, slen) != 0) {
            text += "\n[";
            text.append(r->key, slen);
            text += "]\n";
        }
        // Points into the record itself, which stays valid because the loop deletes nothing.
        prevSection = r->key;
        prevLen = slen;
        text += hash ? hash + 1 : "";
        text += " = ";
        text += r->value;
        text += '\n';
        r = r->next;
    } while (r != m_first);
    // Written whole: a full disk must not leave the settings cut short.
    std::string error;
    if (!vokplat::WriteFileWhole(path, text, &error)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "ini file \"%s\" was not written: %s", path,
                        error.c_str());
        return -1;
    }
    return 0;
}

int ConfigFile::GetString(const char* section, const char* key, char* out, const char* def) {
    ConfigRecord* r = Lookup(section, key);
    // A null output turns the call into a test whether the setting exists.
    if (!out) return r ? 0 : -1;
    if (!r) {
        // The caller's buffer must hold 256 bytes, for the default as well as for a stored value.
        CopyBounded(out, 256, def ? def : "");
        return -1;
    }
    // A value of a single newline stands for an empty string. ReadFile trims newlines, so such a
    // value comes from Add or SetString.
    if (strcmp(r->value, "\n") == 0) out[0] = 0;
    else CopyBounded(out, 256, r->value);
    return 0;
}

int ConfigFile::GetInt(const char* section, const char* key, int* out, int def) {
    ConfigRecord* r = Lookup(section, key);
    if (!r) {
        if (out) *out = def;
        return -1;
    }
    if (!out) return 0;
    *out = ParseIniInt(r->value);
    // Text that is no number still returns 0, so only the log tells it from a real zero.
    TellNoNumber(r, true);
    return 0;
}

// Accepts decimal digits only, up to 65535. -2 means the setting exists but is empty, has another
// character such as a sign or space, or is too large; the output is then left alone.
int ConfigFile::GetPort(const char* section, const char* key, int* out, int def) {
    ConfigRecord* r = Lookup(section, key);
    if (!r) {
        if (out) *out = def;
        return -1;
    }
    long port = 0;
    const char* c = r->value;
    if (!*c) return -2;
    for (; *c; ++c) {
        if (*c < '0' || *c > '9') return -2;
        port = port * 10 + (*c - '0');
        // Checked after each digit, so the sum never exceeds 655359 and cannot overflow however
        // long the text is.
        if (port > 65535) return -2;
    }
    if (out) *out = int(port);
    return 0;
}

int ConfigFile::GetDouble(const char* section, const char* key, double* out, double def) {
    ConfigRecord* r = Lookup(section, key);
    if (!out) return r ? 0 : -1;
    *out = r ? atof(r->value) : def;
    if (r) TellNoNumber(r, false);
    return r ? 0 : -1;
}

int ConfigFile::GetFloat(const char* section, const char* key, float* out, float def) {
    ConfigRecord* r = Lookup(section, key);
    if (!out) return r ? 0 : -1;
    *out = r ? static_cast<float>(atof(r->value)) : def;
    if (r) TellNoNumber(r, false);
    return r ? 0 : -1;
}

// The default is used only for a missing setting. Text that is neither true nor false returns 0
// with the output unchanged, so the caller must set it beforehand.
int ConfigFile::GetBool(const char* section, const char* key, bool* out, bool def) {
    ConfigRecord* r = Lookup(section, key);
    if (!r) {
        if (out) *out = def;
        return -1;
    }
    if (!out) return 0;
    // Only the first four letters count, in any case, so "TRUE" and "true // on" both match.
    if (strncasecmp(r->value, "true", 4) == 0) {
        *out = true;
    } else if (strncasecmp(r->value, "fals", 4) == 0) {
        *out = false;
    } else if (!r->boolValueTold) {
        // The switch keeps what it was ("1" or "yes" does not turn it on):
        // said once, so a setting read every frame does not fill the log.
        r->boolValueTold = true;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_WARNING,
                        "ini %s = \"%s\" is neither true nor false; the switch is left as it was", r->key, r->value);
    }
    return 0;
}

int ConfigFile::SetString(const char* section, const char* key, const char* value) {
    // With no record at all the call fails; the first setting has to come from Add or ReadFile.
    // Later on, a missing key is appended.
    if (!m_first) return -1;
    if (!value) return -1;
    ConfigRecord* r = Lookup(section, key);
    if (!r) return Add(section, key, value);
    const char* comment = strstr(r->value, "//");
    if (!comment) {
        CopyBounded(r->value, sizeof r->value, value);
        return 0;
    }
    // Walks back over blanks and control characters so the spacing before the comment survives:
    // "800 // width" set to "1024" becomes "1024 // width".
    const char* tail = comment;
    while (tail > r->value && static_cast<unsigned char>(tail[-1]) >= 1 && static_cast<unsigned char>(tail[-1]) <= 32)
        --tail;
    // Built in a separate buffer (the tail lives in the old value) and held
    // to the record's 255 characters.
    char joined[256];
    // If both parts exceed 255 characters, the end of the comment is lost first and the new value
    // is kept as far as it fits.
    snprintf(joined, sizeof joined, "%s%s", value, tail);
    memcpy(r->value, joined, sizeof joined);
    return 0;
}

int ConfigFile::SetInt(const char* section, const char* key, int value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%d", value);
    return SetString(section, key, buf);
}

int ConfigFile::SetFloat(const char* section, const char* key, float value) {
    char buf[48];
    // Takes the fewest digits that read back as the same float. 0.1 needs only six and is written
    // "0.1"; 16777216 comes back as 16777200 with six and 16777220 with seven, and is exact with
    // eight. Nine are enough for any finite float.
    for (int digits = 6; digits <= 9; ++digits) {
        snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
        if (strtof(buf, nullptr) == value) break;
    }
    return SetString(section, key, buf);
}

}  // namespace VokD3D
