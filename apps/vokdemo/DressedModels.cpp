/*
 * Places three crates, a water plane and a flip-book panel in the scene, then attaches one effect
 * script to each of them and to the caller's panel. Build makes every entity before the first
 * script runs, since each script needs its target. Dress loads a script and looks on the entity
 * for the expected controller, adding to the shared count.
 */
#include "apps/vokdemo/DressedModels.h"

#include <cstdio>

#include "engine/scene/Entity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

// Applies the script and counts the controller it should have made.
bool Dress(SceneManager* scene, Entity* entity, const char* script, unsigned type, int& made) {
    // The caller's panel reaches this test unchecked; a null one fails without a message.
    if (!entity) return false;
    if (!LoadEffectScript(script, entity, scene, true)) {
        std::fprintf(stderr, "vokdemo: the effect script %s did not load\n", script);
        return false;
    }
    // A script that loads without making its controller still succeeds; only the count stays
    // lower.
    made += entity->GetHostController(type) != nullptr;
    return true;
}

Entity* Model(SceneManager* scene, const char* name, const char* mesh, float x, float z) {
    Entity* e = scene->CreateEntity(name, mesh, 0, 7, 0, false);
    if (!e) return nullptr;
    e->Scale(1.2f);
    e->Translate(x, 0.6f, z);
    e->UpdateBoundingBox();
    return e;
}

}  // namespace

bool DressedModels::Build(SceneManager* scene, Entity* panel) {
    // The row in front of the swaying crates, right of the middle crate.
    Entity* tinted = Model(scene, "tinted", "models\\crate.tms", 3.0f, 2.0f);
    Entity* spinning = Model(scene, "spinning", "models\\crate.tms", 4.5f, 1.0f);
    Entity* morphing = Model(scene, "morphing", "models\\crate.tms", 6.0f, 0.0f);
    Entity* water = scene->CreateEntity("water", "models\\water.tms", 0, 7, 0, false);
    if (!tinted || !spinning || !morphing || !water) return false;
    water->Translate(-4.0f, 0.35f, 4.0f);
    water->UpdateBoundingBox();
    Entity* flip = scene->CreatePanelEntity("flip", "effects\\models\\flip0.png", 1, 0, 0, 0, 0, nullptr, false);
    if (!flip) return false;
    flip->Scale(3.0f, 3.0f, 1.0f);
    flip->Translate(12.0f + 24.0f, 12.0f + 24.0f + 64.0f, 5.0f);
    // Filled before the scripts run, so the list is complete even when one fails.
    models = {tinted, spinning, morphing, water, flip};

    // && stops at the first failure: if the third script does not load, the last three are never
    // tried and controllers grows by at most 2.
    return Dress(scene, panel, "effects\\scroll.cce", CONTROLLER_TEXTURE_ANIMATION, controllers) &&
           Dress(scene, tinted, "effects\\tint.cce", CONTROLLER_MATERIAL, controllers) &&
           Dress(scene, flip, "effects\\flip.cce", CONTROLLER_FLASH, controllers) &&
           Dress(scene, water, "effects\\water.cce", CONTROLLER_WAVE, controllers) &&
           Dress(scene, spinning, "effects\\spin.cce", CONTROLLER_MOTION, controllers) &&
           Dress(scene, morphing, "effects\\morph.cce", CONTROLLER_VERTEX_ANIMATION, controllers);
}
