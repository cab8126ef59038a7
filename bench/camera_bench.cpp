// Box culling by the camera's planes beside Irrlicht's frustum box test
// (SViewFrustum planes with the eight box edges, as its scene manager culls
// with EAC_FRUSTUM_BOX) on the same 1,000,000 boxes and the same view.
#include <benchmark/benchmark.h>

#include <SViewFrustum.h>

#include <random>
#include <vector>

#include "engine/scene/Camera.h"

using namespace VokD3D;

namespace {

// Times two box-culling tests over one shared scene and reports how many boxes each keeps. Scene
// draws the random boxes once, stores each in both engines' types, and sets up one view twice, as
// a Camera and as an SViewFrustum. Each benchmark fetches the scene before its timed loop, so
// building it is not measured, and then counts the boxes kept in a full pass.
constexpr int kBoxes = 1000000;

struct Scene {
    std::vector<AxisAlignedBox> boxes;
    std::vector<irr::core::aabbox3df> irrBoxes;
    Camera camera{nullptr, "bench"};
    irr::scene::SViewFrustum frustum;

    Scene() {
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> u(-300, 300), s(0.5f, 8);
        boxes.reserve(kBoxes);
        irrBoxes.reserve(kBoxes);
        for (int i = 0; i < kBoxes; ++i) {
            // Heights spread a tenth as far as the ground, -30 to 30 against -300 to 300. Sizes
            // are at least 0.5, so lo stays below hi on each axis.
            const Vector3 lo(u(rng), u(rng) / 10, u(rng)), hi = lo + Vector3(s(rng), s(rng), s(rng));
            boxes.emplace_back(lo, hi);
            irrBoxes.emplace_back(lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
        }
        camera.SetPosition(0, 20, 0);
        camera.LookAt(50, 0, -100);
        camera.UpdateView();
        // The same view for Irrlicht: its left-handed look-at and projection
        // with the camera's near and far limits.
        irr::core::matrix4 proj, view;
        proj.buildProjectionMatrixPerspectiveFovLH(50.0f * 0.017453292f, 1.3333334f, 0.2f, 200.0f);
        view.buildCameraLookAtMatrixLH(irr::core::vector3df(0, 20, 0), irr::core::vector3df(50, 0, -100),
                                       irr::core::vector3df(0, 1, 0));
        // The view applies first and the projection second, so the planes come out in world space
        // and the boxes need no transforming.
        frustum.setFrom(proj * view);
    }
};

Scene& Shared() {
    static Scene scene;
    return scene;
}

// A box is culled only when all eight corners lie in front of the same plane. Corners outside
// different planes do not add up, so a box just past the frustum's edge can still count as
// visible.
bool IrrCulled(const irr::scene::SViewFrustum& frust, const irr::core::aabbox3df& box) {
    irr::core::vector3df edges[8];
    box.getEdges(edges);
    for (int i = 0; i < irr::scene::SViewFrustum::VF_PLANE_COUNT; ++i) {
        bool inside = false;
        for (int j = 0; j < 8; ++j)
            if (frust.planes[i].classifyPointRelation(edges[j]) != irr::core::ISREL3D_FRONT) {
                inside = true;
                break;
            }
        if (!inside) return true;
    }
    return false;
}

void BM_IsVisibleOurs(benchmark::State& state) {
    Scene& s = Shared();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& b : s.boxes) visible += s.camera.IsVisible(b);
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void BM_IsVisibleIrrlicht(benchmark::State& state) {
    Scene& s = Shared();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& b : s.irrBoxes) visible += !IrrCulled(s.frustum, b);
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

}  // namespace

BENCHMARK(BM_IsVisibleOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsVisibleIrrlicht)->Unit(benchmark::kMillisecond);
