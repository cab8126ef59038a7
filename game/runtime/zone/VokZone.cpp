#include "game/runtime/zone/VokZone.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/data/web/WebResources.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// Copies as much of text as fits with its NUL; longer texts are cut, and a
// cut never splits a double-byte character.
void CopyCut(char* out, size_t size, const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        size_t lead = 0;
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0x81) {
                if (i + 1 >= n) break;
                ++i;
            }
            lead = i + 1;
        }
        n = lead;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

CVokZone::CVokZone() {
    m_pickPool.Init(kPickPoolChunk, kPickPoolChunks, "Pick缓冲区");
    m_nStatus = VOKSTATUS_OK;
    m_bTickEnabled = true;
    m_bTickDone = true;
    m_bWorkThreadAllowed = true;
    m_bInitialised = false;
    InitZorvik();
    CopyCut(m_szHttpResponse, sizeof m_szHttpResponse, "NULL");
    m_fSensorX = m_fSensorY = m_fSensorZ = 0;
}

CVokZone::~CVokZone() {
    // The download workers stop before the network layer and the record
    // queue they use go.
    ReleaseWeb();
    UI().DeleteAllObj();
    NetRelease();
    // A borrowed display may be going down itself: the runtime never calls
    // it on its way out (its own display it still may, until released).
    if (m_pDisplay != m_pOwnDisplay) m_pDisplay = nullptr;
    DestroyZone();
    // The reporter's callback reads this object's log path.
    DestroyCrashReport();
    if (m_pOwnDisplay) {
        if (m_pDisplay == m_pOwnDisplay) m_pDisplay = nullptr;
        ReleaseVokDisplay(&m_pOwnDisplay);
    }
    m_appInfo.clear();
    FreeBoardLists();
    m_deviceText.clear();
    m_pickPool.Release();
}

bool CVokZone::DestroyZone() {
    ClearAllRunData();
    ClearUGDData();
    m_nCursorCount = 0;
    m_nCurCursor = 0;
    m_attribMarks.clear();
    for (int i = 0; i < kRuleSpaceCount; ++i) RuleSpace(i).DelCondtionOrder();
    m_input.ReleaseKey();
    return true;
}

bool CVokZone::SetUGDFileName(const char* name) {
    if (!name) return false;
    if (std::strlen(name) >= sizeof m_szUGDFileName) {
        PLog(0)->Output(kSinks, LOG_ERROR, "manifest name is longer than %zu bytes", sizeof m_szUGDFileName - 1);
        return false;
    }
    std::strcpy(m_szUGDFileName, name);
    return true;
}

void CVokZone::AddAppInfo(const char* text) {
    char cut[kAppInfoBytes];
    CopyCut(cut, sizeof cut, text);
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_appInfo.emplace_back(cut);
}

std::list<std::string> CVokZone::AppInfo() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_appInfo;
}

void CVokZone::SetHttpResponse(const char* text) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    CopyCut(m_szHttpResponse, sizeof m_szHttpResponse, text);
}

std::string CVokZone::HttpResponse() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_szHttpResponse;
}

float CVokZone::SensorX() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_fSensorX;
}
float CVokZone::SensorY() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_fSensorY;
}
float CVokZone::SensorZ() const {
    std::lock_guard<std::mutex> hold(m_hostLock);
    return m_fSensorZ;
}

void CVokZone::UpdateSensorXYZ(float x, float y, float z) {
    std::lock_guard<std::mutex> hold(m_hostLock);
    m_fSensorX = x;
    m_fSensorY = y;
    m_fSensorZ = z;
}

bool CVokZone::SetBrowserMainWindow(HWND window) { return SetMainWindow(window); }

}  // namespace VokD3D
