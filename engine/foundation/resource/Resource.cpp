/*
 * Implements the state common to pooled assets: names, load flag, reference count and the way to
 * their files. A disk load goes from OpenResourceFile through ResolveDiskPath, which keeps it
 * under the root folder.
 */
#include "engine/foundation/resource/Resource.h"

#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/io/Serializer.h"
#include "platform/PathResolver.h"
#include "platform/Platform.h"

namespace VokD3D {

Resource::Resource(ResourceManager* manager, const char* folder, const char* name) : m_pManager(manager) {
    snprintf(m_szName, sizeof m_szName, "%s", name ? name : "");
    // Until SetSourceName is called, the source name equals the pool key.
    snprintf(m_szSource, sizeof m_szSource, "%s", m_szName);
    snprintf(m_szFolder, sizeof m_szFolder, "%s", folder ? folder : "");
}

Resource::~Resource() = default;

void Resource::SetSourceName(const char* name) {
    snprintf(m_szSource, sizeof m_szSource, "%s", name && *name ? name : m_szName);
}

bool Resource::MarkLoaded() {
    m_nLoadTime = vokplat::CalendarSeconds();
    m_bLoaded = true;
    return true;
}

void Resource::Unload() {
    m_bLoaded = false;
    m_nSize = 0;
    // A caller that unloads a resource still in use must save this count and put it back, as the
    // manager's UnloadAllResources does.
    m_nRefCount = 0;
}

std::string Resource::GetRootFolder() const {
    std::string root = m_pManager ? m_pManager->GetResourceRoot() : "";
    // A root "data" and a folder "mesh" give "data/mesh"; with either one empty, the other stands
    // alone without a slash.
    if (m_szFolder[0]) root = root.empty() ? m_szFolder : root + "/" + m_szFolder;
    return root;
}

bool Resource::ResolveDiskPath(const char* name, std::string& out) const {
    std::string root = GetRootFolder();
    if (ResolveResourcePath(root.c_str(), name, out)) return true;
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "resource file %s is refused: it lies outside %s",
                    name ? name : "", root.empty() ? "the current folder" : root.c_str());
    return false;
}

bool OpenResourceFile(const Resource& resource, CSerializer& reader, CPack* pack, const char* name) {
    // Package entries are looked up by the name as given, without the source name's letter case.
    if (pack) return reader.OpenFromPack(pack, name);
    // The pool's key is lower-cased; on disk the name as asked is opened.
    if (name && strcmp(name, resource.GetName()) == 0) name = resource.GetSourceName();
    std::string path;
    return resource.ResolveDiskPath(name, path) && reader.Open(path.c_str(), true);
}

}  // namespace VokD3D
