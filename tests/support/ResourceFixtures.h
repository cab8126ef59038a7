// Fixtures of the package and resource tests: ZIP packages written by
// Python's zipfile (tools/make_zip.py), a capture of the program log, and
// little-endian byte builders.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace voktest {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflated = false;
    bool corrupt = false;    // one data byte flipped after writing
    long declaredSize = -1;  // written into both headers instead of the real size
    long unixMode = -1;      // a Unix file mode in the external attributes (links: 0120777)
};

inline std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Writes the package with Python's zipfile; false when that fails.
inline bool MakeZip(const std::string& zipPath, const std::vector<ZipEntry>& entries) {
    std::string recipe = "{\"entries\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        if (i) recipe += ",";
        bool raw = false;
        for (unsigned char c : e.name) raw = raw || c >= 0x80;
        // GBK names go as raw bytes: JSON text is UTF-8.
        recipe += raw ? "{\"name_hex\": \"" + Hex(e.name) + "\"" : "{\"name\": " + JsonString(e.name);
        recipe += ", \"hex\": \"" + Hex(e.data) + "\"";
        if (e.deflated) recipe += ", \"method\": \"deflated\"";
        if (e.corrupt) recipe += ", \"corrupt\": true";
        if (e.declaredSize >= 0) recipe += ", \"declared_size\": " + std::to_string(e.declaredSize);
        if (e.unixMode >= 0) recipe += ", \"unix_mode\": " + std::to_string(e.unixMode);
        recipe += "}";
    }
    recipe += "]}";
    std::string recipePath = zipPath + ".json";
    std::ofstream(recipePath, std::ios::binary) << recipe;
    std::string cmd =
        "python3 '" + voktest::SourcePath("tools/make_zip.py") + "' '" + zipPath + "' '" + recipePath + "'";
    int rc = std::system(cmd.c_str());
    std::remove(recipePath.c_str());
    return rc == 0;
}

// Distinct, compressible bytes of a given length.
inline std::string Pattern(size_t n, unsigned seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3 + seed * 13) & 0xFF);
    return s;
}

inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string Le16(uint16_t v) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(v & 0xFF);
    s[1] = static_cast<char>(v >> 8);
    return s;
}

inline std::string LeFloat(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return Le32(bits);
}

inline std::string LenString(const std::string& s) { return Le32(static_cast<uint32_t>(s.size())) + s; }

// Sends the program log's file sink to a file of the test while alive.
class LogCapture {
public:
    explicit LogCapture(const TempDir& dir) : m_path(dir.file("capture.log")) {
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName(m_path.c_str(), false);
    }
    ~LogCapture() {
        VokD3D::PLog(0)->CloseFile();
        VokD3D::PLog(0)->SetPrjName("", false);
    }
    std::string text() const { return ReadWholeFile(m_path); }
    bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }

private:
    std::string m_path;
};

}  // namespace voktest
