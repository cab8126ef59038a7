/*
 * Holds file bytes in a map of maps, first by resource manager and then by exact path, and moves
 * them to the first reader that asks. The manager's address is only a key and is not followed.
 */
#include "engine/foundation/resource/PreloadedFiles.h"

#include <unordered_map>
#include <utility>

namespace VokD3D {

namespace {

struct SPreloaded {
    std::unordered_map<std::string, std::vector<uint8_t>> files;
    uint64_t taken = 0;
};

std::unordered_map<const ResourceManager*, SPreloaded>& Table() {
    static std::unordered_map<const ResourceManager*, SPreloaded> table;
    return table;
}

}  // namespace

void AddPreloadedFile(const ResourceManager* manager, const std::string& path, std::vector<uint8_t> bytes) {
    // A second add for the same path replaces the bytes waiting there.
    Table()[manager].files[path] = std::move(bytes);
}

bool TakePreloadedFile(const ResourceManager* manager, const std::string& path, std::vector<uint8_t>& out) {
    // Looking up with find keeps a miss from creating an entry for the manager.
    auto m = Table().find(manager);
    if (m == Table().end()) return false;
    auto it = m->second.files.find(path);
    if (it == m->second.files.end()) return false;
    out = std::move(it->second);
    m->second.files.erase(it);
    ++m->second.taken;
    return true;
}

void ClearPreloadedFiles(const ResourceManager* manager, bool all) {
    auto m = Table().find(manager);
    if (m == Table().end()) return;
    // Erasing the manager's entry drops its taken count too.
    if (all) Table().erase(m);
    else m->second.files.clear();
}

uint64_t PreloadedTaken(const ResourceManager* manager) {
    auto m = Table().find(manager);
    return m == Table().end() ? 0 : m->second.taken;
}

}  // namespace VokD3D
