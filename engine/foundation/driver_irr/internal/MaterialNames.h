// Three names on every material of a mesh, kept beside the library's
// materials (which have no room for them): name 1 is the material's name in
// the mesh file, names 2 and 3 the paths of texture files the mesh asked for
// that were not found (the first in name 2, every later one in name 3).
// Unknown names read "null". The names are filled from the .x files the
// library's X loader reads, one entry per mesh buffer.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include <IAnimatedMesh.h>
#include <IFileSystem.h>
#include <IReadFile.h>
#include <ISceneNode.h>
#include <IVideoDriver.h>

namespace VokD3D {

struct SMaterialNames {
    std::string names[3] = {"null", "null", "null"};
};

class CMaterialNameTable {
public:
    CMaterialNameTable() = default;
    ~CMaterialNameTable();
    CMaterialNameTable(const CMaterialNameTable&) = delete;
    CMaterialNameTable& operator=(const CMaterialNameTable&) = delete;

    // Reads the .x file the mesh was loaded from and keeps the names of its
    // buffers. False (and nothing kept) for a file that is not a text .x
    // file or whose materials do not match the mesh's buffers.
    bool ScanXFile(irr::scene::IMesh* mesh, irr::io::IReadFile* file, irr::io::IFileSystem* fileSystem,
                   irr::video::IVideoDriver* videoDriver);

    // The table holds a reference to every mesh with an entry.
    void Set(irr::scene::IMesh* mesh, std::vector<SMaterialNames> names);
    // Names of buffer (material) index of the mesh; all "null" when unknown.
    const SMaterialNames& Get(const irr::scene::IMesh* mesh, irr::u32 index) const;
    // Names of a node's material: the material of a mesh node is the buffer
    // of the same index of its mesh.
    const SMaterialNames& GetForNode(irr::scene::ISceneNode* node, irr::u32 material) const;
    void Forget(irr::scene::IMesh* mesh);
    // Drops the meshes only the table still holds.
    void Prune();
    void Clear();
    size_t Size() const { return m_names.size(); }

private:
    std::unordered_map<const irr::scene::IMesh*, std::vector<SMaterialNames>> m_names;
};

}  // namespace VokD3D
