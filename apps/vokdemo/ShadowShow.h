// The demo's shadows and its moving picture: floating crates that cast
// baked projected shadows on the ground (the images are written beside the
// program, under the resource root the engine ini leaves to it), and a panel
// of the two-dimensional pass showing a video texture of a bitmap the demo
// repaints every frame.
#pragma once
#include <cstdint>
#include <vector>

namespace VokD3D {
class CVideoTextureController;
class Entity;
class IMultiMediaDriver;
class SceneManager;
}  // namespace VokD3D

struct ShadowShow {
    static constexpr int kPicture = 64;
    std::vector<VokD3D::Entity*> crates;
    VokD3D::Entity* screen = nullptr;
    VokD3D::CVideoTextureController* video = nullptr;  // held by the screen
    std::vector<uint32_t> picture;
    int baked = 0;  // shadows baked and loaded

    // False when a model or the panel did not load.
    bool Build(VokD3D::SceneManager* scene, VokD3D::IMultiMediaDriver* driver);
    // Repaints the picture for the scene clock's millisecond reading.
    void Animate(uint32_t ms);
};
