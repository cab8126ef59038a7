// Helpers shared by the tests: temporary folders and a captured message box.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Display tests skip without an X display, except where the run requires one
// (VOK_REQUIRE_DISPLAY=1, set by the test script and so by CI): there a
// missing display fails the test instead of letting it pass unrun.
#define VOK_NEED_DISPLAY()                                                                            \
    do {                                                                                              \
        if (!voktest::DisplayReachable()) {                                                           \
            if (voktest::DisplayRequired()) FAIL() << "VOK_REQUIRE_DISPLAY=1 but no X display opens"; \
            GTEST_SKIP() << "no X display";                                                           \
        }                                                                                             \
    } while (0)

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

// An X display opens (DISPLAY set and the server answers).
bool DisplayReachable();
// The run asks every display test to run: VOK_REQUIRE_DISPLAY=1.
bool DisplayRequired();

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
