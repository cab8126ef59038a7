#include "shell/RegistryExport.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = 5;

struct RootName {
    const char* full;
    const char* shortName;
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},   {"HKEY_CURRENT_USER", "HKCU"}, {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_CURRENT_CONFIG", "HKCC"}, {"HKEY_USERS", "HKU"},         {"HKEY_PERFORMANCE_DATA", "HKPD"},
    {"HKEY_DYN_DATA", "HKDD"},
};

void Hex2(std::string& out, unsigned char b) {
    static const char kDigits[] = "0123456789abcdef";
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
}

// Text between quotation marks: a backslash before a backslash or a
// quotation mark, printable bytes as they are, others as "\" and two hex
// digits.
void QuotedBytes(std::string& out, const char* data, size_t n) {
    out.push_back('"');
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c >= 0x20 && c < 0x7f) {
            out.push_back(char(c));
        } else {
            out.push_back('\\');
            Hex2(out, c);
        }
    }
    out.push_back('"');
}

// Bytes as a hex list; after the bytes at indexes 16, 32, ... a line ends
// with a backslash and the list goes on indented on the next.
void HexList(std::string& out, const std::string& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (i > 16 && (i - 1) % 16 == 0) out += "\\\r\n  ";
        Hex2(out, static_cast<unsigned char>(data[i]));
    }
}

void ValueLine(std::string& out, const SRegValue& v) {
    // A name holding a quotation mark or backslash would end the name early
    // on reading: it is escaped as string data is.
    QuotedBytes(out, v.name.data(), v.name.size());
    out.push_back('=');
    switch (v.type) {
    case kRegString: {
        // Every byte but the terminating zero.
        const size_t n = v.data.empty() ? 0 : v.data.size() - 1;
        QuotedBytes(out, v.data.data(), n);
        break;
    }
    case kRegDword:
        out += "dword:";
        for (size_t i = v.data.size(); i-- > 0;) Hex2(out, static_cast<unsigned char>(v.data[i]));
        break;
    case kRegBinary:
        out += "hex:";
        HexList(out, v.data);
        break;
    default: {
        // Expandable strings too: one form for every other type, which
        // reads back as the same bytes.
        char prefix[24];
        snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(v.type));
        out += prefix;
        HexList(out, v.data);
        break;
    }
    }
    out += "\r\n";
}

void KeyText(std::string& out, const std::string& keyText, const SRegKey& key) {
    out += "\r\n[";
    out += keyText;
    out += "]\r\n";
    for (const auto& v : key.values)
        if (!IsSecretRegValue(v.name)) ValueLine(out, v);
    for (const auto& sub : key.subkeys) KeyText(out, keyText + "\\" + sub.name, sub);
}

}  // namespace

SRegKey& SRegKey::String(const std::string& valueName, const std::string& text) {
    return Raw(valueName, kRegString, text + std::string(1, '\0'));
}

SRegKey& SRegKey::Dword(const std::string& valueName, uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
    return Raw(valueName, kRegDword, bytes);
}

SRegKey& SRegKey::Raw(const std::string& valueName, uint32_t type, const std::string& bytes) {
    values.push_back(SRegValue{valueName, type, bytes});
    return *this;
}

SRegKey& SRegKey::Subkey(const std::string& subkeyName) {
    for (auto& s : subkeys)
        if (strcasecmp(s.name.c_str(), subkeyName.c_str()) == 0) return s;
    subkeys.push_back(SRegKey{subkeyName, {}, {}});
    return subkeys.back();
}

bool IsSecretRegValue(const std::string& name) { return strcasecmp(name.c_str(), "OneTimePwd") == 0; }

bool SplitRegistryKeyPath(const char* keyPath, std::string& rootName, std::string& subkey) {
    if (!keyPath) return false;
    const char* slash = strchr(keyPath, '\\');
    if (!slash) return false;
    const std::string root(keyPath, size_t(slash - keyPath));
    for (const auto& r : kRoots) {
        if (strcasecmp(root.c_str(), r.full) == 0 || strcasecmp(root.c_str(), r.shortName) == 0) {
            rootName = r.full;
            subkey = slash + 1;
            return true;
        }
    }
    return false;
}

std::string FormatRegistryKey(const std::string& keyText, const SRegKey& key) {
    std::string out;
    KeyText(out, keyText, key);
    return out;
}

