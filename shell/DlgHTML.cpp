#include "shell/DlgHTML.h"

#include <strings.h>

#include <cstring>

#include "engine/foundation/core/Log.h"
#include "platform/Process.h"

namespace VokD3D {

namespace {
// The program log's file and debugger sinks.
constexpr unsigned char kSinks = 5;
}  // namespace

bool SetOverlayUrl(SOverlayRequest& request, const char* url) {
    const size_t n = url ? strlen(url) : 0;
    if (n >= sizeof request.url) return false;
    memset(request.url, 0, sizeof request.url);
    if (n) memcpy(request.url, url, n);
    return true;
}

bool IsWebUrl(const char* url) {
    if (!url) return false;
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

CDlgHTML::CDlgHTML(IOverlayHost& host) : m_host(host) {}

bool CDlgHTML::ShowRequest(const SOverlayRequest* request) {
    if (request) {
        // The game names the page: anything but a web page (a local file, a
        // script URL, another program's scheme) is not opened.
        if (request->url[0] && !IsWebUrl(request->url)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "overlay: \"%.*s\" is not an http or https address; not shown",
                            int(strnlen(request->url, sizeof request->url)), request->url);
            return false;
        }
        m_request = *request;
        m_request.url[sizeof m_request.url - 1] = 0;
    }
    if (!m_request.url[0]) return false;

    int x = m_request.left, y = m_request.top;
    m_host.ClientToScreen(x, y);
    m_host.MoveOverlay(x, y, m_request.right - m_request.left, m_request.bottom - m_request.top);
    m_host.Navigate(m_request.url);
    m_host.ShowOverlay(true);
    m_hideState = kHideIdle;
    m_host.ActivateGameWindow();
    const bool wasShown = m_shown;
    m_shown = true;
    if (m_request.attribute != 0) MoveMarkerTo(2000.0f);
    // A second request while one is open keeps the focus saved by the first:
    // asking the UI again would save "none" and lose it for good.
    if (!wasShown) m_savedFocus = m_host.SetUIFocus(-1);
    return true;
}

void CDlgHTML::HideRequest() {
    m_host.ShowOverlay(false);
    const bool wasShown = m_shown;
    m_shown = false;
    m_hideState = kHideIdle;
    m_host.ActivateGameWindow();
    if (m_request.attribute != 0) MoveMarkerTo(-1.0f);
    // Only an open overlay took the focus; a hide without one leaves the
    // UI's focus where it is.
    if (wasShown) {
        m_host.SetUIFocus(m_savedFocus);
        m_savedFocus = -1;
    }
}

void CDlgHTML::FollowParent(int x, int y) {
    if (!m_request.url[0]) return;
    const int sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
    m_host.MoveOverlay(sx + m_request.left, sy + m_request.top, m_request.right - m_request.left,
                       m_request.bottom - m_request.top);
}

void CDlgHTML::OnParentActivate(bool active) {
    if (!active) {
        m_hideState = kHideParentLost;
    } else if (m_shown) {
        m_host.ShowOverlay(true);
        m_host.ActivateGameWindow();
        m_hideState = 1;
    }
}

void CDlgHTML::OnActivate(int state) {
    if (state != kActive) {
        if (m_hideState == kHideParentLost) m_hideState = kHideIdle;
        if (m_host.GameWindowActive() || m_lastActivation == kClickActive) m_hideState = kHideSelfLost;
    }
    m_lastActivation = state;
}

void CDlgHTML::OnTimer() {
    if (m_hideState == kHideParentLost || m_hideState == kHideSelfLost) {
        m_host.ShowOverlay(false);
        m_hideState = kHideIdle;
    } else if (m_hideState > 0) {
        ++m_hideState;
    }
}

void CDlgHTML::Pump(uint32_t nowMs) {
    if (!m_timerStarted) {
        m_timerStarted = true;
        m_lastTimer = nowMs;
        return;
    }
    if (nowMs - m_lastTimer < kTimerMs) return;
    m_lastTimer = nowMs;
    OnTimer();
}

void CDlgHTML::OnPageEvent(const char* elementId) {
    if (!elementId) return;
    // The page's own buttons close it as its hide element does: a modeless
    // overlay has no result to give.
    if (!strcmp(elementId, "hidewnd") || !strcmp(elementId, "ButtonOK") || !strcmp(elementId, "ButtonCancel"))
        HideRequest();
    else if (!strcmp(elementId, "refresh") && m_request.url[0]) m_host.Navigate(m_request.url);
}

void CDlgHTML::OnNavigateError() { m_host.ShowErrorPage(); }

void CDlgHTML::MoveMarkerTo(float z) {
    const float x = float((m_request.left + m_request.right) / 2);
    const float y = float((m_request.top + m_request.bottom) / 2);
    m_host.MoveMarker(m_request.anchor, m_request.attribute, x, y, z);
}

// ---- the user's browser ----------------------------------------------------

int OpenInSystemBrowser(const char* url, const std::string& opener) {
    if (!IsWebUrl(url)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "browser: \"%s\" is not an http or https address; not opened",
                        url ? url : "");
        return -1;
    }
    // An argument vector: the URL reaches the opener as one argument, whatever
    // it holds.
    const int pid = vokplat::SpawnProcess({opener, url});
    if (pid < 0) PLog(0)->Output(kSinks, LOG_ERROR, "browser: cannot start %s", opener.c_str());
    return pid;
}

CSystemBrowserHost::CSystemBrowserHost(std::string opener) : m_opener(std::move(opener)) {}

CSystemBrowserHost::~CSystemBrowserHost() {
    // The openers hand the page to the browser and end at once; a short
    // wait reaps them, and one still running is left to init.
    for (int pid : m_children) vokplat::WaitProcess(pid, 200);
}

bool CSystemBrowserHost::Open(const char* url) {
    Running();
    const int pid = OpenInSystemBrowser(url, m_opener);
    if (pid < 0) return false;
    m_children.push_back(pid);
    return true;
}

void CSystemBrowserHost::Navigate(const char* url) { Open(url); }

void CSystemBrowserHost::MoveMarker(SInstance* anchor, uint32_t attribute, float x, float y, float z) {
    if (moveMarker) moveMarker(anchor, attribute, x, y, z);
}

int CSystemBrowserHost::SetUIFocus(int control) { return setUIFocus ? setUIFocus(control) : -1; }

size_t CSystemBrowserHost::Running() {
    std::vector<int> still;
    for (int pid : m_children)
        if (vokplat::WaitProcess(pid, 0) == -1) still.push_back(pid);
    m_children.swap(still);
    return m_children.size();
}

}  // namespace VokD3D
