// The particle entities of one entity (at most 25), made from the particle
// records of its effect files. Each hangs below the entity (or the part a
// record names) and so moves with it; it belongs to that node, and the
// controller, which refers to it, removes it when the controller goes
// first. Either order of the two leaves nothing behind.
#pragma once
#include "engine/controllers/ControllerKinds.h"
#include "engine/scene/ParticleEntity.h"

namespace VokD3D {

class EffectReader;

class ParticleController : public IParticleController {
public:
    ParticleController() = default;
    ~ParticleController() override;
    const char* GetName() const override { return "ParticleEff"; }

    bool CreateByName(CEffectParamterParser* parser, IObject* entity) override;
    bool CreateFromEntity(CEffectParamterParser* parser, IObject* entity, int group) override;
    int GetParticleCount() const override { return m_count; }
    void SetParticleCount(int count) override {
        m_count = count < 0 ? 0 : (count > kMaxParticleEntities ? kMaxParticleEntities : count);
    }
    ParticleEntity* GetParticleEntity(int i) const {
        return i >= 0 && i < kMaxParticleEntities ? m_slots[i].Get() : nullptr;
    }

private:
    // Builds one particle entity from the definition at the cursor and hangs
    // it below frame (the entity or one of its parts), whose transform and
    // axis frame it takes (out stays null when the scene made none); false
    // when the definition could not be read.
    bool MakeParticle(CEffectParamterParser* parser, Entity* entity, const char* model, int group, TNode* frame,
                      ParticleEntity*& out);

    EntityRef<ParticleEntity> m_slots[kMaxParticleEntities];
    int m_count = 0;
    SceneManager* m_scene = nullptr;
};

// Reads a particle record to its end without building anything (an entity
// that already has its particle controller). False when it could not be
// read whole.
bool SkipParticleSet(EffectReader& in);
bool SkipParticleEntry(EffectReader& in);

}  // namespace VokD3D
