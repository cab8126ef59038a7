/*
 * Limits and restarts a particle node's emission, emits particles inside a box and scales live
 * ones. The node-level functions reach the node's CDurationEmitter through DurationEmitterOf,
 * which installs one around the current emitter on first use, so they share its elapsed time and
 * emitting flag. On an update the wrapper passes emitt on to its inner emitter; the box emitter
 * fills its own array and hands back a pointer to it. The scale affector works from the start size
 * stored in each particle. Ownership runs on the library's reference counts, so grabs and drops
 * must stay paired.
 */
#include "engine/foundation/driver_irr/internal/Particles.h"

#include <IParticleSystemSceneNode.h>
#include <IRandomizer.h>

namespace VokD3D {

using namespace irr;

namespace {
// The getters return references, so the values they give without an inner emitter must outlive the
// call; a temporary would leave the reference dangling.
const core::vector3df kNoDirection(0, 0, 0);
const video::SColor kNoColour(0);
const core::dimension2df kNoSize(0, 0);
}  // namespace

// ---- duration emitter ---------------------------------------------------

CDurationEmitter::CDurationEmitter(scene::IParticleEmitter* inner) { setInner(inner); }

CDurationEmitter::~CDurationEmitter() {
    if (m_inner) m_inner->drop();
}

// Takes a reference of its own, so the caller still has to drop the one it holds. Null leaves a
// wrapper that emits nothing. The elapsed time and the emitting flag are not touched.
void CDurationEmitter::setInner(scene::IParticleEmitter* inner) {
    // Holding itself would make emitt and the other forwarded calls recurse without end.
    if (inner == this) return;
    // Grabbing comes first because inner may be the emitter already held: dropping its last
    // reference first would delete it.
    if (inner) inner->grab();
    if (m_inner) m_inner->drop();
    m_inner = inner;
}

void CDurationEmitter::restart() {
    m_emitting = true;
    m_elapsed = 0.0f;
    if (auto* r = dynamic_cast<IRestartableEmitter*>(m_inner)) r->restart();
}

s32 CDurationEmitter::emitt(u32 now, u32 timeSinceLastCall, scene::SParticle*& outArray) {
    s32 count = 0;
    if (m_emitting && m_inner) count = m_inner->emitt(now, timeSinceLastCall, outArray);
    // Time is added after emitting, so the update that crosses the limit still emits. With a
    // duration of 1 s and updates of 400 ms, elapsed runs 0.4, 0.8, 1.2: the third update emits
    // and then ends the emission, and the fourth returns 0. An elapsed time equal to the duration
    // does not end it yet.
    if (m_duration > 0.0f && m_emitting) {
        m_elapsed += static_cast<float>(timeSinceLastCall) / 1000.0f;
        if (m_duration < m_elapsed) m_emitting = false;
    }
    return count;
}

void CDurationEmitter::setDirection(const core::vector3df& d) {
    if (m_inner) m_inner->setDirection(d);
}
void CDurationEmitter::setMinParticlesPerSecond(u32 v) {
    if (m_inner) m_inner->setMinParticlesPerSecond(v);
}
void CDurationEmitter::setMaxParticlesPerSecond(u32 v) {
    if (m_inner) m_inner->setMaxParticlesPerSecond(v);
}
void CDurationEmitter::setMinStartColor(const video::SColor& c) {
    if (m_inner) m_inner->setMinStartColor(c);
}
void CDurationEmitter::setMaxStartColor(const video::SColor& c) {
    if (m_inner) m_inner->setMaxStartColor(c);
}
void CDurationEmitter::setMaxStartSize(const core::dimension2df& s) {
    if (m_inner) m_inner->setMaxStartSize(s);
}
void CDurationEmitter::setMinStartSize(const core::dimension2df& s) {
    if (m_inner) m_inner->setMinStartSize(s);
}
void CDurationEmitter::setMinLifeTime(u32 v) {
    if (m_inner) m_inner->setMinLifeTime(v);
}
void CDurationEmitter::setMaxLifeTime(u32 v) {
    if (m_inner) m_inner->setMaxLifeTime(v);
}
void CDurationEmitter::setMaxAngleDegrees(s32 v) {
    if (m_inner) m_inner->setMaxAngleDegrees(v);
}
const core::vector3df& CDurationEmitter::getDirection() const {
    return m_inner ? m_inner->getDirection() : kNoDirection;
}
u32 CDurationEmitter::getMinParticlesPerSecond() const { return m_inner ? m_inner->getMinParticlesPerSecond() : 0; }
u32 CDurationEmitter::getMaxParticlesPerSecond() const { return m_inner ? m_inner->getMaxParticlesPerSecond() : 0; }
const video::SColor& CDurationEmitter::getMinStartColor() const {
    return m_inner ? m_inner->getMinStartColor() : kNoColour;
}
const video::SColor& CDurationEmitter::getMaxStartColor() const {
    return m_inner ? m_inner->getMaxStartColor() : kNoColour;
}
const core::dimension2df& CDurationEmitter::getMaxStartSize() const {
    return m_inner ? m_inner->getMaxStartSize() : kNoSize;
}
const core::dimension2df& CDurationEmitter::getMinStartSize() const {
    return m_inner ? m_inner->getMinStartSize() : kNoSize;
}
u32 CDurationEmitter::getMinLifeTime() const { return m_inner ? m_inner->getMinLifeTime() : 0; }
u32 CDurationEmitter::getMaxLifeTime() const { return m_inner ? m_inner->getMaxLifeTime() : 0; }
s32 CDurationEmitter::getMaxAngleDegrees() const { return m_inner ? m_inner->getMaxAngleDegrees() : 0; }
scene::E_PARTICLE_EMITTER_TYPE CDurationEmitter::getType() const {
    return m_inner ? m_inner->getType() : scene::EPET_POINT;
}

// ---- restartable box emitter ----------------------------------------------

CRestartableBoxEmitter::CRestartableBoxEmitter(IRandomizer* random, const core::aabbox3df& box,
                                               const core::vector3df& direction, u32 minPerSecond, u32 maxPerSecond,
                                               const video::SColor& minStartColour, const video::SColor& maxStartColour,
                                               u32 minLifeMs, u32 maxLifeMs, s32 maxAngleDegrees,
                                               const core::dimension2df& minStartSize,
                                               const core::dimension2df& maxStartSize)
    : m_random(random),
      m_box(box),
      m_direction(direction),
      m_minPerSecond(minPerSecond),
      m_maxPerSecond(maxPerSecond),
      m_minColour(minStartColour),
      m_maxColour(maxStartColour),
      m_minLife(minLifeMs),
      m_maxLife(maxLifeMs),
      m_maxAngle(maxAngleDegrees),
      m_minSize(minStartSize),
      m_maxSize(maxStartSize) {
    if (m_random) m_random->grab();
}

CRestartableBoxEmitter::~CRestartableBoxEmitter() {
    if (m_random) m_random->drop();
}

// The rate of one emission: the minimum, plus the next random number modulo
// the span between minimum and maximum when there is one.
float CRestartableBoxEmitter::DrawRate() const {
    u32 rate = m_minPerSecond;
    // The maximum itself is not reached: 10 and 20 give 10 to 19. Testing for a larger maximum
    // also keeps the subtraction from wrapping and the modulo from dividing by zero.
    if (m_maxPerSecond > m_minPerSecond && m_random)
        rate += static_cast<u32>(m_random->rand()) % (m_maxPerSecond - m_minPerSecond);
    return static_cast<float>(rate);
}

void CRestartableBoxEmitter::restart() {
    const float rate = DrawRate();
    // At a fixed rate of 30 this truncates to 33 ms. emitt wants more than 33.33 ms, so a
    // following update of 1 ms or more is enough.
    m_time = rate > 0.0f ? static_cast<u32>(1000.0f / rate) : 0;
}

s32 CRestartableBoxEmitter::emitt(u32 now, u32 timeSinceLastCall, scene::SParticle*& outArray) {
    m_time += timeSinceLastCall;
    const float perSecond = DrawRate();
    if (perSecond <= 0.0f) return 0;
    const float interval = 1000.0f / perSecond;
    if (static_cast<float>(m_time) <= interval) return 0;

    // Rounds to the nearest whole particle: 120 ms at 30 per second is 3.6 intervals and gives 4.
    // The remainder is not carried over, since the gathered time goes back to 0.
    u32 amount = static_cast<u32>(static_cast<float>(m_time) / interval + 0.5f);
    m_time = 0;
    // Bounds the burst after a long gap: at a fixed rate of 30, 5 s would ask for 150 particles
    // and gets 60.
    if (amount > m_maxPerSecond * 2) amount = m_maxPerSecond * 2;
    m_particles.set_used(0);
    const core::vector3df extent = m_box.getExtent();
    // Without a randomizer each fraction is 0.5, which puts the particles at the centre of the
    // box.
    auto frand = [this]() { return m_random ? m_random->frand() : 0.5f; };
    for (u32 i = 0; i < amount; ++i) {
        scene::SParticle p;
        p.pos.set(m_box.MinEdge.X + frand() * extent.X, m_box.MinEdge.Y + frand() * extent.Y,
                  m_box.MinEdge.Z + frand() * extent.Z);
        p.startTime = now;
        p.vector = m_direction;
        // Each turn acts on the result of the one before, with its own random share of the maximum
        // angle, so changing their order changes the spread.
        if (m_maxAngle) {
            core::vector3df v = m_direction;
            v.rotateXYBy(frand() * static_cast<float>(m_maxAngle));
            v.rotateYZBy(frand() * static_cast<float>(m_maxAngle));
            v.rotateXZBy(frand() * static_cast<float>(m_maxAngle));
            p.vector = v;
        }
        p.endTime = now + m_minLife;
        if (m_maxLife > m_minLife && m_random)
            p.endTime += static_cast<u32>(m_random->rand()) % (m_maxLife - m_minLife);
        // One fraction blends all channels, so the colour lies between the two ends. Equal ends
        // skip the draw, which also shifts the later random numbers.
        p.color = m_minColour == m_maxColour ? m_minColour : m_minColour.getInterpolated(m_maxColour, frand());
        p.startColor = p.color;
        p.startVector = p.vector;
        p.startSize = m_minSize == m_maxSize ? m_minSize : m_minSize.getInterpolated(m_maxSize, frand());
        p.size = p.startSize;
        m_particles.push_back(p);
    }
    // The array stays the emitter's own and is refilled by the next emission, so the pointer must
    // not be kept or freed.
    outArray = m_particles.pointer();
    return static_cast<s32>(m_particles.size());
}

// ---- target scale affector ----------------------------------------------

void CTargetScaleAffector::affect(u32 now, scene::SParticle* particles, u32 count) {
    if (!Enabled) return;
    for (u32 i = 0; i < count; ++i) {
        scene::SParticle& p = particles[i];
        const u32 life = p.endTime - p.startTime;
        // Size is worked out afresh from the start size, so it does not depend on the update rate
        // and a new target shows at once. A start of 2 with a target of 10 gives 7 at half life
        // and 12 at the end. A zero lifetime counts as complete, avoiding a division by zero.
        const float t = life ? static_cast<float>(now - p.startTime) / static_cast<float>(life) : 1.0f;
        p.size = p.startSize + m_target * t;
    }
}

// ---- node operations ----------------------------------------------------

CDurationEmitter* DurationEmitterOf(scene::IParticleSystemSceneNode* node) {
    if (!node) return nullptr;
    scene::IParticleEmitter* current = node->getEmitter();
    if (auto* ours = dynamic_cast<CDurationEmitter*>(current)) return ours;
    // The wrapper grabs the current emitter before the node lets go of it in setEmitter, so that
    // emitter survives the exchange. A node without an emitter gets an empty wrapper.
    auto* wrapper = new CDurationEmitter(current);
    node->setEmitter(wrapper);
    wrapper->drop();  // the node holds it
    return wrapper;
}

bool AttachEmitter(scene::IParticleSystemSceneNode* node, scene::IParticleEmitter* emitter) {
    if (!node) return false;
    // A duration emitter replaces the node's wrapper and brings its own clock; putting it inside
    // the old one would apply two limits.
    if (dynamic_cast<CDurationEmitter*>(emitter)) {
        node->setEmitter(emitter);
        return true;
    }
    CDurationEmitter* wrapper = DurationEmitterOf(node);
    wrapper->setInner(emitter);
    return true;
}

bool SetEmissionDuration(scene::IParticleSystemSceneNode* node, float seconds) {
    CDurationEmitter* wrapper = DurationEmitterOf(node);
    if (!wrapper) return false;
    // Changes the limit only: the elapsed time stays, and an ended emission remains ended until a
    // restart.
    wrapper->setEmissionDuration(seconds);
    return true;
}

bool RestartParticleSystem(scene::IParticleSystemSceneNode* node) {
    CDurationEmitter* wrapper = DurationEmitterOf(node);
    if (!wrapper) return false;
    wrapper->restart();
    return true;
}

bool SetParticleTargetSize(scene::IParticleSystemSceneNode* node, float width, float height) {
    if (!node) return false;
    for (scene::IParticleAffector* affector : node->getAffectors()) {
        // The type is only a first filter, as library scale affectors report it too; the cast
        // picks out ours. The result is true even when none matches.
        if (affector->getType() != scene::EPAT_SCALE) continue;
        if (auto* ours = dynamic_cast<CTargetScaleAffector*>(affector))
            ours->setTargetSize(core::dimension2df(width, height));
    }
    return true;
}

}  // namespace VokD3D
