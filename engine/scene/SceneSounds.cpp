#include "engine/scene/SceneSounds.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/foundation/assets/CoreSound.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SoundObject.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {
// Play hands the driver the file on disk under the resource root: a sound
// whose file is not there cannot play.
bool FileOnDisk(const CoreSound& sound) {
    std::string path;
    return sound.ResolveDiskPath(sound.GetName(), path) && vokplat::FileExists(path.c_str());
}
}  // namespace

SceneSounds::~SceneSounds() {
    for (SoundObject* s : m_sounds) delete s;
}

SoundObject* SceneSounds::CreateSoundObject(const String& name, const String& fileName, bool flag, int value) {
    ResourceManager* resources = m_scene.GetResourceManager();
    auto* sound = resources ? static_cast<CoreSound*>(resources->LoadSound(fileName.c_str(), flag, value)) : nullptr;
    // The driver makes a sound of any name: a file that is not there is
    // missing all the same.
    if (sound && !FileOnDisk(*sound)) {
        resources->UnloadSound(sound, true);
        sound = nullptr;
    }
    if (!sound && !m_scene.IsWebMode()) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "找不到Sound资源文件:%s", fileName.c_str());
        return nullptr;
    }
    auto* object = new (std::nothrow) SoundObject(&m_scene, name, sound);
    if (!object) {
        if (sound) resources->UnloadSound(sound, true);
        return nullptr;
    }
    if (!sound) {
        object->SetWaiting(true);
        object->AddResFile(fileName.c_str(), "[list1]");
    }
    m_sounds.push_back(object);
    return object;
}

void SceneSounds::RemoveSoundObject(SoundObject* sound) {
    if (!sound) return;
    auto it = std::find(m_sounds.begin(), m_sounds.end(), sound);
    if (it == m_sounds.end()) return;
    m_sounds.erase(it);
    delete sound;
}

void SceneSounds::RemoveAllSoundObjects() {
    if (IMultiMediaDriver* driver = m_scene.GetDriver()) driver->StopAll();
    std::list<SoundObject*> sounds;
    sounds.swap(m_sounds);
    for (SoundObject* s : sounds) delete s;
}

}  // namespace VokD3D
