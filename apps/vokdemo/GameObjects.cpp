#include "apps/vokdemo/GameObjects.h"

#include <cmath>
#include <cstdio>

#include "engine/foundation/resource/ResourceManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"

using namespace VokD3D;

namespace vokdemo {

bool GameObjects::Make(CD3DScense& display, CResData& game, const std::string& folder) {
    if (ResourceManager* resources = display.GetResourceManager()) resources->SetResourceRoot(folder.c_str());
    // The space a camera shows is its record's last value; its binding
    // record names the view and the camera.
    for (uint32_t v = 0; v < game.m_views.size() && v < game.m_cameras.size(); ++v) {
        const uint32_t space = game.m_cameras[v].value;
        if (space < game.m_spaces.size()) game.m_spaces[space] = {static_cast<int32_t>(v), static_cast<int32_t>(v)};
    }
    bool all = true;
    // Entity number 0 is never used.
    for (uint32_t n = 1; n < game.m_entities.size(); ++n) {
        const SEntity& e = game.m_entities[n];
        const int kind = display.GetResourceType(&e);
        if (kind == ECT_TERRAIN) continue;
        SEntityInstance* record = nullptr;
        if (!display.GetEntityInstance(record, nullptr, n)) {
            std::fprintf(stderr, "vokdemo: entity %u (%s%s) was not made\n", n, e.file1, e.file2);
            all = false;
            continue;
        }
        // The crate model is a unit cube: shown four times its size.
        if (kind == ECT_ENTITY) display.Scale(record, 4.0f, 4.0f, 4.0f, nullptr);
        m_objects.push_back({record, kind, e.position[0], e.position[1], e.position[2]});
    }
    return all;
}

void GameObjects::Frame(CD3DScense& display, long n) {
    const float t = static_cast<float>(n) / 30.0f;
    int crate = 0;
    for (Object& o : m_objects) {
        switch (o.kind) {
        case ECT_ENTITY: {
            // Each crate bobs and turns at its own phase.
            const float phase = static_cast<float>(crate++) * 2.1f;
            display.Translate(o.record, o.x, o.y + 2.0f * std::sin(t * 2.0f + phase), o.z, nullptr, 3);
            display.Rotate(o.record, 0.0f, std::fmod(t * 60.0f + phase * 40.0f, 360.0f), 0.0f, nullptr);
            break;
        }
        case ECT_PANEL:
            // Game coordinates of the view: from its top-left corner.
            display.Translate(o.record, o.x + 20.0f * std::sin(t), o.y, o.z, nullptr, 3);
            break;
        case ECT_EFFECT:
            // Mode 3 moves the sparks without restarting them.
            display.Translate(o.record, o.x + 10.0f * std::cos(t), o.y, o.z, nullptr, 3);
            break;
        case ECT_SOUND3D:
            display.Translate(o.record, o.x + 10.0f * std::cos(t), o.y, o.z, nullptr, 3);
            break;
        default:
            break;
        }
    }
}

}  // namespace vokdemo
