// The in-game UI's frame: 40 edit boxes and 10 lists of 20 rows, the same
// texts every frame, at a font of 12 pixels:
//   VokUI         RenderUI (each box and each shown cell makes its text
//                 request and hands it to the display, which matches it
//                 against the scene's active texts), then the orthographic
//                 pass's text upkeep and ResetText, as the display's frame
//                 runs them;
//   IrrGuiEnv     the library's GUI environment holding as many edit boxes
//                 and list boxes with the same texts (its built-in font: it
//                 has no CJK glyphs, hence ASCII texts), drawAll.
// Both run in frames of the same device: OpenGL when a display is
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
#include "game/data/ResRecords.h"
#include "game/display/VokDisplay.h"
#include "game/display/VokUI.h"
#include "platform/GameWindow.h"

using namespace VokD3D;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kBoxes = 40, kLists = 10, kRows = 20;
constexpr int kSize = 12;
constexpr int kRowHeight = kSize + 2;

// Display 0 of the benchmark: the scene's texts and classification.
SceneManager* g_scene = nullptr;
class SceneDisplay : public IVokDisplay {
public:
    void RenderText(STextInfo* t) override {
        if (g_scene && t) g_scene->RenderText(t);
    }
    bool TranslateText(uint32_t, char* out, const char* in) override {
        return g_scene && g_scene->ConversionText(out, STextInfo::kTextBytes, in);
    }
};

class NoPlatform : public IGuiPlatform {
public:
    bool PutText(const std::string&) override { return false; }
    bool TakeText(std::string&) override { return false; }
    void SetTextInput(bool) override {}
};

std::string BoxText(int i) { return "Edit box " + std::to_string(i) + ": some typed text"; }
std::string RowText(int list, int row) {
    return "List " + std::to_string(list) + " row " + std::to_string(row) + " item";
}

struct Setup {
    vokplat::GameWindow* window = nullptr;
    std::unique_ptr<CMultiMediaDriverIrr> driver;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<SceneManager> scene;
    std::filesystem::path root;
    std::vector<SUICtrl> controls;
    std::vector<SFont> fonts;
    NoPlatform platform;
    std::unique_ptr<CVokUI> ui;
    IVokDisplay* display = nullptr;
    bool opengl = false;

