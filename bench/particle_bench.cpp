// Particle effects beside Irrlicht's particle system nodes on the same work:
// 1,000 effects of about 25 live particles each, one frame of 1/60 s per
// iteration: the simulation (motion with an acceleration, colour over life)
// and the camera-facing quads written for every live particle. Irrlicht
// runs its box emitter with a gravity and a fade-out affector and writes its
// quads in a drawAll of its scene manager (the node simulates when it
// registers for drawing and writes its quads when it renders; the null
// driver draws nothing), with its timer stopped and set to the frame's time.
// Both report their live particle counts so the loads can be compared.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/ParticleDefinition.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "platform/Random.h"

using namespace VokD3D;

namespace {

constexpr int kEffects = 1000;
constexpr int kSlots = 25;
constexpr float kLifetime = 1.0f;
constexpr float kFrame = 1.0f / 60.0f;

ParticleDefinition Definition() {
    ParticleDefinition d;
    d.particleCount = kSlots;
    d.flags = PARTICLE_MOTION | PARTICLE_COLOUR;
    d.lifetime = kLifetime;
    // A new particle lives a random share of its lifetime, so twice the
    // rate keeps the slots as full as Irrlicht's 25 per second keep its
    // particles of one full second.
    d.rate = 2.0f * kSlots / kLifetime;
    d.coneAngle = 10.0f;
    d.initialVelocity = Vector3(0, 1.8f, 0);
    d.billboardWidth = d.billboardHeight = 0.5f;
    d.cornerA = Vector3(-0.5f, 0, -0.5f);
    d.cornerB = Vector3(0.5f, 0.1f, 0.5f);
    d.startBlock.acceleration = d.endBlock.acceleration = Vector3(0, -0.6f, 0);
    d.startBlock.duration = 1.0f;
    d.endBlock.colour[3] = 0.0f;
    return d;
}

void BM_ParticlesOurs(benchmark::State& state) {
    vokplat::SeedRand(5);
    SceneManager scene(nullptr);
    Camera* camera = scene.CreateCamera(0, "c");
    camera->SetSpaceId(0);
    camera->SetPosition(Vector3(40, 80, -40));
    camera->LookAt(Vector3(40, 0, 25));
    const ParticleDefinition def = Definition();
    std::vector<ParticleEntity*> effects;
    for (int i = 0; i < kEffects; ++i) {
        ParticleEntity* p = scene.CreateParticleEntity("p", 0, 3, 0);
        p->CreateFromDefinition(def, nullptr, "bench");
        p->Translate(Vector3(float(i % 40) * 2, 0, float(i / 40) * 2));
        p->Reset();
        effects.push_back(p);
    }
    // Warm up to the steady state: one lifetime.
    for (int f = 0; f < 60; ++f)
        for (ParticleEntity* p : effects) p->PreUpdate(kFrame);
    int64_t live = 0;
    for (auto _ : state) {
        for (ParticleEntity* p : effects) {
            p->PreUpdate(kFrame);
            live += p->GetTriangles() / 2;
        }
    }
    state.counters["live_per_effect"] =
        benchmark::Counter(double(live) / double(state.iterations()) / kEffects, benchmark::Counter::kDefaults);
    state.SetItemsProcessed(state.iterations() * kEffects);
}

// Sees Irrlicht's live particles each frame (affectors get the array).
class CountingAffector : public irr::scene::IParticleAffector {
public:
    void affect(irr::u32, irr::scene::SParticle*, irr::u32 count) override { live += count; }
    irr::scene::E_PARTICLE_AFFECTOR_TYPE getType() const override { return irr::scene::EPAT_NONE; }
    int64_t live = 0;
};

void BM_ParticlesIrrlicht(benchmark::State& state) {
    using namespace irr;
    auto* counter = new CountingAffector;
    IrrlichtDevice* device = createDevice(video::EDT_NULL);
    scene::ISceneManager* smgr = device->getSceneManager();
    // Every effect in view, as ours draws every effect.
    smgr->addCameraSceneNode(nullptr, core::vector3df(40, 80, -40), core::vector3df(40, 0, 25));
    std::vector<scene::IParticleSystemSceneNode*> effects;
    for (int i = 0; i < kEffects; ++i) {
        scene::IParticleSystemSceneNode* ps = smgr->addParticleSystemSceneNode(false);
        scene::IParticleEmitter* em = ps->createBoxEmitter(
            core::aabbox3df(-0.5f, 0, -0.5f, 0.5f, 0.1f, 0.5f), core::vector3df(0, 0.0018f, 0), kSlots, kSlots,
            video::SColor(255, 255, 255, 255), video::SColor(255, 255, 255, 255), u32(kLifetime * 1000),
            u32(kLifetime * 1000), 10, core::dimension2df(0.5f, 0.5f), core::dimension2df(0.5f, 0.5f));
        ps->setEmitter(em);
        em->drop();
        scene::IParticleAffector* gravity = ps->createGravityAffector(core::vector3df(0, -0.0006f, 0), 1000);
        ps->addAffector(gravity);
        gravity->drop();
        scene::IParticleAffector* fade = ps->createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), 1000);
        ps->addAffector(fade);
        fade->drop();
        ps->addAffector(counter);
        ps->setPosition(core::vector3df(f32(i % 40) * 2, 0, f32(i / 40) * 2));
        effects.push_back(ps);
    }
    ITimer* timer = device->getTimer();
    timer->stop();
    u32 now = 1000;
    timer->setTime(now);
    smgr->drawAll();
    // Warm up to the steady state: one lifetime.
    for (int f = 0; f < 60; ++f) {
        now += 17;
        timer->setTime(now);
        smgr->drawAll();
    }
    counter->live = 0;
    for (auto _ : state) {
        now += 17;
        timer->setTime(now);
        smgr->drawAll();
    }
    state.counters["live_per_effect"] = benchmark::Counter(
        double(counter->live) / double(state.iterations()) / kEffects, benchmark::Counter::kDefaults);
    state.SetItemsProcessed(state.iterations() * kEffects);
    counter->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_ParticlesOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticlesIrrlicht)->Unit(benchmark::kMillisecond);
