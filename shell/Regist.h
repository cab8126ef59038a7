// The launcher's values kept for the game between runs: one settings file
// per game under the user's settings folder, "VOK Game Studio/<game>.ini",
// readable and writable by the user alone (it may hold a one-time ticket).
// The values sit in the file's [Settings] section as name=value lines.
#pragma once
#include <cstddef>
#include <string>

#include "shell/RegistryExport.h"

namespace vokshell {

class CRegist {
public:
    // Values are at most this many bytes (with the NUL).
    static constexpr size_t kValueBytes = 256;
    static constexpr const char* kSection = VokD3D::kSettingsSection;

    // The root is the user's settings folder (vokplat::UserConfigFolder).
    CRegist();
    // Tests put the root elsewhere.
    void SetRoot(const std::string& folder) { m_root = folder; }
    // Company and application: both single path components (an application
    // name with "/" or ".." names no file; every read then fails, logged).
    void SetKey(const char* company, const char* application);
    // The file the key's values live in; empty when the key is unusable.
    std::string FilePath() const;

    // out := the value's text (empty first). False, with one log line, when
    // the file cannot be read (missing, not private, too long), or it has no
    // such value, or the value would not fit `room` bytes with its NUL.
    bool GetKeyValue(const char* name, char* out, size_t room);
    bool GetKeyValue(const char* name, std::string& out);
    // Writes one value (the file is made, mode 0600, when missing); false,
    // logged, when it cannot be written. An empty value clears it: a
    // one-time value is cleared once read.
    bool SetKeyValue(const char* name, const std::string& value);

private:
    bool ReadFile(std::string& text, bool missingIsEmpty);
    std::string m_root;
    std::string m_company, m_application;
};

}  // namespace vokshell
