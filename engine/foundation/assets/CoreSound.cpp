/*
 * Wraps a sound of the multimedia driver as a resource. Load turns the source name into a disk
 * path and has the driver create the sound, and Unload hands the handle back to the driver before
 * the base class unloads.
 */
#include "engine/foundation/assets/CoreSound.h"

#include <new>

#include "engine/foundation/render/MultiMediaDriver.h"

namespace VokD3D {

CoreSound::CoreSound(ResourceManager* manager, const char* folder, const char* name, bool flag, int value)
    : Resource(manager, folder, name),
      m_pDriver(manager ? manager->GetMultiMediaDriver() : nullptr),
      m_nValue(value),
      m_bFlag(flag) {}

CoreSound::~CoreSound() = default;

bool CoreSound::Load(CPack* pack, int) {
    // Given a package, the call reports success and creates nothing.
    if (pack || m_bLoaded) return true;
    if (!m_pDriver) return false;
    // The name comes from game data: one that would leave the resource root
    // never reaches the driver.
    std::string path;
    if (!ResolveDiskPath(m_szSource, path)) return false;
    m_pHandle = m_pDriver->CreateSound(path.c_str(), m_bFlag, m_nValue);
    return true;
}

void CoreSound::Unload() {
    if (!m_pDriver) return;
    m_pDriver->DeleteSound(&m_pHandle);
    Resource::Unload();
}

namespace {

Resource* MakeSound(ResourceManager* manager, const char* folder, const char* name, const SResourceArgs& args) {
    return new (std::nothrow) CoreSound(manager, folder, name, args.flag, args.value);
}

}  // namespace

SResourceKind CoreSoundResourceKind() {
    SResourceKind kind;
    kind.create = MakeSound;
    return kind;
}

}  // namespace VokD3D
