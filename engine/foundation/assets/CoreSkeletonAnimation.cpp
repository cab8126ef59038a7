/*
 * Reads keyframe tracks from a binary animation file and samples them at a given time. Load opens
 * the stream, Read checks the header and counts, and ReadTrack builds one track at a time from
 * pooled records, sorting its keyframes before linking them. A track holds its keyframes as a
 * linked chain plus parallel arrays of times and pointers; GetState bisects the arrays while they
 * match the chain and walks the chain otherwise. Keyframes and tracks go back to the animation's
 * pools, so the tracks must be freed before the pools are released.
 */
#include "engine/foundation/assets/CoreSkeletonAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/foundation/assets/AnimationFileSupport.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/core/Log.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Time, translation and rotation of one keyframe.
constexpr long kKeyframeBytes = 8 * 4;
// Bone id, keyframe count and one keyframe: the least one track takes.
constexpr long kMinTrackBytes = 4 + 4 + kKeyframeBytes;

Resource* MakeCoreSkeletonAnimation(ResourceManager* manager, const char* folder, const char* name,
                                    const SResourceArgs&) {
    return new (std::nothrow) CoreSkeletonAnimation(manager, folder, name);
}

}  // namespace

SResourceKind CoreSkeletonAnimationResourceKind() {
    SResourceKind kind;
    kind.create = MakeCoreSkeletonAnimation;
    return kind;
}

// ---- CoreTrack ------------------------------------------------------------------

int CoreTrack::CompareKeyframes(const CoreKeyframe* a, const CoreKeyframe* b) {
    if (!a || !b || a == b) return 0;
    // A NaN time fails both comparisons and so counts as equal to every other time.
    if (a->m_fTime < b->m_fTime) return -1;
    if (a->m_fTime > b->m_fTime) return 1;
    return 0;
}

// A negative id is refused and the previous one stays.
bool CoreTrack::SetBoneId(int id) {
    if (id < 0) return false;
    m_nBoneId = id;
    return true;
}

// Frees nothing: whoever calls this must already have dealt with the keyframes. Empty arrays match
// an empty chain, so a track that had fallen back to walking gets its index again.
void CoreTrack::ForgetKeyframes() {
    m_pFirst = m_pLast = nullptr;
    m_nKeyframeCount = 0;
    m_indexTimes.clear();
    m_indexKeys.clear();
    m_bIndexValid = true;
}

