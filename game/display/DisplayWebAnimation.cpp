// Skeletal actions in web mode: a request whose skeleton or animation files
// are still missing registers them for download and plays the fallback
// animation meanwhile; the request is played again once its files arrive.
// A placeholder plays the skeleton and animation named after its model.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/CoreSkeleton.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneSeams.h"
#include "game/data/Instance.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// A name that fills its whole field has no terminating zero, so the length is capped at
// kFileNameBytes; a plain conversion from char* could run on into the next field.
std::string WebFileText(const char* field) { return std::string(field, strnlen(field, kFileNameBytes)); }

// Makes the name under which a request creates its skeleton and animations. The counters behind it
// grow only after a successful start, so a request that fails or waits leaves its number to the
// next one. 16 bytes hold even the longest int, "-2147483648" with its zero.
std::string WebCounted(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return text;
}

ISkeletonAnimationController* WebControllerOf(Entity* e) {
    return ControllerCast<ISkeletonAnimationController>(e->GetHostController(CONTROLLER_SKELETON_ANIMATION));
}

// Until SetController accepts it the new controller belongs to this function, which deletes it on
// refusal; afterwards the entity has it and ReleaseController is the way to take it off. Null
// means the entity still has no controller.
ISkeletonAnimationController* WebAddController(SceneManager* scene, Entity* e) {
    auto* c = CreateControllerAs<ISkeletonAnimationController>(ControllerFactoryOf(scene), CONTROLLER_SKELETON_ANIMATION);
    if (!c) return nullptr;
    if (!e->SetController(c)) {
        delete c;
        return nullptr;
    }
    c->SetControlObject(e, nullptr);
    return c;
}

// Null does not count as waiting, so a caller that needs the object has to test for null as well.
bool Waits(const Skeleton* s) { return s && s->m_bPending; }
bool Waits(const SkeletonAnimation* a) { return a && a->m_bPending; }

// An animation whose file is missing lives outside the scene's list (its
// maker owns it); any other goes back to the scene.
void DropAnimation(SceneManager* scene, ISkeletonAnimationController* c, SkeletonAnimation* a) {
    // Callers hand over whatever they created, used or not: what the controller keeps stays
    // untouched. Before a controller exists c is null, and then nothing is kept.
    if (!a || (c && c->Keeps(a))) return;
    if (a->m_bPending) delete a;
    else scene->RemoveSkeletonAnimation(a);
}

void DropSkeleton(SceneManager* scene, ISkeletonAnimationController* c, Skeleton* s) {
    // A pending skeleton goes back to the scene like a loaded one, unlike a pending animation,
    // which is deleted directly.
    if (s && !(c && c->Keeps(s))) scene->RemoveSkeleton(s);
}

void WebFollowWithRump(Entity* e) {
    if (auto* rump = ControllerCast<IRumpController>(e->GetHostController(CONTROLLER_RUMP))) rump->UpdateAnimation();
}

// 0 stands for no animation, and 0xFFFFFFFF is what a signed -1 becomes when cast to the unsigned
// number.
bool PlayableId(uint32_t id) { return id != 0 && id != 0xFFFFFFFFu; }

// Whether a loaded skeleton came from another file than the one a request
// names: the request's bones are then not the held ones.
bool FromOtherFile(const Skeleton* s, const std::string& file) {
    // With no core or no requested name there is nothing to compare, and the answer is false: the
    // held skeleton then stays in use.
    const CoreSkeleton* core = s ? s->GetCoreSkeleton() : nullptr;
    if (!core || file.empty()) return false;
    auto folded = [](std::string t) {
        // Case and slash direction are evened out first, so "Data/Man.TSK" and "data\man.tsk"
        // count as one file and cause no needless new skeleton.
        for (char& c : t) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    return folded(core->GetName()) != folded(file);
}

}  // namespace

