/*
 * Turns raw header lines into the status, length and range of the latest response. TakeHeaderLine
 * is the entry for each line: a status line resets the record, and a length or range line goes
 * through SplitHeaderLine to its own parser. The parsers share a cursor that ParseNumber and
 * SkipBlanks move forward, and a value counts only if the cursor ends exactly at its end.
 */
#include "game/data/web/HttpHeaders.h"

#include <cstdint>

#include "game/data/web/WebPaths.h"

namespace VokD3D {

namespace {

// Needs at least one digit and leaves the cursor on the first character after the number. After a
// failure the cursor and v may be half advanced, so callers drop both.
bool ParseNumber(const std::string& s, size_t& i, uint64_t& v) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Tested before multiplying, so v * 10 + 9 still fits in 64 bits.
        if (v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + uint64_t(s[i++] - '0');
    }
    return true;
}

void SkipBlanks(const std::string& s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

SContentRange ParseContentRange(const std::string& value) {
    SContentRange r;
    size_t i = 0;
    SkipBlanks(value, i);
    if (value.size() - i < 5 || !EqualsNoCase(value.substr(i, 5), "bytes")) return r;
    i += 5;
    SkipBlanks(value, i);
    if (i < value.size() && value[i] == '*') {
        ++i;
        r.unsatisfied = true;
    } else if (!ParseNumber(value, i, r.first) || i >= value.size() || value[i++] != '-' ||
               !ParseNumber(value, i, r.last) || r.last < r.first) {
        // A fresh object, because first or last may already be filled in.
        return SContentRange();
    }
    if (i >= value.size() || value[i++] != '/') return SContentRange();
    if (i < value.size() && value[i] == '*') {
        if (r.unsatisfied) return SContentRange();
        ++i;
    } else {
        if (!ParseNumber(value, i, r.total)) return SContentRange();
        // The last position is inclusive: 0-99/100 passes and 0-100/100 does not.
        if (!r.unsatisfied && r.last >= r.total) return SContentRange();
        r.totalKnown = true;
    }
    SkipBlanks(value, i);
    if (i != value.size()) return SContentRange();
    r.present = true;
    return r;
}

// The length is written only on success.
bool ParseContentLength(const std::string& value, uint64_t& length) {
    size_t i = 0;
    SkipBlanks(value, i);
    uint64_t v = 0;
    if (!ParseNumber(value, i, v)) return false;
    SkipBlanks(value, i);
    if (i != value.size()) return false;
    length = v;
    return true;
}

// A line that begins with "HTTP/" counts as a status line even when its code is missing or
// unreadable; the status is then 0.
bool ParseStatusLine(const std::string& line, long& status) {
    if (line.compare(0, 5, "HTTP/") != 0) return false;
    size_t i = line.find(' ');
    status = 0;
    if (i == std::string::npos) return true;
    ++i;
    uint64_t v = 0;
    if (ParseNumber(line, i, v) && v < 1000) status = long(v);
    return true;
}

bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    name = line.substr(0, colon);
    size_t i = colon + 1;
    SkipBlanks(line, i);
    value = line.substr(i);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return true;
}

void TakeHeaderLine(const char* data, size_t size, SResponseHeaders& h) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    long status = 0;
    if (ParseStatusLine(line, status)) {
        // Without this reset, a length sent with a redirect would be taken for the final answer's.
        h = SResponseHeaders();
        h.status = status;
        return;
    }
    std::string name, value;
    if (!SplitHeaderLine(line, name, value)) return;
    if (EqualsNoCase(name, "Content-Length")) h.haveLength = ParseContentLength(value, h.contentLength);
    else if (EqualsNoCase(name, "Content-Range")) h.range = ParseContentRange(value);
}

}  // namespace VokD3D
