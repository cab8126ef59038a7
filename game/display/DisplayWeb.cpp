// Web mode: objects whose files are still missing are registered in the
// download queues and a download entry, shown as a placeholder chosen by
// the [Web] rules, and rebuilt in place of it when their files arrive.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SoundObject.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayWeb.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

// Compared with the kind of the camera a space uses. It selects the orthoFile of a replacement
// rule, and it makes a placeholder a flat panel even where the object is a model.
constexpr uint32_t kOrthoCamera = 183;
constexpr int kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// Lower-cases byte by byte. The cast to unsigned char is needed because std::tolower is undefined
// for negative values, which a plain char can hold for bytes above 127.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tag of a text (up to and including its last "]"), "" without one.
std::string TagOf(const std::string& text) {
    // With "[null][list1]a.tms" the last "]" belongs to "[list1]", so the result is
    // "[null][list1]" and the failure mark is kept together with the list tag.
    const size_t close = text.rfind(']');
    return close == std::string::npos ? std::string() : text.substr(0, close + 1);
}

// An object's list rebuilt without the texts `drop` refuses.
template <class Object, class Drop>
void FilterResFiles(Object* object, Drop drop) {
    std::vector<std::string> kept;
    for (const auto& t : object->GetResFiles())
        if (!drop(std::string(t))) kept.push_back(t);
    // The filter only removes, so equal sizes mean nothing was refused and the object's list stays
    // untouched. Otherwise it is emptied and filled again, with the names in lower case and their
    // tags as they were.
    if (kept.size() == object->GetResFiles().size()) return;
    object->ClearResFiles();
    for (const std::string& t : kept) object->AddResFile(WebResName(t).c_str(), TagOf(t).c_str());
}

}  // namespace

// The key by which names are compared throughout: everything after the last "]", in lower case.
// "[list1]Data\A.TMS" and "[null][list1]data\a.tms" both give "data\a.tms", so a text still
// matches its file after it was marked as failed.
std::string WebResName(const std::string& text) {
    const size_t close = text.rfind(']');
    return Lower(close == std::string::npos ? text : text.substr(close + 1));
}

// Answers 0, 1 or 2 for the list a text belongs to, or -1 when it carries no list tag. Where a
// "[null]" occurs, what stands before it is ignored. "[null][list2]x" gives 1.
int WebListOfText(const std::string& text) {
    const size_t null = text.find("[null]");
    const std::string rest = Lower(null == std::string::npos ? text : text.substr(null));
    static const char* const kTags[3] = {"[list1]", "[list2]", "[list3]"};
    for (int i = 0; i < 3; ++i)
        if (rest.find(kTags[i]) != std::string::npos) return i;
    return -1;
}

// Refuses empty names and names that start at a root before asking whether the path stays inside
// its base folder. Expects a name already stripped of its tags by WebResName, since a tag in front
// would hide a leading slash.
bool WebNameAcceptable(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '\\' || name[0] == '/') return false;
    return vokplat::IsConfinedRelative(name);
}

// ---- queues ---------------------------------------------------------------------------------

bool CD3DScense::IsExistByNameForWeb(const char* name) const {
    if (!name || !*name) return true;
    const std::string key = WebResName(name);
    for (const auto* queue : {&m_webInstanceFiles, &m_webSceneFiles})
        for (const SResFileEntry& e : *queue)
            if (WebResName(e.text) == key) return true;
    return false;
}

// A failed file stays in its queue with its text marked, and this lookup depends on that. A null
// or empty name counts as failed, so RegisterTexts skips it and nobody waits for it.
bool CD3DScense::IsFailByNameForWeb(const char* name) const {
    if (!name || !*name) return true;
    const std::string key = WebResName(name);
    for (const auto* queue : {&m_webInstanceFiles, &m_webSceneFiles})
        for (const SResFileEntry& e : *queue)
            if (WebTextFailed(e.text) && WebResName(e.text) == key) return true;
    return false;
}

// Hands out the next file to fetch, those of the instance queue before those of the scene queue.
// State 0 becomes 1, so a second call does not hand out the same entry. The result points into
// m_webName and is overwritten by the next successful call.
char* CD3DScense::GetResFileFromListForWeb() {
    for (auto* queue : {&m_webInstanceFiles, &m_webSceneFiles})
        for (SResFileEntry& e : *queue) {
            if (e.state != 0 || WebTextFailed(e.text)) continue;
            e.state = 1;
            snprintf(m_webName, sizeof m_webName, "%s", WebResName(e.text).c_str());
            return m_webName;
        }
    return nullptr;
}

// Index 0 gives the head of the list, from which the others are reached through next. Other
// indexes give null.
SDownloadEntity* CD3DScense::GetDownloadEntityForWeb(int index) { return index == 0 ? m_psDownloadHead : nullptr; }

SDownloadEntity* CD3DScense::GetDownloadEntityByEntInsForWeb(const SEntityInstance* record) const {
    if (!record) return nullptr;
    for (SDownloadEntity* e = m_psDownloadHead; e; e = e->next)
        if (e->psEntityIns == record) return e;
    return nullptr;
}

