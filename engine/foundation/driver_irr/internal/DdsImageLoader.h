// Adds DDS reading to the 3-D library's video driver through its external
// image-loader interface, once per video driver.
#pragma once

namespace irr {
namespace video {
class IVideoDriver;
}
}  // namespace irr

namespace VokD3D {

// Registers the loader with the video driver unless it already has it.
// True when the driver can read DDS files afterwards.
bool InstallDdsImageLoader(irr::video::IVideoDriver* video);

}  // namespace VokD3D
