// The shared resource of one skeletal animation, read from an animation file
// ("CAF" or "TAN_0001"): a duration and one track per animated bone, each a
// time-sorted chain of keyframes. Tracks and keyframes come from two block
// pools of the animation, so a loaded animation makes no further heap
// traffic.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/core/Pool.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

// The pools chain their records through a pair of links of their own, apart
// from the track order.
template <class T>
struct PoolLinkAccess {
    static T*& Prev(T* r) { return r->m_pPoolPrev; }
    static T*& Next(T* r) { return r->m_pPoolNext; }
};

struct CoreKeyframe {
    float m_fTime = 0.0f;
    Vector3 m_translation;
    Quaternion m_rotation{0, 0, 0, 1};
    CoreKeyframe* m_pNext = nullptr;  // within its track
    CoreKeyframe* m_pPrev = nullptr;
    CoreKeyframe* m_pPoolPrev = nullptr;
    CoreKeyframe* m_pPoolNext = nullptr;
};

class CoreTrack {
public:
    using KeyframeCompare = int (*)(const CoreKeyframe* a, const CoreKeyframe* b);

    // -1 when a is earlier, 1 when later; 0 when equal, when either is null
    // or both are the same keyframe.
    static int CompareKeyframes(const CoreKeyframe* a, const CoreKeyframe* b);

    bool SetBoneId(int id);
    int GetBoneId() const { return m_nBoneId; }
    // Sorted insertion: after every keyframe of the same or an earlier time.
    // A keyframe's time must not change while it is in a track.
    bool AddKeyframe(CoreKeyframe* keyframe);
    // Translation and rotation at time t. Between two keyframes they are
    // interpolated (the rotation along the shorter arc); before the first
    // keyframe the first holds, after the last the last.
    bool GetState(float time, Vector3& translation, Quaternion& rotation) const;
    // Unlinks every keyframe (handing each to `release`) and resets the track.
    template <class Release>
    void TakeKeyframes(Release release) {
        for (CoreKeyframe* k = m_pFirst; k;) {
            CoreKeyframe* next = k->m_pNext;
            k->m_pNext = k->m_pPrev = nullptr;
            release(k);
            k = next;
        }
        ForgetKeyframes();
        m_nBoneId = -1;
    }
    // Empties the track without touching the keyframes it held.
    void ForgetKeyframes();

    CoreKeyframe* GetFirstKeyframe() const { return m_pFirst; }
    CoreKeyframe* GetLastKeyframe() const { return m_pLast; }
    int GetKeyframeCount() const { return m_nKeyframeCount; }

    int m_nBoneId = -1;  // the bone the track animates
    CoreKeyframe* m_pFirst = nullptr;
    CoreKeyframe* m_pLast = nullptr;
    KeyframeCompare m_pCompare = CompareKeyframes;
    int m_nKeyframeCount = 0;
    CoreTrack* m_pPoolPrev = nullptr;
    CoreTrack* m_pPoolNext = nullptr;

private:
    // Every mixed bone samples its track each frame: walking a chain of
    // hundreds of keyframes from the start made sampling the mixer's main
    // cost. The keyframes are also kept as arrays in chain order, so a
    // sample bisects the times. The arrays are only trusted while the times
    // run in order (a custom comparator or an unordered time falls back to
    // the walk, which gives the same answer on ordered times).
    void IndexInsert(size_t at, CoreKeyframe* keyframe);
    std::vector<float> m_indexTimes;
    std::vector<const CoreKeyframe*> m_indexKeys;
    bool m_bIndexValid = true;
};

class CoreSkeletonAnimation : public Resource, public CSerializer {
public:
    static constexpr int kKeyframesPerBlock = 5000;
    static constexpr int kTracksPerBlock = 1000;
    static constexpr int kPoolBlockLimit = 256;

    CoreSkeletonAnimation(ResourceManager* manager, const char* folder, const char* name);
    ~CoreSkeletonAnimation() override;

    // Reads the file of the resource's name from the package, or from disk
    // under the resource root. True at once when already loaded.
    bool Load(CPack* pack, int argument) override;
    // Playing instances keep sampling the tracks: the data stay until the
    // resource is deleted.
    void Unload() override {}

    float GetDuration() const { return m_fDuration; }
    void SetDuration(float seconds) { m_fDuration = seconds; }
    const std::vector<CoreTrack*>& GetTracks() const { return m_tracks; }
    const String& GetFileName() const { return m_strFileName; }
    void AddTrack(CoreTrack* track) { m_tracks.push_back(track); }
    void DestroyTracks();

    // Records of the animation's own pools (null when a pool is exhausted).
    CoreTrack* NewTrack();
    CoreKeyframe* NewKeyframe();
    // Hands a track that is in no list, and its keyframes, back to the pools.
    void FreeTrack(CoreTrack* track);

    TPool<CoreKeyframe, PoolLinkAccess<CoreKeyframe>>& KeyframePool() { return m_keyframePool; }
    TPool<CoreTrack, PoolLinkAccess<CoreTrack>>& TrackPool() { return m_trackPool; }

private:
    bool Read();
    bool ReadTrack(int index, CoreTrack*& out);

    float m_fDuration = 0.0f;
    std::vector<CoreTrack*> m_tracks;
    String m_strFileName;
    TPool<CoreKeyframe, PoolLinkAccess<CoreKeyframe>> m_keyframePool;
    TPool<CoreTrack, PoolLinkAccess<CoreTrack>> m_trackPool;
};

// How the skeleton animation pool of a resource manager makes its resources.
SResourceKind CoreSkeletonAnimationResourceKind();

}  // namespace VokD3D
