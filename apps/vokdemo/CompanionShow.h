// The demo's outline, fur, weapon effect and particle effect: the middle
// crate outlined (effect method 6), a crate wearing fur (method 1), a
// turning sword with its glow shell and band (effect script record 310), and
// a crate going round in a circle that carries a particle effect (record
// 311), whose particles follow it.
#pragma once

namespace VokD3D {
class Entity;
class SceneManager;
}  // namespace VokD3D

struct CompanionShow {
    VokD3D::Entity* furred = nullptr;
    VokD3D::Entity* sword = nullptr;
    VokD3D::Entity* carrier = nullptr;

    // False when a model did not load; a script that did not load is only
    // reported.
    bool Build(VokD3D::SceneManager* scene, VokD3D::Entity* middle);
    // Turns the sword and moves the carrier for the frame's time t.
    void Update(VokD3D::SceneManager* scene, float t);
    // The companions made: outline, fur coat, shell, band, particle effects.
    int Count() const;
};
