// Demo of the runtime on its bundled data: the engine root reads the bundled
// engine ini, opens the game window, and its scene manager draws a scene of
// about a thousand entities built from the model in the demo's resource
// package, over the packaged terrain, frame after frame through an orbiting
// camera with culling, a fading blocker, point lights sharing the eight
// hardware lights, a panel of the two-dimensional pass and the frame's
// counters as scene text (Irrlicht's OpenGL driver in a GLX child of the SDL
// window); the camera controller keeps the orbiting eye out of a hill and a
// tall crate (FollowCamera.h). That scene is "--engine"'s; without options
// the display runs the demo game's level (GameFolder.h, WalkingScene.h).
// "--server" prints the settings of the engine in its server form instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "apps/vokdemo/CompanionShow.h"
#include "apps/vokdemo/DressedModels.h"
#include "apps/vokdemo/FollowCamera.h"
#include "apps/vokdemo/GameFolder.h"
#include "engine/root/Engine.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/core/OS.h"
#include "engine/scene/Camera.h"
#include "engine/scene/EffEntity.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Light.h"
#include "engine/scene/ParticleEntity.h"
#include "engine/scene/SceneManager.h"
#include "apps/vokdemo/ShadowShow.h"
#include "apps/vokdemo/SwayingCrates.h"
#include "apps/vokdemo/SwordSwing.h"
#include "apps/vokdemo/LitCrates.h"
#include "apps/vokdemo/TerrainEditing.h"
#include "platform/GameWindow.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace {

struct Options {
    std::string ini = std::string(VOK_DEMO_DATA) + "/engine.ini";
    std::string logName = "vokdemo";
    bool server = false;
    long frames = -1;  // until the window is closed
    std::string screenshot;
    // Frames saved along the way: after that many frames, into that file.
    std::vector<std::pair<long, std::string>> shots;
    int width = 800, height = 600;
    bool stillCamera = false;
    bool sway = true;
    bool edit = false, clay = false;
    std::string game;  // a game folder the display object runs over
    bool engine = false;  // the engine's own scene instead of the demo game
    bool fullScreen = false;
};

void Usage(std::FILE* to = stderr) {
    std::fprintf(to,
                 "usage: vokdemo [--game FOLDER] [--log NAME] [--frames N] [--screenshot FILE] [--shot N FILE]\n"
                 "               [--fullscreen]\n"
                 "       vokdemo --engine [--ini PATH] [--log NAME] [--frames N] [--screenshot FILE] [--shot N FILE]\n"
                 "                        [--size WxH] [--fullscreen]\n"
                 "       vokdemo --server [--ini PATH] [--log NAME]\n"
                 "  --frames N        draw N frames, then exit (default: until the window is closed)\n"
                 "  --screenshot FILE save the last frame (.bmp, .png or .jpg)\n"
                 "  --shot N FILE     save the frame drawn after N frames too, with where things stand then\n"
                 "                    (repeatable)\n"
                 "  --fullscreen      switch the window to full screen before the first frame (as a game's\n"
                 "                    \"render_fullscreen\" does)\n"
                 "  --still           the camera stays where it starts\n"
                 "  --no-sway         the skinned crates stand still\n"
                 "  --edit            a hill rises and sinks under the brush (outline, selection); in a game\n"
                 "                    through the display's editing operations\n"
                 "  --clay            the ground is the package's read-only copy, terrain\\demo.cmp\n"
                 "  --server          print the engine settings of the server form; no window\n"
                 "  --game FOLDER     run the display over a game folder (client.ini, game.ugs, resource.zip,\n"
                 "                    game.gsc); without it, over the demo game, demo/game\n"
                 "  --engine          the engine's own scene of demo/data instead of a game; --ini, --size,\n"
                 "                    --still, --no-sway and --clay choose it too\n");
}

