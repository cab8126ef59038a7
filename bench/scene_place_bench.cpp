// Placing instances on the scene after a scene load: the sensing layer's
// AdjustSceneY for 10,000 instances at y = 0 over a CMP terrain with 2,000
// blocking crates, through the display's GetSceneY (the scene's searcher
// finds the crates near each point). The peer places the same points by
// scanning every crate's box and asking the terrain for its height, the
// display's rule applied by hand. Both write the same slots of the same
// instances, which are put back to y = 0 before every pass; the heights are
// compared before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/terrain/render/TerrainFactory.h"
#include "game/display/D3DScense.h"
#include "game/runtime/events/VokEvent.h"
#include "tests/engine/terrain/TerrainFixtures.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Measures how fast 10,000 instances get their height from the ground or a crate top, once through
// the runtime and display and once by a plain scan. World builds a single Placement on first use:
// terrain, display, crates, then a generated game whose instances receive random x and z. Both
// benchmarks call Ready first, which runs each way once and compares the heights; a disagreement
// or a failed setup skips them. Since both ways write to the same instances, every pass has to
// start with Lift, which clears the heights.
constexpr int kInstances = 10000;
constexpr int kCrates = 2000;
// Has to agree with the width, height and cell size in the terrain description below; the world
// then runs from -64 to 64.
constexpr int kCells = 128;  // terrain cells a side, 1 unit each
constexpr uint32_t kPlacedClass = 1;
// Slots of uData. GameDescription takes the three coordinates from here for the attribute types,
// but its class list spells out 1, 7, 8 and 9 by hand, so a change has to reach both.
constexpr uint32_t kX = 7, kY = 8, kZ = 9, kNetState = 1;
constexpr float kTop = 999.0f;

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

struct Crate {
    Vector3 lo, hi;
};

// A part is chosen by a piece of its name, so no crate's name may hold
// another's: "crate1" would also take crate10 to crate1999.
std::string CrateName(size_t c) { return "crate" + std::to_string(c) + "."; }

// One mesh, one part per crate: the top and the four sides, each face both
// ways round. No bottom: a vertical pick through a closed part answers its
// far face (the scene's segment pick and its triangle test disagree on
// winding), which would put everything under the crates.
std::unique_ptr<Mesh> CrateMesh(const std::vector<Crate>& crates) {
    // Corners 0 to 3 go round the bottom and 4 to 7 round the top, each above its partner. The
    // quads are the top, then the sides at low z, high z, low x and high x.
    static const int kFaces[5][4] = {{4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    auto mesh = std::make_unique<Mesh>(nullptr, "", "crates.tms");
    mesh->CreateMaterials(1)[0].m_name = "wood";
    SubMesh* parts = mesh->CreateOwnSubMeshes(int(crates.size()));
    for (size_t c = 0; c < crates.size(); ++c) {
        const Vector3 lo = crates[c].lo, hi = crates[c].hi;
        const Vector3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                              {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        SubMesh& sm = parts[c];
        sm.m_name = CrateName(c);
        sm.m_nMaterial = 0;
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = 8;
        g.positions = new float[24];
        for (int v = 0; v < 8; ++v) {
            g.positions[v * 3] = p[v].x;
            g.positions[v * 3 + 1] = p[v].y;
            g.positions[v * 3 + 2] = p[v].z;
            sm.m_box.Merge(p[v]);
        }
        sm.m_nFaceCount = 20;
        sm.m_pFaces = new uint16_t[60];
        int at = 0;
        for (const auto& f : kFaces) {
            // The top {4, 5, 6, 7} becomes (4, 5, 6) and (4, 6, 7), each followed by its reverse,
            // (4, 6, 5) and (4, 7, 6). Five quads of four triangles give the 20 faces and 60
            // indices above.
            const int tris[4][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[1]}, {f[0], f[2], f[3]}, {f[0], f[3], f[2]}};
            for (const auto& t : tris)
                for (int k = 0; k < 3; ++k) sm.m_pFaces[at++] = uint16_t(t[k]);
        }
    }
    mesh->SetBoundsDirty();
    return mesh;
}

std::string GameDescription() {
    std::string attrs;
    for (int i = 0; i < 41; ++i) {
        const bool real = i == int(kX) || i == int(kY) || i == int(kZ) || i == 13;
        attrs += std::string(i ? "," : "") + "{\"type\": " + (real ? "30" : "29") + "}";
    }
    const std::string cls = R"({"index": 0}, {"index": 1}, {"index": 7}, {"index": 8}, {"index": 9}, {"index": 10},
                               {"index": 13})";
    return R"({"files": [
        {"type": "ugd", "name": "g/main.ugd", "names": ["main.ugr", "main.ugs", "main.gsc", "main.ugi"]},
        {"type": "ugr", "name": "g/main.ugr", "attributes": [)" +
           attrs + R"(], "actor": [0, 0, 0], "classes": [{"attributes": [)" + cls + R"(]}, {"attributes": [)" + cls +
           R"(]}], "rules": {}},
        {"type": "ugs", "name": "g/main.ugs"},
        {"type": "gsc", "name": "g/main.gsc", "entities": [{}], "scene": [{}]},
        {"type": "ugi", "name": "g/main.ugi", "lines": ["1"]}]})";
}

