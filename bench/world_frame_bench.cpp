// The client's frame in the world game's field with 100 other players in
// sight, beside the engine demo's frame of the same models:
//   WorldClientFrame   one turn of the client (vokgame's loop in this
//       process: window events, the game's tick when one is due, the
//       display's frame) playing tools/make_world_game.py's bot against the
//       login, gate and zone peers (tools/vokpeers, started here and stopped
//       at the end). The zone sends 100 other actors standing in a 10 x 10
//       grid before the camera; the game's rules show each with the skinned
//       crate, its sway played as the walk, and its name above it, and
//       place them every tick.
//   EngineDemoFrame    the demo's way (apps/vokdemo's engine scene): a scene
//       manager of its own on the client's device and resources, the same
//       terrain, field crates and camera, and the skinned crate 100 times at
//       the same places with the same skeleton and animation, drawn by the
//       engine directly (BeginScene, the perspective pass, EndScene). It has
//       no names and runs no rules: the ratio is what the client's road adds.
// Needs an X display (scripts/xvfb.sh) and python3; LP_NUM_THREADS=0 keeps
// Mesa's drawing on the measured thread. VOK_BENCH_LOG=1 lets the client's
// log through; VOK_BENCH_SHOTS=FOLDER saves one frame of each (client.bmp,
// demo.bmp).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/assets/SkeletonAnimationMixer.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneSeams.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "game/display/D3DScense.h"
#include "game/display/VokDisplay.h"
#include "game/functions/ex/VokExFunc.h"
#include "platform/DebugSink.h"
#include "platform/GameWindow.h"
#include "shell/VokGameApp.h"
#include "tests/support/TestPaths.h"

extern char** environ;

using namespace VokD3D;

namespace {

constexpr int kActors = 100;
constexpr int kWidth = 640, kHeight = 480;  // the world game's window

// Writes the peers' settings, the actors' places and the field's crates
// into the folder (argv[1]); the source root is argv[2].
constexpr const char* kSetup = R"PY(
import hashlib, json, os, socket, struct, sys
folder, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "tools"))
import voknet, make_demo_game
bits = lambda v: struct.unpack("<i", struct.pack("<f", v))[0]
ports = []
for _ in range(3):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    ports.append(s.getsockname()[1])
    s.close()
