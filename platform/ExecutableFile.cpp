/*
 * Decides whether a path leads, through links if need be, to a regular file this process may
 * execute.
 */
#include "platform/ExecutableFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vokplat {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

}  // namespace vokplat
