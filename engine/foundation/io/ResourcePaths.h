// Names of resource files as game data writes them ("a\b\c.tms") and where
// such a name lies on disk.
#pragma once
#include <string>

namespace VokD3D {

// ---- resource paths (results live in a buffer of the calling thread until
// its next call) --------------------------------------------------------------
// The path without its last "\" or "/" and what follows; "" without either;
// null for a null or empty path.
const char* GetParentFolder(const char* path);
// What follows the last "\" (a "/" does not count); the whole path without
// one; null for a null or empty path.
const char* GetFileName(const char* path);
// Looks for the file in "common" folders above it: for a\b\c\x.cmh the
// candidates are a\b\common\x.cmh, a\common\x.cmh, \common\x.cmh; the first
// that opens under `folder` is returned, else the last candidate (the path
// itself when there is none).
const char* FindResFile(const char* path, const char* folder);

// Resolves a file named by game data under `root` ("" = the current
// folder): "\" and "/" both separate, letter case does not matter, a leading
// separator means the root itself. Fails for drive letters, "..", and
// symbolic links that leave the root. Logs nothing.
bool ResolveResourcePath(const char* root, const char* name, std::string& out);

}  // namespace VokD3D
