/*
 * Decides for each page request of the game whether the HTML dialog or the user's browser gets it.
 * A request marked for the browser goes to the opener, and so does one whose URL allowInOverlay
 * refuses; the others are converted and shown by the dialog. The ready-made overlay at the end
 * joins this to the default host, which serves both as the dialog's host and as the opener.
 */
#include "shell/HtmlOverlay.h"

#include <cstring>

#include "engine/foundation/core/Log.h"

namespace vokshell {

using VokD3D::PLog;

static_assert(sizeof(VokD3D::SOverlayRequest::url) == sizeof(VokD3D::SHtmlRequest::url),
              "the runtime's URL is copied whole, never cut");

VokD3D::SOverlayRequest ToOverlayRequest(const VokD3D::SHtmlRequest& request) {
    VokD3D::SOverlayRequest out;
    memcpy(out.url, request.url, sizeof out.url);
    // The whole array is copied, so the last byte is set to zero to end a URL that fills it.
    out.url[sizeof out.url - 1] = 0;
    out.left = request.left;
    out.top = request.top;
    out.right = request.right;
    out.bottom = request.bottom;
    out.anchor = request.anchor;
    out.attribute = request.attribute;
    return out;
}

CHtmlOverlay::CHtmlOverlay(VokD3D::IOverlayHost& host, BrowserOpener openInBrowser)
    : m_dialog(host), m_openInBrowser(std::move(openInBrowser)) {}

void CHtmlOverlay::ShowRequest(const VokD3D::SHtmlRequest* request) {
    if (!request) {
        m_dialog.ShowRequest(nullptr);
        return;
    }
    if (request->systemBrowser) {
        // The browser refuses (and logs) what is not a web page.
        if (m_openInBrowser) m_openInBrowser(request->url);
        return;
    }
    const VokD3D::SOverlayRequest taken = ToOverlayRequest(*request);
    // An empty URL skips the filter and goes to the dialog, as does any URL while no filter is
    // set.
    if (taken.url[0] && allowInOverlay && !allowInOverlay(taken.url)) {
        PLog(0)->Output(5, VokD3D::LOG_WARNING,
                        "overlay: \"%s\" is not from an address the settings name; opened in the browser", taken.url);
        if (m_openInBrowser) m_openInBrowser(taken.url);
        return;
    }
    m_dialog.ShowRequest(&taken);
}

namespace {

// The default host and the overlay over it; the host is made first and
// goes last.
class CSystemBrowserOverlay : public IGameOverlay {
public:
    // The opener lambda holds this, so the object must stay at its address; make_unique builds it
    // in place. The host gets its hooks after the overlay has been built on it.
    CSystemBrowserOverlay(SOverlayGameHooks hooks, std::string opener)
        : m_host(std::move(opener)), m_overlay(m_host, [this](const char* url) { return m_host.Open(url); }) {
        m_host.moveMarker = std::move(hooks.moveMarker);
        m_host.setUIFocus = std::move(hooks.setUIFocus);
    }
    void ShowRequest(const VokD3D::SHtmlRequest* request) override { m_overlay.ShowRequest(request); }
    void HideRequest() override { m_overlay.HideRequest(); }
    void FollowParent(int x, int y) override { m_overlay.FollowParent(x, y); }
    void OnParentActivate(bool active) override { m_overlay.OnParentActivate(active); }
    void Pump(uint32_t nowMs) override { m_overlay.Pump(nowMs); }

private:
    VokD3D::CSystemBrowserHost m_host;
    CHtmlOverlay m_overlay;
};

}  // namespace

std::unique_ptr<IGameOverlay> MakeSystemBrowserOverlay(SOverlayGameHooks hooks, std::string opener) {
    return std::make_unique<CSystemBrowserOverlay>(std::move(hooks), std::move(opener));
}

}  // namespace vokshell