// Takes a download report into the queues. A file that arrived leaves its queue; one that failed
// stays there as a record of the failure, so that it is not queued again.
void CD3DScense::RemoveResFileFromListForWeb(const char* name, bool downloaded) {
    if (!name || !*name) return;
    const std::string key = WebResName(name);
    for (auto* queue : {&m_webInstanceFiles, &m_webSceneFiles})
        for (auto it = queue->begin(); it != queue->end(); ++it) {
            if (WebResName(it->text) != key) continue;
            if (downloaded) {
                // The erase invalidates the iterator, so the loop must not go on after it.
                // Stopping at the first match is enough because RegisterTexts does not queue a
                // name that either queue already has.
                queue->erase(it);
            } else {
                // "[list1]a.tms" becomes "[null][list1]a.tms". The check keeps a second failure
                // report from adding another mark, and WebResName still yields "a.tms".
                if (!WebTextFailed(it->text)) it->text = "[null]" + it->text;
                it->state = -1;
            }
            return;
        }
}

// Queues the texts not yet queued and tells whether at least one is worth waiting for. A file that
// another object already asked for also counts: it is not queued twice, but the answer is still
// true. False means that everything failed earlier or was refused, so the caller must finish
// without waiting.
bool CD3DScense::RegisterTexts(const std::vector<std::string>& texts, bool sceneQueue) {
    bool kept = false;
    for (const std::string& t : texts) {
        const std::string name = WebResName(t);
        if (IsFailByNameForWeb(t.c_str()) || !WebNameAcceptable(name)) continue;
        kept = true;
        if (!IsExistByNameForWeb(t.c_str())) (sceneQueue ? m_webSceneFiles : m_webInstanceFiles).push_back({0, t});
    }
    return kept;
}

// Finds the record's entry or makes one, so a record has one entry however often its creation is
// tried. New entries go in at the head; a walk that is already under way towards the tail does not
// meet them. Null means that memory ran out.
SDownloadEntity* CD3DScense::DownloadEntryFor(SEntityInstance* record) {
    if (SDownloadEntity* e = GetDownloadEntityByEntInsForWeb(record)) return e;
    auto* e = new (std::nothrow) SDownloadEntity;
    if (!e) return nullptr;
    e->psEntityIns = record;
    e->next = m_psDownloadHead;
    if (m_psDownloadHead) m_psDownloadHead->prev = e;
    m_psDownloadHead = e;
    return e;
}

// Adds a file to the list its tag names and sets that list to pending. A text without a list tag
// is ignored, and one that is already there, whatever its case, leaves the state as it was.
// CreateEntInstanceForWeb relies on the change to pending to notice files registered while it
// rebuilds.
void CD3DScense::AddTextToEntry(SDownloadEntity* entry, const std::string& text) {
    const int list = WebListOfText(text);
    if (list < 0) return;
    const size_t null = text.find("[null]");
    const std::string t = null == std::string::npos ? text : text.substr(null);
    const std::string lowered = Lower(t);
    for (const std::string& have : entry->list[list])
        if (Lower(have) == lowered) return;
    entry->list[list].push_back(t);
    entry->nState[list] = kListPending;
}

// Deletes the entry, so a walk over the list must read next before calling this. An entry without
// prev is the head, which then moves on to its successor.
void CD3DScense::UnlinkDownload(SDownloadEntity* e) {
    if (e->prev) e->prev->next = e->next;
    else m_psDownloadHead = e->next;
    if (e->next) e->next->prev = e->prev;
    delete e;
}

// Leaves the entries in the list with a null record instead of deleting them, so a walk in
// progress keeps valid links. CreateEntInstanceForWeb unlinks them when it next passes.
void CD3DScense::DetachDownloads(const SEntityInstance* record) {
    for (SDownloadEntity* e = m_psDownloadHead; e; e = e->next)
        if (e->psEntityIns == record) e->psEntityIns = nullptr;
}

// The loop ends because unlinking the head makes its successor the new head. The queues go too,
// and with them the memory of failed names, which may then be requested again.
void CD3DScense::ReleaseDownloads() {
    while (m_psDownloadHead) UnlinkDownload(m_psDownloadHead);
    m_webInstanceFiles.clear();
    m_webSceneFiles.clear();
}

// ---- reports and completion --------------------------------------------------------------------

namespace {

// Updates one list of an entry for a reported name.
void UpdateList(SDownloadEntity* e, int list, const std::string& key, bool downloaded) {
    // A file that arrived leaves the list; one that failed stays with a "[null]" mark and no
    // longer counts as waited for. The states only record here that something was reported;
    // WebEntryComplete decides whether the list is ready.
    auto& texts = e->list[list];
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (WebResName(*it) != key) continue;
        // Read before the erase below, after which the iterator no longer refers to a text.
        const bool failed = WebTextFailed(*it);
        if (downloaded) {
            texts.erase(it);
            e->nState[list] = kListReported;
        } else if (!failed) {
            *it = "[null]" + *it;
            // A failure counts as a report for the models: the object is
            // made again without the file. Skeletons and textures wait.
            if (list == 0) e->nState[list] = kListReported;
        } else if (list == 0) {
            e->nState[list] = kListReported;
        }
        return;
    }
}

}  // namespace

// Applies one report to the three lists, since the same file name may stand in more than one of
// them. Names are compared by their WebResName key, so tags and case do not matter.
void WebUpdateEntryLists(SDownloadEntity* e, const char* name, bool downloaded) {
    if (!e || !name || !*name) return;
    const std::string key = WebResName(name);
    for (int i = 0; i < 3; ++i) UpdateList(e, i, key, downloaded);
}

