// Threaded entity loading, the display's side: the creation queue, the
// hand-off to the loader thread, making the queued objects at the start of a
// frame and replaying what was recorded while they waited.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ResourcePaths.h"
#include "engine/foundation/resource/PreloadedFiles.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

namespace {

// The model file of a definition, resolved as the mesh pool resolves it on
// disk; false for a folder, another kind of file, or a name that leaves the
// root (the main thread's reader then refuses it as it always does).
bool ModelPath(ResourceManager* manager, const SEntity* definition, std::string& path) {
    if (!manager || !definition) return false;
    const std::string name(definition->file2, strnlen(definition->file2, kFileNameBytes));
    if (name.empty() || name.back() == '\\' || name.back() == '/') return false;
    std::string lowered = name;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const size_t dot = lowered.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : lowered.substr(dot + 1);
    if (ext != "tms" && ext != "cmh") return false;
    // A package serves the pools itself: nothing to read ahead.
    if (manager->GetPool(RESPOOL_MESH).GetPack()) return false;
    std::string root = manager->GetResourceRoot();
    const char* folder = manager->GetPool(RESPOOL_MESH).m_szFolder;
    if (folder[0]) root = root.empty() ? std::string(folder) : root + "/" + folder;
    return ResolveResourcePath(root.c_str(), name.c_str(), path);
}

}  // namespace

void CD3DScense::EnableTreadLoading(bool on) {
    if (!m_pSceneManager || m_bThreadLoading == on) return;
    if (on) {
        if (!m_loader.Start()) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                            "EnableTreadLoading: the loader thread cannot be started; objects are made at once");
            return;
        }
        m_bThreadLoading = true;
        return;
    }
    m_bThreadLoading = false;
    // Stopped by its flag and joined: it never leaves a read half done, and
    // it touches nothing of the scene anyway.
    m_loader.Stop();
}

bool CD3DScense::QueueCreation(SEntityInstance* record, uint32_t count, SEntity** definitions,
                               const char* const* values) {
    const uint32_t parts = count == 0 ? 1 : count;
    if (!record || !definitions || parts > kMaxCombinedParts) return false;
    // A record queued again keeps only its newest request.
    ForgetCreation(record);
    auto* request = new (std::nothrow) SCreateEntityAction;
    if (!request) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "CreateEntityInstance: no memory for a request");
        return false;
    }
    request->nEntityNum = static_cast<int32_t>(count);
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < parts; ++i) {
        request->psEntity[i] = definitions[i];
        if (count && values && values[i])
            snprintf(request->szValue[i], sizeof request->szValue[i], "%s", values[i]);
        std::string path;
        if (ModelPath(m_pResourceManager, definitions[i], path)) paths.push_back(std::move(path));
    }
    request->psEntityIns = record;
    request->psOlder = m_psCreateNewest;
    if (m_psCreateNewest) m_psCreateNewest->psNewer = request;
    else m_psCreateOldest = request;
    m_psCreateNewest = request;
    ++m_nCreateQueueCount;
    request->jobId = m_loader.Submit(std::move(paths));
    record->psCreateAction = request;
    record->nLoadState = kLoadQueued;
    return true;
}

void CD3DScense::UnlinkRequest(SCreateEntityAction* request) {
    if (request->psOlder) request->psOlder->psNewer = request->psNewer;
    else m_psCreateOldest = request->psNewer;
    if (request->psNewer) request->psNewer->psOlder = request->psOlder;
    else m_psCreateNewest = request->psOlder;
    request->psOlder = request->psNewer = nullptr;
    --m_nCreateQueueCount;
}

bool CD3DScense::ForgetCreation(SEntityInstance* record) {
    if (!record) return false;
    for (SCreateEntityAction* r = m_psCreateOldest; r; r = r->psNewer)
        if (r->bAttach && r->psEntityIns != record && (r->psAttachFirst == record || r->psAttachSecond == record)) {
            r->bAttach = false;
            r->psAttachFirst = r->psAttachSecond = nullptr;
        }
    SCreateEntityAction* own = record->psCreateAction;
    record->psCreateAction = nullptr;
    if (record->nLoadState == kLoadQueued) record->nLoadState = kLoadNotMade;
    if (!own) return false;
    // Only a request of this queue is unlinked; its job goes too.
    for (SCreateEntityAction* r = m_psCreateOldest; r; r = r->psNewer)
        if (r == own) {
            UnlinkRequest(own);
            break;
        }
    m_loader.Cancel(own->jobId);
    delete own;
    return true;
}

