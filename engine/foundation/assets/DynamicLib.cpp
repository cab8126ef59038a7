/*
 * Loads a shared library from one plugin folder and looks up symbols in it. The folder is shared
 * by the whole process and must be set with SetPluginFolder before the first Load, which refuses
 * names that resolve outside it.
 */
#include "engine/foundation/assets/DynamicLib.h"

#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/io/ResourcePaths.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

std::string& PluginFolder() {
    // A local static is built on first use, so the folder can be set even during static
    // initialisation.
    static std::string folder;
    return folder;
}

}  // namespace

DynamicLib::DynamicLib(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {}

DynamicLib::~DynamicLib() {
    // Virtual dispatch no longer reaches derived classes in a destructor; the qualified call makes
    // that explicit.
    if (m_bLoaded) DynamicLib::Unload();
}

// Null clears the folder, after which new loads are refused.
void DynamicLib::SetPluginFolder(const char* folder) { PluginFolder() = folder ? folder : ""; }
const std::string& DynamicLib::GetPluginFolder() { return PluginFolder(); }

bool DynamicLib::Load(CPack* pack, int) {
    if (pack) return true;
    if (m_bLoaded) return true;
    const std::string& folder = PluginFolder();
    if (folder.empty()) {
        PLog(0)->Output(kSinks, LOG_3D, "library %s not loaded: no plugin folder is set", m_szName);
        return false;
    }
    std::string path;
    if (!ResolveResourcePath(folder.c_str(), m_szName, path)) {
        PLog(0)->Output(kSinks, LOG_3D, "library %s is refused: it lies outside the plugin folder %s", m_szName,
                        folder.c_str());
        return false;
    }
    void* handle = OS_LoadLibrary(path.c_str());
    if (!handle) return false;
    m_pHandle = handle;
    MarkLoaded();
    return true;
}

void DynamicLib::Unload() {
    // The library is freed before the base class unloads.
    if (m_bLoaded && m_pHandle) {
        OS_FreeLibrary(m_pHandle);
        m_pHandle = nullptr;
    }
    Resource::Unload();
}

// Gives null unless the library is loaded. Returned pointers must not be used after Unload.
void* DynamicLib::GetSymbol(const char* name) const {
    return m_bLoaded && m_pHandle && name ? vokplat::LibrarySymbol(m_pHandle, name) : nullptr;
}

namespace {

Resource* MakeDynamicLib(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs&) {
    return new (std::nothrow) DynamicLib(manager, folder, name);
}

}  // namespace

SResourceKind DynamicLibResourceKind() {
    SResourceKind kind;
    kind.create = MakeDynamicLib;
    return kind;
}

}  // namespace VokD3D