// True when none of the three lists has an unfailed text left. It also moves the states on: a
// settled list goes from reported to ready, or from pending to idle. A skeleton list holding just
// "[null][list2]b" was left pending by the failure, so it becomes idle and causes no rebuild.
bool WebEntryComplete(SDownloadEntity* e) {
    bool complete = true;
    for (int i = 0; i < 3; ++i) {
        const bool waiting =
            std::any_of(e->list[i].begin(), e->list[i].end(), [](const std::string& t) { return !WebTextFailed(t); });
        if (waiting) {
            complete = false;
            // Goes on to the remaining lists although the answer is already false, because their
            // states still have to be brought up to date.
            continue;
        }
        if (e->nState[i] == kListPending) e->nState[i] = kListIdle;
        else if (e->nState[i] == kListReported) e->nState[i] = kListReady;
    }
    return complete;
}

// Entry point for a finished or failed download. One queue entry can serve several objects, so the
// report goes to the whole chain of download entries. Entries with a ready list stay for
// CreateEntInstanceForWeb, which does the rebuilding.
void CD3DScense::EraseResFiletByNameForWeb(const char* name, bool downloaded) {
    RemoveResFileFromListForWeb(name, downloaded);
    if (!name || !*name) return;
    for (SDownloadEntity* e = m_psDownloadHead; e;) {
        // Saved first because UnlinkDownload may delete e below.
        SDownloadEntity* next = e->next;
        WebUpdateEntryLists(e, name, downloaded);
        const bool complete = WebEntryComplete(e);
        const bool ready = e->nState[0] == kListReady || e->nState[1] == kListReady || e->nState[2] == kListReady;
        if (complete && !ready) {
            // Everything it expected failed, or nothing was expected: what
            // stands in for the object is shown for good.
            if (SEntityInstance* r = e->psEntityIns) {
                if (Entity* x = r->pcEntity.Get()) x->SetRender(true);
                if (EffEntity* x = r->pcEffEntity.Get()) x->SetRender(true);
            }
            UnlinkDownload(e);
        }
        e = next;
    }
}

// Clears the file lists of whatever the record holds, so that names collected in an earlier
// attempt are not registered again by the next one.
void CD3DScense::CleanEntityResListForWeb(SEntityInstance* r) {
    if (!r) return;
    if (SoundObject* s = r->pcSoundObject.Get()) s->ClearResFiles();
    if (Entity* e = r->pcEntity.Get()) e->ClearResFiles();
    if (EffEntity* e = r->pcEffEntity.Get()) e->ClearResFiles();
}

// Rebuilds the objects whose files have been reported. An entry goes through its lists in order:
// the model first, then the animation, then the textures, the latter two only once the model list
// is idle. Creation and animation can register new files, which puts a list back to pending and
// leaves the entry for a later call.
void CD3DScense::CreateEntInstanceForWeb() {
    for (SDownloadEntity* e = m_psDownloadHead; e;) {
        SDownloadEntity* next = e->next;
        SEntityInstance* r = e->psEntityIns;
        // The record went away and DetachDownloads cleared the pointer, so there is nothing left
        // to rebuild.
        if (!r) {
            UnlinkDownload(e);
            e = next;
            continue;
        }
        if (e->nState[0] == 0 && e->nState[1] == 0 && e->nState[2] == 0) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]::下载对象下载状态错误，删除！");
            UnlinkDownload(e);
            e = next;
            continue;
        }
        bool later = false;
        // One list that is neither idle nor ready holds back the whole entry. A ready model with a
        // texture still pending is therefore not rebuilt yet.
        for (int32_t s : e->nState) later = later || (s != kListIdle && s != kListReady);
        if (later) {
            e = next;
            continue;
        }
        CleanEntityResListForWeb(r);
        bool ok = true;
        if (e->nState[0] == kListReady) {
            // Set before the call so that the result can be told apart afterwards: if the state is
            // still applying, creation registered no new model file; if it is pending,
            // AddTextToEntry put one there.
            e->nState[0] = kListApplying;
            // A multi-part object is made again from the definitions and part names kept in its
            // combination. Other objects need just the definition and the scene data of the
            // record.
            if (r->psCombination && r->psCombination->nPartNum > 0) {
                const char* parts[kMaxCombinedParts] = {};
                for (int i = 0; i < r->psCombination->nPartNum && i < kMaxCombinedParts; ++i)
                    parts[i] = r->psCombination->szComponent[i];
                ok = CreateEntity(r, static_cast<uint32_t>(r->psCombination->nPartNum), r->psCombination->psEntity,
                                  parts);
            } else {
                ok = CreateEntity(r, r->psEntity, r->psSceneData);
            }
            // The entry may have been dropped by a registration meanwhile.
            e = GetDownloadEntityByEntInsForWeb(r) == e ? e : nullptr;
            // Creation answers true also for an object that registered new
            // files meanwhile: only a list nothing was added to is done.
            if (e && e->nState[0] == kListApplying) e->nState[0] = kListIdle;
            // The animation asked of what stood in plays on the model now;
            // files it still needs put the entry's second list back to 1.
            Entity* made = r->pcEntity.Get();
            // UpdateEntityForWeb has copied the animation asked of the replaced object into the
            // record. The values 0 and -1 mean there is none to play.
            const int32_t remembered = r->ndAnimationID;
            if (ok && made && !made->m_webPlaceholder && !made->m_webPending && remembered != 0 && remembered != -1)
                Animation(r, 0, 0.0f, 0.0f, static_cast<uint32_t>(remembered), 1.0f, -1, 0, 0, 0);
            // Animation can change the download list as creation can, so the entry is looked up
            // again before its states are read.
            e = GetDownloadEntityByEntInsForWeb(r) == e ? e : nullptr;
        }
        if (e && e->nState[0] == kListIdle) {
            CleanEntityResListForWeb(r);
            if (e->nState[1] == kListReady) {
                e->nState[1] = kListApplying;
                // The animation waited for is played only if the record still asks for the same
                // one. If another was chosen in the meantime, the list simply goes idle.
                if (e->nAnimation == r->ndAnimationID && e->nAnimation != -1 && e->nAnimation != 0)
                    ok = Animation(r, 0, 0.0f, 0.0f, static_cast<uint32_t>(e->nAnimation), 1.0f, -1, 0, 0, 0);
                // A call that failed without registering a new file still ends idle, so it is not
                // repeated on later passes.
                if (ok || e->nState[1] == kListApplying) e->nState[1] = kListIdle;
            } else if (e->nState[2] == kListReady) {
                // Textures come in the else branch, so when an animation was ready as well they
                // wait for the next call. The entry survives until then because its third state is
                // not 0.
                e->nState[2] = kListApplying;
                for (SMdyTextureData* t : r->psMdyTexture) {
                    if (!t) continue;
                    // The call stands to the left of "&& ok", so it runs for the remaining
                    // textures even after one has failed, while ok still remembers the failure.
                    ok = ModifyTexture(r, t->szComponent, t->fValue[0], t->fValue[1], t->fValue[2], t->fValue[3],
                                       t->fValue[4], t->szResName, t->ndIndex) &&
                         ok;
                }
                if (ok || e->nState[2] == kListApplying) e->nState[2] = kListIdle;
            }
        }
        // After a failure the entry stays although its three states are 0. Unless something is
        // registered first, the next call finds it in that condition, logs the error and removes
        // it.
        if (e && ok && e->nState[0] == 0 && e->nState[1] == 0 && e->nState[2] == 0) UnlinkDownload(e);
        e = next;
    }
}