void CD3DScense::ReleaseCreateQueue() {
    while (SCreateEntityAction* r = m_psCreateOldest) {
        UnlinkRequest(r);
        m_loader.Cancel(r->jobId);
        if (SEntityInstance* o = r->psEntityIns) {
            o->psCreateAction = nullptr;
            if (o->nLoadState == kLoadQueued) o->nLoadState = kLoadNotMade;
        }
        delete r;
    }
}

int CD3DScense::FinishQueuedCreations() {
    if (!m_bThreadLoading || !m_pSceneManager) return 0;
    int handled = 0;
    while (m_psCreateOldest && handled < m_nCreationsPerFrame) {
        SCreateEntityAction* request = m_psCreateOldest;
        CDisplayLoader::Files files;
        // Not read yet: the requests behind it wait too, so objects appear
        // in the order they were asked for.
        if (!m_loader.Take(request->jobId, files)) break;
        UnlinkRequest(request);
        ++handled;
        SEntityInstance* o = request->psEntityIns;
        o->psCreateAction = nullptr;
        if (m_pResourceManager)
            for (auto& [path, bytes] : files) AddPreloadedFile(m_pResourceManager, path, std::move(bytes));
        bool made;
        if (request->nEntityNum == 0) {
            made = CreateEntity(o, request->psEntity[0], nullptr);
        } else {
            const char* components[kMaxCombinedParts] = {};
            for (int i = 0; i < request->nEntityNum; ++i) components[i] = request->szValue[i];
            made = CreateEntity(o, static_cast<uint32_t>(request->nEntityNum), request->psEntity, components);
        }
        // A file the creation did not read (a failure before it) must not
        // stand in for the disk later.
        if (m_pResourceManager) ClearPreloadedFiles(m_pResourceManager);
        if (made && o->nLoadState == kLoadMade) {
            FiniThreadCreate(request, o);
        } else {
            // Nothing waits for it any more: later operations act on an
            // object that is simply not made.
            o->nLoadState = kLoadNotMade;
            const SEntity* d = request->psEntity[0];
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                            "[error]::queued creation failed: model [%.260s] panel [%.260s]", d ? d->file2 : "",
                            d ? d->file1 : "");
        }
        delete request;
    }
    return handled;
}

void CD3DScense::FiniThreadCreate(SCreateEntityAction* r, SEntityInstance* o) {
    if (!r || !o) return;
    // The values stand as they were recorded: Scale and Rotate apply no
    // definition values of their own, so the object ends as one made at once.
    if (r->bScale) Scale(o, r->scale[0], r->scale[1], r->scale[2], r->szScalePart);
    if (r->bRotate) Rotate(o, r->rotate[0], r->rotate[1], r->rotate[2], r->szRotatePart);
    if (r->bTranslate) Translate(o, r->translate[0], r->translate[1], r->translate[2], r->szTranslatePart, 0);
    if (r->bAnimation)
        Animation(o, r->animation, r->animationValues[0], r->animationValues[1], r->animation2, r->animationValues[2],
                  r->animationCount, r->animationEffects[0], r->animationEffects[1], r->animationStartFrame);
    if (r->bAttach && r->psAttachFirst && r->psAttachSecond) {
        // The other one still waiting: Attach records it in that one's
        // request, to be applied when the second of the two is made.
        Attach(r->psAttachFirst, r->psAttachSecond, r->szPartName, r->attachMode, false);
    }
    if (r->bPointLight)
        AddPointLight(o, r->lightPosition[0], r->lightPosition[1], r->lightPosition[2], r->lightColours[0],
                      r->lightColours[1], r->lightColours[2], r->lightValues[0], r->lightValues[1], r->lightValues[2],
                      r->lightValues[3], r->lightValues[4]);
}

}  // namespace VokD3D
