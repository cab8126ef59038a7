#include "apps/vokdemo/CompanionShow.h"

#include <cmath>
#include <cstdio>

#include "engine/controllers/kinds/FurController.h"
#include "engine/controllers/kinds/WeaponEffController.h"
#include "engine/scene/Entity.h"
#include "engine/scene/ModelEffects.h"
#include "engine/scene/ParticleController.h"
#include "engine/scene/SceneManager.h"

using namespace VokD3D;

namespace {

// Where the carrier circles: right of the middle crate, clear of the row of
// swaying crates on its left, whose rectangle the demo's test watches.
constexpr float kCircleX = 4.6f, kCircleZ = -1.8f, kRadius = 1.0f;

float Ground(SceneManager* scene, float x, float z) {
    float y = 0.0f;
    return scene->GetTerrainY(x, z, y) ? y : 0.0f;
}

Entity* Crate(SceneManager* scene, const char* name, float x, float z, float scale) {
    Entity* e = scene->CreateEntity(name, "models\\crate.tms", 0, 7, 0, false);
    if (!e) return nullptr;
    e->Scale(scale);
    e->Translate(x, Ground(scene, x, z) + 0.6f * scale, z);
    e->UpdateBoundingBox();
    return e;
}

}  // namespace

bool CompanionShow::Build(SceneManager* scene, Entity* middle) {
    // The outline's colour is the engine's (its ini); an orange when the
    // ini leaves it unset.
    if (scene->GetModelOutLineColor().a <= 0.0f)
        scene->SetModelOutLienColor(Color4(1.0f, 0.45f, 0.05f, 1.0f), scene->GetModelOutLinePos());
    if (middle) middle->SetEffectMethod(6, 0, 0, 0, 0, 0, nullptr);
    // The outline is pushed 0.8 away from the eye and enlarged by 8 %: its
    // rim shows round crates more than about 10 units from the eye, hidden
    // behind nearer ones (the camera circles the middle crate at 7). A crate
    // further back shows it.
    Entity* far = Crate(scene, "outlined", 4.0f, -9.0f, 1.6f);
    if (!far) return false;
    far->SetEffectMethod(6, 0, 0, 0, 0, 0, nullptr);

    furred = Crate(scene, "furred", 1.2f, 2.6f, 1.2f);
    sword = Crate(scene, "sword", 2.0f, -1.0f, 1.0f);
    carrier = Crate(scene, "carrier", kCircleX + kRadius, kCircleZ, 0.8f);
    if (!furred || !sword || !carrier) return false;
    furred->SetEffectMethod(1, 1.0f, 0.95f, 0.85f, 0.8f, 1.0f, "models\\fur.png");
    // A blade: the crate drawn thin and tall.
    sword->Scale(0.12f, 1.5f, 0.12f);
    sword->Translate(2.0f, Ground(scene, 2.0f, -1.0f) + 1.0f, -1.0f);
    sword->UpdateBoundingBox();
    if (!LoadEffectScript("effects\\sword.cce", sword, scene, true))
        std::fprintf(stderr, "vokdemo: the effect script effects\\sword.cce did not load\n");
    if (!LoadEffectScript("effects\\trail.cce", carrier, scene, true))
        std::fprintf(stderr, "vokdemo: the effect script effects\\trail.cce did not load\n");
    return true;
}

void CompanionShow::Update(SceneManager* scene, float t) {
    if (sword) {
        sword->RotateAbs(0.0f, t * 40.0f, 12.0f);
        sword->RegisterUpdate();
    }
    if (carrier) {
        const float a = t * 0.8f, x = kCircleX + kRadius * std::cos(a), z = kCircleZ + kRadius * std::sin(a);
        carrier->Translate(x, Ground(scene, x, z) + 0.5f, z);
        carrier->RegisterUpdate();
    }
}

int CompanionShow::Count() const {
    int n = 0;
    if (furred)
        if (auto* fur = dynamic_cast<FurController*>(furred->GetController(CONTROLLER_FUR, false)))
            n += fur->GetFurEntity() != nullptr;
    if (sword)
        if (auto* weapon = dynamic_cast<WeaponEffController*>(sword->GetController(CONTROLLER_WEAPON_EFFECT, false)))
            n += (weapon->GetShell() != nullptr) + (weapon->GetBand() != nullptr);
    if (carrier)
        if (auto* particles = dynamic_cast<ParticleController*>(carrier->GetController(CONTROLLER_PARTICLE, false)))
            for (int i = 0; i < particles->GetParticleCount(); ++i)
                n += particles->GetParticleEntity(i) && particles->GetParticleEntity(i)->GetParent() == carrier;
    return n;
}