// ---- registering what creation made ---------------------------------------------------------------

bool CD3DScense::GetReplaceEntityFile(const char* file, int32_t cameraKind, std::string& out) const {
    if (!file) return false;
    const std::string name = Lower(file);
    for (const SReplacement& r : m_replacements) {
        // An empty folder has to be skipped: searching for an empty string succeeds at position 0,
        // so such a rule would match whatever name is given.
        if (r.folder.empty() || name.find(Lower(r.folder)) == std::string::npos) continue;
        out = cameraKind == static_cast<int32_t>(kOrthoCamera) ? r.orthoFile : r.perspectiveFile;
        return true;
    }
    return false;
}

// Sends a newly created object to the comparison for its record's type. The answer is 1 when it is
// finished, -1 when the record took it and waits for files, and 0 otherwise. A wrong object class
// becomes null in the cast and gives 0. After 0 or -1 the object may already have been removed, so
// the caller should go by what the record holds.
int CD3DScense::IsCreateEntitySucForWeb(TNode* object, SEntityInstance* record, const char** values,
                                        SEntity** definitions) {
    if (!object || !record) return 0;
    switch (record->nType) {
    case ECT_NONE:
        if (!values || !definitions) return 0;
        return CompareEntityForWeb(dynamic_cast<Entity*>(object), record, values, definitions);
    case ECT_SOUND:
    case ECT_SOUND3D:
        return CompareSoundForWeb(dynamic_cast<SoundObject*>(object), record);
    case ECT_PANEL: {
        // The file name is a fixed-size field that may be filled to its last byte, so its length
        // is bounded with strnlen.
        const std::string image = record->psEntity ? Lower(std::string(record->psEntity->file1,
                                                                       strnlen(record->psEntity->file1, kFileNameBytes)))
                                                   : std::string();
        // A panel is an effect or an ordinary entity depending on the extension after the last
        // dot. "ui\Fire.OCE" gives ".oce" and goes to the effect form; a name without a dot goes
        // to the entity form.
        const size_t dot = image.rfind('.');
        if (dot != std::string::npos && image.substr(dot).find(".oce") != std::string::npos)
            return CompareEffForWeb(dynamic_cast<EffEntity*>(object), record);
        return CompareEntityForWeb(dynamic_cast<Entity*>(object), record);
    }
    case ECT_ENTITY:
        return CompareEntityForWeb(dynamic_cast<Entity*>(object), record);
    case ECT_EFFECT:
        return CompareEffForWeb(dynamic_cast<EffEntity*>(object), record);
    default:
        return 0;
    }
}

int CD3DScense::CompareEntityForWeb(Entity* object, SEntityInstance* record) {
    return CompareWebObject(object, record, false, nullptr, nullptr);
}

int CD3DScense::CompareEntityForWeb(Entity* object, SEntityInstance* record, const char** values,
                                    SEntity** definitions) {
    if (!values || !definitions) return 0;
    return CompareWebObject(object, record, false, values, definitions);
}

