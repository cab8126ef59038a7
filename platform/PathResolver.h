// Game data was authored on Windows: paths use "\" and any letter case.
// Every path built from game data, downloads, scripts or the network goes
// through here so it stays under its root.
#pragma once
#include <string>

namespace vokplat {

// "\" to "/" (not the second byte of a GBK character), runs of "/"
// collapsed, "." components dropped.
std::string NormalizeSlashes(const std::string& path);

// The one check of a name from outside before it is looked up under a root:
// true when, split as GBK text at the two separators (a backslash that is the second
// byte of a double-byte character is part of its name), it has no leading
// separator, no drive letter and no ".." component. Empty components and
// "." are ignored; an empty path passes (callers that need a name say so).
bool IsConfinedRelative(const std::string& relative);

// Resolves `relative` under `root`: each existing component is matched
// case-insensitively (single-byte letters only: GBK trail bytes are exact) against the folder's entries (an exact match
// wins); components that do not exist yet keep their spelling, so the result also names files about to be created.
// Fails for absolute paths, "..", or a result whose real location leaves the root through a symbolic link.
// An empty root, "." and "./" all name the current folder.
bool ResolveUnderRoot(const std::string& root, const std::string& relative, std::string& out);

// Case-insensitive lookup of a path that may be absolute or relative to the
// current folder, with no confinement: for paths the user or the program
// itself chose (command line, ini). Falls back to the normalised path.
std::string ResolveCaseInsensitive(const std::string& path);

}  // namespace vokplat
