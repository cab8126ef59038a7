// Base of every loadable asset the resource manager keeps in its
// reference-counted pools.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/io/ResourcePaths.h"

namespace VokD3D {

class CPack;
class CSerializer;
class ResourceManager;

class Resource {
public:
    // Names and folders keep at most 255 characters; null or empty gives "".
    Resource(ResourceManager* manager, const char* folder, const char* name);
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Load time = now, loaded = true.
    virtual bool MarkLoaded();
    // Reads the data from `pack` (its entry of this name) when the pool has
    // a package, else from disk.
    virtual bool Load(CPack* pack, int argument) = 0;
    // Clears loaded, size and the reference count; name, folder and handle
    // stay. Derived types free their data first.
    virtual void Unload();

    const char* GetName() const { return m_szName; }
    // The name as it was asked for, letter case kept: a file on disk is
    // opened by it, so of two files whose names differ only in case the one
    // asked for is read.
    const char* GetSourceName() const { return m_szSource; }
    void SetSourceName(const char* name);
    const char* GetFolder() const { return m_szFolder; }
    bool IsLoaded() const { return m_bLoaded; }
    int64_t GetLoadTime() const { return m_nLoadTime; }
    int GetSize() const { return m_nSize; }
    int GetRefCount() const { return m_nRefCount; }
    ResourceManager* GetManager() const { return m_pManager; }
    void* GetHandle() const { return m_pHandle; }

    // The folder this resource's files lie under: the manager's resource
    // root followed by the resource's folder ("" = the current folder).
    std::string GetRootFolder() const;
    // Where a file named by game data lies on disk under the root folder,
    // matched case-insensitively. Refuses (and logs) names that would leave
    // the root.
    bool ResolveDiskPath(const char* name, std::string& out) const;

    char m_szName[256];    // pool key: lower-cased, search path included
    char m_szSource[256];  // the name as asked, search path included
    char m_szFolder[256];  // put in front of file names
    bool m_bLoaded = false;
    int64_t m_nLoadTime = 0;
    int m_nSize = 0;
    int m_nRefCount = 0;  // users beyond the first
    ResourceManager* m_pManager;
    void* m_pHandle = nullptr;  // device object of textures, sounds and fonts
};

// Opens a resource's own file for `reader`: the entry `name` of the pool's
// package when there is one, else the file on disk under the resource root.
bool OpenResourceFile(const Resource& resource, CSerializer& reader, CPack* pack, const char* name);

}  // namespace VokD3D
