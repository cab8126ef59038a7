// The one way game files are read: from the current package when one is set,
// otherwise from disk. The game-data object holds one; everything that reads
// a game file (loader, runtime, script functions, network) goes through it.
#pragma once
#include <string>

#include "game/data/AssetPack.h"

namespace VokD3D {

class ConfigFile;
class CVokDataFile;

class CGameFileReader {
public:
    // Buffer of the asset pack while it holds the current package.
    static constexpr int kPackBufferSize = 1048576;

    // Ini files are always read from disk into the store, confined to the
    // data folder like data files: 0, or -1 when the file cannot be read or
    // lies outside.
    int ReadFileByNameOrMemory(ConfigFile* target, const char* name);
    // A data file in plain or coded form. With a current package the name is
    // taken from its "assets\res\" entries, otherwise from disk. Without a
    // target only the presence is checked. 1 when read, 0 otherwise.
    int ReadFileByNameOrMemory(CVokDataFile* target, const char* name, bool coded);

    // The package files are read from while it is set; empty: from disk.
    // Another name closes the package open before.
    void SetPackageName(const char* name);
    const char* GetPackageName() const { return m_szPackage; }

    // The folder game files must stay under on disk. Once set, a name that
    // leaves it (absolute, "..", a link outside) is refused with a log line;
    // relative names are taken under it, absolute ones must lie inside it.
    // The folder's own spelling is kept: every component resolves
    // case-insensitively. A folder given relative is taken from the current
    // folder, and a relative name that starts with its spelling (the
    // loader's "folder + name") from the current folder too.
    void SetDataFolder(const char* folder);
    const std::string& GetDataFolder() const { return m_dataFolder; }
    // The local path of a game file on disk, confined as above; false when
    // it would leave the data folder.
    bool LocalPath(const char* name, std::string& out) const;

    // While one lives, the data folder is matched to the disk once and kept
    // (a load reads a handful of files under one folder); the next name
    // after it ends, or after another folder is set, matches it again.
    class CFolderScope {
    public:
        explicit CFolderScope(CGameFileReader& reader) : m_reader(reader) { m_reader.m_keepFolder = true; }
        ~CFolderScope() {
            m_reader.m_keepFolder = false;
            m_reader.m_keptFolder.clear();
        }
        CFolderScope(const CFolderScope&) = delete;
        CFolderScope& operator=(const CFolderScope&) = delete;

    private:
        CGameFileReader& m_reader;
    };

    CAssetPack& GetAssetPack() { return m_pack; }

private:
    CAssetPack m_pack;
    char m_szPackage[260] = {};
    std::string m_dataFolder;
    // The data folder made absolute, as matched to the disk, and the current
    // folder it was taken from; kept while a CFolderScope lives.
    struct SKeptFolder {
        std::string here, folder, matched;
        bool made = false;
        void clear() { *this = SKeptFolder(); }
    };
    bool m_keepFolder = false;
    mutable SKeptFolder m_keptFolder;
};

}  // namespace VokD3D
