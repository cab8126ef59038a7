#include "apps/vokdemo/GameFolder.h"

#include "apps/vokdemo/CursorPath.h"
#include "apps/vokdemo/DisplayEditing.h"

#include "apps/vokdemo/UiPanel.h"
#include "apps/vokdemo/GameObjects.h"
#include "apps/vokdemo/WalkingScene.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/TerrainSeam.h"
#include "game/data/DataFile.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/DisplayHost.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace vokdemo {

namespace {

constexpr uint32_t kSky = 0x00D89E73;  // a game colour: blue in the third byte

bool EndsWithTer(const char* name) {
    const size_t n = strnlen(name, kFileNameBytes);
    if (n < 4) return false;
    char tail[5] = {};
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n - 4 + i])));
    return std::strcmp(tail, ".ter") == 0;
}

// The terrain a level makes from the game's entity whose second file is a
// TER file.
bool MakeTerrain(IVokDisplay& display, const CResData& game) {
    for (const SEntity& e : game.m_entities) {
        if (!EndsWithTer(e.file2)) continue;
        if (display.CreateTerrain("Terrain0", e.file2, e.spaceIndex)) {
            // The terrain's light and fog are its environment state; a
            // terrain file without one gets the default state.
            SEnvironmentState state;
            if (!display.GetEnvironmentStateInfo(0, &state)) display.AddEnvironmentStates();
            display.SetEnvironmentState(0, 0, 0.0f);
            return true;
        }
        std::fprintf(stderr, "vokdemo: the terrain %s did not load\n", e.file2);
        return false;
    }
    std::fprintf(stderr, "vokdemo: the game names no terrain\n");
    return false;
}

}  // namespace

int RunGameFolder(const GameRun& run) {
    if (!vokplat::DisplayAvailable()) {
        std::fprintf(stderr, "vokdemo: no X display (run under Xvfb)\n");
        return 1;
    }
    std::string folder = run.folder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    CVokDataFile file;
    CResData game;
    if (file.ReadOpenUnder(folder.c_str(), "game.ugs", true) != 1 || !game.LoadRes(file, false)) {
        std::fprintf(stderr, "vokdemo: %sgame.ugs is not a readable resource file\n", folder.c_str());
        return 1;
    }
    // A folder with a scene file starts its level from it; the terrain comes
    // from the scene then.
    bool badScene = false;
    const bool hasScene = ReadSceneFile(folder.c_str(), game, badScene);
    if (badScene) return 1;
    vokplat::GameWindowOptions wo;
    wo.width = game.m_renderer.width ? game.m_renderer.width : 800;
    wo.height = game.m_renderer.height ? game.m_renderer.height : 600;
    vokplat::GameWindow* window = vokplat::CreateGameWindow(game.m_title.empty() ? "VokGame" : game.m_title, wo);
    if (!window) {
        std::fprintf(stderr, "vokdemo: %s\n", vokplat::LastWindowError().c_str());
        return 1;
    }
    int status = 0;
    InstallTextDrawingDisplay();
    {
        DisplayHost host;
        UiPanel panel;
        const std::string ini = folder + "client.ini";
        if (!host.Start(window, ini.c_str(), static_cast<ENetType>(0), game, folder.c_str())) {
            std::fprintf(stderr, "vokdemo: the display did not start over %s\n", folder.c_str());
            status = 1;
        } else if (!hasScene && !MakeTerrain(*host.Display(), game)) {
            status = 1;
        } else {
            IVokDisplay& display = *host.Display();
            display.ToggleRendering(true);
            display.SetBackgroundColor(kSky);
            if (run.fullScreen) {
                const bool switched = display.Fullscreen(true);
                int w = 0, h = 0;
                vokplat::GameWindowClientSize(window, &w, &h);
                std::printf("full screen:       %s, window %dx%d\n", switched ? "on" : "refused", w, h);
            }
            // Each view of the game shows the camera of its own index, as the
            // game's start-up binds them.
            for (uint32_t v = 0; v < game.m_views.size() && v < game.m_cameras.size(); ++v) host.BondView(v, v);
            auto* scense = dynamic_cast<CD3DScense*>(&display);
            panel.Start(window, game);
            GameObjects objects;
            if (!scense || !objects.Make(*scense, game, folder)) status = 1;
            std::printf("game objects made: %zu\n", objects.Count());
            // The level loads once the spaces show through their views.
            WalkingScene walking;
            if (hasScene && (!scense || !walking.Start(*scense, game))) status = 1;
            long frame = 0;
            CursorPath cursor;
            DisplayTerrainEditor editor;
            // The brush under the lower middle of the window, on the ground
            // in front of the camera.
            if (run.edit && (!scense || !editor.Start(*scense, 0, game.m_renderer.width / 2,
                                                       game.m_renderer.height * 5 / 6)))
                std::fprintf(stderr, "vokdemo: --edit needs editable ground under the window's lower middle\n");
            while (run.frames < 0 || frame < run.frames) {
                panel.Frame(frame);
                if (!vokplat::PumpGameWindow(window)) break;
                if (scense) objects.Frame(*scense, frame);
                if (scense) walking.Frame(*scense, frame);
                if (scense) cursor.Frame(*scense, frame, game.m_renderer.width, game.m_renderer.height);
                if (scense) editor.Frame(*scense, frame);
                if (host.Frame() != 0) std::fprintf(stderr, "vokdemo: frame %ld was not drawn\n", frame);
                ++frame;
                for (const auto& [at, file] : run.shots) {
                    if (at != frame || !scense || !scense->GetMultiMediaDriver()) continue;
                    // Outside a frame the back buffer still holds the last one.
                    scense->GetMultiMediaDriver()->ScreenShot(file.c_str());
                    const bool written = vokplat::FileExists(file.c_str());
                    std::printf("shot %ld:           %s%s\n", at, file.c_str(), written ? "" : " (not written)");
                    if (!written) status = 1;
                    if (hasScene) walking.Report(*scense, game);
                }
            }
            std::printf("game frames drawn: %ld\n", frame);
            if (scense && hasScene) walking.Report(*scense, game);
            std::printf("cursor picks:      %d objects, %d scene points\n", cursor.Picks(), cursor.ScenePoints());
            if (scense) editor.Report(*scense);
            auto* engine = dynamic_cast<CD3DScense*>(&display);
            if (!run.screenshot.empty() && engine && engine->GetMultiMediaDriver()) {
                // Outside a frame the back buffer still holds the last one.
                engine->GetMultiMediaDriver()->ScreenShot(run.screenshot.c_str());
                const bool written = vokplat::FileExists(run.screenshot.c_str());
                std::printf("screenshot:        %s%s\n", run.screenshot.c_str(), written ? "" : " (not written)");
                if (!written) status = 1;
            }
            if (scense) walking.Stop(*scense);
        }
        // The display's entities and device go before the window they draw in.
        host.Stop();
    }
    RestoreDisplayFactory();
    vokplat::DestroyGameWindow(window);
    return status;
}

}  // namespace vokdemo
