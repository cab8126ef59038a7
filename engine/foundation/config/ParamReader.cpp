/*
 * Reads line-based parameter text and hands out typed values in two ways. The table loads a whole
 * disk file into a linked list that is searched by section and key. The walking reader keeps the
 * text of a file or package entry and one current key line, and moves on only after a getter has
 * matched that line, so its calls must follow the order of the file. Both cut the text into pieces
 * of at most 255 characters and pass them to the same line parser, with the last section header
 * applying until the next one.
 */
#include "engine/foundation/config/ParamReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/ResourcePaths.h"

namespace VokD3D {

// The text of one package entry, at most `limit` bytes, taken as stored (no
// line-end translation); false when the entry cannot be extracted.
bool ReadPackEntryText(CPack* pack, const char* name, std::string& out, size_t limit) {
    // Emptied before any check, so a failed call leaves no text of an earlier entry behind.
    out.clear();
    if (!pack || !name || !*name) return false;
    int n = pack->Extract(name);
    if (n <= 0 || !pack->GetData()) return false;
    size_t take = static_cast<size_t>(n) < limit ? static_cast<size_t>(n) : limit;
    out.assign(reinterpret_cast<const char*>(pack->GetData()), take);
    return true;
}

namespace {

enum class LineKind { Skip, Section, Key };

// A character that is no hex digit counts as 0 instead of failing, so "0x0000001G" reads as 16.
int HexDigit(char c) {
    // Colours are written as "0xAARRGGBB"; either letter case is read.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// A space ends a value, which therefore cannot hold one and loses any trailing comment set off by
// a space. A tab does not end it and stays in the text.
bool EndsValue(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Parses one line (without its line feed) of either form.
LineKind ParseLine(const std::string& line, bool keyEqualsValue, std::string& section, std::string& key,
                   std::string& value) {
    // Tested before the brackets, so a header line holding "#" is dropped too and the keys below
    // it stay under the previous section.
    if (line.find('#') != std::string::npos) return LineKind::Skip;
    size_t open = line.find('[');
    size_t close = open == std::string::npos ? std::string::npos : line.find(']', open);
    if (open != std::string::npos && close != std::string::npos) {
        // Only a header writes `section`; other lines leave it alone, so the caller's string
        // carries it from line to line. A "[" without a later "]" is parsed as a key line.
        section = line.substr(open + 1, close - open - 1);
        return LineKind::Section;
    }
    key.clear();
    value.clear();
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (keyEqualsValue) {
        // The key ends at the first space or "=", the value starts after the first "=": "speed =
        // 12 // fast" gives "speed" and "12", while "max speed = 3" gives the key "max".
        size_t eq = line.find('=');
        if (eq == std::string::npos) return LineKind::Skip;
        size_t k = i;
        while (k < line.size() && line[k] != ' ' && line[k] != '=') ++k;
        key = line.substr(i, k - i);
        // Further "=" and spaces are passed over, so "a == 5" gives "5". With nothing after them
        // the value is empty, and the line still counts as a key line.
        size_t v = eq + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '=')) ++v;
        size_t e = v;
        while (e < line.size() && !EndsValue(line[e])) ++e;
        value = line.substr(v, e - v);
    } else {
        size_t k = i;
        while (k < line.size() && line[k] != ' ' && line[k] != '\r' && line[k] != '\n') ++k;
        key = line.substr(i, k - i);
        size_t v = k;
        while (v < line.size() && line[v] == ' ') ++v;
        // An "=" ends the value in this form. For "speed = 5" the value would start at the "=",
        // comes out empty, and the line is skipped.
        size_t e = v;
        while (e < line.size() && !EndsValue(line[e]) && line[e] != '=') ++e;
        value = line.substr(v, e - v);
        if (value.empty()) return LineKind::Skip;
    }
    if (key.empty()) return LineKind::Skip;
    return LineKind::Key;
}

// Text-mode reading as the data was authored for: CR LF becomes LF.
bool ReadTextFile(const char* path, std::string& out, size_t limit) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    out.clear();
    int c;
    // Holds back a CR until the next byte is known: before a line feed it is dropped, before
    // anything else it is kept. "a\r\nb" becomes "a\nb", "a\rb" stays.
    int pending = -1;
    while (out.size() < limit && (c = fgetc(f)) != EOF) {
        if (pending == '\r') {
            if (c != '\n') out.push_back('\r');
            pending = -1;
            // The CR just released may have taken the last free place; without this test the byte
            // after it would go past `limit`.
            if (out.size() >= limit) break;
        }
        if (c == '\r') {
            pending = c;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    if (pending == '\r' && out.size() < limit) out.push_back('\r');
    fclose(f);
    return true;
}

void CopyField(char (&dst)[256], const std::string& src) { StrCopyN(dst, src.c_str(), sizeof dst); }

// Tells of each line the readers will drop for a "#" after its "=" (lines
// cut as the readers cut them: at a line feed or after 255 characters).
void WarnHashLines(const char* path, const std::string& text) {
    int number = 1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end - pos > 255) end = pos + 255;
        DropsHashLine(path, number, text.data() + pos, end - pos, nullptr);
        const bool lineEnds = end < text.size() && text[end] == '\n';
        pos = lineEnds ? end + 1 : end;
        // Only a real line feed raises the number, so the pieces of an overlong line are all
        // reported under the same one.
        number += lineEnds;
    }
}

}  // namespace

