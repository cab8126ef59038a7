// Shared by the driver's texture, node and text files: unit conversion to
// the 3-D library, material names, bounded memory files and the viewport
// record.
#pragma once
#include <irrlicht.h>

#include <string>

namespace VokD3D {

// The engine measures in its own units with z the other way round; the
// library's units are a hundred of ours.
inline irr::core::vector3df ToLibraryUnits(float x, float y, float z) {
    return irr::core::vector3df(x * 100.0f, y * 100.0f, -z * 100.0f);
}
inline void FromLibraryUnits(const irr::core::vector3df& v, float& x, float& y, float& z) {
    x = v.X / 100.0f;
    y = v.Y / 100.0f;
    z = -v.Z / 100.0f;
}
// Rotations pass unscaled with y negated.
inline irr::core::vector3df ToLibraryRotation(float x, float y, float z) { return irr::core::vector3df(x, -y, z); }

class CMaterialNameTable;

// Name `which` (1..3) of material `index` of a node ("null" when unknown).
const std::string& NodeMaterialName(const CMaterialNameTable* table, irr::scene::ISceneNode* node, irr::u32 index,
                                    int which);

// A read file over a caller's bytes (which stay the caller's) that refuses
// every position outside them: the library's own memory file accepts a seek
// before its start, and its image loaders seek to "size minus footer" on
// files shorter than the footer.
irr::io::IReadFile* CreateBoundedMemoryReadFile(const void* data, long size, const irr::io::path& name);

// A texture file through the image check (cached by the library under its
// absolute path); null when it does not read, pass or load.
irr::video::ITexture* GetCheckedTexture(irr::IrrlichtDevice* device, irr::video::IVideoDriver* video, const char* name);

// A viewport record of IrrAddViewport.
struct SIrrViewport {
    float left = 0, top = 0, right = 0, bottom = 0;
    int number = -1;
    int index = -1;
    irr::scene::ICameraSceneNode* camera = nullptr;
};

// The node as a node of the given library kind, or null.
template <class T>
T* NodeAs(void* handle, irr::scene::ESCENE_NODE_TYPE type) {
    auto* node = static_cast<irr::scene::ISceneNode*>(handle);
    return node && node->getType() == type ? static_cast<T*>(node) : nullptr;
}

}  // namespace VokD3D
