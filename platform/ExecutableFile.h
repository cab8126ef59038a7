// Whether a path names a program this process may start.
#pragma once
#include <string>

namespace vokplat {

// A regular file (not a folder, device or socket) with execute permission
// for this process.
bool IsExecutableFile(const std::string& path);

}  // namespace vokplat
