// The resource kinds this folder defines, registered into a manager's pools.
#pragma once

namespace VokD3D {

class ResourceManager;

// Meshes, effect parameters, skeletons, skeleton animations, textures,
// dynamic libraries, sounds and fonts.
void RegisterAssetResourceKinds(ResourceManager& manager);

}  // namespace VokD3D
