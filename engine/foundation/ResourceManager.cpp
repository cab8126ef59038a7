/*
 * Stores which form the engine runs in and reports whether that form can start; the two
 * video-device calls do nothing.
 */
#include "engine/foundation/ResourceManager.h"

#include "engine/foundation/Engine.h"
#include "engine/foundation/Log.h"

namespace VokD3D {

ResourceManager::ResourceManager(CEngine* engine) : m_engine(engine) {}
ResourceManager::~ResourceManager() = default;

int ResourceManager::Initialize(const char* /*prefix*/, bool client) {
    // Set before the client form fails, so the engine keeps the client flag even after -1.
    if (m_engine) m_engine->m_bClient = client;
    if (client) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D,
                        "ResourceManager: resource packages cannot be opened in this build");
        return -1;
    }
    return 0;
}

void ResourceManager::UnloadVideoDeviceDenpendResources(bool) {}
void ResourceManager::ReloadVideoDeviceDenpendResources() {}

}  // namespace VokD3D