int CD3DScense::CompareEffForWeb(EffEntity* effect, SEntityInstance* record) {
    return CompareWebObject(effect, record, true, nullptr, nullptr);
}

// One algorithm for the three forms: a single model, a multi-part model
// (values given) and an effect entity (held in pcEffEntity, no third flag,
// no placeholder).
int CD3DScense::CompareWebObject(Entity* object, SEntityInstance* record, bool effect, const char** values,
                                 SEntity** definitions) {
    SceneManager* scene = m_pSceneManager;
    if (!object || !record || !scene) return 0;
    const bool multi = !effect && values && definitions;
    EffEntity* const objectEffect = effect ? static_cast<EffEntity*>(object) : nullptr;
    // Looks the reference up anew each time, because take, replace and forget change what the
    // record holds.
    auto held = [&]() -> Entity* { return effect ? record->pcEffEntity.Get() : record->pcEntity.Get(); };
    auto take = [&]() {
        if (effect) record->pcEffEntity = EntityRef<EffEntity>(objectEffect);
        else record->pcEntity = EntityRef<Entity>(object);
        object->SetUserData(record);
        // A multi-part record keeps its part count here, since CreateDefActEntityForWeb reads
        // nPartNum to build a placeholder with the same number of parts.
        if (!multi && !effect) record->nPartNum = 0;
    };
    auto forget = [&]() {
        if (effect) record->pcEffEntity = EntityRef<EffEntity>();
        else record->pcEntity.Reset();
    };
    auto replace = [&]() {
        if (effect) UpdateEffForWeb(objectEffect, record);
        else UpdateEntityForWeb(object, record);
    };
    auto completed = [&]() {
        if (Entity* h = held()) h->m_webPending = h->m_webScriptPending = false;
        return 1;
    };
    // An effect has no third flag.
    const bool third = !effect && object->m_webTexturePending;
    bool tookIt = false;
    // The object itself is not ready. An empty record takes it for now; an older real object is
    // hidden while the new one waits, but a placeholder stays visible.
    if (object->m_webPending) {
        if (!held()) {
            take();
            tookIt = true;
        } else if (!held()->m_webPlaceholder) {
            held()->SetRender(false);
        }
    } else {
        // The object is usable. It replaces the held one at once unless textures are missing.
        // Missing scripts also delay the swap, except when the held object is itself still pending
        // and so has nothing better to show.
        if (Entity* h = held()) {
            if (!third && (h->m_webPending || !object->m_webScriptPending)) replace();
        } else {
            take();
            tookIt = true;
        }
        // With neither textures nor scripts outstanding there is nothing to register, and the
        // object is finished.
        if (!third && !object->m_webScriptPending) return completed();
    }
    if (!held()) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        effect  ? "[error]::CompareEffForWeb() psEntInstance->pcEffEntity=NULL"
                        : multi ? "[error]::CompareEntityForWeb(2) psEntInstance->pcEntity=NULL"
                                : "[error]::CompareEntityForWeb(1) psEntInstance->pcEntity=NULL");
        return 0;
    }
    // Failed names, and names that would leave the data folder, never wait.
    // The object's own file failing is worth a line; its optional scripts,
    // which most models do not have, are not.
    const SEntity* def = record->psEntity;
    const std::string own =
        def ? WebResName(std::string(def->file2, strnlen(def->file2, kFileNameBytes))) : std::string();
    FilterResFiles(object, [this, &own](const std::string& t) {
        const std::string name = WebResName(t);
        if (!WebNameAcceptable(name)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]::web resource name refused: [%s]", t.c_str());
            return true;
        }
        if (!IsFailByNameForWeb(t.c_str())) return false;
        if (!own.empty() && name == own)
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]::web object given up: its file [%s] could not be downloaded",
                            name.c_str());
        return true;
    });
    std::vector<std::string> texts(object->GetResFiles().begin(), object->GetResFiles().end());
    // Objects with scene data go to the scene queue, the others to the instance queue, which
    // GetResFileFromListForWeb serves first.
    const bool waiting = RegisterTexts(texts, record->psSceneData != nullptr);
    if (!waiting) {
        // Every remaining file failed or was refused, so the object is used as it is. A multi-part
        // object that the record already holds needs no swap.
        if (!multi || held() != object) replace();
        return completed();
    }
    SDownloadEntity* entry = DownloadEntryFor(record);
    if (!entry) {
        // Nothing would ever rebuild it: the object goes, and the record
        // names it no more.
        if (held() == object) forget();
        object->SetUserData(nullptr);
        scene->RemoveEntityNow(object);
        return 0;
    }
    for (const std::string& t : texts) AddTextToEntry(entry, t);
    // From here on the object must not be touched: if a placeholder is made, UpdateEntityForWeb
    // removes the object and the record holds the placeholder. If none can be made, the record
    // keeps the unfinished object.
    if (tookIt) {
        if (effect) return -1;
        if (multi) CreateDefActEntityForWeb(record, values);
        else CreateDefEntityForWeb(record);
        return -1;
    }
    // The record shows something else, a placeholder or an earlier object. The unfinished one is
    // dropped, as the download entry will have it created again.
    if (held() != object) {
        object->SetUserData(nullptr);
        scene->RemoveEntityNow(object);
    }
    return 0;
}

