// The application's overlay: the runtime's requests handed to the HTML
// dialog, which acts through its host. A request the game marks for the
// user's browser does not open the overlay: the page goes to the browser
// straight away.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/DlgHTML.h"
#include "shell/OverlaySeam.h"

namespace vokshell {

// The runtime's request as the dialog takes it.
VokD3D::SOverlayRequest ToOverlayRequest(const VokD3D::SHtmlRequest& request);

class CHtmlOverlay : public IGameOverlay {
public:
    // Opens a page in the user's browser; false when refused.
    using BrowserOpener = std::function<bool(const char* url)>;
    // The host stays the caller's and outlives this object.
    CHtmlOverlay(VokD3D::IOverlayHost& host, BrowserOpener openInBrowser);

    void ShowRequest(const VokD3D::SHtmlRequest* request) override;
    void HideRequest() override { m_dialog.HideRequest(); }
    void FollowParent(int x, int y) override { m_dialog.FollowParent(x, y); }
    void OnParentActivate(bool active) override { m_dialog.OnParentActivate(active); }
    void Pump(uint32_t nowMs) override { m_dialog.Pump(nowMs); }

    const VokD3D::CDlgHTML& Dialog() const { return m_dialog; }
    VokD3D::CDlgHTML& Dialog() { return m_dialog; }
    // Which pages may show in the overlay (unset: all); a page refused
    // here opens in the user's browser instead.
    std::function<bool(const char* url)> allowInOverlay;

private:
    VokD3D::CDlgHTML m_dialog;
    BrowserOpener m_openInBrowser;
};

// What the overlay needs of the running game.
struct SOverlayGameHooks {
    // Moves the display object of (anchor, attribute) to x, y, z.
    std::function<void(VokD3D::SInstance*, uint32_t, float, float, float)> moveMarker;
    // Gives the in-game UI focus to a control (-1: none); the previous one.
    std::function<int(int)> setUIFocus;
};

// The overlay over the default host: pages open in the user's browser
// through the opener program.
std::unique_ptr<IGameOverlay> MakeSystemBrowserOverlay(SOverlayGameHooks hooks, std::string opener = "xdg-open");

}  // namespace vokshell
