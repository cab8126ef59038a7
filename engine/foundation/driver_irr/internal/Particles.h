// Particle-system additions made through the library's public particle
// interfaces: an emission duration with a restart, a box emitter that can be
// restarted, and a scale affector whose target size can be changed.
//
// The duration lives in an emitter that wraps the node's real emitter: the
// node calls it on every update, it lets the real emitter emit only while
// the emission runs, and it ends the emission once the elapsed emission time
// passes the duration (seconds; 0 or less never ends). Particles already
// emitted live on under their affectors.
#pragma once
#include <cstdint>

#include <IParticleAffector.h>
#include <IParticleBoxEmitter.h>
#include <IParticleEmitter.h>
#include <SParticle.h>
#include <irrArray.h>

namespace irr {
class IRandomizer;
namespace scene {
class IParticleSystemSceneNode;
}
}  // namespace irr

namespace VokD3D {

// An emitter that can start over: the library's emitters have no such
// operation; ours answer to it.
class IRestartableEmitter {
public:
    virtual ~IRestartableEmitter() = default;
    virtual void restart() = 0;
};

class CDurationEmitter : public irr::scene::IParticleEmitter, public IRestartableEmitter {
public:
    explicit CDurationEmitter(irr::scene::IParticleEmitter* inner);
    ~CDurationEmitter() override;

    void setInner(irr::scene::IParticleEmitter* inner);
    irr::scene::IParticleEmitter* getInner() const { return m_inner; }

    void setEmissionDuration(float seconds) { m_duration = seconds; }
    float getEmissionDuration() const { return m_duration; }
    float getElapsedEmissionTime() const { return m_elapsed; }
    bool isEmitting() const { return m_emitting; }
    // Emission starts again for a further duration; the real emitter
    // restarts too when it can.
    void restart() override;

    irr::s32 emitt(irr::u32 now, irr::u32 timeSinceLastCall, irr::scene::SParticle*& outArray) override;

    void setDirection(const irr::core::vector3df& d) override;
    void setMinParticlesPerSecond(irr::u32 v) override;
    void setMaxParticlesPerSecond(irr::u32 v) override;
    void setMinStartColor(const irr::video::SColor& c) override;
    void setMaxStartColor(const irr::video::SColor& c) override;
    void setMaxStartSize(const irr::core::dimension2df& s) override;
    void setMinStartSize(const irr::core::dimension2df& s) override;
    void setMinLifeTime(irr::u32 v) override;
    void setMaxLifeTime(irr::u32 v) override;
    void setMaxAngleDegrees(irr::s32 v) override;
    const irr::core::vector3df& getDirection() const override;
    irr::u32 getMinParticlesPerSecond() const override;
    irr::u32 getMaxParticlesPerSecond() const override;
    const irr::video::SColor& getMinStartColor() const override;
    const irr::video::SColor& getMaxStartColor() const override;
    const irr::core::dimension2df& getMaxStartSize() const override;
    const irr::core::dimension2df& getMinStartSize() const override;
    irr::u32 getMinLifeTime() const override;
    irr::u32 getMaxLifeTime() const override;
    irr::s32 getMaxAngleDegrees() const override;
    irr::scene::E_PARTICLE_EMITTER_TYPE getType() const override;

private:
    irr::scene::IParticleEmitter* m_inner = nullptr;
    float m_duration = -1.0f;
    float m_elapsed = 0.0f;
    bool m_emitting = true;
};

// A box emitter with the library's emission rule and a restart: the time
// gathered towards the next emission is set to one emission interval, so the
// next update emits at once.
class CRestartableBoxEmitter : public irr::scene::IParticleBoxEmitter, public IRestartableEmitter {
public:
    // The randomizer is held; the emitter draws from it as the library's
    // emitters draw from theirs.
    CRestartableBoxEmitter(irr::IRandomizer* random, const irr::core::aabbox3df& box,
                           const irr::core::vector3df& direction, irr::u32 minPerSecond, irr::u32 maxPerSecond,
                           const irr::video::SColor& minStartColour, const irr::video::SColor& maxStartColour,
                           irr::u32 minLifeMs, irr::u32 maxLifeMs, irr::s32 maxAngleDegrees,
                           const irr::core::dimension2df& minStartSize, const irr::core::dimension2df& maxStartSize);
    ~CRestartableBoxEmitter() override;

