// Fires the timed effects of one skeletal action: builds the parts an effect
// file describes for an entity, follows the action's time through the mixer
// of the skeleton animation controller that plays it, starts each part at
// its start frame and stops it at its end frame, and keeps the action's
// range table.
//
// The objects of the parts belong to others: entities and sounds to the
// scene manager, controllers to the tables of the entities they sit in
// (where a later part or another effect controller may replace them). A part
// therefore holds checked references only: an entity or sound reference that
// answers null once the object is gone, and for its controller the entity
// whose table held it, the type and the controller, which is used only while
// that table still holds exactly it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/controllers/kinds/AnimationEffectFile.h"
#include "engine/foundation/core/EngineString.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SoundObject.h"

namespace VokD3D {

class SceneManager;
class SkeletonAnimationMixer;
class SubEntity;

class AnimationEffController : public IAnimationEffController {
public:
    static constexpr int kMaxParts = EffectFile::kMaxParts;
    static constexpr int kMaxRanges = EffectFile::kMaxRanges;

    struct Part {
        EntityRef<ParticleEntity> particle;
        SoundObjectRef sound;
        // The sub-entity the emitter hangs on, by name ("" = free).
        std::string attachName;
        bool attached = false;
        EntityRef<> lightMapEntity;
        // The checked reference of the part's controller.
        EntityRef<> controllerHost;
        IController* controller = nullptr;
        unsigned controllerType = 0;
        float afterWidth = 0.0f;
        int32_t afterFrames = 0;
        float afterValues[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        bool follow = false;
        Vector3 offset{0, 0, 0};
        int32_t startFrame = -1;
        int32_t endFrame = -1;
        bool started = false;
        bool stopped = false;
    };

    AnimationEffController() = default;
    ~AnimationEffController() override;

    // ---- IController --------------------------------------------------------
    // A null node changes nothing. With a file the parts built before are
    // removed, then the file is read and its parts built.
    void SetControlObject(IObject* node, const char* file) override;
    IController* Clone(IObject* owner) override;
    void PreUpdate(float dt) override;
    void Reset() override;
    const char* GetName() const override { return m_name.c_str(); }

    // ---- IAnimationEffController --------------------------------------------
    bool IsLoaded() const override { return m_loaded; }
    void SetSpeed(float speed, float duration, int loopCount) override;
    bool HasRanges() const override { return !m_ranges.empty(); }
    bool GetRangeAt(float time, float& end, int& link) const override;
    bool GetRange(int index, float& start, float& end) const override;
    float GetRangeStart(float time) const override;
    float GetRangeDuration() const override { return m_rangeDuration; }
    float GetReferenceTime() const override { return m_referenceTime; }
    void ClearCreated() override { RemoveAll(); }
    void SetMixer(SkeletonAnimationMixer* mixer) override { m_mixer = mixer; }

    // RemoveAll, then, for a non-empty name, binds the entity with the file
    // and sets the speed.
    void Setup(const char* file, float duration, float speed, int loopCount, IObject* entity);
    // The link of the range holding the time (start < time <= end), or -1.
    int GetAnimationAt(float time) const;
    // That range's end, or -1.
    float GetRangeEnd(float time) const;
    void StartPart(int index);
    void StopPart(int index);
    // Removes the parts' entities and sounds; the parts' controllers stay
    // in their tables. No parts and no ranges afterwards.
    void RemoveAll();

    // The controller of the part while the table it was put in still holds
    // it; null otherwise.
    IController* PartController(int index) const;
    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    const Part* GetPart(int index) const {
        return index >= 0 && index < GetPartCount() ? &m_parts[static_cast<size_t>(index)] : nullptr;
    }
    int GetRangeCount() const { return static_cast<int>(m_ranges.size()); }
    float GetLastTime() const { return m_lastTime; }
    float GetSpeed() const { return m_speed; }
    float GetDuration() const { return m_duration; }
    int32_t GetLoopCount() const { return m_loopCount; }
    Entity* GetEntity() const { return m_entity.Get(); }
    // Appends the effect file's name and the files its parts use to rows of
    // 260 bytes, from count on and never past capacity; count grows.
    void AppendResFiles(char (*rows)[260], int& count, int capacity) const;

private:
    void BuildPart(Part& part, const EffectFileRecord& record);
    void BuildControllerPart(Part& part, const EffectFileRecord& record, Entity& entity);
    void BuildParticlePart(Part& part, const EffectFileRecord& record, Entity& entity);
    void BuildLightMapPart(Part& part, const EffectFileRecord& record, Entity& entity);
    void HangOn(ParticleEntity& particle, SubEntity& node, Entity& entity);
    void CopyPart(int index, const AnimationEffController& from, const Part& source);

    String m_name = "AnimationEff";
    EntityRef<> m_entity;
    SceneManager* m_scene = nullptr;
    float m_lastTime = -1.0f;
    float m_duration = 0.0f;
    float m_speed = 0.0f;
    int32_t m_loopCount = 1;
    bool m_loaded = false;
    std::vector<Part> m_parts;
    std::vector<EffectRange> m_ranges;
    float m_referenceTime = 0.0f;
    float m_rangeDuration = 0.0f;
    SkeletonAnimationMixer* m_mixer = nullptr;
};

}  // namespace VokD3D
