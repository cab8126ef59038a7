// Animation mixing at crowd scale: 100 skeletons of 60 bones, each mixing two
// sync cycles whose tracks hold 300 keyframes, through the engine's mixer;
// beside it runs the same mix with the bench's own binary-search sampler over
// arrays of the keyframes, the least a sampler can do. Both must pose every
// bone bit for bit alike; the run reports an error otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/CoreSkeletonAnimation.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"

using namespace VokD3D;

namespace {

// Raising any of these three counts scales the check in Disagreement as well as the timed loops:
// with two animations there are 2 * 60 = 120 tracks and 36,000 keyframes in the scene.
constexpr int kSkeletons = 100;
constexpr int kBones = 60;
constexpr int kKeys = 300;
constexpr float kFrame = 1.0f / 60.0f;

// Four independent normal draws scaled to unit length favour no direction, so the rotations are
// spread evenly. Uniform draws would crowd towards the corners of the cube.
Quaternion RandomRotation(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    Quaternion q(n(rng), n(rng), n(rng), n(rng));
    q.Normalize();
    return q;
}

// Keyframes of one track as arrays, for the binary search.
struct TrackIndex {
    const CoreTrack* track;
    // times and keys run in parallel: times[i] is the time of keys[i], in ascending order, as the
    // bisection needs. The keyframes are borrowed from the track, which must outlive this index.
    std::vector<float> times;
    std::vector<const CoreKeyframe*> keys;
};

// The same answer as CoreTrack::GetState, found by bisection: the first
// keyframe pair whose interval holds the time, else the nearer end.
void SampleBinary(const TrackIndex& index, float time, Vector3& translation, Quaternion& rotation) {
    const size_t n = index.keys.size();
    // An empty track leaves both outputs as they were. The return must also come before the
    // search, since begin() + 1 would lie outside an empty array.
    if (n == 0) return;
    // Starting at the second key keeps j at 1 or more, so times[j - 1] can always be read. With
    // keys at 0, 1 and 2, time 1 gives j = 1: a time exactly on a key closes the earlier pair (f =
    // 1) instead of opening the next.
    size_t j =
        static_cast<size_t>(std::lower_bound(index.times.begin() + 1, index.times.end(), time) - index.times.begin());
    // j == n means the time is past the last key or there is just one key, and it is tested first
    // so that keys[j] is never read there. The second test catches a time before the first key,
    // where j is 1 but times[0] is greater.
    if (j == n || !(index.times[j - 1] <= time)) {
        const CoreKeyframe* end = time < index.times[0] ? index.keys.front() : index.keys.back();
        translation = end->m_translation;
        rotation = end->m_rotation;
        return;
    }
    const CoreKeyframe* lower = index.keys[j - 1];
    const CoreKeyframe* upper = index.keys[j];
    float span = upper->m_fTime - lower->m_fTime;
    // Two keys may share a time. If the first two do and the time equals theirs, span is 0, and f
    // = 0 takes the lower key instead of dividing by zero.
    float f = span > 0.0f ? (time - lower->m_fTime) / span : 0.0f;
    // Keep this form of the interpolation: a * (1 - f) + b * f is equal on paper but can round
    // differently, and the results are compared bit for bit.
    translation = lower->m_translation + (upper->m_translation - lower->m_translation) * f;
    rotation = lower->m_rotation;
    rotation.Blend(f, upper->m_rotation);
}

// Owns all the data the crowds share. Bones, instances, set and indexes hold raw pointers to core
// or to objects owned here, so a Scene must stay where it was built. Members are destroyed in
// reverse order, so the instances go before the animations they refer to.
struct Scene {
    Scene() : core(nullptr, "", "crowd.csf") {
        // The fixed seed gives the same draws on each run of a build, so timings can be compared
        // between runs.
        std::mt19937 rng(20240611);
        std::uniform_real_distribution<float> pos(-1.0f, 1.0f);
        for (int i = 0; i < kBones; ++i) {
            auto* b = new CoreBone;
            // The bones form a binary tree laid out as a heap: bone 5 has parent 2 and children 11
            // and 12. The child loop stops at kBones, so bone 29 gets only child 59 and bone 30
            // gets none.
            b->m_nParentId = i == 0 ? -1 : (i - 1) / 2;
            b->m_translation = Vector3(pos(rng), 1.0f + pos(rng), pos(rng));
            b->m_rotation = RandomRotation(rng);
            b->m_boneSpaceTranslation = Vector3(pos(rng), pos(rng), pos(rng));
            b->m_boneSpaceRotation = RandomRotation(rng);
            b->m_pCoreSkeleton = &core;
            for (int c = 2 * i + 1; c <= 2 * i + 2 && c < kBones; ++c) b->m_childIds.Append(c);
            core.AddBone(b);
        }
        core.CalculateState();
        for (float duration : {2.0f, 3.25f}) {
            auto anim = std::make_unique<CoreSkeletonAnimation>(nullptr, "", "cycle.caf");
            anim->SetDuration(duration);
            for (int bone = 0; bone < kBones; ++bone) {
                CoreTrack* track = anim->NewTrack();
                track->SetBoneId(bone);
                TrackIndex index{track, {}, {}};
                for (int k = 0; k < kKeys; ++k) {
                    CoreKeyframe* key = anim->NewKeyframe();
                    // Dividing by kKeys - 1 puts the first key at 0 and the last at the full
                    // duration. In the 2 second cycle the keys are about 0.0067 s apart.
                    key->m_fTime = duration * static_cast<float>(k) / static_cast<float>(kKeys - 1);
                    key->m_translation = Vector3(pos(rng), pos(rng), pos(rng));
                    key->m_rotation = RandomRotation(rng);
                    track->AddKeyframe(key);
                }
                // The arrays are filled from the track's own list, not from the loop above, so
                // they hold the order that the engine's sampler walks.
                for (const CoreKeyframe* k = track->GetFirstKeyframe(); k; k = k->m_pNext) {
                    index.times.push_back(k->m_fTime);
                    index.keys.push_back(k);
                }
                anim->AddTrack(track);
                indexes.push_back(std::move(index));
            }
            instances.push_back(std::make_unique<SkeletonAnimation>(nullptr, "cycle", anim.get()));
            anims.push_back(std::move(anim));
        }
        for (auto& i : instances) set.push_back(i.get());
    }