// "0x000000FF" gives 255 and "0xFFFFFFFF" gives -1 through the cast. The test looks for "0x"
// anywhere, so "0xFF" and "10x4" both give 0. Other text goes to strtol with base 0, where a
// leading zero means octal: "010" is 8.
int ParseIniInt(const char* value) {
    if (!value) return 0;
    if (strstr(value, "0x")) {
        if (strlen(value) == 10 && value[0] == '0' && value[1] == 'x') {
            uint32_t x = 0;
            for (int i = 2; i < 10; ++i) x = (x << 4) | static_cast<uint32_t>(HexDigit(value[i]));
            return static_cast<int>(x);
        }
        return 0;
    }
    return static_cast<int>(strtol(value, nullptr, 0));
}

// ---- IniTable ------------------------------------------------------------

void IniTable::Clear() {
    // Only the list is forgotten; the array keeps its old bytes until Append writes over them from
    // index 0.
    m_head = nullptr;
    m_count = 0;
}

// Walks the ring once from the head and stops on coming back to it. A null section searches as the
// empty one, which is how keys above the first header are stored.
IniTableEntry* IniTable::Find(const char* section, const char* key) {
    if (!m_head || !key) return nullptr;
    std::string combined = std::string(section ? section : "") + "#" + key;
    IniTableEntry* e = m_head;
    do {
        if (combined == e->key) return e;
        e = e->next;
    } while (e != m_head);
    return nullptr;
}

void IniTable::Append(const char* section, const char* key, const char* value) {
    // The first of two equal keys wins, and once the table is full further lines are dropped
    // without a word.
    if (m_count >= kMaxEntries || Find(section, key)) return;
    std::string combined = std::string(section) + "#" + key;
    // A combined key that does not fit is left out rather than cut, since a cut key would no
    // longer equal the text Find builds.
    if (combined.size() > 255) return;
    IniTableEntry* e = &m_entries[m_count++];
    CopyField(e->key, combined);
    StrCopyN(e->value, value, sizeof e->value);
    if (!m_head) {
        // The first entry links to itself, so the head's `prev` is the last entry from then on and
        // appending needs no walk.
        e->prev = e->next = e;
        m_head = e;
    } else {
        IniTableEntry* last = m_head->prev;
        e->prev = last;
        e->next = m_head;
        last->next = e;
        m_head->prev = e;
    }
}

int IniTable::Load(const char* path, bool keyEqualsValue) {
    // Cleared before the path is checked, so a failed load leaves an empty table, not the previous
    // file's entries.
    Clear();
    if (!path || !*path) return -1;
    std::string text;
    if (!ReadTextFile(path, text, SIZE_MAX)) return -1;
    WarnHashLines(path, text);
    std::string section, key, value;
    size_t pos = 0;
    while (pos < text.size()) {
        // Lines of at most 255 characters; a longer one reads in pieces.
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end - pos > 255) end = pos + 255;
        std::string line = text.substr(pos, end - pos);
        // The line feed is consumed only where the piece really ends at one; after a cut at 255
        // the next piece starts with the very next character.
        pos = (end < text.size() && text[end] == '\n') ? end + 1 : end;
        if (ParseLine(line, keyEqualsValue, section, key, value) == LineKind::Key)
            Append(section.c_str(), key.c_str(), value.c_str());
    }
    return 0;
}

int IniTable::GetString(const char* section, const char* key, char* out, const char* def) {
    IniTableEntry* e = Find(section, key);
    // `out` must have room for 256 bytes, whatever the length of the value.
    if (out) StrCopyN(out, e ? e->value : (def ? def : ""), 256);
    return e ? 0 : -1;
}

int IniTable::GetInt(const char* section, const char* key, int* out, int def) {
    IniTableEntry* e = Find(section, key);
    if (out) *out = e ? ParseIniInt(e->value) : def;
    return e ? 0 : -1;
}

