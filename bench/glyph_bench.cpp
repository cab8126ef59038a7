// The TrueType glyph cache at 2,000 characters a frame (40 lines of 50), in
// three loads:
//   steady ASCII  printable ASCII, the same every frame, every glyph on the
//                 page already; beside it the library's own IGUIFont (its
//                 built-in bitmap font, the one it has without a TrueType
//                 extension) draws the same text in the same run;
//   steady CJK    chat-like text, mostly Chinese: ours alone, since IGUIFont
//                 draws those characters as blank cells;
//   evicting      2,000 characters never seen before every frame on a page
//                 of 225 cells: every glyph is rasterised and the page is
//                 flushed about nine times a frame (ours alone, as above).
// On OpenGL (when a display is available) a frame includes the draw and the
// present; otherwise the null video driver measures the CPU side only. The
// first few dozen frames of 2-D text on OpenGL cost several times the later
// ones, so both sides draw the same warm-up frames before any timing.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/TrueTypeFont.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"
#include "DisplayBench.h"

using namespace VokD3D;

namespace {

constexpr int kLines = 40;
constexpr int kPerLine = 50;
constexpr int kPerFrame = kLines * kPerLine;
constexpr int kSize = 16;

struct Character {
    std::string gbk;  // what the scene hands the driver
    wchar_t wide;     // what IGUIFont draws
};

Character Make(uint32_t codePoint) {
    std::string utf8;
    if (codePoint < 0x80) {
        utf8 = static_cast<char>(codePoint);
    } else {
        utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
        utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return Character{vokplat::Utf8ToGbk(utf8), static_cast<wchar_t>(codePoint)};
}

// Printable ASCII, which both fonts draw.
const std::vector<Character>& AsciiText() {
    static const std::vector<Character> text = [] {
        std::vector<Character> out;
        for (int i = 0; i < kPerFrame; ++i) out.push_back(Make(0x20 + static_cast<uint32_t>(i * 37 + i / 7) % 95));
        return out;
    }();
    return text;
}

// Chat-like text: Latin letters, digits and common Chinese characters.
const std::vector<Character>& SteadyText() {
    static const std::vector<Character> text = [] {
        std::vector<Character> all;
        for (uint32_t c = 'A'; c <= 'z'; ++c) all.push_back(Make(c));
        for (uint32_t c = 0x4E00; all.size() < 300; c += 7) all.push_back(Make(c));
        std::vector<Character> out;
        for (int i = 0; i < kPerFrame; ++i) out.push_back(all[static_cast<size_t>(i * 37 + i / 7) % all.size()]);
        return out;
    }();
    return text;
}

// Every unified CJK character of the basic block, walked 2,000 at a time.
const std::vector<Character>& CjkBlock() {
    static const std::vector<Character> block = [] {
        std::vector<Character> out;
        for (uint32_t c = 0x4E00; c <= 0x9FA5; ++c) out.push_back(Make(c));
        return out;
    }();
    return block;
}

struct Device {
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    bool opengl = false;

    Device() : driver(new CMultiMediaDriverIrr(1024, 768)) {
        if (vokplat::DisplayAvailable()) {
            vokplat::GameWindowOptions options;
            options.width = 1024;
            options.height = 768;
            window = vokplat::CreateGameWindow("glyph bench", options);
            opengl = window && driver->Initialize(window);
        }
        if (!opengl && !driver->InitializeNullDevice()) driver.reset();
        if (driver) {
            driver->SetViewPort(0, 0, 1024, 768);
            driver->ClearColor(0, 0, 0, 1);
        }
    }
    ~Device() {
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
    }
};

Device& GetDevice() {
    static Device device;
    return device;
}

// One frame of the scene's text road: place, queue, draw, end.
void DrawCached(CMultiMediaDriverIrr* driver, const std::vector<Character>& text, size_t first) {
    driver->BeginScene();
    RECT rect;
    for (int line = 0; line < kLines; ++line) {
        for (int i = 0; i < kPerLine; ++i) {
            const Character& c = text[(first + static_cast<size_t>(line * kPerLine + i)) % text.size()];
            int cx = 0, cy = 0;
            driver->Char2Texture(const_cast<char*>(c.gbk.c_str()), 0, cx, cy);
            float x = static_cast<float>(i * (kSize + 2)), y = static_cast<float>(line * (kSize + 2));
            driver->SetTextVertices(x, y, 0, cx, cy, c.gbk.size() == 2 ? kSize : kSize / 2, 1.0f, rect, 0xFFFFFF, 0, 0,
                                    false, false, false);
        }
    }
    RECT clip;
    clip.right = 1024;
    clip.bottom = 768;
    driver->DrawTextImage(clip, 0.0f);
    driver->EndScene();
    driver->EndDrawText();
}

void DrawGuiFont(CMultiMediaDriverIrr* driver, irr::gui::IGUIFont* font, const std::vector<Character>& text,
                 size_t first) {
    driver->BeginScene();
    wchar_t line[kPerLine + 1];
    for (int l = 0; l < kLines; ++l) {
        for (int i = 0; i < kPerLine; ++i)
            line[i] = text[(first + static_cast<size_t>(l * kPerLine + i)) % text.size()].wide;
        line[kPerLine] = 0;
        font->draw(line, irr::core::recti(0, l * (kSize + 2), 1024, (l + 1) * (kSize + 2)),
                   irr::video::SColor(255, 255, 255, 255));
    }
    driver->EndScene();
}

bool Ready(benchmark::State& state, Device& device) {
    if (!device.driver) {
        state.SkipWithError("no device");
        return false;
    }
    state.SetLabel(vokbench::DisplayLabel(device.driver->GetVideoDriver()->getName(), device.opengl));
    return true;
}

constexpr int kWarmFrames = 60;

irr::gui::IGUIFont* GuiFont(Device& device) {
    return device.driver->GetDevice()->getGUIEnvironment()->getBuiltInFont();
}

// Ours on a TrueType font: warm-up frames, then the timed frames, then the
// page flushes a frame as a counter.
void RunCached(benchmark::State& state, const std::vector<Character>& text, int pageLevel, bool advance) {
    Device& device = GetDevice();
    if (!Ready(state, device)) return;
    void* font = device.driver->CreateFontA("SimHei", "", kSize, pageLevel, 0);
    if (!font) return state.SkipWithError("no font");
    device.driver->SetFont(font);
    size_t first = 0;
    auto frame = [&] {
        DrawCached(device.driver.get(), text, first);
        if (advance) first = (first + kPerFrame) % text.size();
    };
    for (int i = 0; i < kWarmFrames; ++i) frame();
    auto* f = static_cast<CIrrTTFont*>(font);
    const int flushes = f->FlushCount();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * kPerFrame);
    state.counters["flushes/frame"] =
        benchmark::Counter(static_cast<double>(f->FlushCount() - flushes) / static_cast<double>(state.iterations()));
    device.driver->DeleteD9Font(&font);
}

void BM_GlyphCacheAscii(benchmark::State& state) { RunCached(state, AsciiText(), 5, false); }

void BM_IrrGuiFontAscii(benchmark::State& state) {
    Device& device = GetDevice();
    if (!Ready(state, device)) return;
    irr::gui::IGUIFont* font = GuiFont(device);
    const auto& text = AsciiText();
    for (int i = 0; i < kWarmFrames; ++i) DrawGuiFont(device.driver.get(), font, text, 0);
    for (auto _ : state) DrawGuiFont(device.driver.get(), font, text, 0);
    state.SetItemsProcessed(state.iterations() * kPerFrame);
}

void BM_GlyphCacheSteadyCjk(benchmark::State& state) { RunCached(state, SteadyText(), 5, false); }

// 256 x 256 pages: 225 cells.
void BM_GlyphCacheEvicting(benchmark::State& state) { RunCached(state, CjkBlock(), 0, true); }

BENCHMARK(BM_GlyphCacheAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrrGuiFontAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphCacheSteadyCjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphCacheEvicting)->Unit(benchmark::kMillisecond);

}  // namespace
