// The web-page overlay over the game window, as the application object
// drives it: made on the first show request, then shown, hidden, moved with
// the window and told of its activation, and its timer run from the loop.
// The application's own is the HTML dialog (shell/HtmlOverlay.h); tests put
// a recording one in its place.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "game/runtime/sensing/VokShellHooks.h"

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
    // Every loop turn, with the tick count in ms.
    virtual void Pump(uint32_t) {}
    // A window input message (keys, buttons, wheel, mouse moves); true when
    // the overlay took it and the game is not to see it.
    virtual bool TakeInput(uint32_t /*message*/, uint32_t /*wParam*/, int32_t /*lParam*/) { return false; }
};

// Makes the overlay for the game window (its parent).
using OverlayMaker = std::function<std::unique_ptr<IGameOverlay>(VokD3D::HWND parent)>;

}  // namespace vokshell
