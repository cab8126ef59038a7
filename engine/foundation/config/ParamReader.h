// Readers of the small text files that configure controllers and effects.
#pragma once

namespace VokD3D {

class CPack;

struct IniTableEntry {
    char key[256];  // "Section#Key", "#Key" without a section
    char value[256];
    IniTableEntry* prev;
    IniTableEntry* next;
};

// A whole file of key lines in a fixed table, looked up in any order.
class IniTable {
public:
    static constexpr int kMaxEntries = 256;

    IniTable() = default;
    virtual ~IniTable() = default;

    int Load(const char* path, bool keyEqualsValue);
    int GetString(const char* section, const char* key, char* out, const char* def);
    int GetInt(const char* section, const char* key, int* out, int def);
    int GetFloat(const char* section, const char* key, double* out, double def);
    void Clear();
    int Count() const { return m_count; }

private:
    IniTableEntry* Find(const char* section, const char* key);
    void Append(const char* section, const char* key, const char* value);

    IniTableEntry* m_head = nullptr;
    int m_count = 0;
    IniTableEntry m_entries[kMaxEntries];
};

// Walks one file line by line: a getter reads the current line only when
// its section and key match, so keys are read in the order of the file.
class ParamReader : public IniTable {
public:
    static constexpr int kMaxText = 8000;

    ParamReader() { Close(); }

    // A path the program chose (or a package entry), read as it stands:
    // names from game data go through OpenUnder.
    int OpenUnconfined(const char* path, CPack* pack, bool keyEqualsValue);
    // The same for a name from game data: the package entry, or the file
    // `name` under `root` ("" = the current folder) matched as the resource
    // pools match names; a name that would leave the root is refused (-1,
    // logged).
    int OpenUnder(const char* root, const char* name, CPack* pack, bool keyEqualsValue);
    int GetString(const char* section, const char* key, char* out, const char* def);
    int GetInt(const char* section, const char* key, int* out, int def);
    int GetDouble(const char* section, const char* key, double* out, double def);
    void Close();

    const char* CurrentSection() const { return m_section; }
    const char* CurrentKey() const { return m_key; }
    int TextLength() const;

private:
    bool Matches(const char* section, const char* key) const;
    // Reads key lines from the position on until one is found.
    bool NextKeyLine();

    char m_text[kMaxText + 1];
    char m_section[256];
    char m_key[256];
    char m_value[256];
    bool m_keyEqualsValue;
    int m_position;
    int m_lineLength;
    int m_remaining;
    bool m_haveLine;
};

// The integer rule shared with the ini store: "0x" and eight digits is a
// 32-bit hexadecimal number, any other "0x" text 0, else base detection.
int ParseIniInt(const char* value);

}  // namespace VokD3D
