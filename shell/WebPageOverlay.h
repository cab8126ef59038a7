// The overlay drawn over the game window itself: an HTML engine renders the
// page off screen, its picture is laid over each frame at the request's
// rectangle, and while it is shown the window's input over that rectangle
// (and every key) goes to the page. Built only where the engine is
// (VOK_HAVE_WEB_PAGE_OVERLAY); elsewhere, and when the engine cannot start,
// the application keeps the overlay over the user's browser.
//
// Only pages whose origin the game's settings name load in the overlay; a
// page elsewhere, and a link the player follows out of the named origins,
// opens in the user's browser instead.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/HtmlOverlay.h"
#include "shell/OverlaySeam.h"

namespace vokplat {
struct GameWindow;
}
namespace VokD3D {
class CD3DScense;
}

namespace vokshell {

// The origins ("scheme://host[:port]", lower case, default port dropped)
// whose pages may show in the overlay.
class COverlayPagePolicy {
public:
    COverlayPagePolicy() = default;
    // Entries that are not an http or https origin are dropped, and logged.
    explicit COverlayPagePolicy(const std::vector<std::string>& origins);
    // The setting's form: origins separated by commas or blanks.
    static COverlayPagePolicy FromList(const std::string& list);
    // "" when the URL is not http or https, or has no host.
    static std::string OriginOf(const std::string& url);
    bool Allows(const std::string& url) const;
    const std::vector<std::string>& Origins() const { return m_origins; }

private:
    std::vector<std::string> m_origins;
};

// The client ini's [Overlay] "Pages" (none: no page loads in the overlay).
COverlayPagePolicy ReadOverlayPagePolicy(const std::string& iniPath);

struct SWebOverlaySetup {
    VokD3D::CD3DScense* display = nullptr;
    vokplat::GameWindow* window = nullptr;
    COverlayPagePolicy policy;
    SOverlayGameHooks hooks;
    // Opens a page in the user's browser; false when refused.
    CHtmlOverlay::BrowserOpener openInBrowser;
};

// Whether this build has the engine.
bool WebPageOverlayBuilt();

// The overlay over the game window; null (logged) when this build has no
// engine or it cannot start (no display server).
std::unique_ptr<IGameOverlay> MakeWebPageOverlay(SWebOverlaySetup setup);

// What a test reads of the overlay over the game window.
class IWebPageProbe {
public:
    virtual ~IWebPageProbe() = default;
    // Loads finished so far (the error page included), and those refused.
    virtual int LoadsFinished() const = 0;
    virtual int NavigationsRefused() const = 0;
    virtual int RequestsRefused() const = 0;
    // Downloads refused: answers the overlay cannot show, and downloads a
    // page asked for.
    virtual int DownloadsRefused() const = 0;
    virtual std::string CurrentUrl() const = 0;
    // Whether the page's picture is drawn over the frame now.
    virtual bool Drawing() const = 0;
    // Pictures taken from the engine so far.
    virtual int PicturesTaken() const = 0;
};

// The probe of an overlay MakeWebPageOverlay made; null for any other.
IWebPageProbe* WebPageProbe(IGameOverlay* overlay);

}  // namespace vokshell
