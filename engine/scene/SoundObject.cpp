/*
 * Carries a scene sound's placement, playback and shutdown through to the multimedia driver, which
 * the code asks the scene for at each call and may not get. Translate and Stop address the driver
 * by the resource's handle, while Play gives it a file path. The resource stays loaded until the
 * destructor stops the sound and unloads it, so the scene must still be alive then.
 */
#include "engine/scene/SoundObject.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/ResourceList.h"
#include "engine/scene/SceneManager.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {
IMultiMediaDriver* DriverOf(SceneManager* scene) { return scene ? scene->GetDriver() : nullptr; }

}  // namespace

SoundObject::SoundObject(SceneManager* scene, const String& name, CoreSound* sound) : m_scene(scene), m_sound(sound) {
    SetName(name);
}

SoundObject::~SoundObject() {
    // References share this token and may outlive the object, so it is emptied before anything
    // else is torn down.
    if (m_lifeToken) *m_lifeToken = nullptr;
    if (m_scene && m_sound) {
        // Stop comes before the unload because the handle is read from the resource.
        if (IMultiMediaDriver* driver = DriverOf(m_scene)) driver->Stop(m_sound->GetHandle());
        if (ResourceManager* resources = m_scene->GetResourceManager()) resources->UnloadSound(m_sound, true);
    }
    m_sound = nullptr;
    m_resFiles.clear();
}

const std::shared_ptr<SoundObject*>& SoundObject::GetLifeToken() {
    // Made on first request and shared afterwards. It holds only a pointer, so a reference never
    // keeps the sound object alive.
    if (!m_lifeToken) m_lifeToken = std::make_shared<SoundObject*>(this);
    return m_lifeToken;
}

bool SoundObject::Translate(const Vector3& v) {
    if (!m_sound) return false;
    if (IMultiMediaDriver* driver = DriverOf(m_scene)) {
        // Unlike the three-float overload, this one leaves the resource's stored position alone
        // and moves only a flagged sound.
        if (m_sound->m_bFlag) driver->SetSoundPosition(m_sound->GetHandle(), v.x, v.y, v.z);
        driver->ApplySoundChange(m_sound->GetHandle());
    }
    return true;
}

bool SoundObject::Translate(float x, float y, float z) {
    if (!m_sound) return false;
    m_sound->m_position[0] = x;
    m_sound->m_position[1] = y;
    m_sound->m_position[2] = z;
    if (IMultiMediaDriver* driver = DriverOf(m_scene)) {
        driver->SetSoundPosition(m_sound->GetHandle(), x, y, z);
        driver->ApplySoundChange(m_sound->GetHandle());
    }
    return true;
}

void SoundObject::Play(long loops, bool a, bool b) {
    // Kept even when nothing can be played, so GetLoopCount still reports the request.
    m_loops = loops;
    IMultiMediaDriver* driver = DriverOf(m_scene);
    if (!m_sound || !driver) return;
    // The name comes from game data: the driver gets the file it names
    // under the resource root, never a path that leaves it.
    std::string path;
    if (!m_sound->ResolveDiskPath(m_sound->GetName(), path)) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "sound %s is not played: it is not under %s",
                        m_sound->GetName(), m_sound->GetRootFolder().c_str());
        return;
    }
    driver->Play(path.c_str(), loops, b, a);
}

void SoundObject::Stop() {
    m_loops = 0;
    if (IMultiMediaDriver* driver = DriverOf(m_scene); m_sound && driver) driver->Stop(m_sound->GetHandle());
}

bool SoundObject::AddResFile(const char* name, const char* tag) { return AddToResourceList(m_resFiles, name, tag); }

bool SoundObject::HasResFile(const char* name) const {
    if (!name || !*name) return false;
    return ResourceListHas(m_resFiles, name);
}

}  // namespace VokD3D
