// The demo's models dressed by effect scripts from the package: a scrolling
// panel texture, a crate in a material of its own, a flip-book panel of
// coloured key frames, a rippling water plane, a spinning crate and a crate
// that morphs into a column and back.
#pragma once
#include <vector>

namespace VokD3D {
class Entity;
class SceneManager;
}  // namespace VokD3D

struct DressedModels {
    std::vector<VokD3D::Entity*> models;
    // The panel of the two-dimensional pass (space 1) takes the scroll; the
    // flip-book panel and the models are made here. False when a model or a
    // script did not load.
    bool Build(VokD3D::SceneManager* scene, VokD3D::Entity* panel);
    // Which scripts made their controllers, for the summary.
    int controllers = 0;
};
