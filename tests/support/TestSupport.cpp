/*
 * Implements scratch folders, file reading, display checks and two guards that change process-wide
 * state while they live. Each guard sets its state in the constructor and undoes it in the
 * destructor, so its scope bounds the effect.
 */
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"

#include <sys/resource.h>

#include <csignal>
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
    // When mkdtemp failed, the path is the shared /tmp, which must not be deleted.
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
    // The sink holds this object's address, so the object must stay in place until its destructor
    // clears the sink.
    vokplat::SetMessageBoxSink([this](const std::string& c, const std::string& t) {
        boxes.push_back({c, t});
        return 1;
    });
}

MessageBoxCapture::~MessageBoxCapture() { vokplat::SetMessageBoxSink(nullptr); }

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    m_oldCur = old.rlim_cur;
    m_oldMax = old.rlim_max;
    // By default SIGXFSZ ends the process; ignored, it lets the oversized write fail with an error
    // instead.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit drops, so the destructor can raise it again without privileges.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit() {
    struct rlimit old {};
    old.rlim_cur = m_oldCur;
    old.rlim_max = m_oldMax;
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_oldHandler);
}

}  // namespace voktest
