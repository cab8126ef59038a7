/*
 * Reads an INI text into a flat list of entries in file order. Parse loads the file under the size
 * cap and hands the text to ParseText, which carries the current section and the gathered comment
 * lines from one line to the next. GetSections and GetSectionKeys each parse the file again and
 * filter the entries, so nothing is cached between calls.
 */
#include "game/data/web/IniReader.h"

#include <cstdio>

namespace VokD3D {

namespace {
const char* const kBlanks = " \t\n\r";

bool ReadCapped(const std::string& path, std::string& text) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    text.clear();
    char buf[8192];
    size_t got;
    bool ok = true;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
        // Checked before appending, so the text never grows past the cap; a file of exactly
        // 4,194,304 bytes still passes.
        if (text.size() + got > CIniReader::kMaxFileSize) {
            ok = false;  // no update list is this long
            break;
        }
        text.append(buf, got);
    }
    fclose(f);
    return ok;
}
}  // namespace

// Any of the given characters is trimmed, in any order. With blanks, " a b " gives "a b " in mode
// 1 and " a b" in mode 2; a text of nothing else gives an empty string.
std::string CIniReader::TrimString(const std::string& text, const std::string& characters, int mode) {
    size_t first = 0, last = text.size();
    if (mode == 0 || mode == 1) {
        first = text.find_first_not_of(characters);
        if (first == std::string::npos) return std::string();
    }
    if (mode == 0 || mode == 2) {
        size_t l = text.find_last_not_of(characters);
        if (l == std::string::npos) return std::string();
        last = l + 1;
    }
    return first < last ? text.substr(first, last - first) : std::string();
}

void CIniReader::ParseText(const std::string& text, std::vector<SIniEntry>& entries) {
    entries.clear();
    std::string pending, section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = TrimString(text.substr(start, end - start), kBlanks, 0);
        start = end + 1;
        if (line.empty()) continue;
        SIniEntry e;
        if (line[0] == '#' || line[0] == ';') {
            e.mark = line[0];
            // A marked line without "[" or "=" is plain comment and waits for the next entry. One
            // such as "#key=1" is kept as an entry with key "key" and mark '#'.
            if (line.find('[') == std::string::npos && line.find('=') == std::string::npos) {
                pending += line + "\n";
                continue;
            }
            line = TrimString(line.substr(1), kBlanks, 0);
        }
        if (line.find('[') != std::string::npos) {
            // "[Main]" loses its first character and then everything from "]" on, leaving "Main".
            // A missing "]" keeps the rest of the line.
            line = line.substr(1);
            size_t close = line.find(']');
            if (close != std::string::npos) line.resize(close);
            e.comment = pending;
            pending.clear();
            e.section = section = line;
        }
        size_t eq = line.find('=');
        // The first "=" splits the line, so "url=a?b=c" has the value "a?b=c". Blanks around the
        // "=" stay in the key and value.
        if (eq != std::string::npos) {
            e.comment = pending;
            pending.clear();
            e.section = section;
            e.key = line.substr(0, eq);
            e.value = line.substr(eq + 1);
        }
        if (pending.empty()) entries.push_back(e);
    }
}

bool CIniReader::Parse(const std::string& path, std::vector<SIniEntry>& entries) {
    std::string text;
    entries.clear();
    if (!ReadCapped(path, text)) return false;
    ParseText(text, entries);
    return true;
}

// Names come in file order, with repeats, and include sections behind a comment mark. An
// unreadable file gives an empty list, just as an empty one does.
std::vector<std::string> CIniReader::GetSections(const std::string& path) {
    std::vector<SIniEntry> entries;
    std::vector<std::string> out;
    if (!Parse(path, entries)) return out;
    for (const auto& e : entries)
        if (e.key.empty()) out.push_back(e.section);
    return out;
}

// The section name must match in case. Keys behind a comment mark are returned too, so a caller
// that wants active ones has to look at the mark.
std::vector<SIniEntry> CIniReader::GetSectionKeys(const std::string& path, const std::string& section) {
    std::vector<SIniEntry> entries, out;
    if (!Parse(path, entries)) return out;
    for (const auto& e : entries)
        if (e.section == section && !e.key.empty()) out.push_back(e);
    return out;
}

}  // namespace VokD3D
