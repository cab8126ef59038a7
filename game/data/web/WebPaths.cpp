#include "game/data/web/WebPaths.h"

#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

std::string GetFileName(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool CreateNecessaryDir(const std::string& base, const std::string& path) {
    if (path.size() < base.size() || !EqualsNoCase(path.substr(0, base.size()), base)) return false;
    std::string relative = path.substr(base.size());
    size_t cut = relative.find_last_of("\\/");
    if (cut == std::string::npos) return vokplat::IsConfinedRelative(relative);  // directly in the base
    std::string folder = relative.substr(0, cut);
    if (!vokplat::IsConfinedRelative(relative)) return false;
    if (vokplat::NormalizeSlashes(folder).empty()) return true;
    return vokplat::CreateFoldersUnder(base.empty() ? "." : base, folder);
}

bool ResolveWebPath(const std::string& base, const std::string& relative, std::string& out) {
    return vokplat::ResolveNoLinks(base.empty() ? "." : base, relative, out);
}

bool DeleteDirectory(const std::string& root, const std::string& relative) {
    if (root.empty()) return false;
    return vokplat::RemoveTreeUnder(root, relative);
}

std::string RedactUrl(const std::string& url) {
    std::string s = url;
    size_t cut = s.find_first_of("?#");
    bool hadQuery = cut != std::string::npos;
    if (hadQuery) s.resize(cut);
    // "scheme://user:password@host/..." keeps only the host part.
    size_t scheme = s.find("://");
    size_t authStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t authEnd = s.find('/', authStart);
    if (authEnd == std::string::npos) authEnd = s.size();
    size_t at = s.rfind('@', authEnd);
    if (at != std::string::npos && at >= authStart) s.erase(authStart, at + 1 - authStart);
    if (hadQuery) s += "?...";
    return s;
}

}  // namespace VokD3D
