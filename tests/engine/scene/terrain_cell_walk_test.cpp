// The cells the frame hands a terrain: every cell within the view distance,
// nearest first, ties by row and then column, each with its distance, and
// the walk stops at the first cell the terrain has no room for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

constexpr int kCells = 16;
constexpr float kCell = 2.0f;

struct SVisit {
    int column, row;
    float distance;
};

// A flat terrain that takes the cells handed in, up to a room, and keeps
// them in the order they came.
class CellTaker : public FlatTerrain {
public:
    CellTaker(SceneManager* scene, float reach, size_t room)
        : FlatTerrain(scene, "cells", kCells, kCell), m_reach(reach), m_room(room) {}
    bool TakesCells() const override { return true; }
    void BeginCells() override { visits.clear(); }
    int AddCell(int column, int row, float*, float distance) override {
        if (visits.size() >= m_room) return -1;
        visits.push_back({column, row, distance});
        return 1;
    }
    float GetViewDistance() const override { return m_reach; }
    // No ground polygon: the view distance alone bounds the walk.
    bool GetFrustumCorners(Vector3 (&)[6], bool&) override { return false; }

    std::vector<SVisit> visits;

private:
    float m_reach;
    size_t m_room;
};

// The walk worked out cell by cell: the cells whose nearest point lies
// within reach of the eye (seen from above), by the squared distance of
// their centres, then row, then column.
std::vector<SVisit> Expected(float ex, float ez, float reach) {
    struct SKey {
        float squared;
        int row, column;
    };
    std::vector<SKey> keys;
    for (int r = -kCells / 2; r < kCells / 2; ++r)
        for (int c = -kCells / 2; c < kCells / 2; ++c) {
            const float x0 = c * kCell, z0 = r * kCell;
            const float nx = std::clamp(ex, x0, x0 + kCell) - ex, nz = std::clamp(ez, z0, z0 + kCell) - ez;
            if (nx * nx + nz * nz > reach * reach) continue;
            const float mx = x0 + 0.5f * kCell - ex, mz = z0 + 0.5f * kCell - ez;
            keys.push_back({mx * mx + mz * mz, r, c});
        }
    std::sort(keys.begin(), keys.end(), [](const SKey& a, const SKey& b) {
        return std::tie(a.squared, a.row, a.column) < std::tie(b.squared, b.row, b.column);
    });
    std::vector<SVisit> out;
    for (const SKey& k : keys) out.push_back({k.column, k.row, std::sqrt(k.squared)});
    return out;
}

TEST(TerrainCellWalk, NearestFirstWithTiesByRowThenColumn) {
    struct SCase {
        const char* name;
        float ex, ez, reach;
        size_t room;
    };
    // A cell's centre and a grid corner give rings of equal distances; the
    // room cuts a ring in the middle. No reach ends on a cell edge, where a
    // cell that only touches it may be left out.
    const SCase cases[] = {
        {"cell centre", 1.0f, 1.0f, 8.6f, 1000},   {"grid corner", 0.0f, 0.0f, 7.5f, 1000},
        {"off the grid", 3.3f, -5.7f, 12.0f, 1000}, {"whole grid", 0.7f, 0.2f, 100.0f, 1000},
        {"room cuts a ring", 0.0f, 0.0f, 9.0f, 10},  {"beside the grid", 60.0f, 0.0f, 50.5f, 1000},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneManager scene(nullptr);
        scene.ToggleRendering(true);
        Camera* camera = scene.CreateCamera(0, "eye");
        camera->SetSpaceId(0);
        camera->SetPosition(Vector3(c.ex, 20.0f, c.ez));
        camera->LookAt(Vector3(c.ex, 0.0f, c.ez + 1.0f));
        auto* terrain = new CellTaker(&scene, c.reach, c.room);
        scene.SetTerrain(terrain);
        scene.ResetDrawnCellCount();
        scene.RenderPerspectiveScene(camera, nullptr, false, 0.0f);

        std::vector<SVisit> expected = Expected(c.ex, c.ez, c.reach);
        if (expected.size() > c.room) expected.resize(c.room);
        ASSERT_EQ(terrain->visits.size(), expected.size());
        EXPECT_EQ(scene.GetDrawnCellCount(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const SVisit& got = terrain->visits[i];
            ASSERT_EQ(std::tie(got.column, got.row), std::tie(expected[i].column, expected[i].row)) << "visit " << i;
            EXPECT_FLOAT_EQ(got.distance, expected[i].distance) << "visit " << i;
        }
        scene.SetTerrain(nullptr);
    }
}

}  // namespace
