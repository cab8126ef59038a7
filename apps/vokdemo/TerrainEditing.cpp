#include "apps/vokdemo/TerrainEditing.h"

#include <cmath>

#include "engine/scene/SceneManager.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/render/Terrain.h"

using namespace VokD3D;

namespace vokdemo {

namespace {
constexpr int kBrush = 2;            // cells on a side
constexpr int kSelection = 2;        // a selected patch beside the hill
constexpr float kStep = 0.6f;        // world units a stroke raises
constexpr int kStrokesPerHill = 10;  // then the ground returns to its start
}  // namespace

ITerrain* MakeClayGround(SceneManager* scene) {
    ITerrain* ground = scene->CreateClayTerrain("ground", "terrain\\demo.cmp", 0);
    if (ground) ground->SetSpaceId(0);
    return ground;
}

bool TerrainEditor::Start(SceneManager* scene, float targetX, float targetZ) {
    auto* terrain = dynamic_cast<CTerrain*>(scene->GetTerrain());
    if (!terrain) return false;
    m_scene = scene;
    int column = 0, row = 0;
    terrain->WorldToGrid(targetX, targetZ, column, row);
    // A selected patch beside the hill, then the brush centred under the
    // target (the cursor sets its origin, as the mouse would).
    terrain->Brush().width = terrain->Brush().height = kSelection;
    terrain->SetCursorCell(column + kBrush, row - kBrush);
    terrain->VertexSel(1);
    terrain->Brush().width = terrain->Brush().height = kBrush;
    terrain->SetCursorCell(column - kBrush / 2, row - kBrush / 2);
    terrain->SetIsRSL(true);
    // The ground as it starts, restored after each hill.
    terrain->TerrainData()->AddUndo();
    m_started = true;
    return true;
}

void TerrainEditor::Frame(uint32_t sceneClockMs) {
    if (!m_started || sceneClockMs - m_lastStroke < 1000) return;
    m_lastStroke = sceneClockMs;
    auto* terrain = dynamic_cast<CTerrain*>(m_scene->GetTerrain());
    if (!terrain) return;
    CTerrainData* data = terrain->TerrainData();
    if (m_strokes % kStrokesPerHill == kStrokesPerHill - 1) {
        data->RestoreUndo(0);
        // Only the starting ground is kept: the store does not grow.
        data->FreeUndo();
        data->AddUndo();
    } else {
        // Each stroke starts from a snapshot, as an editor's does.
        data->AddUndo();
        terrain->UpDown(kStep);
    }
    ++m_strokes;
}

}  // namespace vokdemo
