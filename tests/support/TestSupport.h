// Helpers shared by the tests: temporary folders and a captured message box.
#pragma once
#include <string>
#include <vector>

namespace voktest {

// A fresh folder under the build tree, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

std::string ReadWholeFile(const std::string& path);

// Captures every message box while alive; headless default otherwise.
class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
};

}  // namespace voktest