bool ReadSettingsKey(const char* settingsPath, SRegKey& key) {
    // The line rules of the settings file's writer (CRegist): whole lines,
    // a trimmed "[...]" a section, a line starting with ";" or "#" a
    // comment, the first "=" ending the name, blanks around name and value
    // dropped, lines before any section ignored.
    FILE* f = settingsPath ? fopen(settingsPath, "r") : nullptr;
    if (!f) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto trim = [&](const std::string& t) {
        size_t from = 0, to = t.size();
        while (from < to && blank(t[from])) ++from;
        while (to > from && blank(t[to - 1])) --to;
        return t.substr(from, to - from);
    };
    SRegKey* section = nullptr;
    std::string raw;
    char chunk[512];
    bool more = true;
    while (more) {
        raw.clear();
        more = false;
        while (fgets(chunk, sizeof chunk, f)) {
            more = true;
            raw.append(chunk, strnlen(chunk, sizeof chunk));
            if (!raw.empty() && raw.back() == '\n') break;
        }
        if (!more) break;
        const std::string line = trim(raw);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string name = line.substr(1, line.size() - 2);
            // A key line cannot carry control bytes: such a section's
            // values are left out.
            bool control = false;
            for (unsigned char c : name) control = control || c < 0x20 || c == 0x7f;
            if (control) {
                section = nullptr;
                continue;
            }
            // The writer's own section holds the key's values; any other
            // is a subkey, "A\B" being B under A.
            section = &key;
            if (strcasecmp(name.c_str(), kSettingsSection) == 0) continue;
            size_t from = 0;
            while (from <= name.size()) {
                size_t to = name.find('\\', from);
                if (to == std::string::npos) to = name.size();
                if (to > from) section = &section->Subkey(name.substr(from, to - from));
                from = to + 1;
            }
            continue;
        }
        if (line.empty() || line[0] == ';' || line[0] == '#' || !section) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = trim(line.substr(0, eq));
        if (name.empty()) continue;
        // The first line of a name counts, as in the writer.
        bool seen = false;
        for (const auto& v : section->values) seen = seen || strcasecmp(v.name.c_str(), name.c_str()) == 0;
        if (!seen) section->String(name, trim(line.substr(eq + 1)));
    }
    fclose(f);
    return true;
}

bool ExportRegistryKey(const char* keyPath, const char* filePath, const SRegKey& key) {
    std::string root, subkey;
    if (!keyPath || !*keyPath || !filePath || !*filePath || !SplitRegistryKeyPath(keyPath, root, subkey)) return false;
    const std::string text = "REGEDIT4\r\n" + FormatRegistryKey(root + "\\" + subkey, key);
    std::string error;
    // The export may hold the player's account: this user only.
    if (!vokplat::WriteFileWhole(filePath, text, &error, 0600)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "registry export to %s failed: %s", filePath, error.c_str());
        return false;
    }
    return true;
}

bool ExportRegistryKey(const char* keyPath, const char* filePath, const char* settingsPath) {
    std::string root, subkey;
    if (!keyPath || !*keyPath || !filePath || !*filePath || !SplitRegistryKeyPath(keyPath, root, subkey)) return false;
    SRegKey key;
    if (!ReadSettingsKey(settingsPath, key)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "registry export: cannot read the settings %s",
                        settingsPath ? settingsPath : "");
        return false;
    }
    return ExportRegistryKey(keyPath, filePath, key);
}

std::string FormatKilobytes(uint64_t bytes, const std::string& thousandsSeparator) {
    uint64_t kb = (bytes + 512) / 1024;
    if (kb < 1) kb = 1;
    const std::string digits = std::to_string(kb);
    const std::string& sep = thousandsSeparator.empty() ? std::string(",") : thousandsSeparator;
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
        out.push_back(digits[i]);
    }
    return out;
}

bool FormatFileSize(const char* filePath, std::string& out) {
    out.clear();
    if (!filePath) return false;
    FILE* f = fopen(filePath, "rb");
    if (!f) return false;
    struct stat st {};
    const bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    fclose(f);
    if (!ok) return false;
    // The user's own number format (LC_NUMERIC of the environment).
    std::string sep;
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        const char* s = nl_langinfo_l(THOUSEP, loc);
        if (s) sep = s;
        freelocale(loc);
    }
    out = FormatKilobytes(uint64_t(st.st_size), sep) + " KB ";
    return true;
}

}  // namespace VokD3D
