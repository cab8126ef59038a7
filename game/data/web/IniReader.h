// The reader of update lists: a small INI text of sections and "key=value"
// lines, with comment lines behind "#" or ";". The file comes from the
// resource server, so it is read whole with a size cap.
#pragma once
#include <string>
#include <vector>

namespace VokD3D {

struct SIniEntry {
    char mark = ' ';      // '#' or ';' for a line that began with a comment mark
    std::string comment;  // comment lines gathered before the line, each ending in "\n"
    std::string section;  // the line's section (a section line's own name)
    std::string key;      // empty for a section line
    std::string value;
};

class CIniReader {
public:
    static constexpr size_t kMaxFileSize = 4 << 20;

    static bool Parse(const std::string& path, std::vector<SIniEntry>& entries);
    // The same reading over text already in memory.
    static void ParseText(const std::string& text, std::vector<SIniEntry>& entries);
    static std::vector<std::string> GetSections(const std::string& path);
    static std::vector<SIniEntry> GetSectionKeys(const std::string& path, const std::string& section);
    // mode 0 both ends, 1 the start, 2 the end.
    static std::string TrimString(const std::string& text, const std::string& characters, int mode);
};

}  // namespace VokD3D
