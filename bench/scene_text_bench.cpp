// Scene text at 1,000 texts a frame (a crowded interface: names, hit points,
// chat lines), each 20 to 30 ASCII characters in its own rectangle, the
// same texts every frame:
//   SceneText     the display layer's road: RenderText for every text (each
//                 is matched against the active records), the orthographic
//                 pass's text upkeep (every record laid out again and its
//                 glyphs queued and drawn), ResetText;
//   IrrGuiFont    the library's own IGUIFont (its built-in font: it has no
//                 CJK glyphs, hence ASCII) drawing the same strings in the
//                 same rectangles.
// Both run in one frame of the same device: OpenGL when a display is
// available, else the null video driver (the CPU side only).
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kTexts = 1000;
constexpr int kSize = 12;

struct Setup {
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<SceneManager> scene;
    std::filesystem::path root;
    std::vector<STextInfo> texts;
    std::vector<std::wstring> wide;
    bool opengl = false;

    Setup() : driver(new CMultiMediaDriverIrr(kWidth, kHeight)) {
        if (vokplat::DisplayAvailable()) {
            vokplat::GameWindowOptions options;
            options.width = kWidth;
            options.height = kHeight;
            window = vokplat::CreateGameWindow("scene text bench", options);
            opengl = window && driver->Initialize(window);
        }
        if (!opengl && !driver->InitializeNullDevice()) {
            driver.reset();
            return;
        }
        driver->SetViewPort(0, 0, kWidth, kHeight);
        driver->ClearColor(0, 0, 0, 1);

        // The placeholder texture of text entities, written by the library.
        root = std::filesystem::temp_directory_path() / ("vok_text_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root / "ui");
        irr::video::IVideoDriver* video = driver->GetDevice()->getVideoDriver();
        irr::video::IImage* image = video->createImage(irr::video::ECF_A8R8G8B8, irr::core::dimension2du(4, 4));
        image->fill(irr::video::SColor(255, 255, 255, 255));
        video->writeImageToFile(image, (root / "ui" / "def_text.png").c_str());
        image->drop();

        resources = std::make_unique<ResourceManager>(nullptr);
        RegisterEngineResourceKinds(*resources);
        resources->SetResourceRoot(root.c_str());
        resources->SetMultiMediaDriver(driver.get());
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver.get());
        scene->SetResourceManager(resources.get());
        scene->SetDisplaySettings(kWidth, kHeight, 32, false);
        scene->AddFont(0, "SimHei", kSize, 0, 0);

        const char* names[] = {"Guard", "Merchant", "Archer", "Wolf", "Traveller", "Smith"};
        for (int i = 0; i < kTexts; ++i) {
            std::string s =
                std::string(names[i % 6]) + " " + std::to_string(i) + "  hp " + std::to_string(i * 7 % 100) + "/100";
            STextInfo t;
            t.SetText(s.c_str());
            t.rect.left = i % 8 * 128;
            t.rect.top = i / 8 * 6;
            t.rect.right = t.rect.left + 128;
            t.rect.bottom = t.rect.top + kSize + 2;
            texts.push_back(t);
            wide.emplace_back(s.begin(), s.end());
        }
    }
    ~Setup() {
        scene.reset();
        resources.reset();
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    void SceneFrame() {
        for (STextInfo& t : texts) scene->RenderText(&t);
        driver->BeginScene();
        scene->UpdateTexts();
        driver->EndScene();
        driver->EndDrawText();
        scene->ResetText();
    }

    void GuiFontFrame(irr::gui::IGUIFont* font) {
        driver->BeginScene();
        const irr::core::recti window(0, 0, kWidth, kHeight);
        for (size_t i = 0; i < texts.size(); ++i) {
            const RECT& r = texts[i].rect;
            font->draw(wide[i].c_str(),
                       irr::core::recti(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                                        static_cast<int>(r.bottom)),
                       irr::video::SColor(255, 255, 255, 255), false, false, &window);
        }
        driver->EndScene();
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

bool Ready(benchmark::State& state, Setup& s) {
    if (!s.driver || !s.scene || !s.scene->GetVokFont(0)) {
        state.SkipWithError("no device or font");
        return false;
    }
    state.SetLabel(s.opengl ? "OpenGL" : "null video driver");
    return true;
}

void BM_SceneText(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    s.SceneFrame();  // the records and their entities are made once
    for (auto _ : state) s.SceneFrame();
    state.SetItemsProcessed(state.iterations() * kTexts);
    state.counters["records"] = s.scene->GetActiveTextCount();
}

// The submission alone: every text matched against the active records.
void BM_SceneTextSubmit(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    s.SceneFrame();
    for (auto _ : state) {
        for (STextInfo& t : s.texts) s.scene->RenderText(&t);
        s.scene->ResetText();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_IrrGuiFont(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    irr::gui::IGUIFont* font = s.driver->GetDevice()->getGUIEnvironment()->getBuiltInFont();
    s.GuiFontFrame(font);
    for (auto _ : state) s.GuiFontFrame(font);
    state.SetItemsProcessed(state.iterations() * kTexts);
}

}  // namespace

BENCHMARK(BM_SceneText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneTextSubmit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrrGuiFont)->Unit(benchmark::kMillisecond);