    void restart() override;
    irr::u32 getTimeAccumulator() const { return m_time; }

    irr::s32 emitt(irr::u32 now, irr::u32 timeSinceLastCall, irr::scene::SParticle*& outArray) override;
    void setBox(const irr::core::aabbox3df& box) override { m_box = box; }
    const irr::core::aabbox3df& getBox() const override { return m_box; }
    void setDirection(const irr::core::vector3df& d) override { m_direction = d; }
    void setMinParticlesPerSecond(irr::u32 v) override { m_minPerSecond = v; }
    void setMaxParticlesPerSecond(irr::u32 v) override { m_maxPerSecond = v; }
    void setMinStartColor(const irr::video::SColor& c) override { m_minColour = c; }
    void setMaxStartColor(const irr::video::SColor& c) override { m_maxColour = c; }
    void setMaxStartSize(const irr::core::dimension2df& s) override { m_maxSize = s; }
    void setMinStartSize(const irr::core::dimension2df& s) override { m_minSize = s; }
    void setMinLifeTime(irr::u32 v) override { m_minLife = v; }
    void setMaxLifeTime(irr::u32 v) override { m_maxLife = v; }
    void setMaxAngleDegrees(irr::s32 v) override { m_maxAngle = v; }
    const irr::core::vector3df& getDirection() const override { return m_direction; }
    irr::u32 getMinParticlesPerSecond() const override { return m_minPerSecond; }
    irr::u32 getMaxParticlesPerSecond() const override { return m_maxPerSecond; }
    const irr::video::SColor& getMinStartColor() const override { return m_minColour; }
    const irr::video::SColor& getMaxStartColor() const override { return m_maxColour; }
    const irr::core::dimension2df& getMaxStartSize() const override { return m_maxSize; }
    const irr::core::dimension2df& getMinStartSize() const override { return m_minSize; }
    irr::u32 getMinLifeTime() const override { return m_minLife; }
    irr::u32 getMaxLifeTime() const override { return m_maxLife; }
    irr::s32 getMaxAngleDegrees() const override { return m_maxAngle; }

private:
    float DrawRate() const;

    irr::IRandomizer* m_random;
    irr::core::aabbox3df m_box;
    irr::core::vector3df m_direction;
    irr::u32 m_minPerSecond, m_maxPerSecond;
    irr::video::SColor m_minColour, m_maxColour;
    irr::u32 m_minLife, m_maxLife;
    irr::s32 m_maxAngle;
    irr::core::dimension2df m_minSize, m_maxSize;
    irr::u32 m_time = 0;
    irr::core::array<irr::scene::SParticle> m_particles;
};

// Grows each particle from its start size by the target size over its life
// (the library's scale rule), with a target that can be changed later.
class CTargetScaleAffector : public irr::scene::IParticleAffector {
public:
    explicit CTargetScaleAffector(const irr::core::dimension2df& target) : m_target(target) {}
    void affect(irr::u32 now, irr::scene::SParticle* particles, irr::u32 count) override;
    irr::scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return irr::scene::EPAT_SCALE; }
    void setTargetSize(const irr::core::dimension2df& target) { m_target = target; }
    const irr::core::dimension2df& getTargetSize() const { return m_target; }

private:
    irr::core::dimension2df m_target;
};

// Node-level operations. Each returns false for a null node.

// The node's duration emitter, wrapping its current emitter first when it
// has none of ours (null when the node is null).
CDurationEmitter* DurationEmitterOf(irr::scene::IParticleSystemSceneNode* node);
// Makes emitter the node's real emitter, keeping the node's emission state.
bool AttachEmitter(irr::scene::IParticleSystemSceneNode* node, irr::scene::IParticleEmitter* emitter);
bool SetEmissionDuration(irr::scene::IParticleSystemSceneNode* node, float seconds);
bool RestartParticleSystem(irr::scene::IParticleSystemSceneNode* node);
// Every scale affector of ours on the node scales towards the new size; a
// library scale affector cannot be changed and keeps its own.
bool SetParticleTargetSize(irr::scene::IParticleSystemSceneNode* node, float width, float height);

}  // namespace VokD3D
