// A sound placed in the scene: a node that carries a sound resource, moved
// with the node operations (which move the sound, not the node), played and
// stopped through the multimedia driver. The scene manager owns them.
#pragma once
#include <memory>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/scene/Node.h"

namespace VokD3D {

class CoreSound;
class SceneManager;

class SoundObject : public TNode {
public:
    // Holds the one reference the creator loaded; sound may be null (a sound
    // web mode is still fetching).
    SoundObject(SceneManager* scene, const String& name, CoreSound* sound);
    // Stops the sound and gives the resource back.
    ~SoundObject() override;

    // False without a sound. Moves a 3-D sound, then applies the change.
    bool Translate(const Vector3& v) override;
    // False without a sound. Stores the position, moves and applies.
    bool Translate(float x, float y, float z) override;

    // Plays the file the sound was loaded from, confined under the resource
    // root; without a sound only the loop count is kept.
    void Play(long loops, bool a, bool b);
    void Stop();
    bool AddResFile(const char* name, const char* tag);
    bool HasResFile(const char* name) const;

    SceneManager* GetSceneManager() const { return m_scene; }
    CoreSound* GetSound() const { return m_sound; }
    const std::vector<String>& GetResFiles() const { return m_resFiles; }
    void ClearResFiles() { m_resFiles.clear(); }
    bool IsWaiting() const { return m_waiting; }
    void SetWaiting(bool on) { m_waiting = on; }
    long GetLoopCount() const { return m_loops; }
    // Cleared when the object is deleted: what SoundObjectRef checks.
    const std::shared_ptr<SoundObject*>& GetLifeToken();

private:
    std::shared_ptr<SoundObject*> m_lifeToken;
    SceneManager* m_scene;
    CoreSound* m_sound;
    std::vector<String> m_resFiles;
    bool m_waiting = false;
    long m_loops = 0;
};

// A reference to a sound object the scene manager owns, which sees it gone
// once the scene has deleted it.
class SoundObjectRef {
public:
    SoundObjectRef() = default;
    explicit SoundObjectRef(SoundObject* sound) : m_token(sound ? sound->GetLifeToken() : nullptr) {}
    SoundObject* Get() const { return m_token ? *m_token : nullptr; }
    void Reset() { m_token.reset(); }

private:
    std::shared_ptr<SoundObject*> m_token;
};

}  // namespace VokD3D