int CD3DScense::CompareSoundForWeb(SoundObject* sound, SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    if (!sound || !record || !scene) return 0;
    // No file is missing, so the sound takes the place of the held one at once and the waiting
    // flag of what the record now holds is cleared.
    if (!sound->IsWaiting()) {
        UpdateSoundForWeb(sound, record);
        if (SoundObject* held = record->pcSoundObject.Get()) held->SetWaiting(false);
        return 1;
    }
    bool tookIt = false;
    if (!record->pcSoundObject.Get()) {
        record->pcSoundObject = SoundObjectRef(sound);
        tookIt = true;
    }
    // Failed names, and names that would leave the data folder, never wait.
    std::vector<std::string> texts;
    for (const auto& t : sound->GetResFiles()) {
        if (!WebNameAcceptable(WebResName(t))) {
            PLog(0)->Output(kSinks, LOG_ERROR, "[error]::web resource name refused: [%s]", t.c_str());
            continue;
        }
        if (!IsFailByNameForWeb(t.c_str())) texts.push_back(t);
    }
    // Nothing is left to wait for, because the missing files failed or were refused. The sound is
    // put in place as it is instead of waiting for good.
    if (!RegisterTexts(texts, record->psSceneData != nullptr)) {
        UpdateSoundForWeb(sound, record);
        if (SoundObject* held = record->pcSoundObject.Get()) held->SetWaiting(false);
        return 1;
    }
    SDownloadEntity* entry = DownloadEntryFor(record);
    if (!entry) {
        // The record's reference is cleared before the sound is removed, so it does not go on
        // naming a sound that is gone.
        if (record->pcSoundObject.Get() == sound) record->pcSoundObject = SoundObjectRef();
        scene->RemoveSoundObject(sound);
        return 0;
    }
    for (const std::string& t : texts) AddTextToEntry(entry, t);
    if (tookIt) return -1;
    // The record keeps the sound it had. The new one is removed and will be created again from the
    // download entry.
    if (record->pcSoundObject.Get() != sound) scene->RemoveSoundObject(sound);
    return 0;
}

// Follows the definition's space to its camera and checks both indexes against their tables.
// cameraKind is written only when the answer is true.
bool CD3DScense::WebPlaceholderCamera(const SEntityInstance* record, int32_t& cameraKind) const {
    const SEntity* d = record ? record->psEntity : nullptr;
    if (!m_pSceneManager || !d || !m_psSpace || d->spaceIndex >= m_nSpaceNum || !m_psCamera) return false;
    const int32_t cameraIndex = m_psSpace[d->spaceIndex].value1;
    if (cameraIndex < 0 || cameraIndex >= m_nCameraNum) return false;
    cameraKind = static_cast<int32_t>(m_psCamera[cameraIndex].kind);
    return true;
}

Entity* CD3DScense::UseWebPlaceholder(Entity* placeholder, SEntityInstance* record) {
    if (!placeholder) return nullptr;
    if (placeholder->m_webPending || placeholder->m_webScriptPending) {
        // Its own files missing: nothing stands in until the files arrive.
        m_pSceneManager->RemoveEntityNow(placeholder);
        return nullptr;
    }
    // The mark tells CompareWebObject not to hide this object while a new one waits, and keeps
    // CreateEntInstanceForWeb from starting the remembered animation on it.
    placeholder->m_webPlaceholder = true;
    if (Entity* held = record->pcEntity.Get()) held->m_webPlaceholder = true;
    UpdateEntityForWeb(placeholder, record);
    return placeholder;
}

namespace {

// The model file of a definition, lower case, when it is a ".tms" file.
bool TmsModel(const SEntity* d, std::string& model) {
    // The model name is written even when the answer is false, so callers must test the result
    // before using it.
    model = Lower(std::string(d->file2, strnlen(d->file2, kFileNameBytes)));
    const size_t dot = model.rfind('.');
    return dot != std::string::npos && model.substr(dot).find(".tms") != std::string::npos;
}

}  // namespace

Entity* CD3DScense::CreateDefEntityForWeb(SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    int32_t cameraKind = 0;
    if (!WebPlaceholderCamera(record, cameraKind)) return nullptr;
    const SEntity* d = record->psEntity;
    const bool ortho = cameraKind == static_cast<int32_t>(kOrthoCamera);
    const unsigned space = d->spaceIndex;
    std::string replacement;
    Entity* placeholder = nullptr;
    char id[300];
    // The running number makes the names differ: "[web]0", then "[web]1". It also advances when no
    // placeholder comes of it.
    snprintf(id, sizeof id, "%s%u", "[web]", m_nWebPlaceholderCount++);
    if (record->nType == ECT_PANEL) {
        const std::string image = Lower(std::string(d->file1, strnlen(d->file1, kFileNameBytes)));
        const size_t dot = image.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : image.substr(dot);
        // Panels with these three extensions get no placeholder, so the record keeps the
        // unfinished panel itself.
        if (ext.find(".cce") != std::string::npos || ext.find(".oce") != std::string::npos ||
            ext.find(".vce") != std::string::npos)
            return nullptr;
        if (!GetReplaceEntityFile(image.c_str(), cameraKind, replacement)) return nullptr;
        placeholder = scene->CreatePanelEntityFromCCE(replacement, space, static_cast<E_OBJ_SET>(7), d->cutType, 0, true);
    } else if (record->nType == ECT_ENTITY) {
        std::string model;
        if (!TmsModel(d, model) || !GetReplaceEntityFile(model.c_str(), cameraKind, replacement)) return nullptr;
        // Under the orthographic camera the replacement is an image shown as a panel, even though
        // the object is a model. Under other cameras it is loaded as a model.
        if (ortho)
            placeholder =
                scene->CreatePanelEntityFromCCE(replacement, space, static_cast<E_OBJ_SET>(7), d->cutType, 0, true);
        else
            placeholder = scene->CreateEntity(id, replacement, space, static_cast<E_OBJ_SET>(d->objGroup), d->cutType,
                                              ClientMode());
    }
    return UseWebPlaceholder(placeholder, record);
}

