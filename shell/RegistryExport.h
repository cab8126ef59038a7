// Export of the launcher's settings in the REGEDIT4 text form, for crash
// reports. On Linux the values a Windows launcher keeps in the registry
// under "HKEY_CURRENT_USER\Software\VOK Game Studio\<app>" live in the
// settings ini "VOK Game Studio/<app>.ini" under the XDG config folder
// (shell/Regist.h writes it); the export takes that file's path and writes
// it as the key it stands for:
//   - the values of the "[Settings]" section are the key's own values;
//   - every other section "[Name]" is a subkey "Name" of the key (a "\" in
//     the name nests deeper), in file order;
//   - every "Name=text" line is a string value of its section's key (the
//     lines read by the settings file's own rules).
// Secret values (the launcher's one-time ticket "OneTimePwd") are left out:
// an export goes out with a report by mail.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VokD3D {

// The settings file's section holding the key's own values.
constexpr const char* kSettingsSection = "Settings";

// Value types as the registry numbers them.
enum ERegType : uint32_t { kRegNone = 0, kRegString = 1, kRegExpandString = 2, kRegBinary = 3, kRegDword = 4 };

struct SRegValue {
    std::string name;
    uint32_t type = kRegString;
    std::string data;  // raw bytes; a string's ends with its terminating zero
};

struct SRegKey {
    std::string name;
    std::vector<SRegValue> values;
    std::vector<SRegKey> subkeys;

    // A string value with its terminating zero; a dword in little-endian order.
    SRegKey& String(const std::string& valueName, const std::string& text);
    SRegKey& Dword(const std::string& valueName, uint32_t value);
    SRegKey& Raw(const std::string& valueName, uint32_t type, const std::string& bytes);
    // The subkey of that name, made when missing.
    SRegKey& Subkey(const std::string& subkeyName);
};

// Whether a value is one that never leaves the machine.
bool IsSecretRegValue(const std::string& name);

// The full root name of a key path ("HKCU\..." -> "HKEY_CURRENT_USER") and
// the subkey after the first "\"; false for a path without "\" or an
// unlisted root.
bool SplitRegistryKeyPath(const char* keyPath, std::string& rootName, std::string& subkey);

// REGEDIT4 text of a key and all below it, without the "REGEDIT4" line.
std::string FormatRegistryKey(const std::string& keyText, const SRegKey& key);

// Reads a settings ini into a key as described above; false when the file
// cannot be read.
bool ReadSettingsKey(const char* settingsPath, SRegKey& key);

// Writes the file (replacing it): "REGEDIT4", then the key named by the key
// path holding the values of the given key. False, and no file, when a text
// is empty, the key path has no "\" or names an unlisted root, or the file
// cannot be written.
bool ExportRegistryKey(const char* keyPath, const char* filePath, const SRegKey& key);
// The same for the settings ini at settingsPath; false, and no file, when
// it cannot be read.
bool ExportRegistryKey(const char* keyPath, const char* filePath, const char* settingsPath);

// The size text of a file for the report's file lists: whole kilobytes,
// (bytes + 512) / 1,024 and at least 1, in groups of three with the
// locale's thousands separator, then " KB ". False (out empty) for a file
// that cannot be opened or is empty.
bool FormatFileSize(const char* filePath, std::string& out);
// The number part alone, with the given separator ("," when empty).
std::string FormatKilobytes(uint64_t bytes, const std::string& thousandsSeparator);

}  // namespace VokD3D
