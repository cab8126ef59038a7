// Game text through the glyph cache (on the 3-D library's null video
// driver): [font size][exponent][GBK bytes]. Every character is decoded,
// placed and queued as the scene does; the cache must never place a glyph
// outside its page or read outside the text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "platform/TextCodec.h"

using namespace VokD3D;

namespace {

CMultiMediaDriverIrr* Driver() {
    static CMultiMediaDriverIrr* driver = [] {
        PLog(0)->SetPrjName("", false);
        auto* d = new CMultiMediaDriverIrr(64, 64);
        if (!d->InitializeNullDevice()) abort();
        return d;
    }();
    return driver;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    CMultiMediaDriverIrr* driver = Driver();
    // One font per size and exponent, kept across inputs as the scene keeps
    // its fonts: pages fill, flush and are drawn from again.
    static std::map<int, void*> fonts;
    const unsigned fontSize = 4u + data[0] % 40u, exponent = data[1] % 7u;
    void*& font = fonts[static_cast<int>(fontSize * 8 + exponent)];
    if (!font) font = driver->CreateFontA("f", "", fontSize, exponent, 0);
    if (!font) return 0;
    driver->SetFont(font);
    auto* f = static_cast<CIrrTTFont*>(font);
    // Copied with a terminator: the scene hands in terminated text.
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    RECT rect;
    for (size_t i = 0; i < text.size();) {
        uint16_t units[2];
        int used = 0;
        vokplat::GbkFirstCharToUtf16(text.c_str() + i, text.size() - i, units, &used);
        if (used == 0) break;  // a terminator ends the text
        if (used < 0 || static_cast<size_t>(used) > text.size() - i) abort();
        int x = -1, y = -1;
        std::string one = text.substr(i, static_cast<size_t>(used));
        driver->Char2Texture(one.data(), 0, x, y);
        if (x != -1 &&
            (x < 0 || y < 0 || x + f->GetWidth() > f->GetPageSide() || y + f->GetHeight() > f->GetPageSide()))
            abort();
        float px = static_cast<float>(i), py = 0.0f;
        driver->SetTextVertices(px, py, 0, x, y, f->GetWidth() / 2, 1.0f, rect, 0xFFFFFF, 0, 0, false, false,
                                i % 7 == 0);
        i += static_cast<size_t>(used);
    }
    RECT clip;
    clip.right = 64;
    clip.bottom = 64;
    driver->DrawTextImage(clip, 0.0f);
    driver->EndDrawText();
    return 0;
}
