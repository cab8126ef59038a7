// Bytes of disk files read ahead by another thread (the display's threaded
// loading), kept per resource manager and taken once by the next reader of
// exactly that path instead of the disk. Main thread only, like the pools.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VokD3D {

class ResourceManager;

void AddPreloadedFile(const ResourceManager* manager, const std::string& path, std::vector<uint8_t> bytes);
bool TakePreloadedFile(const ResourceManager* manager, const std::string& path, std::vector<uint8_t>& out);
// Forgets what no reader took (and, with `all`, the manager's count too).
void ClearPreloadedFiles(const ResourceManager* manager, bool all = false);
// Files readers took from memory for this manager.
uint64_t PreloadedTaken(const ResourceManager* manager);

}  // namespace VokD3D