void CoreTrack::IndexInsert(size_t at, CoreKeyframe* keyframe) {
    if (!m_bIndexValid) return;
    // Bisection needs times in chain order; a NaN orders nowhere.
    const float t = keyframe->m_fTime;
    // The new time must fit between its neighbours: inserting 2 at place 2 of 0, 1, 3 passes
    // because 1 <= 2 and 2 <= 3. Only a NaN fails `t == t`.
    bool ordered =
        t == t && (at == 0 || m_indexTimes[at - 1] <= t) && (at == m_indexTimes.size() || t <= m_indexTimes[at]);
    if (ordered && at <= m_indexTimes.size()) {
        // If the second insert runs out of memory the arrays differ in length; the code below then
        // drops both, and the chain itself is unaffected.
        try {
            m_indexTimes.insert(m_indexTimes.begin() + static_cast<std::ptrdiff_t>(at), t);
            m_indexKeys.insert(m_indexKeys.begin() + static_cast<std::ptrdiff_t>(at), keyframe);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    // The walk answers from here on.
    m_bIndexValid = false;
    m_indexTimes.clear();
    m_indexKeys.clear();
    m_indexTimes.shrink_to_fit();
    m_indexKeys.shrink_to_fit();
}

// A null keyframe is ignored and still reported as success. The track only links the record, which
// stays the property of its pool.
bool CoreTrack::AddKeyframe(CoreKeyframe* keyframe) {
    if (!keyframe) return true;
    KeyframeCompare compare = m_pCompare ? m_pCompare : CompareKeyframes;
    keyframe->m_pPrev = keyframe->m_pNext = nullptr;
    CoreKeyframe* before = nullptr;                     // the first later keyframe
    size_t at = static_cast<size_t>(m_nKeyframeCount);  // its place in chain order
    // Keyframes mostly arrive in time order: the tail answers at once.
    if (m_pLast && compare(m_pLast, keyframe) > 0) {
        // The walk stops at the first strictly later keyframe, which puts equal times in order of
        // arrival. Adding another 1 to 0, 1, 1, 2 passes three keyframes and lands at place 3,
        // before the 2.
        before = m_pFirst;
        at = 0;
        while (before && compare(before, keyframe) <= 0) {
            before = before->m_pNext;
            ++at;
        }
    }
    // Nothing is later, so the keyframe goes to the tail. An empty track comes through here too
    // and gets its first keyframe.
    if (!before) {
        keyframe->m_pPrev = m_pLast;
        if (m_pLast) m_pLast->m_pNext = keyframe;
        else m_pFirst = keyframe;
        m_pLast = keyframe;
    } else {
        keyframe->m_pNext = before;
        keyframe->m_pPrev = before->m_pPrev;
        if (before->m_pPrev) before->m_pPrev->m_pNext = keyframe;
        else m_pFirst = keyframe;
        before->m_pPrev = keyframe;
    }
    // GetState uses the arrays only when their length equals this count, so the two must grow
    // together.
    ++m_nKeyframeCount;
    IndexInsert(at, keyframe);
    return true;
}

bool CoreTrack::GetState(float time, Vector3& translation, Quaternion& rotation) const {
    // An empty track leaves both outputs untouched and still returns true, so the caller has to
    // supply starting values.
    if (!m_pFirst) return true;
    // The first keyframe k whose interval [k, next] holds the time.
    const CoreKeyframe* upper = nullptr;
    const size_t n = m_indexKeys.size();
    if (m_bIndexValid && n == static_cast<size_t>(m_nKeyframeCount) && m_indexKeys[0] == m_pFirst) {
        // On ordered times that is the first later-or-equal time after the
        // first keyframe, when the keyframe before it is not later.
        const float* times = m_indexTimes.data();
        // The search skips the first time because an interval needs a keyframe before it. For
        // times 0, 1, 2, a time of 1.5 gives j = 2 and the interval from 1 to 2. A time of 5 gives
        // j = 3, past the end, and -1 gives j = 1 but fails the test on times[0]; both leave
        // `upper` null.
        size_t j = static_cast<size_t>(std::lower_bound(times + 1, times + n, time) - times);
        if (j < n && times[j - 1] <= time) upper = m_indexKeys[j];
    } else {
        for (const CoreKeyframe* k = m_pFirst; k->m_pNext; k = k->m_pNext) {
            if (k->m_fTime <= time && time <= k->m_pNext->m_fTime) {
                upper = k->m_pNext;
                break;
            }
        }
    }
    if (!upper) {
        // Outside the keyframes: the nearer end holds.
        const CoreKeyframe* end = time < m_pFirst->m_fTime ? m_pFirst : m_pLast;
        translation = end->m_translation;
        rotation = end->m_rotation;
        return true;
    }
    const CoreKeyframe* lower = upper->m_pPrev;
    float span = upper->m_fTime - lower->m_fTime;
    // Two keyframes at the same time have a span of zero; the factor 0 then picks the earlier one
    // instead of dividing by zero. Time 1.5 between 1 and 2 gives 0.5.
    float f = span > 0.0f ? (time - lower->m_fTime) / span : 0.0f;
    translation = lower->m_translation + (upper->m_translation - lower->m_translation) * f;
    rotation = lower->m_rotation;
    rotation.Blend(f, upper->m_rotation);
    return true;
}

// ---- CoreSkeletonAnimation ------------------------------------------------------

CoreSkeletonAnimation::CoreSkeletonAnimation(ResourceManager* manager, const char* folder, const char* name)
    : Resource(manager, folder, name) {
    m_keyframePool.Init(kKeyframesPerBlock, kPoolBlockLimit, "CoreKeyframe");
    m_trackPool.Init(kTracksPerBlock, kPoolBlockLimit, "CoreTrackPool");
}

CoreSkeletonAnimation::~CoreSkeletonAnimation() {
    // Freeing the tracks hands records back to both pools, so it has to come before their release.
    DestroyTracks();
    m_keyframePool.Release();
    m_trackPool.Release();
    m_strFileName.clear();
}

// Every field a track depends on is reset here, since a pooled record may have been used before.
// The comparator is included because TakeKeyframes leaves it alone.
CoreTrack* CoreSkeletonAnimation::NewTrack() {
    CoreTrack* track = m_trackPool.Alloc();
    if (!track) return nullptr;
    track->m_nBoneId = -1;
    track->ForgetKeyframes();
    track->m_pCompare = CoreTrack::CompareKeyframes;
    return track;
}

// Only the track links are reset; the time and transform are for the caller to fill in.
CoreKeyframe* CoreSkeletonAnimation::NewKeyframe() {
    CoreKeyframe* keyframe = m_keyframePool.Alloc();
    if (keyframe) keyframe->m_pNext = keyframe->m_pPrev = nullptr;
    return keyframe;
}

void CoreSkeletonAnimation::FreeTrack(CoreTrack* track) {
    if (!track) return;
    // The chain is reached through the track, so its keyframes are returned before the track is.
    track->TakeKeyframes([this](CoreKeyframe* k) { m_keyframePool.Free(k); });
    m_trackPool.Free(track);
}

// Each track in the list goes back to this animation's own pool, so a track passed to AddTrack has
// to come from NewTrack of the same animation.
void CoreSkeletonAnimation::DestroyTracks() {
    for (CoreTrack* track : m_tracks) FreeTrack(track);
    m_tracks.clear();
}

bool CoreSkeletonAnimation::Load(CPack* pack, int /*argument*/) {
    if (m_bLoaded) return true;
    m_strFileName = m_szName;
    std::string ext = LowerExtension(m_szName);
    if (ext != "tan" && ext != "caf") return false;
    if (!OpenResourceFile(*this, *this, pack, m_szName)) return false;
    bool ok = Read();
    // Closed on success and failure alike, before the result is examined.
    Close();
    if (!ok) return false;
    return MarkLoaded();
}

bool CoreSkeletonAnimation::Read() {
    DestroyTracks();
    unsigned char header[8];
    // The four bytes compared for "CAF" include its terminating zero, and the rest of the header
    // is ignored in that case.
    if (!ReadBytes(header, 8) || !(std::memcmp(header, "CAF", 4) == 0 || std::memcmp(header, "TAN_0001", 8) == 0)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation文件格式不对: %s", m_szName);
        return false;
    }
    float duration = 0.0f;
    // Written as !(duration > 0) so that a NaN is refused along with zero and negative values;
    // isfinite then rules out infinity.
    if (!ReadFloat(&duration) || !(duration > 0.0f) || !std::isfinite(duration)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: no valid duration", m_szName);
        return false;
    }
    int trackCount = 0;
    if (!ReadInt(&trackCount) || trackCount < 1) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: no valid track count", m_szName);
        return false;
    }
    long remaining = static_cast<long>(RemainingBytes());
    // A track takes at least 40 bytes, so 400 remaining bytes admit at most 10 tracks. The check
    // comes before reserve so that a bogus count cannot ask for a huge array.
    if (trackCount > remaining / kMinTrackBytes) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: %d tracks cannot fit in the %ld bytes left", m_szName,
                        trackCount, remaining);
        return false;
    }
    m_tracks.reserve(static_cast<size_t>(trackCount));
    for (int i = 0; i < trackCount; ++i) {
        CoreTrack* track = nullptr;
        // ReadTrack has already freed the track it was building; DestroyTracks returns the ones
        // added before it.
        if (!ReadTrack(i, track)) {
            DestroyTracks();
            return false;
        }
        AddTrack(track);
    }
    // Stored only after every track was read, so a failed read leaves the earlier duration in
    // place.
    m_fDuration = duration;
    m_nSize = 0;
    for (const CoreTrack* t : m_tracks) m_nSize += t->m_nKeyframeCount * static_cast<int>(sizeof(CoreKeyframe));
    return true;
}