Entity* CD3DScense::CreateDefActEntityForWeb(SEntityInstance* record, const char** values) {
    SceneManager* scene = m_pSceneManager;
    int32_t cameraKind = 0;
    if (!values || !WebPlaceholderCamera(record, cameraKind)) return nullptr;
    const SEntity* d = record->psEntity;
    const int32_t parts = record->nPartNum;
    // The arrays below have kMaxCombinedParts places, so a larger count is refused, as is a record
    // without parts.
    if (parts <= 0 || parts > kMaxCombinedParts) return nullptr;
    std::string model, replacement;
    if (!TmsModel(d, model) || !GetReplaceEntityFile(model.c_str(), cameraKind, replacement)) return nullptr;
    Entity* placeholder = nullptr;
    if (cameraKind == static_cast<int32_t>(kOrthoCamera)) {
        placeholder = scene->CreatePanelEntityFromCCE(replacement, d->spaceIndex, static_cast<E_OBJ_SET>(7),
                                                      d->cutType, 0, true);
    } else {
        // Every part shows the replacement model, under the part's own name.
        char id[kFileNameBytes + 16];
        snprintf(id, sizeof id, "%s%u", replacement.c_str(), m_nWebActPlaceholderCount++);
        const char* models[kMaxCombinedParts] = {};
        const char* names[kMaxCombinedParts] = {};
        for (int32_t i = 0; i < parts; ++i) {
            models[i] = replacement.c_str();
            // A part without a name gets an empty string, so the array holds no null among its
            // first parts entries.
            names[i] = values[i] ? values[i] : "";
        }
        placeholder = scene->CreateEntity(id, static_cast<uint32_t>(parts), models, names, d->spaceIndex,
                                          d->objGroup, d->cutType, true);
    }
    return UseWebPlaceholder(placeholder, record);
}

// ---- replacing -------------------------------------------------------------------------------------

bool CD3DScense::UpdateEntityForWeb(Entity* fresh, SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    if (!fresh || !record || !scene) return false;
    Entity* old = record->pcEntity.Get();
    if (!old) {
        record->pcEntity = EntityRef<Entity>(fresh);
        fresh->SetUserData(record);
        return true;
    }
    if (old == fresh) {
        fresh->SetRender(true);
        return true;
    }
    if (!ClientMode() || SpaceHasView(record->nSpace)) {
        fresh->RotateOwn(old->GetRotate());
        fresh->Scale(old->GetScale());
        fresh->Translate(old->GetTranslate());
        fresh->m_2DMark = old->m_2DMark;
        fresh->m_2DPosition = old->m_2DPosition;
        fresh->m_2DRotation = old->m_2DRotation;
        fresh->m_2DSize = old->m_2DSize;
    }
    const bool panel = record->nType == ECT_PANEL;
    int rect[4];
    // Copied now because old is gone by the time ChangeRect needs the rectangle.
    std::memcpy(rect, old->m_viewRect, sizeof rect);
    // The attachments move over: old's parent takes the new object at the
    // same point, and old's children hang on the new one.
    const std::vector<Entity*> parents = old->GetAttachParents();
    // These are copies, so the Detach calls in the loops below cannot disturb what is being
    // walked.
    const std::vector<Entity*> children = old->GetAttachedEntities();
    const std::string point = old->GetAttachPartName();
    const uint8_t mode = static_cast<uint8_t>(old->m_attachMode);
    for (Entity* parent : parents) {
        scene->Detach(old);
        fresh->SetAttachPartName(point.c_str());
        fresh->m_attachMode = mode;
        // A failed attach is only logged. The replacement goes on, and fresh then stands without
        // that parent.
        if (!scene->Attach(parent, fresh, point.c_str(), mode, mode != 0))
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]::显示实体1 Attach 到显示实体2失败：显示实体1[%s] 显示实体2[%s] 部件名[%s]",
                            fresh->GetNameRef().c_str(), parent->GetNameRef().c_str(), point.c_str());
        break;  // one parent: the first
    }
    for (Entity* child : children) {
        const std::string childPoint = child->GetAttachPartName();
        const uint8_t childMode = static_cast<uint8_t>(child->m_attachMode);
        scene->Detach(child);
        if (!scene->Attach(fresh, child, childPoint.c_str(), childMode, childMode != 0))
            PLog(0)->Output(kSinks, LOG_ERROR,
                            "[Error]::显示实体1 Attach 到显示实体2失败：显示实体1[%s] 显示实体2[%s] 部件名[%s]",
                            child->GetNameRef().c_str(), fresh->GetNameRef().c_str(), childPoint.c_str());
    }
    // Hands the animation asked of the old object to the record, where CreateEntInstanceForWeb
    // finds it after the rebuild. The values 0 and -1 leave the record's own animation as it is.
    if (old->m_webAnimation != 0 && old->m_webAnimation != -1) record->ndAnimationID = old->m_webAnimation;
    if (old->GetUserData() == record) old->SetUserData(nullptr);
    scene->RemoveEntityNow(old);
    record->pcEntity = EntityRef<Entity>(fresh);
    fresh->SetUserData(record);
    // Needs the record to hold fresh already, since the calls inside work on what the record
    // refers to.
    ResetSceneEntityForWeb(record);
    // The rectangle is set last, after the scene data was applied, and only if it has an area.
    // {10, 20, 110, 70} is applied, as 110 > 10 and 70 > 20; {0, 0, 0, 0} is skipped.
    if (panel && rect[2] > rect[0] && rect[3] > rect[1]) ChangeRect(record, rect[0], rect[1], rect[2], rect[3]);
    fresh->SetRender(true);
    return true;
}

