/*
 * Remembers material names and missing texture paths per mesh, in a map keyed by the mesh pointer.
 * ScanXFile parses a mesh's file, tests which textures can be found and stores the result through
 * Set; Get and GetForNode read it back. An entry owns one reference to its mesh, taken in Set and
 * given back by Forget, Prune or Clear, so a key cannot dangle.
 */
#include "engine/foundation/driver_irr/internal/MaterialNames.h"

#include <IAnimatedMeshSceneNode.h>
#include <IMeshSceneNode.h>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/internal/XMaterialNames.h"

namespace VokD3D {

using namespace irr;

namespace {
// Get returns references, so a failed lookup needs an object that outlives the call.
const SMaterialNames kUnknown;

const scene::IMesh* MeshOf(scene::ISceneNode* node) {
    if (!node) return nullptr;
    switch (node->getType()) {
    case scene::ESNT_ANIMATED_MESH: return static_cast<scene::IAnimatedMeshSceneNode*>(node)->getMesh();
    case scene::ESNT_MESH:
    case scene::ESNT_OCTREE: return static_cast<scene::IMeshSceneNode*>(node)->getMesh();
    // Other node kinds give null, which Set never stores, so GetForNode answers with the unknown
    // names.
    default: return nullptr;
    }
}
}  // namespace

CMaterialNameTable::~CMaterialNameTable() { Clear(); }

bool CMaterialNameTable::ScanXFile(scene::IMesh* mesh, io::IReadFile* file, io::IFileSystem* fileSystem,
                                   video::IVideoDriver* videoDriver) {
    if (!mesh || !file || !fileSystem) return false;
    const long size = file->getSize();
    if (size <= 0) return false;
    std::string text(static_cast<size_t>(size), '\0');
    // The file may arrive with its position anywhere, for instance at the end after a loader has
    // read it.
    file->seek(0);
    if (file->read(&text[0], static_cast<u32>(size)) != size) return false;
    std::vector<XMaterialEntry> entries;
    if (!ParseXMaterialNames(text.data(), text.size(), entries)) return false;
    // Names are matched to buffers by index alone, so with unequal counts they could land on the
    // wrong material.
    if (entries.size() != mesh->getMeshBufferCount()) {
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D,
                        "material names of %s: %u materials for %u mesh buffers, names not kept",
                        file->getFileName().c_str(), static_cast<unsigned>(entries.size()), mesh->getMeshBufferCount());
        return false;
    }
    // The loader tries a texture as named, then by its bare name in the
    // mesh's folder, then by its bare name through the video driver.
    const io::path folder = fileSystem->getFileDir(file->getFileName()) + "/";
    std::vector<SMaterialNames> names(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        names[i].names[0] = entries[i].name;
        for (const std::string& texture : entries[i].textures) {
            const io::path asNamed(texture.c_str());
            if (fileSystem->existFile(asNamed)) continue;
            const io::path bare = fileSystem->getFileBasename(asNamed);
            const io::path inFolder = folder + bare;
            if (fileSystem->existFile(inFolder)) continue;
            if (fileSystem->existFile(bare) || (videoDriver && videoDriver->findTexture(bare))) continue;
            // With a, b and c missing in that order, a goes to names[1], b to names[2], and c then
            // overwrites b.
            std::string& slot = names[i].names[1] == "null" ? names[i].names[1] : names[i].names[2];
            slot = inFolder.c_str();
        }
    }
    Set(mesh, std::move(names));
    return true;
}

void CMaterialNameTable::Set(scene::IMesh* mesh, std::vector<SMaterialNames> names) {
    if (!mesh) return;
    auto it = m_names.find(mesh);
    if (it == m_names.end()) {
        // Grabbed for a new entry only; replacing the names of a known mesh keeps the one
        // reference it has.
        mesh->grab();
        m_names.emplace(mesh, std::move(names));
    } else {
        it->second = std::move(names);
    }
}

const SMaterialNames& CMaterialNameTable::Get(const scene::IMesh* mesh, u32 index) const {
    auto it = m_names.find(mesh);
    if (it == m_names.end() || index >= it->second.size()) return kUnknown;
    return it->second[index];
}

const SMaterialNames& CMaterialNameTable::GetForNode(scene::ISceneNode* node, u32 material) const {
    return Get(MeshOf(node), material);
}

void CMaterialNameTable::Forget(scene::IMesh* mesh) {
    auto it = m_names.find(mesh);
    if (it == m_names.end()) return;
    m_names.erase(it);
    // May delete the mesh, so the entry is erased first.
    mesh->drop();
}

void CMaterialNameTable::Prune() {
    for (auto it = m_names.begin(); it != m_names.end();) {
        // A count of 1 is the table's own reference, so nobody else can still ask for these names.
        if (it->first->getReferenceCount() == 1) {
            // Copied out because erasing destroys the entry that holds the pointer.
            const scene::IMesh* mesh = it->first;
            it = m_names.erase(it);
            mesh->drop();
        } else {
            ++it;
        }
    }
}

void CMaterialNameTable::Clear() {
    for (auto& entry : m_names) entry.first->drop();
    m_names.clear();
}

}  // namespace VokD3D