// Members are destroyed in reverse order. The renderer and the vectors are handed to the display
// by pointer, so they stand before it and outlive it; the temporary directory, declared first,
// goes last. After a failed step the constructor stops with error set and the later members stay
// empty.
struct Placement {
    voktest::TempDir dir;
    SRenderer renderer;
    std::vector<SDIView> views{1};
    std::vector<SSpace> spaces{1};
    std::vector<SCamera> cameras{1};
    std::vector<SEntity> entities{1};
    std::unique_ptr<CD3DScense> display = std::make_unique<CD3DScense>();
    std::unique_ptr<Mesh> mesh;
    std::vector<Crate> crates;
    std::unique_ptr<CVokEvent> rt;
    std::vector<SInstance*> placed;
    std::string error;

    Placement() {
        PLog(0)->SetPrjName("", false);
        CEngine::ResetFirstDisplayFlag();
        // Raw heights from -40 to 60 at a scale of 0.05 give ground between -2 and 3. Crate tops
        // start at -0.5, so some can end up under the ground, which the placing rule has to
        // handle.
        if (!voktest::MakeTerrain(dir.file("relief.cmp"),
                                  R"({"kind": "CMP", "width": 128, "height": 128, "cell_size": 1.0,
                                      "height_scale": 0.05, "flags_seed": 5,
                                      "heights": {"kind": "random", "seed": 9, "low": -40, "high": 60}})")) {
            error = "the terrain could not be written";
            return;
        }
        renderer.width = 800;
        renderer.height = 600;
        views[0].kind = 2;
        views[0].value = 1;
        spaces[0] = {0, 0};
        cameras[0].kind = 184;
        cameras[0].farPlane = 100.0f;
        cameras[0].nearPlane = 0.5f;
        cameras[0].fov = 45.0f;
        dir.write("client.ini", "[Video]\nbloom = 0\n[Resource]\nRoot = " + dir.path() + "\n");
        display->SetMultiMediaDriverCreator(MakeRecording);
        display->SetIniFile(dir.file("client.ini").c_str());
        display->SetMem(NET_CLIENT, &renderer);
        char path[260];
        snprintf(path, sizeof path, "%s/", dir.path().c_str());
        display->Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 1, spaces.data(), 0, nullptr, 1,
                      cameras.data(), uint16_t(entities.size()), entities.data(), 0, nullptr, 10000, 0, nullptr, 0,
                      nullptr, false, false);
        if (!display->CreateView()) {
            error = "no view";
            return;
        }
        display->ModifyCamera(0, 0);
        SceneManager* scene = display->GetSceneManager();
        InstallTerrains(*scene);
        if (!display->CreateClayTerrain("clay", "relief.cmp", 0)) {
            error = "the terrain could not be made";
            return;
        }
        const float half = kCells / 2.0f;
        if (!scene->GetSearcher().IsInitialized()) scene->GetSearcher().Initialize(-half, -half, 2 * half, 2 * half);
        std::mt19937 rng(11);
        // Lower corners lie between -62 and 58 and sides are at most 4 long, so a crate ends by
        // 62, inside the limit of 64.
        std::uniform_real_distribution<float> at(-half + 2, half - 6), size(1.0f, 4.0f), top(-0.5f, 4.0f);
        for (int c = 0; c < kCrates; ++c) {
            Crate k;
            k.lo = Vector3(at(rng), -3.0f, at(rng));
            k.hi = Vector3(k.lo.x + size(rng), top(rng), k.lo.z + size(rng));
            crates.push_back(k);
        }
        mesh = CrateMesh(crates);
        for (int c = 0; c < kCrates; ++c) {
            // Group 4: what blocks and carries walkers.
            Entity* e = scene->CreateEntity("crate", 0u, 4, 0);
            e->AddMeshParts(mesh.get(), CrateName(c).c_str(), 4);
            e->UpdateBoundingBox();
            scene->GetSearcher().AddObject(e);
        }

        // The unnamed stream is closed at the end of this statement, so the text is written out
        // before the tool reads it.
        std::ofstream(dir.file("game.json")) << GameDescription();
        const std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + dir.path() +
                                "' '" + dir.file("game.json") + "' > /dev/null";
        rt = std::make_unique<CVokEvent>();
        rt->SetNetType(NET_CLIENT);
        if (std::system(cmd.c_str()) != 0 || !rt->LoadUGD(dir.file("g/main.ugd").c_str(), false)) {
            error = "the game could not be loaded";
            return;
        }
        rt->CreateVariableInstance();
        rt->SetDisplay(display.get());
        // Points reach 63.5, beyond the crates' 62, and stay half a unit inside the terrain's
        // edge.
        std::uniform_real_distribution<float> anywhere(-half + 0.5f, half - 0.5f);
        for (int i = 0; i < kInstances; ++i) {
            SInstance* s = rt->CreateInstance(kPlacedClass, 0, nullptr, nullptr, -1, 0);
            if (!s) {
                error = "an instance could not be made";
                return;
            }
            rt->FiniAddInstance(s);
            s->uData[kX].fData = anywhere(rng);
            s->uData[kZ].fData = anywhere(rng);
            placed.push_back(s);
        }
    }
    // The runtime is detached and destroyed first. The scene is then emptied while the mesh still
    // exists, because the mesh is declared after the display and would otherwise go before the
    // entities built from it. After an early failure rt or the scene may be null, hence the
    // checks.
    ~Placement() {
        if (rt) rt->SetDisplay(nullptr);
        rt.reset();
        if (display->GetSceneManager()) display->GetSceneManager()->Reset();
    }
    // Zero marks an instance as not yet placed: PlaceByScan skips the others, so without this a
    // second pass would find almost nothing to do.
    void Lift() {
        for (SInstance* s : placed) s->uData[kY].fData = 0.0f;
    }
    // The peer: every crate's box, the terrain's height, the display's rule
    // (the highest crate top under the limit when it is not below the
    // ground; else the ground, or nothing on a terrain that has only its
    // base layer).
    void PlaceByScan() {
        ITerrain* terrain = display->GetSceneManager()->GetTerrain();
        const bool baseOnly = terrain && terrain->GetBaseLayerFlag() == 1;
        for (SInstance* s : placed) {
            if (s->uData[kY].fData != 0.0f) continue;
            const float x = s->uData[kX].fData, z = s->uData[kZ].fData;
            float ground = 0.0f, y = 0.0f;
            // Where the terrain has no height, y stays 0 and the crates are not looked at.
            if (display->GetTerrainY(x, z, ground)) {
                float best = -1e30f;
                bool found = false;
                for (const Crate& c : crates) {
                    // Edges count as inside. The last test lets through only a strictly higher
                    // top: after one at 2.5, another at 2.5 or 1 is passed over. The loop never
                    // ends early, so a pass visits up to 20 million boxes.
                    if (x < c.lo.x || x > c.hi.x || z < c.lo.z || z > c.hi.z || c.hi.y > kTop || c.hi.y <= best)
                        continue;
                    best = c.hi.y;
                    found = true;
                }
                // A top at 2.5 over ground at 1 gives 2.5, and a top at 0.2 gives 1. With no crate
                // the answer is 0 on a base-only terrain and the ground elsewhere.
                if (found && best >= ground) y = best;
                else if (!found && baseOnly) y = 0.0f;
                else y = ground;
            }
            s->uData[kY].fData = y;
            s->uData[kNetState].nData = 57;
        }
    }
};