// On success the track in `out` belongs to the caller and is in no list yet; on failure `out` is
// null.
bool CoreSkeletonAnimation::ReadTrack(int index, CoreTrack*& out) {
    out = nullptr;
    int boneId = 0;
    if (!ReadInt(&boneId) || boneId < 0) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: track %d has no valid bone id", m_szName, index);
        return false;
    }
    CoreTrack* track = NewTrack();
    if (!track) {
        PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: no room for track %d", m_szName, index);
        return false;
    }
    track->SetBoneId(boneId);

    std::vector<CoreKeyframe*> keys;
    // Holds only while the keyframes are in `keys` and not yet linked: they are freed one by one,
    // and the track is freed empty. Calling it after linking would free them twice. A null reason
    // means the message was already logged.
    auto fail = [&](const char* why) {
        if (why) PLog(0)->Output(kLogSinks, LOG_3D, "Animation file %s: track %d %s", m_szName, index, why);
        for (CoreKeyframe* k : keys) m_keyframePool.Free(k);
        FreeTrack(track);
        return false;
    };

    int keyCount = 0;
    if (!ReadInt(&keyCount) || keyCount < 1) return fail("has no valid keyframe count");
    if (keyCount > static_cast<long>(RemainingBytes()) / kKeyframeBytes) return fail("has keyframes past the end");
    keys.reserve(static_cast<size_t>(keyCount));
    for (int j = 0; j < keyCount; ++j) {
        float v[8];
        for (float& x : v)
            if (!ReadFloat(&x)) return fail("is cut short in its keyframes");
        // Sorting and interpolation need real times.
        if (!std::isfinite(v[0])) return fail("has a keyframe time that is no number");
        CoreKeyframe* k = NewKeyframe();
        if (!k) {
            PLog(0)->Output(kLogSinks, LOG_3D, "CoreTrack %s pCoreKeyframe new error", m_szName);
            return fail(nullptr);
        }
        k->m_fTime = v[0];
        k->m_translation = Vector3(v[1], v[2], v[3]);
        k->m_rotation = Quaternion(v[4], v[5], v[6], v[7]);
        keys.push_back(k);
    }
    // A stable sort links them exactly as inserting one by one would (equal
    // times keep their file order), without the quadratic walk on files
    // stored in reverse.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CoreKeyframe* a, const CoreKeyframe* b) { return a->m_fTime < b->m_fTime; });
    // In sorted order each keyframe is appended at the tail without a walk.
    for (CoreKeyframe* k : keys) track->AddKeyframe(k);
    out = track;
    return true;
}

}  // namespace VokD3D