// Options that only the engine's own scene has choose it.
bool EngineOnlyOption(const char* a) {
    for (const char* name : {"--ini", "--size", "--still", "--no-sway", "--clay"})
        if (!std::strcmp(a, name)) return true;
    return false;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (EngineOnlyOption(a)) o.engine = true;
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--ini") && hasValue) {
            o.ini = argv[++i];
        } else if (!std::strcmp(a, "--log") && hasValue) {
            o.logName = argv[++i];
        } else if (!std::strcmp(a, "--game") && hasValue) {
            o.game = argv[++i];
        } else if (!std::strcmp(a, "--engine")) {
            o.engine = true;
        } else if (!std::strcmp(a, "--server")) {
            o.server = true;
        } else if (!std::strcmp(a, "--frames") && hasValue) {
            char* end = nullptr;
            o.frames = std::strtol(argv[++i], &end, 10);
            if (!end || *end || o.frames <= 0) return false;
        } else if (!std::strcmp(a, "--fullscreen")) {
            o.fullScreen = true;
        } else if (!std::strcmp(a, "--still")) {
            o.stillCamera = true;
        } else if (!std::strcmp(a, "--edit") || !std::strcmp(a, "--clay")) {
            (a[2] == 'e' ? o.edit : o.clay) = true;
        } else if (!std::strcmp(a, "--no-sway")) {
            o.sway = false;
        } else if (!std::strcmp(a, "--screenshot") && hasValue) {
            o.screenshot = argv[++i];
        } else if (!std::strcmp(a, "--shot") && i + 2 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n <= 0) return false;
            o.shots.emplace_back(n, argv[++i]);
        } else if (!std::strcmp(a, "--size") && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2 || o.width < 16 || o.height < 16 ||
                o.width > 8192 || o.height > 8192)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void ReportFullScreen(vokplat::GameWindow* window, bool switched) {
    int w = 0, h = 0;
    vokplat::GameWindowClientSize(window, &w, &h);
    std::printf("full screen:       %s, window %dx%d\n", switched ? "on" : "refused", w, h);
}

void PrintSettings(const CEngine& engine) {
    std::printf("engine ini:        %s (%s)\n", engine.m_szIniPath, engine.m_bConfigLoaded ? "read" : "not read");
    std::printf("project path:      %s\n", engine.m_szPrjPath);
    std::printf("form:              %s\n", engine.m_bClient ? "client" : "server");
    std::printf("bits per pixel:    %u\n", engine.m_nBitsPerPixel);
    std::printf("full screen:       %d\n", engine.m_nFullScreen);
    std::printf("shadow/effect:     %d/%d\n", engine.m_nShadow, engine.m_nEffect);
    std::printf("wireframe/mipmap:  %d/%d\n", engine.m_nWireframe, engine.m_nMipmap);
    std::printf("bloom/fps:         %d/%d\n", engine.m_nBloom, engine.m_nFps);
    std::printf("level of detail:   %g\n", engine.m_fLod);
    const char* pools[6] = {"mesh", "texture", "animation", "skeleton", "effect", "terrain"};
    for (int i = 0; i < 6; ++i) std::printf("%-9s buffer:  %d bytes\n", pools[i], engine.m_nPoolSize[i]);
    std::printf("outline colour:    %.3f %.3f %.3f %.3f\n", engine.m_fOutlineColour[0], engine.m_fOutlineColour[1],
                engine.m_fOutlineColour[2], engine.m_fOutlineColour[3]);
    std::printf("outline vector:    %g %g %g\n", engine.m_fOutlineVector[0], engine.m_fOutlineVector[1],
                engine.m_fOutlineVector[2]);
    std::printf("volume:            %d (ambient %d, effects %d)\n", engine.m_nVolume, engine.m_nAmbientVolume,
                engine.m_nEffectsVolume);
    std::printf("camera object mode %d, clear depth %d\n", engine.m_nObjectMode, engine.m_nClearZBuffer);
}

// ---- the scene ---------------------------------------------------------------

constexpr int kGrid = 32;          // crates per side
constexpr float kSpacing = 6.0f;   // between crates
constexpr float kCullFar = 90.0f;  // the camera's culling distance (and fog end)

