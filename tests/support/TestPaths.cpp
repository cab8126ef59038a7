/*
 * Works out the build and source trees at run time and joins relative paths onto them. An
 * environment variable wins; otherwise the build tree is searched for upwards from the running
 * program, and the source tree is read from that build's CMake cache. Each answer is computed on
 * first use and kept, so later changes to the environment have no effect.
 */
#include "tests/support/TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace voktest {
namespace {

std::string FromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The nearest folder above the running program that holds a CMakeCache.txt.
std::string BuildTreeAboveProgram() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", ec)) return dir.string();
        // The parent of the root is the root itself, so without this break the loop would not end
        // when no folder matches.
        if (dir == dir.root_path()) break;
    }
    return {};
}

std::string SourceTreeOfBuild(const std::string& binaryDir) {
    std::ifstream cache(binaryDir + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return {};
}

// A test that cannot find its trees fails on the missing file it names; the
// message says why before that.
std::string OrComplain(std::string dir, const char* what) {
    if (dir.empty()) {
        std::fprintf(stderr, "voktest: cannot find the %s tree (set VOK_BINARY_DIR or VOK_SOURCE_DIR)\n", what);
        return "/nonexistent";
    }
    return dir;
}

}  // namespace

const std::string& BinaryDir() {
    static const std::string dir = [] {
        std::string d = FromEnvironment("VOK_BINARY_DIR");
        return OrComplain(d.empty() ? BuildTreeAboveProgram() : d, "build");
    }();
    return dir;
}

const std::string& SourceDir() {
    static const std::string dir = [] {
        std::string d = FromEnvironment("VOK_SOURCE_DIR");
        return OrComplain(d.empty() ? SourceTreeOfBuild(BinaryDir()) : d, "source");
    }();
    return dir;
}

std::string SourcePath(const std::string& relative) { return SourceDir() + "/" + relative; }
std::string BinaryPath(const std::string& relative) { return BinaryDir() + "/" + relative; }

}  // namespace voktest
