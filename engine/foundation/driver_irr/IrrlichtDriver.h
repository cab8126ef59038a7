// The entry to the Irrlicht driver for code that must not see Irrlicht's
// headers: the engine root registers it as the driver table's default.
#pragma once

namespace VokD3D {

// Makes CreateMultiMediaDriver build the Irrlicht driver when no other
// creator is installed.
void RegisterIrrlichtDriver();

}  // namespace VokD3D
