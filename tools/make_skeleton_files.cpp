// Writes skeleton and animation files (CSF, TSK_0001, CAF, TAN_0001) from a
// line-by-line description, for the tests and the fuzz seeds. It knows the
// byte layouts on its own and shares no code with the engine's readers, so a
// misreading in either shows up as a test failure.
//
//   make_skeleton_files DESCRIPTION OUTPUT
//
// One directive per line; "#" starts a comment line. Numbers take C syntax
// (0x.. for ints; nan and inf for floats). Everything is little-endian.
//
//   csf VERSION        "CSF", a zero byte, int32 version
//   tsk                "TSK_0001"
//   caf VERSION        "CAF", a zero byte, int32 version
//   tan                "TAN_0001"
//   i32 N...           int32 values
//   f32 X...           float values
//   str TEXT           int32 byte count, then the bytes (TEXT may be empty)
//   raw TEXT           the bytes alone
//   hex HEX            raw bytes given in hex
//   bone NAME TX TY TZ RX RY RZ RW BX BY BZ QX QY QZ QW PARENT COUNT [CHILD...]
//                      one bone record: name, rest translation and rotation,
//                      bone-space translation and rotation, parent id, the
//                      child count as written, then the child ids listed
//   track BONE COUNT   a track header: bone id, keyframe count as written
//   key T TX TY TZ RX RY RZ RW
//                      one keyframe
//   cut N              drops the last N bytes written so far
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_out;

void PutU32(uint32_t v) {
    for (int i = 0; i < 4; ++i) g_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(bits);
}

bool ParseInt(const std::string& token, uint32_t& out) {
    char* end = nullptr;
    long long v = std::strtoll(token.c_str(), &end, 0);
    if (!end || *end || token.empty()) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseFloat(const std::string& token, float& out) {
    char* end = nullptr;
    out = std::strtof(token.c_str(), &end);
    return end && !*end && !token.empty();
}

bool Ints(std::istringstream& in, size_t atLeast, size_t atMost) {
    std::string token;
    size_t n = 0;
    while (in >> token) {
        uint32_t v;
        if (!ParseInt(token, v) || n == atMost) return false;
        PutU32(v);
        ++n;
    }
    return n >= atLeast;
}

bool Floats(std::istringstream& in, size_t count) {
    std::string token;
    for (size_t i = 0; i < count; ++i) {
        float f;
        if (!(in >> token) || !ParseFloat(token, f)) return false;
        PutFloat(f);
    }
    return true;
}

std::string RestOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
}

bool Directive(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') return true;
    if (word == "csf" || word == "caf") {
        g_out += word == "csf" ? "CSF" : "CAF";
        g_out.push_back('\0');
        return Ints(in, 1, 1);
    }
    if (word == "tsk" || word == "tan") {
        g_out += word == "tsk" ? "TSK_0001" : "TAN_0001";
        return true;
    }
    if (word == "i32") return Ints(in, 1, SIZE_MAX);
    if (word == "f32") {
        std::string token;
        size_t n = 0;
        while (in >> token) {
            float f;
            if (!ParseFloat(token, f)) return false;
            PutFloat(f);
            ++n;
        }
        return n > 0;
    }
    if (word == "str") {
        std::string text = RestOfLine(in);
        PutU32(static_cast<uint32_t>(text.size()));
        g_out += text;
        return true;
    }
    if (word == "raw") {
        g_out += RestOfLine(in);
        return true;
    }
    if (word == "hex") {
        std::string token, digits;
        while (in >> token) digits += token;
        if (digits.size() % 2) return false;
        for (size_t i = 0; i < digits.size(); i += 2) {
            uint32_t v;
            if (!ParseInt("0x" + digits.substr(i, 2), v)) return false;
            g_out.push_back(static_cast<char>(v));
        }
        return true;
    }
    if (word == "bone") {
        std::string name;
        if (!(in >> name)) return false;
        PutU32(static_cast<uint32_t>(name.size()));
        g_out += name;
        return Floats(in, 14) && Ints(in, 2, SIZE_MAX);
    }
    if (word == "track") return Ints(in, 2, 2);
    if (word == "key") return Floats(in, 8);
    if (word == "cut") {
        uint32_t n;
        std::string token;
        if (!(in >> token) || !ParseInt(token, n) || n > g_out.size()) return false;
        g_out.resize(g_out.size() - n);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DESCRIPTION OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream description(argv[1]);
    if (!description) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string line;
    int number = 0;
    while (std::getline(description, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Directive(line)) {
            std::fprintf(stderr, "%s:%d: cannot write \"%s\"\n", argv[1], number, line.c_str());
            return 1;
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(g_out.data(), static_cast<std::streamsize>(g_out.size()));
    return out ? 0 : 1;
}