struct Demo {
    SceneManager* scene = nullptr;
    Camera* camera = nullptr;
    Camera* panelCamera = nullptr;
    Viewport* viewport = nullptr;
    Viewport* panelViewport = nullptr;
    Entity* blocker = nullptr;
    ParticleEntity* fountain = nullptr;
    EffEntity* sparks = nullptr;
    SwayingCrates swaying;
    DressedModels dressed;
    Entity* middle = nullptr;
    LitCrates lit;
    ShadowShow shadows;
    CompanionShow companions;
    SwordSwing sword;
    int entities = 0;
};

// A blue fountain built in code: particles thrown up in a cone, slowing,
// growing and fading.
ParticleDefinition FountainDefinition() {
    ParticleDefinition d;
    d.particleCount = 80;
    d.flags = PARTICLE_MOTION | PARTICLE_SIZE | PARTICLE_COLOUR;
    d.lifetime = 2.0f;
    d.rate = 60.0f;
    d.coneAngle = 12.0f;
    d.initialVelocity = Vector3(0, 3.2f, 0);
    d.billboardWidth = d.billboardHeight = 0.25f;
    d.cornerA = Vector3(-0.1f, 0, -0.1f);
    d.cornerB = Vector3(0.1f, 0.05f, 0.1f);
    d.startBlock.acceleration = d.endBlock.acceleration = Vector3(0, -2.5f, 0);
    d.startBlock.colour[0] = 0.5f;
    d.startBlock.colour[1] = 0.8f;
    d.startBlock.duration = 1.0f;
    d.endBlock.colour[0] = 0.2f;
    d.endBlock.colour[1] = 0.4f;
    d.endBlock.colour[3] = 0.0f;
    d.endBlock.size = Vector3(2.5f, 2.5f, 2.5f);
    d.fillCode = 2;  // solid quads (0 would draw them as wire frames)
    return d;
}

// The ground: the package's TER terrain, drawn in its three materials.
ITerrain* MakeGround(SceneManager* scene) {
    ITerrain* ground = scene->CreateTerrain("ground", "terrain\\demo.ter", 0);
    if (ground) ground->SetSpaceId(0);
    return ground;
}

// Where an object standing at (x, z) has its foot.
float GroundY(SceneManager* scene, float x, float z) {
    float y = 0.0f;
    return scene->GetTerrainY(x, z, y) ? y : 0.0f;
}

