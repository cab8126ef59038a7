// The resource kinds the engine itself defines, for managers made outside an
// engine (tools, tests, fuzz targets); the engine root registers them into
// the manager it owns.
#pragma once

namespace VokD3D {

class ResourceManager;

// Meshes, effect parameters, skeletons and their animations, textures,
// dynamic libraries, sounds, fonts and both terrain kinds.
void RegisterEngineResourceKinds(ResourceManager& manager);

}  // namespace VokD3D
