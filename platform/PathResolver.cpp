#include "platform/PathResolver.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

#include "platform/FolderListings.h"
#include "platform/TextCodec.h"

namespace vokplat {

namespace {

std::vector<std::string> SplitComponents(const std::string& norm) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < norm.size()) {
        size_t j = norm.find('/', i);
        if (j == std::string::npos) j = norm.size();
        if (j > i) parts.push_back(norm.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// The entry of `dir` that matches `name`, exact first, then ignoring case.
// `plain` is cleared unless the answer shows that the walk still stands on
// entries that are no links: an exact entry that is none, or no entry at all
// in a folder that was read (so the folder exists).
bool MatchEntry(const std::string& dir, const std::string& name, std::string& found, FolderListings* listings,
                bool& plain) {
    struct stat st {};
    std::string exact = dir.empty() ? name : dir + "/" + name;
    if (lstat(exact.c_str(), &st) == 0) {
        found = name;
        if (S_ISLNK(st.st_mode)) plain = false;
        return true;
    }
    // A listing kept elsewhere cannot tell a missing folder from a missing
    // entry, and an entry matched ignoring case was not looked at itself.
    const bool plainSoFar = plain;
    plain = false;
    if (listings) return listings->Find(dir, name, found);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool ok = false;
    while (struct dirent* e = readdir(d)) {
        if (GbkEqualIgnoreCase(e->d_name, name.c_str())) {
            found = e->d_name;
            ok = true;
            break;
        }
    }
    closedir(d);
    if (!ok) plain = plainSoFar;
    return ok;
}

std::string RealOrEmpty(const std::string& p) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf)) return std::string();
    return buf;
}

// `plain` (when given) tells whether every entry the walk looked at was
// found as itself and is no link, up to an entry missing from a folder that
// exists.
std::string Walk(const std::string& base, const std::vector<std::string>& parts, FolderListings* listings = nullptr,
                 bool* plain = nullptr) {
    std::string cur = base;
    bool exists = true;
    bool stands = true;
    for (const auto& part : parts) {
        std::string found = part;
        if (exists && !MatchEntry(cur, part, found, listings, stands)) exists = false;
        cur = cur.empty() ? found : (cur == "/" ? "/" + found : cur + "/" + found);
    }
    if (plain) *plain = stands && !parts.empty();
    return cur;
}

}  // namespace

std::string NormalizeSlashes(const std::string& path) {
    // The second byte of a GBK character may be 0x5C: it is not a separator.
    std::string slashed = path;
    GbkBackslashesToSlashesInPlace(slashed);
    std::string s;
    s.reserve(slashed.size());
    for (char ch : slashed) {
        if (ch == '/' && !s.empty() && s.back() == '/') continue;
        s.push_back(ch);
    }
    // drop "./" components
    std::string out;
    bool absolute = !s.empty() && s[0] == '/';
    for (const auto& p : SplitComponents(s)) {
        if (p == ".") continue;
        if (!out.empty()) out += '/';
        out += p;
    }
    if (absolute) out = "/" + out;
    if (!s.empty() && s.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

bool IsConfinedRelative(const std::string& relative) {
    std::string n = NormalizeSlashes(relative);
    if (n.empty()) return true;
    if (n[0] == '/') return false;
    if (n.size() >= 2 && n[1] == ':') return false;  // "C:..."
    for (const auto& p : SplitComponents(n))
        if (p == "..") return false;
    return true;
}

bool FolderListings::Find(const std::string& dir, const std::string& name, std::string& found) {
    auto it = m_folders.find(dir);
    if (it == m_folders.end()) {
        it = m_folders.emplace(dir, std::unordered_map<std::string, std::string>()).first;
        if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
            while (struct dirent* e = readdir(d)) it->second.emplace(GbkLower(e->d_name), e->d_name);
            closedir(d);
        }
    }
    auto entry = it->second.find(GbkLower(name.c_str()));
    if (entry == it->second.end()) return false;
    found = entry->second;
    return true;
}

void FolderListings::Added(const std::string& dir, const std::string& name) {
    auto it = m_folders.find(dir);
    if (it != m_folders.end()) it->second.emplace(GbkLower(name.c_str()), name);
}

bool ResolveUnderRoot(const std::string& root, const std::string& relative, std::string& out) {
    return ResolveUnderRoot(root, relative, out, nullptr);
}

bool ResolveUnderRoot(const std::string& root, const std::string& relative, std::string& out,
                      FolderListings* listings) {
    out.clear();
    if (!IsConfinedRelative(relative)) return false;
    std::string base = NormalizeSlashes(root.empty() ? std::string(".") : root);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // "." and "./" normalise to nothing: the current folder.
    if (base.empty()) base = ".";
    bool plain = false;
    std::string result = Walk(base, SplitComponents(NormalizeSlashes(relative)), listings, &plain);
    // Entries that are no links, with no "..", lead nowhere but under the
    // root: asking for real locations (a few system calls per component,
    // each costly on some machines) would only confirm it.
    if (plain) {
        out = result;
        return true;
    }

    // Symbolic links may point anywhere: compare the real location of the
    // deepest existing ancestor with the real root.
    std::string realRoot = RealOrEmpty(base);
    if (realRoot.empty()) return false;
    std::string probe = result;
    std::string realProbe;
    while (true) {
        realProbe = RealOrEmpty(probe);
        if (!realProbe.empty()) break;
        // An entry that exists yet has no real location is a link to
        // nothing (yet): a file created through it would land wherever it
        // points.
        struct stat st {};
        if (lstat(probe.c_str(), &st) == 0) return false;
        size_t slash = probe.rfind('/');
        if (slash == std::string::npos || probe.size() <= base.size()) {
            realProbe = realRoot;
            break;
        }
        probe = probe.substr(0, slash);
    }
    if (realProbe != realRoot &&
        !(realProbe.size() > realRoot.size() && realProbe.compare(0, realRoot.size(), realRoot) == 0 &&
          (realRoot == "/" || realProbe[realRoot.size()] == '/')))
        return false;
    out = result;
    return true;
}

std::string ResolveCaseInsensitive(const std::string& path) {
    std::string n = NormalizeSlashes(path);
    if (n.empty()) return n;
    bool absolute = n[0] == '/';
    return Walk(absolute ? "/" : "", SplitComponents(n));
}

}  // namespace vokplat