    // Matches by address with a linear scan, which is fine because only the Crowd constructor
    // calls it, outside the timed loops. Returns null for a track that is not in this scene.
    const TrackIndex* IndexOf(const CoreTrack* track) const {
        for (const TrackIndex& i : indexes)
            if (i.track == track) return &i;
        return nullptr;
    }

    CoreSkeleton core;
    std::vector<std::unique_ptr<CoreSkeletonAnimation>> anims;
    std::vector<std::unique_ptr<SkeletonAnimation>> instances;
    std::vector<SkeletonAnimation*> set;
    std::vector<TrackIndex> indexes;
};

// Built on the first call and then shared, so a benchmark must call it before its timed loop or
// the construction would be measured.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// One skeleton with its mixer, each at its own phase.
struct Crowd {
    // The crowd keeps pointers into the scene, which must outlive it. Start times are 0.037 s
    // apart, from 0 for the first member to about 3.66 s for the last, so the members sample
    // different keyframes in the same frame.
    explicit Crowd(Scene& scene) {
        for (int i = 0; i < kSkeletons; ++i) {
            skeletons.push_back(std::make_unique<Skeleton>(nullptr, "member", &scene.core));
            auto mixer = std::make_unique<SkeletonAnimationMixer>();
            mixer->Create(skeletons.back().get(), &scene.set);
            mixer->SetCycleWeight(0, 0.6f, 0.0f);
            mixer->SetCycleWeight(1, 0.4f, 0.0f);
            mixer->m_fTotalTime = 0.037f * static_cast<float>(i);
            mixer->UpdateAnimations(0.0f);
            mixers.push_back(std::move(mixer));
        }
        // The track index of every cycle track, in mixing order.
        for (const SkeletonAnimationCycle* cycle : mixers.front()->GetCycles())
            for (const CoreTrack* track : cycle->GetCoreAnimation()->GetTracks())
                trackIndex.push_back(scene.IndexOf(track));
    }

    // Both benchmarks and both sides of Disagreement step time through here, so the two mixes see
    // the same times and bear the same cost for it.
    void Advance(int i) {
        SkeletonAnimationMixer& m = *mixers[static_cast<size_t>(i)];
        m.m_fTotalTime += kFrame;
        m.UpdateAnimations(kFrame);
    }

    // SkeletonAnimationMixer::UpdateSkeleton for cycles only, with the
    // binary-search sampler.
    void PoseBinary(int i) {
        SkeletonAnimationMixer& m = *mixers[static_cast<size_t>(i)];
        Skeleton& s = *skeletons[static_cast<size_t>(i)];
        s.ClearState();
        s.LockState();
        const std::vector<Bone*>& bones = s.GetBones();
        Vector3 t;
        Quaternion q;
        size_t at = 0;
        for (const SkeletonAnimationCycle* cycle : m.GetCycles()) {
            const CoreSkeletonAnimation* core = cycle->GetCoreAnimation();
            // Both cycles share one phase, stretched to each one's length: a quarter of the way
            // through, the 2 s cycle is sampled at 0.5 s and the 3.25 s cycle at 0.8125 s. A zero
            // mixed duration samples at 0 instead of dividing by it.
            float time = m.m_fDuration == 0.0f ? 0.0f : core->GetDuration() * m.m_fTime / m.m_fDuration;
            for (const CoreTrack* track : core->GetTracks()) {
                // at runs on across both cycles, so these loops must visit tracks in the same
                // order as the constructor that filled trackIndex.
                SampleBinary(*trackIndex[at++], time, t, q);
                bones[static_cast<size_t>(track->GetBoneId())]->BlendState(cycle->m_fWeight, t, q);
            }
        }
        s.LockState();
        s.CalculateState();
    }

