// Shared by the driver's texture, node and text files: unit conversion to
// the 3-D library, the material-name side table and the viewport record.
#pragma once
#include <irrlicht.h>

#include <string>
#include <unordered_map>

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
inline irr::core::vector3df ToLibraryRotation(float x, float y, float z) {
    return irr::core::vector3df(x, -y, z);
}

// Three names per mesh material (first: the material's own name; second and
// third: texture files the loader could not find), "null" while unset. The
// library keeps none, so they live here, keyed by the mesh buffer that
// carries the material. The table holds a reference to every buffer it
// names, so a buffer address is never reused while it has an entry.
class CMaterialNameTable {
public:
    CMaterialNameTable() = default;
    ~CMaterialNameTable() { Clear(); }
    CMaterialNameTable(const CMaterialNameTable&) = delete;
    CMaterialNameTable& operator=(const CMaterialNameTable&) = delete;

    void Set(irr::scene::IMeshBuffer* buffer, const char* first, const char* second, const char* third);
    // Name 1, 2 or 3 of the buffer's material; "null" when unset.
    const std::string& Get(const irr::scene::IMeshBuffer* buffer, int which) const;
    void Clear();

private:
    struct Names {
        std::string n[3];
    };
    std::unordered_map<const irr::scene::IMeshBuffer*, Names> m_names;
};

// Name `which` (1..3) of material `index` of a node: the names of the mesh
// buffer the node's material was copied from.
const std::string& NodeMaterialName(const CMaterialNameTable* table, irr::scene::ISceneNode* node, irr::u32 index,
                                    int which);

// A read file over a caller's bytes (which stay the caller's) that refuses
// every position outside them: the library's own memory file accepts a seek
// before its start, and its image loaders seek to "size minus footer" on
// files shorter than the footer.
irr::io::IReadFile* CreateBoundedMemoryReadFile(const void* data, long size, const irr::io::path& name);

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
