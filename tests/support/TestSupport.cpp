#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/GameWindow.h"
#include "platform/Platform.h"

namespace voktest {

bool DisplayReachable() { return vokplat::DisplayAvailable(); }

bool DisplayRequired() {
    const char* v = std::getenv("VOK_REQUIRE_DISPLAY");
    return v && std::string(v) == "1";
}

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/voktest-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    char* p = mkdtemp(buf.data());
    m_path = p ? p : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    if (m_path != "/tmp") std::filesystem::remove_all(m_path, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(m_path) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

MessageBoxCapture::MessageBoxCapture() {
    vokplat::SetMessageBoxSink([this](const std::string& c, const std::string& t) {
        boxes.push_back({c, t});
        return 1;
    });
}

MessageBoxCapture::~MessageBoxCapture() { vokplat::SetMessageBoxSink(nullptr); }

}  // namespace voktest
