// Where the tests find the source tree (tools, fixtures) and the build tree
// (helper programs). Nothing is compiled in, so a test object is the same in
// every checkout and a compiler cache can share it: CTest hands the build
// tree in (VOK_BINARY_DIR), a program started by hand finds it above its own
// file, and the build tree names its source tree in CMakeCache.txt.
// VOK_SOURCE_DIR, when set, overrides the source tree.
#pragma once

#include <string>

namespace voktest {

const std::string& SourceDir();
const std::string& BinaryDir();

// A path under the source or build tree ("tools/make_zip.py").
std::string SourcePath(const std::string& relative);
std::string BinaryPath(const std::string& relative);

}  // namespace voktest