bool CD3DScense::UpdateSoundForWeb(SoundObject* fresh, SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    if (!fresh || !record || !scene) return false;
    SoundObject* old = record->pcSoundObject.Get();
    if (!old) {
        record->pcSoundObject = SoundObjectRef(fresh);
        return true;
    }
    if (old == fresh) return true;
    if (record->nType == ECT_SOUND3D) fresh->Translate(old->GetTranslate());
    // Read before old is removed. A loop count of -1 stands for endless play, so such a sound is
    // started again on the new object; others are not started here.
    const bool looping = old->GetLoopCount() == -1;
    scene->RemoveSoundObject(old);
    record->pcSoundObject = SoundObjectRef(fresh);
    ResetSceneEntityForWeb(record);
    if (looping) {
        fresh->Stop();
        fresh->Play(-1, false, false);
    }
    return true;
}

// The effect form of UpdateEntityForWeb, with the same order of steps: read from old, remove it,
// let the record take fresh, then apply scene data and rectangle. It moves no attachments and
// remembers no animation.
bool CD3DScense::UpdateEffForWeb(EffEntity* fresh, SEntityInstance* record) {
    SceneManager* scene = m_pSceneManager;
    if (!fresh || !record || !scene) return false;
    EffEntity* old = record->pcEffEntity.Get();
    if (!old) {
        record->pcEffEntity = EntityRef<EffEntity>(fresh);
        fresh->SetUserData(record);
        return true;
    }
    if (old == fresh) {
        fresh->SetRender(true);
        return true;
    }
    const bool panel = record->nType == ECT_PANEL;
    if (!ClientMode() || SpaceHasView(record->nSpace)) {
        // Only panels take over the rotation here. Other effects take over the scale and the
        // position, the latter both as the effect's own offset and as the entity's translation.
        if (panel) fresh->SetRotateOwnForWeb(old);
        fresh->SetScaleForWeb(old);
        if (!panel) {
            const Vector3 at = old->GetTranslate();
            fresh->SetDoTranslate(at.x, at.y, at.z, nullptr);
            fresh->Translate(at);
        } else if (const SCamera* view = ViewCameraOfSpace(record->nSpace);
                   !ClientMode() || (view && static_cast<int32_t>(view->kind) == static_cast<int32_t>(kOrthoCamera))) {
            // A panel's position is carried over outside client mode, or when its space is viewed
            // by a camera of the orthographic kind.
            fresh->SetDoTranslateForWeb(old, nullptr);
        }
    }
    int rect[4];
    std::memcpy(rect, old->m_viewRect, sizeof rect);
    if (old->GetUserData() == record) old->SetUserData(nullptr);
    scene->RemoveEntityNow(old);
    record->pcEffEntity = EntityRef<EffEntity>(fresh);
    fresh->SetUserData(record);
    ResetSceneEntityForWeb(record);
    if (panel && rect[2] > rect[0] && rect[3] > rect[1]) ChangeRect(record, rect[0], rect[1], rect[2], rect[3]);
    fresh->SetRender(true);
    return true;
}

// Applies the position, rotation and scale stored in the scene data, so for records that have such
// data these values come after the ones copied from the replaced object. Sounds, entities and
// effects reach it through their update methods.
void CD3DScense::ResetSceneEntityForWeb(SEntityInstance* r) {
    if (!m_bWeb || !r || !r->psSceneData || !m_psSceneData) return;
    const SSceneData* d = r->psSceneData;
    // Only a record of the game's own scene data is trusted.
    if (d < m_psSceneData || d >= m_psSceneData + m_nSceneDataRecords) return;
    const float* p = d->position;
    const float* a = d->rotation;
    const float* s = d->scale;
    // Placements 9 and 11 have reset calls of their own, which act on the entity alone. The
    // remaining placements set position, rotation and scale through the record.
    if (d->placement == 9) {
        if (Entity* e = r->pcEntity.Get()) ResetBkgndEntity(e, s[0], p[1]);
    } else if (d->placement == 11) {
        if (Entity* e = r->pcEntity.Get()) ResetSpaceEntity(e, p[0], p[2], p[1], a[0], a[1], a[2], s[0], s[1], s[2]);
    } else {
        Translate(r, p[0], p[1], p[2], "", 0);
        Rotate(r, a[0], a[1], a[2], "");
        Scale(r, s[0], s[1], s[2], "");
    }
}

}  // namespace VokD3D
