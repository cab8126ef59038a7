// The resource kinds this folder defines, registered into a manager's pools.
#pragma once

namespace VokD3D {

class ResourceManager;

// Meshes, effect parameters, skeletons, skeleton animations, textures,
// dynamic libraries, sounds and fonts.
void RegisterAssetResourceKinds(ResourceManager& manager);

// Only the texture, dynamic-library, sound and font kinds, leaving whatever
// else those pools' kinds hold: for a manager that gets its other kinds
// elsewhere.
void InstallMediaResourceKinds(ResourceManager& manager);

}  // namespace VokD3D