    Setup() : driver(new CMultiMediaDriverIrr(kWidth, kHeight)) {
        if (vokplat::DisplayAvailable()) {
            vokplat::GameWindowOptions options;
            options.width = kWidth;
            options.height = kHeight;
            window = vokplat::CreateGameWindow("ui bench", options);
            opengl = window && driver->Initialize(window);
        }
        if (!opengl && !driver->InitializeNullDevice()) {
            driver.reset();
            return;
        }
        driver->SetViewPort(0, 0, kWidth, kHeight);
        driver->ClearColor(0, 0, 0, 1);

        // The placeholder texture of text entities, written by the library.
        root = std::filesystem::temp_directory_path() / ("vok_ui_bench_" + std::to_string(std::random_device{}()));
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
        g_scene = scene.get();
        SetDisplayMaker([]() -> IVokDisplay* { return new SceneDisplay; });
        display = InitVokDisplay(0);

        // Boxes in four columns of ten above the lists; lists side by side.
        SFont font;
        font.height = kSize;
        fonts.push_back(font);
        for (int i = 0; i < kBoxes; ++i) {
            SUICtrl c;
            c.kind = kGuiEditNormal;
            c.left = static_cast<uint16_t>(i % 4 * 256);
            c.top = static_cast<uint16_t>(i / 4 * 24);
            c.right = static_cast<uint16_t>(c.left + 250);
            c.bottom = static_cast<uint16_t>(c.top + 20);
            c.lineCount = 1;
            c.lineLength = 60;
            controls.push_back(c);
        }
        for (int i = 0; i < kLists; ++i) {
            SUICtrl c;
            c.kind = kGuiList;
            c.left = static_cast<uint16_t>(i * 102);
            c.top = 250;
            c.right = static_cast<uint16_t>(c.left + 100);
            c.bottom = static_cast<uint16_t>(250 + kRows * kRowHeight);
            c.lineCount = 1;
            c.lineLength = kRows;
            controls.push_back(c);
        }
        ui = std::make_unique<CVokUI>();
        ui->SetPlatform(&platform);
        ui->Init(nullptr, static_cast<uint16_t>(controls.size()), controls.data(), 1, fonts.data());
        for (int i = 0; i < kBoxes + kLists; ++i) ui->Display(static_cast<uint32_t>(i), true);
        for (int i = 0; i < kBoxes; ++i) ui->SetString(static_cast<uint32_t>(i), BoxText(i).c_str(), 0, 0);
        for (int l = 0; l < kLists; ++l) {
            const auto index = static_cast<uint32_t>(kBoxes + l);
            // Every row shown a line apart, as the library's list box shows them.
            ui->ListOf(index)->m_fHeight = static_cast<float>(kRows * kRowHeight);
            for (int r = 0; r < kRows; ++r) ui->AddListString(index, (RowText(l, r) + "\x01").c_str());
        }

        irr::gui::IGUIEnvironment* env = driver->GetDevice()->getGUIEnvironment();
        for (int i = 0; i < kBoxes; ++i) {
            const SUICtrl& c = controls[static_cast<size_t>(i)];
            const std::string s = BoxText(i);
            const std::wstring w(s.begin(), s.end());
            env->addEditBox(w.c_str(), irr::core::recti(c.left, c.top, c.right, c.bottom), false);
        }
        for (int l = 0; l < kLists; ++l) {
            const SUICtrl& c = controls[static_cast<size_t>(kBoxes + l)];
            irr::gui::IGUIListBox* list =
                env->addListBox(irr::core::recti(c.left, c.top, c.right, c.bottom), nullptr, -1, false);
            for (int r = 0; r < kRows; ++r) {
                const std::string s = RowText(l, r);
                const std::wstring w(s.begin(), s.end());
                list->addItem(w.c_str());
            }
        }
    }
    ~Setup() {
        if (ui) ui->DeleteAllObj();
        ui.reset();
        if (display) ReleaseVokDisplay(&display);
        SetDisplayMaker(nullptr);
        g_scene = nullptr;
        scene.reset();
        resources.reset();
        driver.reset();
        if (window) vokplat::DestroyGameWindow(window);
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }

    void UiFrame() {
        ui->RenderUI();
        driver->BeginScene();
        scene->UpdateTexts();
        driver->EndScene();
        driver->EndDrawText();
        scene->ResetText();
    }

    void GuiFrame() {
        driver->BeginScene();
        driver->GetDevice()->getGUIEnvironment()->drawAll();
        driver->EndScene();
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

bool Ready(benchmark::State& state, Setup& s) {
    if (!s.driver || !s.scene || !s.scene->GetVokFont(0) || !s.ui) {
        state.SkipWithError("no device or font");
        return false;
    }
    state.SetLabel(s.opengl ? "OpenGL" : "null video driver");
    return true;
}

constexpr int kTextsPerFrame = kBoxes + kLists * kRows;

void BM_VokUI(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    s.UiFrame();  // the records and their entities are made once
    for (auto _ : state) s.UiFrame();
    state.SetItemsProcessed(state.iterations() * kTextsPerFrame);
    state.counters["texts"] = s.scene->GetActiveTextCount();
}

// The UI's own part: the requests made and matched, no drawing.
void BM_VokUIRequests(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    s.UiFrame();
    for (auto _ : state) {
        s.ui->RenderUI();
        s.scene->ResetText();
    }
    state.SetItemsProcessed(state.iterations() * kTextsPerFrame);
}

void BM_IrrGuiEnv(benchmark::State& state) {
    Setup& s = Get();
    if (!Ready(state, s)) return;
    s.GuiFrame();
    for (auto _ : state) s.GuiFrame();
    state.SetItemsProcessed(state.iterations() * kTextsPerFrame);
}

}  // namespace

BENCHMARK(BM_VokUI)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VokUIRequests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IrrGuiEnv)->Unit(benchmark::kMillisecond);