// The scene graph's own objects: crates from the package on a grid over the
// packaged terrain, a blocker that stands between eye and target, a sun
// and point lights, and a panel drawn by a two-dimensional camera.
bool BuildScene(CEngine& engine, const Options& o, Demo& d) {
    SceneManager* scene = d.scene = engine.GetSceneManager();
    scene->ToggleRendering(true);
    if (!(o.clay ? vokdemo::MakeClayGround(scene) : MakeGround(scene))) return false;
    // Objects between eye and target fade.
    scene->FrameSettings().objectMode = 2;

    d.viewport = scene->CreateViewport(0, 0, 0, o.width, o.height, 0);
    d.camera = scene->CreateCamera(0, "eye");
    if (!d.viewport || !d.camera) return false;
    d.camera->SetSpaceId(0);
    d.camera->SetViewportIndex(0);
    d.camera->SetFovy(55.0f);
    d.camera->SetAspect(static_cast<float>(o.width) / static_cast<float>(o.height));
    d.camera->SetZNear(0.3f);
    d.camera->SetZFar(kCullFar);

    for (int row = 0; row < kGrid; ++row)
        for (int column = 0; column < kGrid; ++column) {
            // The crates beside the middle one are of the group the light
            // map's object search walks.
            const bool beside = std::abs(row - kGrid / 2) + std::abs(column - kGrid / 2) == 1;
            Entity* crate = scene->CreateEntity("crate", "models\\crate.tms", 0, beside ? 1 : 7, 0, false);
            if (!crate) return false;
            const float x = static_cast<float>(column - kGrid / 2) * kSpacing;
            const float z = static_cast<float>(row - kGrid / 2) * kSpacing;
            crate->Scale(1.6f);
            crate->Translate(x, GroundY(scene, x, z) + 0.9f, z);
            // The middle crate, where the camera looks, stays square to the grid.
            crate->RotateAbs(0.0f, static_cast<float>(((row - kGrid / 2) * 7 + (column - kGrid / 2) * 13) % 90), 0.0f);
            crate->UpdateBoundingBox();
            if (row == kGrid / 2 && column == kGrid / 2) d.middle = crate;
            ++d.entities;
        }
    if (!d.swaying.Build(scene, o.sway)) return false;
    d.entities += static_cast<int>(d.swaying.crates.size());
    if (!d.lit.Build(scene, d.middle, o.stillCamera)) return false;
    ++d.entities;
    if (!d.shadows.Build(scene, scene->GetDriver())) return false;
    d.entities += static_cast<int>(d.shadows.crates.size());
    // A package without the sword's files still shows the rest.
    if (!d.sword.Build(scene, o.sway)) std::fprintf(stderr, "vokdemo: the swung sword is incomplete\n");
    // Group 1 is what the blocker test along the view walks.
    d.blocker = scene->CreateEntity("blocker", "models\\crate.tms", 0, 1, 0, false);
    if (!d.blocker) return false;
    d.blocker->Scale(0.5f);
    ++d.entities;

    // Particles: a fountain built in code and an effect entity read from the
    // package, whose particle part starts on its clock. Their quads face the
    // camera of space 0.
    d.fountain = scene->CreateParticleEntity("fountain", 0, 3, 0);
    if (!d.fountain) return false;
    d.fountain->CreateFromDefinition(FountainDefinition(), nullptr, "fountain");
    d.fountain->Translate(Vector3(-2.5f, 0.05f, 2.5f));
    d.fountain->Reset();
    d.sparks = scene->CreateEffEntity("sparks", 0, 3, 0);
    if (!d.sparks) return false;
    d.sparks->Translate(Vector3(2.5f, 0.05f, -2.5f));
    if (!d.sparks->Create(0, "effects\\sparks.oce", "sparks.effect", 0))
        std::fprintf(stderr, "vokdemo: the effect effects\\sparks.oce did not load\n");

    scene->SetAmbientLight(Color4(0.3f, 0.3f, 0.35f, 1.0f));
    Light* sun = scene->CreateLight("sun");
    if (sun) {
        sun->SetType(LIGHT_DIRECTIONAL);
        sun->SetDiffuse(1.0f, 0.95f, 0.85f);
        sun->SetSpecular(1.0f, 1.0f, 1.0f);
        sun->SetDirection(0.4f, 1.0f, 0.3f);  // towards the light
        sun->SetSlot(0);
        sun->Apply();
    }
    // Sixteen point lights over the grid: the eight hardware lights go to
    // those in view, frame by frame.
    for (int i = 0; i < 16; ++i) {
        Light* lamp = scene->CreateLight("lamp");
        if (!lamp) break;
        const float a = static_cast<float>(i) * 0.3927f, r = 10.0f + static_cast<float>(i % 4) * 18.0f;
        lamp->SetPosition(r * std::cos(a), 2.0f, r * std::sin(a));
        lamp->SetDiffuse((i & 1) ? 1.0f : 0.3f, 0.5f, (i & 1) ? 0.2f : 1.0f);
        lamp->SetAttenuation(14.0f, 1.0f, 0.2f, 0.0f);
    }
    const float fog[4] = {0.45f, 0.62f, 0.85f, 1.0f};
    scene->Fog(1, Color4(fog[0], fog[1], fog[2], fog[3]), 0.0f, kCullFar * 0.45f, kCullFar);

    // The two-dimensional pass: a panel of the crate's texture.
    d.panelViewport = scene->CreateViewport(1, 0, 0, o.width, o.height, 0);
    d.panelCamera = scene->CreateCamera(1, "panels");
    if (!d.panelViewport || !d.panelCamera) return false;
    d.panelCamera->SetMode(Camera::MODE_2D);
    d.panelCamera->SetSpaceId(1);
    d.panelCamera->SetViewportIndex(1);
    d.panelCamera->SetPosition(Vector3(0, 0, 0));
    d.panelCamera->LookAt(Vector3(0, 0, -1));
    d.panelCamera->SetZNear(0.3f);
    d.panelCamera->SetZFar(60.0f);
    Entity* panel = scene->CreatePanelEntity("panel", "models\\crate.png", 1, 0, 0, 0, 0, nullptr, false);
    if (!panel) return false;
    const AxisAlignedBox& box = panel->GetOrigBox();
    const float side = std::max(box.GetMax().x - box.GetMin().x, 1.0f);
    const float scale = 48.0f / side;
    panel->Scale(scale, scale, 1.0f);
    panel->Translate(12.0f + 24.0f, 12.0f + 24.0f, 5.0f);
    // A package without the dressed models' files still shows the rest.
    if (!d.dressed.Build(scene, panel)) std::fprintf(stderr, "vokdemo: the dressed models are incomplete\n");
    if (!d.companions.Build(scene, d.middle)) std::fprintf(stderr, "vokdemo: the companions' models did not load\n");
    return vokdemo::AddFollowCamera(engine, *d.camera);
}

