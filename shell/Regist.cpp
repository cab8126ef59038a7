/*
 * Keeps name=value settings in one text file for each company and application. Each call loads the
 * whole file and splits it into lines tagged with section and key; a read returns the first match,
 * a write changes or adds one line and puts the whole file back. No file content is held between
 * calls, so a read sees what is on disk at that moment. SetKey has to come first, since an empty
 * company or application gives no path.
 */
#include "shell/Regist.h"

#include <cstring>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "platform/AppSession.h"
#include "platform/Platform.h"
#include "platform/WholeFile.h"

namespace vokshell {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr size_t kMaxFileBytes = 64 * 1024;

// Keeps a name from leading out of its folder; a NUL is refused because it would end the path
// early in C calls.
bool OneComponent(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

struct Line {
    std::string text;
    std::string section;  // the section the line is in
    std::string key;      // empty for headers, comments and blanks
};

// A header line already carries its own section's name, so a section without entries still has one
// line to be found by. Lines before the first header have an empty section. A final newline adds
// no blank line: "[Settings]\na=1\n" gives two lines.
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::string section;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        Line l;
        l.text = text.substr(at, end - at);
        if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
        const std::string t = Trim(l.text);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            const size_t eq = t.find('=');
            if (eq != std::string::npos) l.key = Trim(t.substr(0, eq));
        }
        l.section = section;
        lines.push_back(std::move(l));
        at = end + 1;
    }
    return lines;
}

// Ignores case for ASCII letters alone, whatever the locale. The lengths are compared first, so
// the loop stays inside both strings.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

CRegist::CRegist() : m_root(vokplat::UserConfigFolder()) {}

void CRegist::SetKey(const char* company, const char* application) {
    m_company = company ? company : "";
    m_application = application ? application : "";
}

std::string CRegist::FilePath() const {
    if (m_root.empty() || !OneComponent(m_company) || !OneComponent(m_application)) return {};
    return m_root + "/" + m_company + "/" + m_application + ".ini";
}

bool CRegist::ReadFile(std::string& text, bool missingIsEmpty) {
    const std::string path = FilePath();
    if (path.empty()) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_DEBUG,
                                "CRegist::GetKeyValue(): the key (%s, %s) names no settings file.", m_company.c_str(),
                                m_application.c_str());
        return false;
    }
    std::string why;
    if (vokplat::ReadPrivateFile(path, kMaxFileBytes, text, &why)) return true;
    // A write may start from a file that does not exist yet. Other errors still fail, or
    // SetKeyValue would replace a file it could not read with one holding a single entry.
    if (missingIsEmpty && why == "missing") {
        text.clear();
        return true;
    }
    VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_DEBUG, "CRegist::GetKeyValue(): open(%s) Error occurs: %s.",
                            path.c_str(), why.c_str());
    return false;
}

bool CRegist::GetKeyValue(const char* name, std::string& out) {
    // Emptied before anything can fail, so a caller may ignore the result and test for an empty
    // string.
    out.clear();
    std::string text;
    if (!ReadFile(text, false)) return false;
    for (const Line& l : SplitLines(text)) {
        if (l.key.empty() || !SameName(l.section, kSection) || !SameName(l.key, name)) continue;
        const std::string t = Trim(l.text);
        // A line with a key has an "=", and the first one splits it: "a=b=c" gives the value
        // "b=c".
        std::string value = Trim(t.substr(t.find('=') + 1));
        if (value.size() >= kValueBytes) {
            VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_DEBUG,
                                    "CRegist::GetKeyValue(): value %s Error occurs: longer than %zu bytes.", name,
                                    kValueBytes - 1);
            return false;
        }
        out = std::move(value);
        return true;
    }
    VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_DEBUG, "CRegist::GetKeyValue(): value %s Error occurs: not set.", name);
    return false;
}

bool CRegist::GetKeyValue(const char* name, char* out, size_t room) {
    if (!out || room == 0) return false;
    out[0] = 0;
    std::string value;
    if (!GetKeyValue(name, value)) return false;
    // The NUL needs a byte too: with room 16, a value of 15 bytes fits and one of 16 does not.
    if (value.size() >= room) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_DEBUG,
                                "CRegist::GetKeyValue(): value %s Error occurs: does not fit %zu bytes.", name, room);
        return false;
    }
    std::memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

bool CRegist::SetKeyValue(const char* name, const std::string& value) {
    // A line break would make the rest of the value a line of its own, read back as another entry
    // or a header.
    if (value.size() >= kValueBytes || value.find_first_of("\r\n") != std::string::npos) return false;
    std::string text;
    if (!ReadFile(text, true)) return false;
    std::vector<Line> lines = SplitLines(text);
    const std::string entry = std::string(name) + "=" + value;
    bool done = false;
    int lastInSection = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!SameName(lines[i].section, kSection)) continue;
        lastInSection = int(i);
        // Among duplicates the first is replaced, the one GetKeyValue returns.
        if (!done && !lines[i].key.empty() && SameName(lines[i].key, name)) {
            lines[i].text = entry;
            done = true;
        }
    }
    if (!done) {
        Line l;
        l.text = entry;
        if (lastInSection < 0) {
            Line header;
            header.text = std::string("[") + kSection + "]";
            lines.push_back(header);
            lines.push_back(l);
        } else {
            // Goes in after the section's last line, before the next header: with [Settings], a=1,
            // [X] the last index is 1 and the entry lands at 2.
            lines.insert(lines.begin() + lastInSection + 1, l);
        }
    }
    std::string out;
    for (const Line& l : lines) out += l.text + "\n";
    const std::string path = FilePath();
    // The path cannot be empty here, because ReadFile has already failed on an unusable key.
    const std::string folder = path.substr(0, path.rfind('/'));
    std::string why;
    // When the folder cannot be made the write is not tried and why stays empty, which is how the
    // log line tells the two failures apart.
    if (!vokplat::MakeDirectories(folder) || !vokplat::WriteFileWhole(path, out, &why, 0600)) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "the settings file %s cannot be written: %s", path.c_str(),
                                why.empty() ? "its folder cannot be made" : why.c_str());
        return false;
    }
    return true;
}

}  // namespace vokshell
