/*
 * Splits resource names into folder and file, finds shared copies of a file in "common" folders,
 * and turns a name into a path on disk. FindResFile builds its candidates from the two splitting
 * functions and tests each through ResolveResourcePath. Non-null pointers returned here lead into
 * per-function, per-thread buffers, so a result needed after the next call must be copied.
 */
#include "engine/foundation/io/ResourcePaths.h"

#include <cstdio>
#include <cstring>

#include "platform/PathResolver.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"

namespace VokD3D {

bool ResolveResourcePath(const char* root, const char* name, std::string& out) {
    out.clear();
    if (!name || !*name) return false;
    while (*name == '\\' || *name == '/') ++name;
    if (!*name) return false;
    return vokplat::ResolveUnderRoot(root && *root ? root : ".", name, out);
}

// ---- resource paths ---------------------------------------------------------

const char* GetParentFolder(const char* path) {
    thread_local std::string buffer;
    if (!path || !*path) return nullptr;
    const char* cut = vokplat::GbkLastSeparator(path, true);
    buffer.assign(path, cut ? static_cast<size_t>(cut - path) : 0);
    return buffer.c_str();
}

const char* GetFileName(const char* path) {
    thread_local std::string buffer;
    if (!path || !*path) return nullptr;
    const char* back = vokplat::GbkLastSeparator(path, false);
    buffer = back ? back + 1 : path;
    return buffer.c_str();
}

const char* FindResFile(const char* path, const char* folder) {
    thread_local std::string result;
    if (!path || !*path) return nullptr;
    const char* parent = GetParentFolder(path);
    // Copied, because the loop calls GetParentFolder again and that overwrites the buffer parent
    // points into.
    std::string dir = parent ? parent : "";
    const char* name = GetFileName(path);
    std::string file = name ? name : "";
    result = path;
    std::string candidate;
    while (!dir.empty()) {
        parent = GetParentFolder(dir.c_str());
        dir = parent ? parent : "";
        // At the top level dir is empty and this gives "\common\x.cmh", whose leading separator
        // ResolveResourcePath skips.
        candidate = dir + "\\common\\" + file;
        std::string resolved;
        if (ResolveResourcePath(folder, candidate.c_str(), resolved) && vokplat::FileExists(resolved.c_str())) {
            if (FILE* f = fopen(resolved.c_str(), "rb")) {
                fclose(f);
                // The answer is the name as game data writes it, not the resolved disk path.
                result = candidate;
                return result.c_str();
            }
        }
        result = candidate;
    }
    return result.c_str();
}

}  // namespace VokD3D
