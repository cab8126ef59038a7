// The material names of a DirectX .x mesh file (text form), in the order the
// library's X loader turns materials into mesh buffers: meshes in file order
// (at the top level and inside frames), one buffer per entry of a mesh's
// material list, one default buffer for a mesh without materials. A list
// entry is an inline material or a reference by name to a material declared
// at the top level earlier in the file; a reference copies that material
// with its name.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace VokD3D {

struct XMaterialEntry {
    std::string name = "null";          // as the file gives it; "null" when unnamed
    std::vector<std::string> textures;  // texture file names in order
};

// False for input that is not a text .x file or does not parse (binary and
// compressed files are not read). Never reads outside [data, data + size).
bool ParseXMaterialNames(const char* data, size_t size, std::vector<XMaterialEntry>& buffers);

}  // namespace VokD3D
