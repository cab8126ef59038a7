// The demo's lights carried by objects: a lantern crate circling the middle
// crate with a point light that lights its neighbours as it passes, and a
// turning patch of light under the middle crate, laid on the ground and on
// the tops of the crates beside it.
#pragma once

namespace VokD3D {
class Entity;
class SceneManager;
}  // namespace VokD3D

struct LitCrates {
    VokD3D::Entity* lantern = nullptr;
    // The middle crate carries the patch. Still: the patch keeps one colour
    // and does not turn, so a still picture changes nowhere from frame to
    // frame. False when a controller or the lantern could not be made.
    bool Build(VokD3D::SceneManager* scene, VokD3D::Entity* middle, bool still);
    // Moves the lantern round the middle crate to its place at time t.
    void Update(VokD3D::SceneManager* scene, float t);
    // Triangles of the patch in its last update.
    int PatchTriangles() const;

private:
    VokD3D::Entity* m_middle = nullptr;
};
