// A composite, timed effect: one entity with a list of effect parts (a
// particle entity, a sound, a light-map entity with its controller, a
// flip-book panel), each with a start and a stop time on the effect's own clock,
// described by an effect file. The part objects belong to the scene manager;
// the effect refers to them, starts and stops them, and removes them when it
// goes.
#pragma once
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SoundObject.h"

namespace VokD3D {

class EffEntity : public Entity {
public:
    // A file asking for more parts is not an effect file.
    static constexpr int32_t kMaxParts = 256;

    struct Part {
        int32_t kind = 0;
        EntityRef<ParticleEntity> particle;
        SoundObjectRef sound;
        // The light-map entity or the flip-book panel.
        EntityRef<> mesh;
        // The type of the part's controller in the mesh entity's table
        // (the entity owns it); 0 when none.
        unsigned controllerType = 0;
        // The node the parts were bound to, valid while its entity lives.
        TNode* anchor = nullptr;
        EntityRef<> anchorOwner;
        Vector3 offset{0, 0, 0};
        float start = -1.0f;
        float stop = -1.0f;
        bool started = false;
        bool stopped = false;
        IController* Controller() const;
        // The mesh entity, or else the particle entity.
        Entity* Node() const;
        // The entity in the same slot of another part as Node in this one.
        Entity* SameSlot(const Part& other) const;
    };

    EffEntity(SceneManager* scene, const String& name, int spaceId, int creationGroup, int cutType);
    ~EffEntity() override;

    // Reads the effect file: the rate and the parts. False when the file is
    // missing or its parts could not be read to the end (the parts read
    // before stay).
    bool Create(int space, const char* file, const char* text, int value);
    void Reset();
    void Stop();
    void SetScale(float x, float y, float z);
    void SetRotateOwn(float x, float y, float z);
    void SetRotateOwn(const Quaternion& q);
    void SetDoTranslate(float x, float y, float z, const char* parts);
    // When a downloaded effect replaces its placeholder (other): each part's
    // node takes the scale, own angles or translation of the node in the
    // same slot of other's part with the same index.
    void SetScaleForWeb(EffEntity* other);
    void SetRotateOwnForWeb(EffEntity* other);
    void SetDoTranslateForWeb(EffEntity* other, const char* parts);
    bool IsReadyPlayForWeb(EffEntity* other);
    // Appends the texture and resource names of every part to names (rows of
    // 260 bytes) from row count on, never past row capacity; count grows.
    void GetEffeTextureResFile(char (*names)[260], int& count, int capacity);

    // Hangs every part's objects under this effect with the target's frame
    // (the scene manager's Attach calls it); the part count.
    int BindParts(TNode* target);
    void BindEffectPartsTo(TNode* target) override { BindParts(target); }
    void ResetEffectScale() override { SetScale(1, 1, 1); }

    void PreUpdate(float dt) override;

    int GetPartCount() const { return static_cast<int>(m_parts.size()); }
    const Part* GetPart(int i) const {
        return i >= 0 && i < GetPartCount() ? &m_parts[static_cast<size_t>(i)] : nullptr;
    }
    int32_t GetRate() const { return m_rate; }
    float GetClock() const { return m_clock; }

private:
    void StartPart(Part& part);
    void StopPart(Part& part);
    bool ReadParticlePart(CEffectParamterParser& parser, Part& part, int space, int value);
    bool ReadSoundPart(CEffectParamterParser& parser, Part& part);
    // Calls apply (node, counterpart) for every part whose counterpart in
    // other's part of the same index exists.
    template <class Apply>
    void ForEachCounterpart(EffEntity* other, Apply apply);
    bool ReadLightMapPart(CEffectParamterParser& parser, Part& part, int value);
    bool ReadPanelPart(CEffectParamterParser& parser, Part& part, const char* file, const char* text, int space,
                       int value, int index);

    int32_t m_rate = 24;
    float m_clock = 0.0f;
    std::vector<Part> m_parts;
};

}  // namespace VokD3D
