// Puts the image check and the decode budget in front of every image the 3-D
// library decodes, whoever names it: our texture loads, and the textures a
// mesh file names, which its mesh loaders fetch from the video driver
// themselves.
//
// The library opens files by name through its file system, which asks its
// archives first: ours answers every file on disk with a read file of our
// own. The library tries its image loaders newest first, and ours, added
// last, claims every name: it reads the file (the header first), checks it,
// reserves what the decode will hold and decodes through the library's
// loader for the extension from a bounded copy of the bytes. A refused file
// is then emptied and renamed, so the loaders the library tries after ours
// see nothing they could decode.
#pragma once

namespace irr {
class IrrlichtDevice;
}

namespace VokD3D {

// Installs the loader (and the DDS loader behind it) and the archive, once
// per device. True when the device has them afterwards.
bool InstallImageGate(irr::IrrlichtDevice* device);

}  // namespace VokD3D
