#include "game/display/ResizePlacement.h"

namespace VokD3D {

SWindowPlacement PlaceForResize(bool fullScreen, bool applyToWindow, uint32_t width, uint32_t height,
                                const vokplat::ScreenMetrics& screen) {
    SWindowPlacement p;
    if (fullScreen) {
        // A client area as wide as the screen has panels only above or
        // below it: it keeps its height and takes the caption's back; a
        // narrower one (a panel at the side) takes the screen's height.
        if (screen.fullClientWidth == screen.width) {
            p.width = static_cast<uint32_t>(screen.width);
            p.height = static_cast<uint32_t>(screen.fullClientHeight + screen.captionHeight);
        } else {
            p.width = static_cast<uint32_t>(screen.fullClientWidth);
            p.height = static_cast<uint32_t>(screen.height);
        }
        return p;
    }
    p.width = width;
    p.height = height;
    if (applyToWindow) {
        p.x = screen.width / 2 - static_cast<int>(width / 2);
        p.y = screen.height / 2 - static_cast<int>(height / 2);
        p.bordered = true;
    }
    return p;
}

}  // namespace VokD3D