// The frame's counters as scene text, top left, in yellow: handed to the
// scene every frame (a text not handed in is retired by the next
// two-dimensional pass). The words change at most twice a second, so the
// text keeps its record, entity and quads in between.
class Counters {
public:
    static constexpr int kFont = 0;
    static constexpr int kFontSize = 16;

    explicit Counters(SceneManager* scene) : m_scene(scene) { m_scene->AddFont(kFont, "SimHei", kFontSize, 0, 0); }

    void Update(uint32_t visited, uint32_t drawn, uint32_t triangles, int fps, bool now) {
        const uint32_t tick = OS_GetTick();
        if (!now && tick - m_changed < 500) return;
        m_changed = tick;
        std::snprintf(m_words, sizeof m_words, "\\cFFFF00;visited %u  drawn %u\ntriangles %u  fps %d", visited, drawn,
                      triangles, fps);
    }

    void Submit(int windowWidth) {
        STextInfo t;
        t.SetText(m_words);
        t.fontId = kFont;
        t.rect.left = 10;
        t.rect.top = 8;
        t.rect.right = windowWidth - 10;
        t.rect.bottom = 8 + 3 * kFontSize;
        t.z = 1.0f;  // within the two-dimensional camera's depths
        m_scene->RenderText(&t);
    }

private:
    SceneManager* m_scene;
    uint32_t m_changed = 0;
    char m_words[128] = "\\cFFFF00;visited 0  drawn 0\ntriangles 0  fps 0";
};

