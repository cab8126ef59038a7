// The ini store: the records of one file in file order, typed lookups by
// section and key, in-place changes that keep a trailing "//" comment.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VokD3D {

struct ConfigRecord {
    char key[256];  // "Section#Key"
    char value[256];
    ConfigRecord* prev;
    ConfigRecord* next;
    // GetBool has told that this value is neither true nor false.
    bool boolValueTold = false;
    // A number getter has told that this value is no number.
    bool numberTold = false;
};

class ConfigFile {
public:
    ConfigFile() = default;
    ~ConfigFile() { Clear(); }
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    int ReadFile(const char* path);
    int WriteFile(const char* path);
    void Clear();

    int GetString(const char* section, const char* key, char* out, const char* def);
    int GetInt(const char* section, const char* key, int* out, int def);
    // A TCP port: 0 found, -1 missing (the default stored), -2 when the
    // value is not a decimal number from 0 to 65535 (`out` left as it was):
    // GetInt would read such a value as 0, which a listener takes as "any
    // free port".
    int GetPort(const char* section, const char* key, int* out, int def);
    int GetDouble(const char* section, const char* key, double* out, double def);
    int GetFloat(const char* section, const char* key, float* out, float def);
    int GetBool(const char* section, const char* key, bool* out, bool def);
    int SetString(const char* section, const char* key, const char* value);
    int SetInt(const char* section, const char* key, int value);
    // The shortest decimal text that reads back as the same float.
    int SetFloat(const char* section, const char* key, float value);
    int Add(const char* section, const char* key, const char* value);
    ConfigRecord* Find(const char* combinedKey);

    bool IsEmpty() const { return m_first == nullptr; }
    // Whether a read dropped a line of that section and key for a
    // "#" after its "=": a value that needs one cannot be stored.
    bool DroppedForHash(const char* section, const char* key) const;
    // Every section and key so dropped, in file order.
    const std::vector<std::pair<std::string, std::string>>& DroppedForHash() const { return m_droppedForHash; }

private:
    ConfigRecord* Lookup(const char* section, const char* key);
    ConfigRecord* m_first = nullptr;
    // The records by key: a file of many sections reads in linear time.
    std::unordered_map<std::string, ConfigRecord*> m_index;
    std::vector<std::pair<std::string, std::string>> m_droppedForHash;
};

// A line holding "#" anywhere is a comment, dropped whole. One whose "#"
// follows its "=" was most likely meant as a setting with a trailing
// comment or a value holding "#": that is logged with the file, the line's
// number and the key, so that it is found rather than silently read as
// missing. True when the line is dropped.
// Why a program refuses a setting of its own whose line was dropped for its
// "#": "[Section] key holds ...".
std::string HashLineRefusal(const std::string& section, const std::string& key);

bool DropsHashLine(const char* path, int lineNumber, const char* line, size_t length, std::string* droppedKey);

}  // namespace VokD3D