// Built by the first caller and shared by both benchmarks, so the costly setup runs once and
// outside the timed loops.
Placement& World() {
    static Placement p;
    return p;
}

bool Ready(benchmark::State& state) {
    Placement& p = World();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return false;
    }
    // Static, so the comparison runs once and its verdict holds for both benchmarks.
    static int checked = 0;  // 1 agreed, -1 not
    if (checked == 0) {
        std::vector<float> ours, theirs;
        p.Lift();
        p.rt->AdjustSceneY();
        // Copied out before the second pass, which overwrites the same slots.
        for (SInstance* s : p.placed) ours.push_back(s->uData[kY].fData);
        p.Lift();
        p.PlaceByScan();
        int onCrates = 0;
        checked = 1;
        for (size_t i = 0; i < p.placed.size(); ++i) {
            const float y = p.placed[i]->uData[kY].fData;
            if (std::fabs(y - ours[i]) > 1e-4f) {
                std::fprintf(stderr, "instance %zu at (%g, %g): %g through the display, %g by the scan\n", i,
                             p.placed[i]->uData[kX].fData, p.placed[i]->uData[kZ].fData, ours[i], y);
                checked = -1;
                break;
            }
            float ground = 0.0f;
            p.display->GetTerrainY(p.placed[i]->uData[kX].fData, p.placed[i]->uData[kZ].fData, ground);
            onCrates += y != ground;
        }
        std::fprintf(stderr, "%d of %d instances stand on crates\n", onCrates, kInstances);
    }
    if (checked < 0) {
        state.SkipWithError("the display and the scan place instances differently");
        return false;
    }
    return true;
}

void BM_AdjustSceneY(benchmark::State& state) {
    if (!Ready(state)) return;
    Placement& p = World();
    for (auto _ : state) {
        // Lift is inside the timed part of both benchmarks, so its 10,000 writes are added to each
        // side.
        p.Lift();
        p.rt->AdjustSceneY();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AdjustSceneY)->Unit(benchmark::kMillisecond);

void BM_PlaceByScan(benchmark::State& state) {
    if (!Ready(state)) return;
    Placement& p = World();
    for (auto _ : state) {
        p.Lift();
        p.PlaceByScan();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_PlaceByScan)->Unit(benchmark::kMillisecond);

}  // namespace