// Keeps one animation request in the creation record: a later call overwrites an earlier one, so
// the last request wins. Without a creation record the call does nothing. bAnimation marks the
// fields as filled, since their zeros alone could not be told from a request.
void CD3DScense::RecordQueuedAnimation(SEntityInstance* o, uint32_t from, float leadInSpeed, float transition,
                                       uint32_t to, float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect,
                                       int startFrame) {
    SCreateEntityAction* request = o ? o->psCreateAction : nullptr;
    if (!request) return;
    request->animation = from;
    request->animation2 = to;
    request->animationCount = loops;
    request->animationValues[0] = leadInSpeed;
    request->animationValues[1] = transition;
    request->animationValues[2] = speed;
    request->animationEffects[0] = leadInEffect;
    request->animationEffects[1] = mainEffect;
    request->animationStartFrame = startFrame;
    request->bAnimation = true;
}

// True means nothing is left to wait for, which includes the case outside client mode. False
// covers a request put off, one that cannot be played, and an action already playing whose effect
// files are still missing, so callers must not read it as "nothing plays".
bool CD3DScense::AnimationForWeb(SEntityInstance* r, uint32_t from, float leadInSpeed, float transition, uint32_t to,
                                 float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect, int startFrame) {
    SceneManager* scene = m_pSceneManager;
    if (!ClientMode()) return true;
    if (!r || !scene) return false;
    // The loader thread has not made the model yet: the request waits in
    // the creation record.
    if (r->nLoadState == kLoadQueued) {
        RecordQueuedAnimation(r, from, leadInSpeed, transition, to, speed, loops, leadInEffect, mainEffect,
                              startFrame);
        return false;
    }
    Entity* e = r->pcEntity.Get();
    if (!e) return false;
    if (e->m_webPlaceholder) {
        // Kept for the model that replaces it.
        e->m_webAnimation = static_cast<int32_t>(to);
        // Both the entity and the record remember the number, while the placeholder moves with its
        // own files. The result stays false because the requested action itself is not playing.
        r->ndAnimationID = static_cast<int32_t>(to);
        AnimationToDefEntityForWeb(r);
        return false;
    }
    if (e->m_webPending) {
        // For a pending entity the number alone is noted; no controller is made and no file
        // registered on this path.
        r->ndAnimationID = static_cast<int32_t>(to);
        return false;
    }
    // Number 0 means "none" for either animation, yet entry 0 is still read below for its speed,
    // so the table needs at least one entry. The unsigned comparison also refuses a -1 passed as
    // 0xFFFFFFFF.
    if (!m_psAnimation || from >= m_nAnimationNum || to >= m_nAnimationNum) return false;
    const SAnimation& main = m_psAnimation[to];
    const SAnimation& lead = m_psAnimation[from];
    const std::string name = WebCounted(m_nWebAnimationCount);

    ISkeletonAnimationController* c = WebControllerOf(e);
    // Remembered because a controller made just now must come off again if no skeleton can be
    // created, while an existing one can go on with the skeleton it holds.
    const bool newController = c == nullptr;
    if (newController && !(c = WebAddController(scene, e))) return false;
    // The same action already playing makes nothing, as outside web mode.
    if (!newController && c->IsPlaying() && transition == -1.0f && (from == 0 || from == to) &&
        static_cast<int32_t>(to) == r->ndAnimationID && c->GetSpeed() == speed && c->GetLoopCount() == loops)
        return true;

    Skeleton* held = c->GetSkeleton();
    Skeleton* skeleton = nullptr;
    // A skeleton of another file is downloading: the action waits for it
    // rather than play on bones it was not made for.
    bool otherPending = false;
    // A held skeleton that is itself pending is left out here, as the next condition already
    // covers it.
    const bool other = held && !held->m_bPending && FromOtherFile(held, WebFileText(main.skeletonFile));
    if (!held || held->m_bPending || other) {
        skeleton = scene->CreateSkeleton(name, WebFileText(main.skeletonFile));
        if (newController && !skeleton) {
            e->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
            return false;
        }
        // A skeleton still downloading never replaces one the controller has.
        if (!newController && skeleton && AddSkeletonToResLisForWeb(skeleton, r) && held) {
            // Of the two reasons to drop the new skeleton, only another file makes the action wait
            // through this flag. If the held skeleton is itself pending, the general registration
            // below looks at it instead.
            otherPending = other;
            scene->RemoveSkeleton(skeleton);
            skeleton = nullptr;
        }
    }
    SkeletonAnimation* leadIn = from ? scene->CreateSkeletonAnimation(name, WebFileText(lead.animationFile)) : nullptr;
    SkeletonAnimation* action = to ? scene->CreateSkeletonAnimation(name, WebFileText(main.animationFile)) : nullptr;
    r->ndAnimationID = static_cast<int32_t>(to);
    // The entry took the request before it was this one.
    if (otherPending)
        if (SDownloadEntity* entry = GetDownloadEntityByEntInsForWeb(r)) entry->nAnimation = r->ndAnimationID;

    // Every missing file is registered, not only the first one found.
    bool pending = AddSkeletonToResLisForWeb(skeleton ? skeleton : held, r) || otherPending;
    // The call stands left of the || on purpose: written the other way round, a pending skeleton
    // would skip it and the animation's files would not be registered.
    pending = AddSkeletonAniToResLisForWeb(leadIn, r) || pending;
    pending = AddSkeletonAniToResLisForWeb(action, r) || pending;
    if (pending) {
        // Nothing created for a waiting request is carried over; the replay creates its objects
        // anew from the table.
        DropSkeleton(scene, c, skeleton);
        DropAnimation(scene, c, leadIn);
        // Both pointers may name the same animation, for instance when from equals to, and it must
        // not be dropped twice.
        if (action != leadIn) DropAnimation(scene, c, action);
        // The object's default animation plays while the files download.
        uint32_t fallback = r->psEntity ? r->psEntity->defaultAnimation : 0;
        // The instance's own default goes before the one of the entity definition. With a
        // definition default of 5 and an instance default of 9, 9 plays; an instance default of 0
        // or -1 leaves 5.
        if (r->psInstance && PlayableId(static_cast<uint32_t>(r->psInstance->nDefAnimationID)))
            fallback = static_cast<uint32_t>(r->psInstance->nDefAnimationID);
        // AnimationDefForWeb registers no files, so this fallback cannot start another round of
        // waiting. If it cannot play either, the controller is taken off. The result is false both
        // ways, since the requested action is still outstanding.
        if (PlayableId(fallback) && AnimationDefForWeb(r, 0, 0.0f, 0.0f, fallback, 1.0f, -1, 0, 0, 0)) return false;
        e->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
        return false;
    }
    // Whatever failed to download is left out.
    if (Waits(leadIn)) {
        // No registration is pending at this point, so an animation still marked as waiting has no
        // file left to hope for. The rest of the action plays without it.
        DropAnimation(scene, c, leadIn);
        leadIn = nullptr;
    }
    if (Waits(action)) {
        DropAnimation(scene, c, action);
        action = nullptr;
    }
    c->SetCurrentEffect(static_cast<int32_t>(leadInEffect), static_cast<int32_t>(mainEffect));
    // The request's speed scales the table's: a request of 2.0 on an entry with 1.5 plays at 3.0.
    c->SetAnimation(skeleton, leadIn, leadInSpeed * lead.speed, transition, action, speed * main.speed, loops,
                    startFrame);
    // Has to follow SetAnimation, because only then does Keeps tell what the controller took;
    // dropping earlier would remove objects about to be played.
    DropSkeleton(scene, c, skeleton);
    DropAnimation(scene, c, leadIn);
    if (action != leadIn) DropAnimation(scene, c, action);
    // A controller that reports itself held right after SetAnimation counts as a failed start: it
    // is released and the counter stays as it was.
    if (c->IsHeld()) {
        e->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
        return false;
    }
    WebFollowWithRump(e);
    ++m_nWebAnimationCount;
    // The action is playing by now. Missing effect files still give false, and their registration
    // stores the action's number in the download entry, if there is one.
    return !AddAniEffToResLisForWeb(r);
}