int IniTable::GetFloat(const char* section, const char* key, double* out, double def) {
    IniTableEntry* e = Find(section, key);
    // The default stands in for a missing key only; a stored value that is no number reads as 0.
    if (out) *out = e ? atof(e->value) : def;
    return e ? 0 : -1;
}

// ---- ParamReader ---------------------------------------------------------

void ParamReader::Close() {
    m_text[0] = 0;
    m_section[0] = m_key[0] = m_value[0] = 0;
    m_keyEqualsValue = true;
    m_position = m_lineLength = m_remaining = 0;
    m_haveLine = false;
}

int ParamReader::TextLength() const { return static_cast<int>(strlen(m_text)); }

int ParamReader::OpenUnconfined(const char* path, CPack* pack, bool keyEqualsValue) {
    Close();
    if (!path || !*path) return -1;
    std::string text;
    // With a package, `path` is the entry's name. Its text keeps any CR, which the line parser
    // treats as the end of a value.
    bool ok = pack ? ReadPackEntryText(pack, path, text, kMaxText) : ReadTextFile(path, text, kMaxText);
    if (!ok) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "parameter file \"%s\" cannot be read", path);
        return -1;
    }
    if (text.size() > static_cast<size_t>(kMaxText)) text.resize(kMaxText);
    // An embedded NUL ends the text, as it would for any C reader.
    text.resize(strnlen(text.c_str(), text.size()));
    memcpy(m_text, text.c_str(), text.size() + 1);
    WarnHashLines(path, text);
    m_keyEqualsValue = keyEqualsValue;
    m_position = 0;
    m_remaining = static_cast<int>(text.size());
    // A text without a single key line also returns -1, though it stays loaded and TextLength
    // still reports it.
    return NextKeyLine() ? 0 : -1;
}

int ParamReader::OpenUnder(const char* root, const char* name, CPack* pack, bool keyEqualsValue) {
    if (pack) return OpenUnconfined(name, pack, keyEqualsValue);
    std::string path;
    if (!ResolveResourcePath(root, name, path)) {
        // Closed here as well, so that after a refusal the getters do not go on serving the file
        // opened before.
        Close();
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "parameter file \"%s\" is refused: it lies outside %s",
                        name ? name : "", root && *root ? root : "the current folder");
        return -1;
    }
    return OpenUnconfined(path.c_str(), nullptr, keyEqualsValue);
}

bool ParamReader::NextKeyLine() {
    int total = static_cast<int>(strlen(m_text));
    std::string section = m_section, key, value;
    while (m_position < total) {
        const char* start = m_text + m_position;
        int len = 0;
        while (m_position + len < total && start[len] != '\n' && len < 255) ++len;
        std::string line(start, len);
        m_lineLength = len;
        // Taken before the position moves, so it still includes the line being read.
        m_remaining = total - m_position;
        m_position += len;
        if (m_position < total && m_text[m_position] == '\n') ++m_position;
        LineKind kind = ParseLine(line, m_keyEqualsValue, section, key, value);
        // Stored as soon as the header is met, so a section without keys still becomes the current
        // one.
        if (kind == LineKind::Section) CopyField(m_section, section);
        if (kind == LineKind::Key) {
            CopyField(m_key, key);
            CopyField(m_value, value);
            m_haveLine = true;
            return true;
        }
    }
    // From here on Matches fails, and each getter of this class returns its default until the next
    // open.
    m_haveLine = false;
    m_key[0] = m_value[0] = 0;
    return false;
}

bool ParamReader::Matches(const char* section, const char* key) const {
    return m_haveLine && section && key && strcmp(section, m_section) == 0 && strcmp(key, m_key) == 0;
}

// A mismatch leaves the current line in place, so an optional key can be asked for without losing
// one. With the lines a and b, asking for a, x, b gives a's value, the default, then b's value;
// asking for b first gives the default and a stays current.
int ParamReader::GetString(const char* section, const char* key, char* out, const char* def) {
    if (!Matches(section, key)) {
        if (out) StrCopyN(out, def ? def : "", 256);
        return -1;
    }
    if (out) StrCopyN(out, m_value, 256);
    // Must follow the copy, because it overwrites m_value with the next line's value.
    NextKeyLine();
    return 0;
}

int ParamReader::GetInt(const char* section, const char* key, int* out, int def) {
    if (!Matches(section, key)) {
        if (out) *out = def;
        return -1;
    }
    if (out) *out = ParseIniInt(m_value);
    NextKeyLine();
    return 0;
}

int ParamReader::GetDouble(const char* section, const char* key, double* out, double def) {
    if (!Matches(section, key)) {
        if (out) *out = def;
        return -1;
    }
    if (out) *out = atof(m_value);
    NextKeyLine();
    return 0;
}

}  // namespace VokD3D
