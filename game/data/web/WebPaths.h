// Path helpers of web mode. Every name they take may come from a server or a
// package, so each path stays under its base folder and no link is followed.
#pragma once
#include <string>

namespace VokD3D {

// The text after the last "\" or "/" (the whole text when it has neither);
// empty for an empty text.
std::string GetFileName(const std::string& path);

// Creates the missing folders of a file path that lies below `base` (the
// last component is the file and is never created). The path must begin
// with the base (compared without regard to case) and stay under it.
bool CreateNecessaryDir(const std::string& base, const std::string& path);

// `relative` under `base` with its existing components matched without
// regard to case; false for an escape, a link on the way or an empty name.
bool ResolveWebPath(const std::string& base, const std::string& relative, std::string& out);

// Deletes the folder `relative` under `root` with everything in it, never
// following links; an empty `relative` deletes the root folder itself.
// Refuses an empty root and the file-system root.
bool DeleteDirectory(const std::string& root, const std::string& relative);

// A URL as it may appear in the log: the query string and any user name or
// password in it are left out, since they may carry secrets.
std::string RedactUrl(const std::string& url);

// Case-insensitive ASCII comparison, as the callers compare names and
// checksum texts.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace VokD3D
