#include "apps/vokdemo/WalkingScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "game/data/DataFile.h"
#include "game/data/Instance.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/EntityInstance.h"
#include "platform/Platform.h"

using namespace VokD3D;

namespace vokdemo {

namespace {

constexpr uint32_t kWalkerSlot = 0;  // the instance's slot holding its display entity number
constexpr float kWalkerScale = 5.0f;
constexpr float kPathZ = -35.0f;
constexpr float kPathHalf = 30.0f;  // the walk runs from -30 to 30 and back
constexpr float kStepPerFrame = 0.5f;

bool SameText(const char* a, const char* b) { return std::strncmp(a, b, kFileNameBytes) == 0; }

float GroundY(CD3DScense& display, float x, float z) {
    float y = 0.0f;
    SceneManager* scene = display.GetSceneManager();
    return scene && scene->GetTerrainY(x, z, y) ? y : 0.0f;
}

void PrintScreenPoint(CD3DScense& display, const char* what, float x, float y, float z) {
    int sx = -1, sy = -1;
    SceneManager* scene = display.GetSceneManager();
    if (!scene || !scene->WorldToScreen(x, y, z, sx, sy)) return;
    std::printf("%s: world %.2f %.2f %.2f screen %d %d\n", what, x, y, z, sx, sy);
}

}  // namespace

bool ReadSceneFile(const char* folder, CResData& game, bool& bad) {
    bad = false;
    const std::string path = std::string(folder) + "game.gsc";
    if (!vokplat::FileExists(path.c_str())) return false;
    CVokDataFile file;
    if (file.ReadOpenUnder(folder, "game.gsc", true) != 1 || !game.LoadGsc(file)) {
        std::fprintf(stderr, "vokdemo: %sgame.gsc is not a readable scene file\n", folder);
        bad = true;
        return false;
    }
    return true;
}

WalkingScene::WalkingScene() = default;
WalkingScene::~WalkingScene() = default;

bool WalkingScene::Start(CD3DScense& display, const CResData& game) {
    display.StartLoadScene(0, 0.0f, 0.0f, 0.0f, false);
    // A terrain file without a lighting state of its own gets the default one.
    SEnvironmentState state;
    if (!display.GetEnvironmentStateInfo(0, &state)) {
        display.AddEnvironmentStates();
        display.SetEnvironmentState(0, 0, 1.0f);
    }
    std::printf("scene records: %zu, refused %u, frames drawn while loading %u\n", game.m_sceneData.size(),
                display.SceneRecordsRefused(), display.LoadFramesDrawn());

    // The walker is what the scene animates first, playing the game's
    // animation of the same skeleton.
    const SSceneData* animated = nullptr;
    for (const SSceneData& d : game.m_sceneData)
        if (d.skeletonFile[0]) {
            animated = &d;
            break;
        }
    if (!animated) {
        std::fprintf(stderr, "vokdemo: the scene animates nothing to walk\n");
        return false;
    }
    for (uint32_t i = 1; i < game.m_animations.size() && !m_walk; ++i)
        if (SameText(game.m_animations[i].skeletonFile, animated->skeletonFile)) m_walk = i;
    if (!m_walk) {
        std::fprintf(stderr, "vokdemo: the game has no animation for %.260s\n", animated->skeletonFile);
        return false;
    }
    m_walker = MakeInstanceRecord(true, 1);
    m_walkTypes[kWalkerSlot] = EDT_DISPLAY;
    m_walker->pndType = m_walkTypes;
    m_walker->Slot(kWalkerSlot)->ndData = animated->entity;
    if (!display.ActScale(m_walker.get(), kWalkerSlot, kWalkerScale, kWalkerScale, kWalkerScale, nullptr, 0)) {
        std::fprintf(stderr, "vokdemo: the walker (entity %u) was not made\n", animated->entity);
        m_walker.reset();
        return false;
    }
    m_walking = true;
    return true;
}

void WalkingScene::Frame(CD3DScense& display, long n) {
    // The demo moves the scene clock the skeletal actions play by itself, a
    // sixtieth of a second a frame, so that a screenshot of frame n is
    // always the same whatever the frames took.
    display.SetHostSceneClock(true);
    if (SceneManager* scene = display.GetSceneManager(); scene && n > 0) scene->AdvanceSceneClock(16);
    if (!m_walking) return;
    // To and fro along the path, turned the way it goes.
    const long period = static_cast<long>(4.0f * kPathHalf / kStepPerFrame);
    const long at = n % period, half = period / 2;
    const bool back = at >= half;
    const float x = back ? kPathHalf - kStepPerFrame * static_cast<float>(at - half)
                         : -kPathHalf + kStepPerFrame * static_cast<float>(at);
    const float y = GroundY(display, x, kPathZ) + 0.5f * kWalkerScale;
    if (!display.ActTranslate(m_walker.get(), kWalkerSlot, x, y, kPathZ, nullptr, 0)) {
        std::fprintf(stderr, "vokdemo: the walker could not be moved\n");
        m_walking = false;
        return;
    }
    display.ActRotate(m_walker.get(), kWalkerSlot, 0.0f, back ? 270.0f : 90.0f, 0.0f, nullptr);
    // Asked every frame, as a rule would: the playing walk goes on.
    display.ActAnimation(m_walker.get(), kWalkerSlot, 0, 0, 1.0f, -1.0f, m_walk, 0, 1.0f, -1, 0);
}

void WalkingScene::Report(CD3DScense& display, const CResData& game) const {
    for (const SSceneData& d : game.m_sceneData) {
        if (d.placement != 1) continue;
        PrintScreenPoint(display, d.skeletonFile[0] ? "swaying crate" : "scene crate", d.position[0], d.position[1],
                         d.position[2]);
    }
    // Ground beside the path, where neither walker nor crates come.
    for (float x : {-45.0f, 45.0f}) PrintScreenPoint(display, "ground", x, GroundY(display, x, -45.0f), -45.0f);
    if (!m_walker) return;
    SEntityInstance* record = nullptr;
    if (!display.GetEntityInstance(record, m_walker.get(), kWalkerSlot) || !record) return;
    if (Entity* e = record->pcEntity.Get()) {
        const Vector3& p = e->GetTranslate();
        PrintScreenPoint(display, "walker", p.x, p.y, p.z);
    }
    int current = 0, total = 0;
    if (display.GetSkeletonAnimationData(record, current, total))
        std::printf("walker animation: frame %d of %d\n", current, total);
}

void WalkingScene::Stop(CD3DScense& display) {
    if (m_walker) display.AutoDestroyEntityInstance(m_walker.get(), kWalkerSlot);
    m_walker.reset();
    m_walking = false;
}

}  // namespace vokdemo