int RunWindow(const Options& o) {
    if (!vokplat::DisplayAvailable()) {
        std::fprintf(stderr, "vokdemo: no X display (run under Xvfb, or use --server)\n");
        return 1;
    }
    CEngine engine;
    if (!engine.SetIniFile(o.ini.c_str())) {
        std::fprintf(stderr, "vokdemo: ini path too long\n");
        return 1;
    }
    engine.SetPrjPath(o.ini.c_str());
    // The resource packages lie beside the ini.
    engine.SetProjectPrefix(engine.m_szPrjPath);
    engine.SetViewSize(o.width, o.height, false);
    if (engine.Initialize(true) != 0) {
        std::fprintf(stderr, "vokdemo: engine initialisation failed\n");
        return 1;
    }
    engine.SetViewSize(o.width, o.height, false);  // the ini does not set the window size
    IMultiMediaDriver* driver = engine.GetMultiMediaDriver();
    if (!driver) {
        std::fprintf(stderr, "vokdemo: no multimedia driver\n");
        return 1;
    }

    vokplat::GameWindowOptions wo;
    wo.width = o.width;
    wo.height = o.height;
    vokplat::GameWindow* window = vokplat::CreateGameWindow("VokGame demo", wo);
    if (!window) {
        std::fprintf(stderr, "vokdemo: %s\n", vokplat::LastWindowError().c_str());
        return 1;
    }
    HWND hwnd = window;
    int status = 0;
    Demo d;
    if (!driver->Initialize(hwnd) ||
        engine.SetDisplay(hwnd, static_cast<unsigned>(o.width), static_cast<unsigned>(o.height), engine.m_nBitsPerPixel,
                          false) != 0) {
        std::fprintf(stderr, "vokdemo: the OpenGL device could not be opened in the window\n");
        status = 1;
    } else if (!BuildScene(engine, o, d)) {
        std::fprintf(stderr, "vokdemo: the scene did not build from %sresource.zip\n", engine.m_szPrjPath);
        status = 1;
    } else {
        driver->ClearColor(0.45f, 0.62f, 0.85f, 1.0f);
        if (o.fullScreen) ReportFullScreen(window, engine.ToggleFullScreen(true));
        std::printf("entities:          %d crates from models\\crate.tms\n", d.entities);
        long frame = 0;
        uint32_t lastLog = OS_GetTick();
        uint32_t visited = 0, drawn = 0, triangles = 0;
        Counters counters(d.scene);
        vokdemo::TerrainEditor editor;
        if (o.edit && !editor.Start(d.scene, 0.0f, 0.0f)) std::fprintf(stderr, "vokdemo: --edit needs the editable ground\n");
        while (o.frames < 0 || frame < o.frames) {
            if (!vokplat::PumpGameWindow(window)) break;
            // Deferred removals go first, as every display frame does.
            d.scene->FinalProcess();
            if (!driver->BeginScene()) break;
            const bool last = o.frames > 0 && frame == o.frames - 1;
            if (last && !o.screenshot.empty()) driver->ScreenShot(o.screenshot.c_str());
            // What a run of that many frames would save (the frame's end
            // writes it), and below where its swaying crates would stand:
            // one run serves several.
            for (const auto& [at, file] : o.shots)
                if (frame == at - 1) driver->ScreenShot(file.c_str());

            // Frame-count animation: a screenshot of frame N is always the same.
            const float t = o.stillCamera ? 0.0f : static_cast<float>(frame) * 0.03f;
            // The scene clock the animations play by runs at 60 frames a second.
            if (frame > 0) d.scene->AdvanceSceneClock(16);
            d.shadows.Animate(static_cast<uint32_t>(frame) * 16u);
            editor.Frame(d.scene->GetSceneClock());
            const Vector3 target(0, 0.5f, 0);
            const Vector3 eye(7.0f * std::sin(0.4f + t * 0.2f), 4.0f, 7.0f * std::cos(0.4f + t * 0.2f));
            vokdemo::FollowCamera(engine, *d.camera, eye, target, 1.0f / 60.0f);
            // The blocker keeps between eye and target and fades there.
            const Vector3 between = eye + (target - eye) * 0.5f;
            d.blocker->DoTranslate(between.x, between.y, between.z, nullptr, 0);
            d.blocker->RegisterUpdate();
            d.lit.Update(d.scene, t);
            d.companions.Update(d.scene, t);
            d.sword.Update(static_cast<float>(d.scene->GetSceneClock()) / 1000.0f);

            // The orthographic pass leaves the environment's ambient colour
            // behind; this scene has no environment state of its own.
            d.scene->SetAmbientLight(Color4(0.45f, 0.45f, 0.5f, 1.0f));
            d.scene->ResetStatistics();
            d.scene->RenderPerspectiveScene(d.camera, d.viewport, false, 1.0f / 60.0f);
            // The counters are those of the three-dimensional scene; the
            // two-dimensional pass adds its panel and the text's quads.
            visited = d.scene->GetVisitedCount();
            drawn = d.scene->GetDrawnObjects();
            triangles = d.scene->GetDrawnTriangles();
            counters.Update(visited, drawn, triangles, driver->GetFPS(), frame == 1);
            counters.Submit(o.width);
            d.scene->Render2DSplitScreen(d.panelCamera, d.panelViewport, false, 1.0f / 60.0f);
            if (OS_GetTick() - lastLog >= 1000) {
                lastLog = OS_GetTick();
                PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "frame %ld: visited %u, drawn %u objects, %u triangles", frame,
                                visited, drawn, triangles);
            }
            if (!driver->EndScene()) break;
            // The texts of the frame are drawn: the next frame hands in its own.
            d.scene->ResetText();
            driver->EndDrawText();
            ++frame;
            int rect[4];
            for (const auto& shot : o.shots)
                if (frame == shot.first && d.swaying.ScreenRect(d.scene, rect))
                    std::printf("shot %ld swaying crates: %d %d %d %d\n", frame, rect[0], rect[1], rect[2], rect[3]);
        }
        std::printf("frames drawn:      %ld (%lu primitives in the last)\n", frame, driver->GetNumFaces());
        std::printf("last frame:        visited %u, drawn %u objects, %u triangles\n", visited, drawn, triangles);
        std::printf("blocker alpha:     %.2f\n", d.blocker->GetTransparency());
        std::printf("dressed models:    %d controllers from effect scripts\n", d.dressed.controllers);
        std::printf("light patch:       %d triangles\n", d.lit.PatchTriangles());
        std::printf("baked shadows:     %d of %zu crates\n", d.shadows.baked, d.shadows.crates.size());
        std::printf("companions:        %d (fur, shell, band, particles following)\n", d.companions.Count());
        std::printf("sword effects:     %d parts, trail of %d triangles, %d rump copies shown\n",
                    d.sword.EffectParts(), d.sword.trailTriangles, d.sword.rumpCopiesShown);
        int rect[4];
        if (d.swaying.ScreenRect(d.scene, rect))
            std::printf("swaying crates:    %d %d %d %d\n", rect[0], rect[1], rect[2], rect[3]);
        for (const auto& [at, file] : o.shots)
            if (at <= frame && !vokplat::FileExists(file.c_str())) {
                std::printf("shot %ld:           %s (not written)\n", at, file.c_str());
                status = 1;
            }
        if (!o.screenshot.empty()) {
            const bool written = vokplat::FileExists(o.screenshot.c_str());
            std::printf("screenshot:        %s%s\n", o.screenshot.c_str(), written ? "" : " (not written)");
            if (!written) status = 1;
        }
    }
    // Entities go before the device they draw through.
    if (d.scene) d.scene->Reset();
    // The device lives inside the window: close it first.
    driver->Release();
    vokplat::DestroyGameWindow(window);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a)
        if (!std::strcmp(argv[a], "--help") || !std::strcmp(argv[a], "-h")) {
            std::fputs("vokdemo: the engine's and the display's demo (scripts/run-demo.sh runs it).\n\n", stdout);
            Usage(stdout);
            return 0;
        }
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        Usage();
        return 2;
    }
    PLog(0)->SetPrjName(o.logName.c_str(), true);
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo starting with %s", o.ini.c_str());

    int status = 0;
    if (o.server) {
        CEngine engine;
        if (!engine.SetIniFile(o.ini.c_str())) {
            std::fprintf(stderr, "vokdemo: ini path too long\n");
            return 1;
        }
        engine.SetPrjPath(o.ini.c_str());
        if (engine.Initialize(false) != 0) {
            std::fprintf(stderr, "vokdemo: engine initialisation failed\n");
            return 1;
        }
        PrintSettings(engine);
    } else {
        if (o.engine && !o.game.empty()) {
            Usage();
            return 2;
        }
        // Without a choice the demo game's level runs.
        if (!o.engine && o.game.empty()) o.game = VOK_DEMO_GAME;
        status = o.engine ? RunWindow(o) : vokdemo::RunGameFolder({o.game, o.frames, o.screenshot, o.edit, o.shots, o.fullScreen});
        // The window and device are closed: SDL goes too, so that none of
        // its threads is still running while the process exits.
        vokplat::ShutdownMedia();
    }
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo finished");
    // A log named by an absolute path is not under the current folder.
    const char* logFile = PLog(0)->GetCurrentFileName();
    std::printf("log file:          %s%s%s\n", logFile[0] == '/' ? "" : vokplat::CurrentDirectory().c_str(),
                logFile[0] == '/' ? "" : "/", logFile);
    return status;
}
