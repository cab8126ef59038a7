// Mesh files: the reader over arbitrary bytes, in memory and through the
// mesh pool from disk (with the same bytes as a numbered part file). Every
// model it accepts must keep the promises its users rely on: parents,
// materials, faces and springs inside their arrays, one influence record per
// vertex, at most 32 components.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"

using namespace VokD3D;

namespace {

using vokfuzz::Require;
using vokfuzz::WriteFile;

// Runs the mesh reader over the input twice, first into a local Mesh from memory, then from disk
// through the pool of a ResourceManager that lives on between inputs, and hands each accepted
// model to Check. Check reads the arrays right up to the counts the mesh reports, so a count that
// is too large shows up as a bad access even where no Require names it. The pool outlives the
// input, so each run has to empty it again.
void Check(Mesh& mesh) {
    Require(mesh.GetSetsRead() >= 1 && mesh.GetSetsRead() <= Mesh::kMaxSets);
    Require(mesh.GetComponentCount() <= Mesh::kMaxComponents);
    int materials = mesh.GetMaterialCount();
    for (int k = 0; k < mesh.GetSetsRead(); ++k) {
        SubMesh* set = mesh.GetSubMeshSet(k);
        int count = mesh.GetSetSubMeshCount(k);
        Require(count == mesh.GetSetSubMeshCount(0));
        for (int i = 0; i < count; ++i) {
            const SubMesh& sm = set[i];
            Require(sm.m_nMaterial >= -1 && sm.m_nMaterial < materials);
            Require((sm.m_nParent == -1) == (sm.m_pParent == nullptr));
            if (sm.m_pParent) Require(sm.m_pParent == &set[sm.m_nParent] && sm.m_nParent != i);
            int steps = 0;
            // A chain with no loop passes fewer parents than there are submeshes, so more than
            // count steps proves a loop, on which this walk would otherwise never end. With count
            // 3, the chain 2, 1, 0 takes 2 steps from submesh 2, while 0 and 1 naming each other
            // fail on step 4.
            for (const SubMesh* p = sm.m_pParent; p; p = p->m_pParent) Require(++steps <= count);
            const GeometryRecord& g = sm.m_geometry;
            for (int f = 0; f < 3 * sm.m_nFaceCount; ++f) Require(sm.m_pFaces[f] < g.vertexCount);
            for (int s = 0; s < g.springCount; ++s)
                Require(g.springs[s].first >= 0 && g.springs[s].first < g.vertexCount && g.springs[s].second >= 0 &&
                        g.springs[s].second < g.vertexCount);
            Require(g.texCoordSetCount <= 4);
            // A node-only submesh is excused from the influence records alone; its parent, faces
            // and springs have been checked by now.
            if (sm.m_nNodeOnly) continue;
            Require(g.influences != nullptr);
            for (int v = 0; v < g.vertexCount; ++v) {
                const SVertexInfluence* inf = g.influences[v];
                // A vertex without influences must have null pairs, and one with influences must
                // not, so either field can be tested for the other.
                Require(inf != nullptr && inf->count >= 0 && (inf->count > 0) == (inf->pairs != nullptr));
                if (inf->count > 0) Require(g.skinned == 1);
            }
        }
    }
    for (int i = 0; i < mesh.GetCurrentSubMeshCount(); ++i) Require(mesh.GetSubMesh(i) != nullptr);
    Require(mesh.GetSubMesh(mesh.GetCurrentSubMeshCount()) == nullptr);
    mesh.GetBoundingBox();
    // Only the calls matter here, not their answers: whatever name comes back for an unlikely id,
    // -1 and the largest int included, must be fit to pass to the lookup.
    for (int id : {0x6, 0x28, -1, 0x7FFFFFFF}) mesh.GetSubMeshIDByName(mesh.GetSubMeshNameByID(id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("mesh");
    static ResourceManager manager(nullptr);
    static bool configured = false;
    if (!configured) {
        RegisterEngineResourceKinds(manager);
        configured = true;
        manager.SetResourceRoot(folder.path.c_str());
        manager.SetSuperString("b^h^a^part");
    }

    {
        Mesh mesh(&manager, "", "m\\f.tms");
        if (mesh.ReadFromMemory(data, size)) {
            Check(mesh);
            // The same bytes again, as a numbered part repeating the list.
            if (mesh.ReadFromMemory(data, size)) Check(mesh);
        } else {
            Require(mesh.GetSetsRead() == 0 && mesh.GetMaterialCount() == 0 && mesh.GetSubMesh(0) == nullptr);
        }
    }

    if (WriteFile(folder.path + "/f.tms", data, size) && WriteFile(folder.path + "/f_1.tms", data, size)) {
        Resource* r = manager.LoadMesh("f.tms", 1);
        if (r) {
            Mesh* mesh = static_cast<Mesh*>(r);
            // f.tms and f_1.tms hold the same bytes, so if the first is accepted the second must
            // be too, which makes two sets.
            Require(mesh->GetSetsRead() == 2);
            Check(*mesh);
        } else {
            Require(manager.GetPool(RESPOOL_MESH).Count() == 0);
        }
        // The file names are the same for every input, so a mesh left in the pool could stand in
        // for the next input's file.
        manager.UnloadAllMeshs(true);
    }
    return 0;
}
