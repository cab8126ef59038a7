// Meshes built in memory for the scene tests: named parts with triangles,
// materials by name, optional vertex colours and collapse records.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"

namespace voktest {

// Turns plain lists of named parts into a mesh held in memory, so that a scene test needs no mesh
// file. A recipe is filled by hand or by Triangle and goes with the material names to BuildMesh,
// which copies it into sub-meshes of the mesh, so the recipes may be dropped afterwards. Parts
// point at their material and at their parent part by index, which makes the order of both input
// lists significant.
struct PartRecipe {
    std::string name;
    int material = 0;
    std::vector<VokD3D::Vector3> vertices;
    std::vector<std::array<int, 3>> faces;
    bool colours = false;
    // Index of the parent in the same list of parts; -1 means the part hangs under none.
    int parent = -1;
    int collapsible = 0;                       // the sub-mesh value
    std::vector<std::array<int, 2>> collapse;  // per vertex: target (A), faces removed (B)
};

// The caller owns the result. Vertex counts, face counts and face indices are stored in 16 bits,
// so a part must stay within 65535 of each.
inline std::unique_ptr<VokD3D::Mesh> BuildMesh(const std::vector<std::string>& materialNames,
                                               const std::vector<PartRecipe>& parts, const char* name = "test.tms") {
    using namespace VokD3D;
    auto mesh = std::make_unique<Mesh>(nullptr, "", name);
    if (!materialNames.empty()) {
        MeshMaterial* m = mesh->CreateMaterials(static_cast<int>(materialNames.size()));
        for (size_t i = 0; i < materialNames.size(); ++i) m[i].m_name = materialNames[i];
    }
    SubMesh* sms = mesh->CreateOwnSubMeshes(static_cast<int>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const PartRecipe& r = parts[i];
        SubMesh& sm = sms[i];
        sm.m_name = r.name;
        sm.m_nMaterial = r.material;
        sm.m_nParent = r.parent;
        sm.m_nValue = r.collapsible;
        GeometryRecord& g = sm.m_geometry;
        g.vertexCount = static_cast<uint16_t>(r.vertices.size());
        if (!r.vertices.empty()) {
            g.positions = new float[r.vertices.size() * 3];
            for (size_t v = 0; v < r.vertices.size(); ++v) {
                g.positions[v * 3] = r.vertices[v].x;
                g.positions[v * 3 + 1] = r.vertices[v].y;
                g.positions[v * 3 + 2] = r.vertices[v].z;
                sm.m_box.Merge(r.vertices[v]);
            }
        }
        if (r.colours) {
            g.hasColours = 1;
            g.colours = new uint32_t[r.vertices.size()];
            for (size_t v = 0; v < r.vertices.size(); ++v) g.colours[v] = 0xFF808080u;
        }
        if (!r.collapse.empty()) {
            // The trailing parentheses set all pointers to null first. With 4 vertices and 2
            // collapse records, entries 2 and 3 stay null.
            g.influences = new SVertexInfluence*[r.vertices.size()]();
            for (size_t v = 0; v < r.vertices.size() && v < r.collapse.size(); ++v) {
                g.influences[v] = new SVertexInfluence;
                g.influences[v]->valueA = r.collapse[v][0];
                g.influences[v]->valueB = r.collapse[v][1];
            }
        }
        sm.m_nFaceCount = static_cast<uint16_t>(r.faces.size());
        if (!r.faces.empty()) {
            // Face f takes the entries f * 3 to f * 3 + 2, and the indices count within the part's
            // own vertices.
            sm.m_pFaces = new uint16_t[r.faces.size() * 3];
            for (size_t f = 0; f < r.faces.size(); ++f)
                for (int k = 0; k < 3; ++k) sm.m_pFaces[f * 3 + k] = static_cast<uint16_t>(r.faces[f][k]);
        }
    }
    // The loop above filled the sub-mesh boxes directly, so the mesh's bounds are flagged once
    // every part is in.
    mesh->SetBoundsDirty();
    return mesh;
}

// One triangle part: a, b, c.
inline PartRecipe Triangle(const std::string& name, VokD3D::Vector3 a, VokD3D::Vector3 b, VokD3D::Vector3 c,
                           int material = 0) {
    PartRecipe r;
    r.name = name;
    r.material = material;
    r.vertices = {a, b, c};
    r.faces = {{0, 1, 2}};
    return r;
}

}  // namespace voktest