    std::vector<std::unique_ptr<Skeleton>> skeletons;
    std::vector<std::unique_ptr<SkeletonAnimationMixer>> mixers;
    // One entry for each track of each cycle, 120 in all, taken from the first mixer and used for
    // every member. This relies on all mixers listing their cycles in the same order.
    std::vector<const TrackIndex*> trackIndex;
};

// Compares bytes, which is stricter than ==: 0.0 and -0.0 count as different.
bool SameBits(const Bone& a, const Bone& b) {
    return std::memcmp(&a.m_boneSpaceTranslation, &b.m_boneSpaceTranslation, sizeof(Vector3)) == 0 &&
           std::memcmp(&a.m_boneSpaceRotation, &b.m_boneSpaceRotation, sizeof(Quaternion)) == 0 &&
           std::memcmp(&a.m_absTranslation, &b.m_absTranslation, sizeof(Vector3)) == 0 &&
           std::memcmp(&a.m_absRotation, &b.m_absRotation, sizeof(Quaternion)) == 0 &&
           std::memcmp(&a.m_transformMatrix, &b.m_transformMatrix, sizeof(Matrix3)) == 0;
}

// Both samplers over every track at keyframe times, between them and
// outside, then both whole mixes over a few seconds of frames.
const char* Disagreement() {
    Scene& scene = TheScene();
    std::vector<float> times = {-1.0f, 0.0f, 1e-7f, 100.0f};
    // The step is 3.25 / 1196, a quarter of the longer cycle's key spacing, so every fourth probe
    // falls on one of its keys, give or take rounding. The last three probes, up to about 3.258,
    // lie past its end.
    for (int k = 0; k < 4 * kKeys; ++k) times.push_back(3.25f * static_cast<float>(k) / (4.0f * kKeys - 4.0f));
    for (const TrackIndex& index : scene.indexes) {
        for (float t : times) {
            Vector3 t1, t2;
            Quaternion q1, q2;
            index.track->GetState(t, t1, q1);
            SampleBinary(index, t, t2, q2);
            if (std::memcmp(&t1, &t2, sizeof t1) || std::memcmp(&q1, &q2, sizeof q1)) return "track samples differ";
        }
    }
    // Two crowds, so that each side poses its own bones. 400 frames cover about 6.7 s, more than
    // twice the longer cycle, so looping is checked too.
    Crowd engine(scene), bisect(scene);
    for (int frame = 0; frame < 400; ++frame) {
        for (int i = 0; i < kSkeletons; ++i) {
            engine.Advance(i);
            engine.mixers[static_cast<size_t>(i)]->UpdateSkeleton();
            bisect.Advance(i);
            bisect.PoseBinary(i);
            const auto& a = engine.skeletons[static_cast<size_t>(i)]->GetBones();
            const auto& b = bisect.skeletons[static_cast<size_t>(i)]->GetBones();
            for (size_t j = 0; j < a.size(); ++j)
                if (!SameBits(*a[j], *b[j])) return "posed bones differ";
        }
    }
    return nullptr;
}

void BM_MixEngine(benchmark::State& state) {
    Crowd crowd(TheScene());
    for (auto _ : state) {
        for (int i = 0; i < kSkeletons; ++i) {
            crowd.Advance(i);
            benchmark::DoNotOptimize(crowd.mixers[static_cast<size_t>(i)]->UpdateSkeleton());
        }
    }
    state.counters["skeletons/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSkeletons, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixEngine)->Unit(benchmark::kMicrosecond);

void BM_MixBinarySearch(benchmark::State& state) {
    // The check runs before the timed loop, so it adds nothing to the measured time. A null result
    // means that both samplers agreed.
    if (const char* why = Disagreement()) {
        state.SkipWithError(why);
        return;
    }
    Crowd crowd(TheScene());
    for (auto _ : state) {
        for (int i = 0; i < kSkeletons; ++i) {
            crowd.Advance(i);
            crowd.PoseBinary(i);
        }
        // PoseBinary returns nothing, so this makes the compiler treat the posed bones as read and
        // keep the writes.
        benchmark::ClobberMemory();
    }
    state.counters["skeletons/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSkeletons, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixBinarySearch)->Unit(benchmark::kMicrosecond);

// One track of 300 keyframes sampled at spread times.
void BM_SampleTrack(benchmark::State& state) {
    const TrackIndex& index = TheScene().indexes.front();
    Vector3 t;
    Quaternion q;
    float time = 0.0f;
    for (auto _ : state) {
        // Each step passes about two keyframes of this 2 s track, so successive samples fall in
        // different pairs. The wrap keeps the time within the track, away from the shortcut at its
        // ends.
        time += 0.0137f;
        if (time > 2.0f) time -= 2.0f;
        index.track->GetState(time, t, q);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_SampleTrack);

// Uses the same track and the same walk of times as BM_SampleTrack, so the two timings differ only
// by the sampler.
void BM_SampleBinarySearch(benchmark::State& state) {
    const TrackIndex& index = TheScene().indexes.front();
    Vector3 t;
    Quaternion q;
    float time = 0.0f;
    for (auto _ : state) {
        time += 0.0137f;
        if (time > 2.0f) time -= 2.0f;
        SampleBinary(index, time, t, q);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_SampleBinarySearch);

}  // namespace