zone, gate, login = ports
places = [(-18.0 + 4.0 * (k % 10), 40.0 - 5.0 * (k // 10)) for k in range(%ACTORS%)]
shown = []
for k, (x, z) in enumerate(places):
    items = voknet.pack_instance(8 + k, {41: "actor%d" % k}, [(7, bits(x)), (8, bits(0.0)), (9, bits(z)), (43, 2)])
    shown.append({"id": 11, "sub": 1, "items": [{"key": i, "hex": v.hex()} for i, v in items], "once": True})
zero = bits(0.0)
configs = {
    "zone": {"port": zone, "actor": {"sub": 1, "net_id": 7, "texts": {"41": "ann"},
                                     "pairs": [[7, zero], [8, zero], [9, zero], [43, 1]]},
             "then": {"34": shown}},
    "main": {"port": gate, "zone": {"ip": "127.0.0.1", "port": zone},
             "actors": {"acc": [{"name": "ann", "state": 0, "unit": 1, "map": 1,
                                 "fields": [{"float": 0}, {"float": 0}, {"float": 0}, {"text": "ann"}, {"int": 1}]}]}},
    "login": {"port": login, "salt": "salt", "accounts": {"acc": hashlib.sha256(b"saltpw").hexdigest()},
              "gate_port": gate},
}
for role, config in configs.items():
    with open(os.path.join(folder, role + ".json"), "w") as f:
        json.dump(config, f)
with open(os.path.join(folder, "login_port"), "w") as f:
    f.write(str(login))
with open(os.path.join(folder, "places.txt"), "w") as f:
    for x, z in places:
        f.write("%g %g\n" % (x, z))
# The field's crates as tools/make_world_game.py places them.
with open(os.path.join(folder, "crates.txt"), "w") as f:
    for n, (x, z, a) in enumerate(make_demo_game.crate_field()):
        if abs(x) > 8.0 and n % 2 == 0:
            f.write("%g %g %g\n" % (x, -z - 30.0, a))
)PY";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct World {
    std::string folder, root = voktest::SourcePath("");
    std::vector<pid_t> peers;
    std::unique_ptr<vokshell::CVokGameApp> app;
    CD3DScense* display = nullptr;
    std::vector<std::pair<float, float>> places;
    struct Crate {
        float x, z, angle;
    };
    std::vector<Crate> crates;
    std::string error;

    World() {
        folder = std::filesystem::temp_directory_path().string() + "/vok_world_frame_" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        std::filesystem::create_directories(folder);
        std::string setup = kSetup;
        setup.replace(setup.find("%ACTORS%"), 8, std::to_string(kActors));
        std::ofstream(folder + "/setup.py") << setup;
        if (!Run("python3 '" + folder + "/setup.py' '" + folder + "' '" + root + "'")) {
            error = "the peers' settings were not written";
            return;
        }
        for (const char* role : {"zone", "main", "login"})
            if (!StartPeer(role)) return;
        const std::string login = ReadFile(folder + "/login_port");
        if (!Run("python3 '" + root + "/tools/make_world_game.py' '" + folder + "/game' " + login +
                 " --bot acc:pw >/dev/null")) {
            error = "tools/make_world_game.py failed";
            return;
        }
        std::ifstream placesIn(folder + "/places.txt");
        for (float x, z; placesIn >> x >> z;) places.emplace_back(x, z);
        std::ifstream cratesIn(folder + "/crates.txt");
        for (Crate c; cratesIn >> c.x >> c.z >> c.angle;) crates.push_back(c);

        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        if (!std::getenv("VOK_BENCH_LOG")) {
            vokplat::SetDebugOutputSilenced(true);
            PLog(0)->SetLogOutOK(false);
        }
        app = std::make_unique<vokshell::CVokGameApp>();
        app->Browser().SetFuncPluginFactory(&ExFuncFactory());
        vokshell::SHandOverNames names;
        names.textBlock = "vok_world_frame_bench_none";
        names.launcherBlock = "vok_world_frame_bench_none";
        names.settingsRoot = folder + "/config";
        app->Browser().SetHandOverNames(names);
        app->Browser().SetPacing([](uint32_t) {});
        if (!app->InitInstance({"d-" + folder + "/game/bot-acc/world.ini"})) {
            error = "the client does not start (is there an X display?)";
            return;
        }
        // The bot logs in and enters by itself; the zone then sends the
        // others, and the rules show them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < until) {
            if (!app->RunTurn()) {
                error = "the client's loop ended";
                return;
            }
            display = dynamic_cast<CD3DScense*>(GetVokDisplay(0));
            if (display && Animated(display->GetSceneManager()) >= kActors + 1) return;
        }
        error = "the other actors were not shown within 90 s";
    }

    bool StartPeer(const char* role) {
        const std::string config = ReadFile(folder + "/" + role + ".json"),
                          portFile = folder + "/" + role + ".port", log = folder + "/" + role + ".out";
        std::vector<std::string> args = {"python3", root + "/tools/vokpeers", role, "--port-file", portFile,
                                         "--config", config};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            error = std::string("the ") + role + " peer did not start";
            return false;
        }
        peers.push_back(pid);
        // Ready when it has written its port.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            if (std::filesystem::file_size(portFile, ec) > 0 && !ec) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = std::string("the ") + role + " peer did not come up; see " + log;
        return false;
    }

    // Entities with a skeleton controller: the actors shown.
    static int Animated(SceneManager* scene) {
        if (!scene) return 0;
        int n = 0;
        for (Entity* e : scene->GetSpaceList(0))
            if (e && e->GetController(CONTROLLER_SKELETON_ANIMATION, false)) ++n;
        return n;
    }

    ~World() {
        app.reset();
        for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
            kill(*it, SIGTERM);
            waitpid(*it, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_WorldClientFrame(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    for (int i = 0; i < 10; ++i) w.app->RunTurn();
    // VOK_BENCH_SHOTS names a folder for one frame of each, to see that
    // both draw the same field.
    if (const char* shots = std::getenv("VOK_BENCH_SHOTS")) {
        w.display->GetMultiMediaDriver()->ScreenShot((std::string(shots) + "/client.bmp").c_str());
        w.app->RunTurn();
    }
    for (auto _ : state)
        if (!w.app->RunTurn()) return state.SkipWithError("the client's loop ended");
    state.counters["shown"] = World::Animated(w.display->GetSceneManager());
}
BENCHMARK(BM_WorldClientFrame)->Unit(benchmark::kMillisecond);

// The demo's scene of the same models on the client's device.
struct DemoScene {
    std::unique_ptr<SceneManager> scene;
    Camera* camera = nullptr;
    Viewport* viewport = nullptr;
    IMultiMediaDriver* driver = nullptr;
    int shown = 0;
    std::string error;

    explicit DemoScene(World& w) {
        SceneManager* client = w.display->GetSceneManager();
        driver = w.display->GetMultiMediaDriver();
        scene = std::make_unique<SceneManager>(nullptr);
        scene->SetDriver(driver);
        scene->SetResourceManager(client->GetResourceManager());
        // As the engine sets up the demo's scene, with the client's settings.
        InstallControllers(*scene);
        InstallModelEffects(*scene);
        InstallTerrains(*scene);
        scene->SceneSettings() = client->SceneSettings();
        scene->ToggleRendering(true);
        viewport = scene->CreateViewport(0, 0, 0, kWidth, kHeight, 0);
        camera = scene->CreateCamera(0, "eye");
        if (!viewport || !camera) {
            error = "the demo scene has no camera";
            return;
        }
        // The world game's field camera.
        camera->SetSpaceId(0);
        camera->SetViewportIndex(0);
        camera->SetAspect(float(kWidth) / float(kHeight));
        camera->SetFovy(50.0f);
        camera->SetZNear(0.5f);
        camera->SetZFar(400.0f);
        camera->SetPosition(Vector3(0.0f, 10.0f, 70.0f));
        camera->LookAt(Vector3(0.0f, 10.0f, -40.0f));
        if (ITerrain* ground = scene->CreateTerrain("ground", "terrain\\demo.ter", 0)) ground->SetSpaceId(0);
        else error = "the demo scene has no terrain";
        for (const World::Crate& c : w.crates) {
            Entity* crate = scene->CreateEntity("crate", "models\\crate.tms", 0, 7, 0, false);
            if (!crate) continue;
            crate->Scale(2.0f);
            crate->Translate(c.x, 1.0f, c.z);
            crate->RotateAbs(0.0f, c.angle, 0.0f);
            crate->UpdateBoundingBox();
        }
        Skeleton* skeleton = scene->CreateSkeleton("swaycrate", "models\\swaycrate.csf");
        SkeletonAnimation* animation = scene->CreateSkeletonAnimation("sway", "models\\sway.caf");
        if (!skeleton || !animation) {
            error = "the skinned crate's skeleton or animation was not loaded";
            return;
        }
        for (const auto& [x, z] : w.places) {
            Entity* actor = scene->CreateEntity("walker", "models\\swaycrate.tms", 0, 7, 0, false);
            if (!actor) continue;
            actor->Scale(3.0f);
            actor->Translate(x, 1.0f, z);
            actor->UpdateBoundingBox();
            auto* animator = dynamic_cast<SkeletonAnimationController*>(
                CreateController(scene.get(), CONTROLLER_SKELETON_ANIMATION));
            if (!animator) continue;
            animator->SetControlObject(actor, nullptr);
            if (!actor->SetController(animator)) {
                delete animator;
                continue;
            }
            animator->SetAnimation(skeleton, nullptr, 1.0f, 0.0f, animation, 1.0f, -1, 0);
            ++shown;
        }
    }
    void Frame(const char* shot = nullptr) {
        scene->FinalProcess();
        if (!driver->BeginScene()) return;
        if (shot) driver->ScreenShot(shot);
        scene->AdvanceSceneClock(16);
        scene->RenderPerspectiveScene(camera, viewport, false, 1.0f / 60.0f);
        driver->EndScene();
    }
};

void BM_EngineDemoFrame(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    static DemoScene demo(w);
    if (!demo.error.empty()) return state.SkipWithError(demo.error.c_str());
    for (int i = 0; i < 10; ++i) demo.Frame();
    if (const char* shots = std::getenv("VOK_BENCH_SHOTS")) demo.Frame((std::string(shots) + "/demo.bmp").c_str());
    for (auto _ : state) demo.Frame();
    state.counters["shown"] = demo.shown;
}
BENCHMARK(BM_EngineDemoFrame)->Unit(benchmark::kMillisecond);

}  // namespace