// Plays an animation only if all it needs is already there. It registers no downloads and adds no
// controller, so a refusal before SetAnimation leaves the present controller as it was and the
// caller decides what becomes of it.
bool CD3DScense::AnimationDefForWeb(SEntityInstance* r, uint32_t from, float leadInSpeed, float transition,
                                    uint32_t to, float speed, int loops, uint32_t leadInEffect, uint32_t mainEffect,
                                    int startFrame) {
    SceneManager* scene = m_pSceneManager;
    if (!ClientMode() || !scene || !scene->IsWebMode()) return true;
    Entity* e = r ? r->pcEntity.Get() : nullptr;
    if (!e || !m_psAnimation || to >= m_nAnimationNum || from >= m_nAnimationNum) return false;
    ISkeletonAnimationController* c = WebControllerOf(e);
    if (!c) return false;
    const SAnimation& main = m_psAnimation[to];
    const SAnimation& lead = m_psAnimation[from];
    const std::string name = WebCounted(m_nWebDefAnimationCount);
    Skeleton* held = c->GetSkeleton();
    Skeleton* skeleton = nullptr;
    if (!held || held->m_bPending) skeleton = scene->CreateSkeleton(name, WebFileText(main.skeletonFile));
    SkeletonAnimation* leadIn = from ? scene->CreateSkeletonAnimation(name, WebFileText(lead.animationFile)) : nullptr;
    SkeletonAnimation* action = to ? scene->CreateSkeletonAnimation(name, WebFileText(main.animationFile)) : nullptr;
    // Without a new skeleton the held one must do, and it can only if it exists and is loaded.
    const bool noSkeleton = !skeleton && (!held || held->m_bPending);
    // A null animation is in order when its number is 0 and a failure otherwise: with from 0 and
    // to 7, a missing lead-in is accepted but a missing action refused.
    if (noSkeleton || Waits(skeleton) || Waits(leadIn) || Waits(action) || (from && !leadIn) || (to && !action)) {
        DropSkeleton(scene, c, skeleton);
        DropAnimation(scene, c, leadIn);
        if (action != leadIn) DropAnimation(scene, c, action);
        return false;
    }
    c->SetCurrentEffect(static_cast<int32_t>(leadInEffect), static_cast<int32_t>(mainEffect));
    c->SetAnimation(skeleton, leadIn, leadInSpeed * lead.speed, transition, action, speed * main.speed, loops,
                    startFrame);
    DropSkeleton(scene, c, skeleton);
    DropAnimation(scene, c, leadIn);
    if (action != leadIn) DropAnimation(scene, c, action);
    if (c->IsHeld()) {
        e->ReleaseController(CONTROLLER_SKELETON_ANIMATION);
        return false;
    }
    WebFollowWithRump(e);
    ++m_nWebDefAnimationCount;
    return true;
}

