// The loading screen web mode shows while the game's packages arrive.
#include <algorithm>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "game/display/D3DScense.h"

namespace VokD3D {

const Color4 CD3DScense::kLoadingGround(0.08f, 0.10f, 0.20f, 1.0f);
const Color4 CD3DScense::kLoadingFrame(0.80f, 0.80f, 0.80f, 1.0f);
const Color4 CD3DScense::kLoadingBar(0.20f, 0.70f, 0.30f, 1.0f);

namespace {

// The bar: three quarters of the width, centred, 20 pixels high, its top at
// three quarters of the height, with a 2-pixel frame.
struct SBar {
    int left, top, right, bottom;
};
// For 800 by 600 this gives left 100, top 450, right 700 and bottom 470.
SBar BarOf(int width, int height) { return {width / 8, height * 3 / 4, width - width / 8, height * 3 / 4 + 20}; }

void Paint(std::vector<Color4>& picture, int width, int height, int percent) {
    std::fill(picture.begin(), picture.end(), CD3DScense::kLoadingGround);
    const SBar bar = BarOf(width, height);
    // The fill runs inside the frame: at 800 wide, 50 percent ends at 102 + 596 * 50 / 100 = 400,
    // and 100 percent at 698, where the right frame begins.
    const int filled = bar.left + 2 + (bar.right - bar.left - 4) * percent / 100;
    // Clipped to the picture because the bar's height is fixed: a picture 60 high puts it at rows
    // 45 to 64, and rows from 60 on would write past the buffer.
    for (int y = std::max(0, bar.top); y < std::min(height, bar.bottom); ++y)
        for (int x = std::max(0, bar.left); x < std::min(width, bar.right); ++x) {
            const bool frame = y < bar.top + 2 || y >= bar.bottom - 2 || x < bar.left + 2 || x >= bar.right - 2;
            if (frame) picture[size_t(y) * size_t(width) + size_t(x)] = CD3DScense::kLoadingFrame;
            else if (x < filled) picture[size_t(y) * size_t(width) + size_t(x)] = CD3DScense::kLoadingBar;
        }
}

}  // namespace

// Works in three stages, each skipped when its result still holds: the device, a texture of the
// window's size, and the picture for this percentage. The frame itself is drawn and presented on
// every call that gets that far.
bool CD3DScense::RenderLoadingScreen(HWND window, int width, int height, int percent) {
    if (!ClientMode() || !window || width <= 0 || height <= 0) return false;
    percent = std::clamp(percent, 0, 100);
    if (!m_pDriver || !m_pSceneManager) {
        // The device in the window, as CreateView brings it up, without the
        // game's tables (none have arrived).
        m_hWnd = window;
        m_nWidth = uint32_t(width);
        m_nHeight = uint32_t(height);
        if (Initialize(true) != 0 || !m_pDriver) return false;
        m_pDriver->Initialize(window);
        if (SetDisplay(window, m_nWidth, m_nHeight, m_nBitsPerPixel, false) != 0) return false;
    }
    IMultiMediaDriver& driver = *m_pDriver;
    // A changed size needs a new texture. The test below makes one only if DeleteTexture has set
    // the member to null.
    if (m_loadingTexture && (m_loadingWidth != width || m_loadingHeight != height))
        driver.DeleteTexture(&m_loadingTexture);
    if (!m_loadingTexture) {
        m_loadingTexture = driver.CreateTexture(unsigned(width), unsigned(height), 0xFF000000ul, 0u);
        if (!m_loadingTexture) return false;
        m_loadingWidth = width;
        m_loadingHeight = height;
        // Outside the clamped range of 0 to 100, so a new texture is painted whatever the
        // percentage.
        m_loadingPercent = -1;
    }
    if (percent != m_loadingPercent) {
        // The picture takes one Color4 per pixel, so it is built only when the percentage changes.
        std::vector<Color4> picture(size_t(width) * size_t(height));
        Paint(picture, width, height, percent);
        if (!driver.FillLightMapTex(picture.data(), m_loadingTexture)) return false;
        // Remembered only after the upload worked, so a failed one is tried again on the next
        // call.
        m_loadingPercent = percent;
    }
    driver.BeginScene();
    driver.Render2DEntity(m_loadingTexture, float(width) / 2.0f, float(height) / 2.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0, 0,
                          width, height, 1.0f);
    // Called after the picture and before the scene ends, so that what it draws lands on top of
    // the bar in the same frame.
    if (drawOverFrame) drawOverFrame(driver);
    driver.EndScene();
    driver.PresentScene(false);
    return true;
}

}  // namespace VokD3D
