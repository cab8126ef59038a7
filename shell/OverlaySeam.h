// The web-page overlay over the game window, as the application object
// drives it: made on the first show request, then shown, hidden, moved with
// the window and told of its activation. The overlay itself is built apart;
// until it is installed the application keeps a stand-in that shows
// nothing and logs each request once.
#pragma once
#include <functional>
#include <memory>

#include "game/runtime/VokShellHooks.h"

namespace vokshell {

class IGameOverlay {
public:
    virtual ~IGameOverlay() = default;
    // Null: show the request already held again.
    virtual void ShowRequest(const VokD3D::SHtmlRequest* request) = 0;
    virtual void HideRequest() = 0;
    // The window's client area moved to (x, y).
    virtual void FollowParent(int x, int y) = 0;
    virtual void OnParentActivate(bool active) = 0;
};

// Makes the overlay for the game window (its parent).
using OverlayMaker = std::function<std::unique_ptr<IGameOverlay>(VokD3D::HWND parent)>;

// The stand-in: logs that pages are not shown here.
std::unique_ptr<IGameOverlay> MakeLoggingOverlay(VokD3D::HWND parent);

}  // namespace vokshell
