/*
 * Turns a game file's name into loaded data, either from the current package or from a path on
 * disk. LocalPath does the disk side: it makes the data folder absolute, reduces the name to a
 * part relative to it, and resolves that part under the folder as matched to the disk. The matched
 * folder is reused only while a CFolderScope lives.
 */
#include "game/data/GameFileReader.h"

#include <cstdio>
#include <cstring>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/data/DataFile.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

// Compares characters only, folding ASCII case; it does not check that the prefix ends at a folder
// boundary, so "/data" also matches "/database". Callers test the next character.
bool SameFolderPrefix(const std::string& folder, const std::string& path) {
    if (path.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(folder[i]), b = static_cast<unsigned char>(path[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

bool StartsWithFolder(const std::string& folder, const std::string& path) {
    return SameFolderPrefix(folder, path) && path.size() > folder.size() && path[folder.size()] == '/';
}

}  // namespace

int CGameFileReader::ReadFileByNameOrMemory(ConfigFile* target, const char* name) {
    if (!target || !name || !*name) return -1;
    std::string path;
    if (!LocalPath(name, path)) return -1;
    return target->ReadFile(path.c_str());
}

int CGameFileReader::ReadFileByNameOrMemory(CVokDataFile* target, const char* name, bool coded) {
    if (!name || !*name) return 0;
    if (m_szPackage[0]) {
        int opened = m_pack.Open(m_szPackage, kPackBufferSize);
        int size = m_pack.Extract(name);
        if (opened > 0 && size > 0 && target)
            return target->ReadOpenFromMemoryFile(m_pack.GetBuffer(), uint32_t(size), coded);
        // While a package is set, a name it lacks fails here and is not looked for on disk.
        return 0;
    }
    if (!target) return 0;
    std::string path;
    if (!LocalPath(name, path)) return 0;
    return target->ReadOpenResolved(path.c_str(), coded);
}

void CGameFileReader::SetPackageName(const char* name) {
    const char* next = name ? name : "";
    // The pack keeps the first package it opened until closed.
    if (std::strcmp(next, m_szPackage) != 0) m_pack.Close();
    snprintf(m_szPackage, sizeof m_szPackage, "%s", next);
}

void CGameFileReader::SetDataFolder(const char* folder) {
    m_dataFolder = folder ? folder : "";
    // The next LocalPath then matches the new folder, even within a running scope.
    m_keptFolder.clear();
}

bool CGameFileReader::LocalPath(const char* name, std::string& out) const {
    out.clear();
    if (!name || !*name) return false;
    // With no data folder set nothing is confined; the name is only matched for letter case.
    if (m_dataFolder.empty()) {
        out = vokplat::ResolveCaseInsensitive(name);
        return true;
    }
    std::string folder = vokplat::NormalizeSlashes(m_dataFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) folder = ".";
    std::string wanted = vokplat::NormalizeSlashes(name);
    if (folder[0] != '/') {
        // A folder given from the current one (a game started as
        // "demo/zone/main.ugd"): the loader's names then start with that
        // same spelling, which would otherwise be taken under the folder a
        // second time. Both are made absolute, as the loader's would be.
        const bool kept = m_keepFolder && m_keptFolder.made;
        const std::string here = kept ? m_keptFolder.here : vokplat::CurrentDirectory();
        // With "/g" current and folder "demo/zone", the name "demo/zone/a.ini" becomes
        // "/g/demo/zone/a.ini" and is cut back to "a.ini" below. A plain "a.ini" stays relative.
        if (folder != "." && !wanted.empty() && wanted[0] != '/' && StartsWithFolder(folder, wanted))
            wanted = here + "/" + wanted;
        folder = folder == "." ? here : here + "/" + folder;
        if (m_keepFolder && !kept) m_keptFolder.here = here;
    }
    // Outside a scope nothing is kept: the reader is then left as it was.
    std::string matchedNow;
    const std::string* matched = &matchedNow;
    if (!m_keepFolder) {
        matchedNow = vokplat::ResolveCaseInsensitive(folder);
    } else {
        // Keyed by the absolute spelling before matching, so a different folder is matched again.
        if (!m_keptFolder.made || m_keptFolder.folder != folder) {
            m_keptFolder.folder = folder;
            m_keptFolder.matched = vokplat::ResolveCaseInsensitive(folder);
            m_keptFolder.made = true;
        }
        matched = &m_keptFolder.matched;
    }
    std::string relative = wanted;
    if (!wanted.empty() && wanted[0] == '/') {
        // The loader hands data folder + name: keep what lies under it.
        if (!SameFolderPrefix(folder, wanted) ||
            (wanted.size() > folder.size() && wanted[folder.size()] != '/' && folder != "/")) {
            relative.clear();
        } else {
            relative = wanted.substr(folder.size());
            while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
        }
    }
    // An empty remainder covers both a name outside the folder and the folder itself. Relative
    // names, which skipped the prefix test, are confined by ResolveUnderRoot.
    if (relative.empty() || !vokplat::ResolveUnderRoot(*matched, relative, out)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "game file %s lies outside the data folder %s",
                        name, m_dataFolder.c_str());
        out.clear();
        return false;
    }
    return true;
}

}  // namespace VokD3D
