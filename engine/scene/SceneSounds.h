// The scene's sound objects: made from sound resources (or, in web mode,
// waiting for their file), owned here and deleted on removal. The scene
// manager owns one and forwards to it; the scene lends the resource manager,
// the driver and the web-mode flag, and the objects made here belong to it.
#pragma once
#include <list>

#include "engine/foundation/core/EngineString.h"

namespace VokD3D {

class SceneManager;
class SoundObject;

class SceneSounds {
public:
    // Reads nothing from the scene until it is used.
    explicit SceneSounds(SceneManager& scene) : m_scene(scene) {}
    // Objects still held are deleted (without stopping the driver).
    ~SceneSounds();
    SceneSounds(const SceneSounds&) = delete;
    SceneSounds& operator=(const SceneSounds&) = delete;

    // Null when the sound does not load (logged) outside web mode; in web
    // mode a missing sound gives a waiting object that lists the file.
    SoundObject* CreateSoundObject(const String& name, const String& fileName, bool flag, int value);
    // Nothing for null or an object this scene does not own.
    void RemoveSoundObject(SoundObject* sound);
    // Stops every sound on the driver, then deletes every object.
    void RemoveAllSoundObjects();
    const std::list<SoundObject*>& GetSoundObjects() const { return m_sounds; }

private:
    SceneManager& m_scene;
    std::list<SoundObject*> m_sounds;
};

}  // namespace VokD3D