// Needs no animation table: the file names come from the placeholder's mesh. An entity that is no
// placeholder gives true with nothing done.
bool CD3DScense::AnimationToDefEntityForWeb(SEntityInstance* r) {
    SceneManager* scene = m_pSceneManager;
    if (!ClientMode()) return true;
    Entity* e = r ? r->pcEntity.Get() : nullptr;
    if (!e || !scene) return false;
    if (!e->m_webPlaceholder) return true;
    const Mesh* mesh = e->GetMesh();
    std::string file = mesh ? std::string(mesh->GetFileName().c_str()) : std::string();
    for (char& ch : file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("\\/");
    // Cuts the extension only if the last dot lies in the file name: "data\box.msh" becomes
    // "data\box", from which "data\box.tsk" and "data\box.tan" follow, while "data.1\box" stays
    // whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
    if (file.empty()) return false;
    const std::string name = WebCounted(m_nWebToDefAnimationCount);
    Skeleton* skeleton = scene->CreateSkeleton(name, file + ".tsk");
    SkeletonAnimation* action = scene->CreateSkeletonAnimation(name, file + ".tan");
    ISkeletonAnimationController* c = nullptr;
    // Tested before any controller is looked up, so a placeholder whose files are not there does
    // not end up with an empty one.
    bool ok = skeleton && action && !Waits(skeleton) && !Waits(action);
    if (ok) {
        c = WebControllerOf(e);
        if (!c) c = WebAddController(scene, e);
        ok = c != nullptr;
    }
    if (ok) {
        c->SetCurrentEffect(0, 0);
        c->SetAnimation(skeleton, nullptr, 0.0f, 0.0f, action, 1.0f, -1, 0);
        ok = !c->IsHeld();
    }
    // Reached on success and failure alike. If the files were not ready c is still null, and both
    // objects are dropped.
    DropSkeleton(scene, c, skeleton);
    DropAnimation(scene, c, action);
    if (!ok) return false;
    WebFollowWithRump(e);
    ++m_nWebToDefAnimationCount;
    return true;
}

// ---- registering skeleton, animation and animation-effect files -----------------------------------------

bool CD3DScense::RegisterForAnimation(std::vector<String>& list, SEntityInstance* r) {
    // Failed names leave the object's list for good.
    std::vector<String> kept;
    // The caller's list is replaced by what passes here: names that are not acceptable and names
    // known to have failed go. Since the skeletons and animations hand in their own m_nameList,
    // the objects themselves forget these files.
    for (const String& t : list) {
        if (!WebNameAcceptable(WebResName(t.c_str()))) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "[error]::web resource name refused: [%s]",
                            t.c_str());
            continue;
        }
        if (!IsFailByNameForWeb(t.c_str())) kept.push_back(t);
    }
    list = kept;
    std::vector<std::string> texts;
    for (const String& t : kept) texts.emplace_back(t.c_str());
    // False means there is nothing to wait for, for example because every name was filtered out;
    // no entry is made or changed in that case.
    if (!RegisterTexts(texts, false)) return false;
    SDownloadEntity* entry = DownloadEntryFor(r);
    // Without an entry nothing replays the request; the files still wait.
    if (!entry) return true;
    // Overwrites an older number, so a replay plays the latest action asked for and not the one
    // that first missed a file.
    entry->nAnimation = r->ndAnimationID;
    for (const std::string& t : texts) AddTextToEntry(entry, t);
    return true;
}

// False says that no file is being waited for, not that something failed; a loaded or absent
// skeleton gives it too.
bool CD3DScense::AddSkeletonToResLisForWeb(Skeleton* skeleton, SEntityInstance* r) {
    if (!r || !skeleton || !skeleton->m_bPending) return false;
    return RegisterForAnimation(skeleton->m_nameList, r);
}

bool CD3DScense::AddSkeletonAniToResLisForWeb(SkeletonAnimation* animation, SEntityInstance* r) {
    if (!r || !animation || !animation->m_bPending) return false;
    return RegisterForAnimation(animation->m_nameList, r);
}

// Collects into a local list, so the filtering in RegisterForAnimation leaves the entity's own
// file list as it is.
bool CD3DScense::AddAniEffToResLisForWeb(SEntityInstance* r) {
    Entity* e = r ? r->pcEntity.Get() : nullptr;
    if (!e) return false;
    // The animation-effect controllers list their missing files on the
    // entity under the skeletons' tag.
    std::vector<String> list;
    for (const String& t : e->GetResFiles())
        if (WebListOfText(t.c_str()) == 1) list.push_back(t);
    if (list.empty()) return false;
    return RegisterForAnimation(list, r);
}

}  // namespace VokD3D
