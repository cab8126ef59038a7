// A small scene for the picking, route and query tests: a recording driver,
// a camera with its viewport, an optional terrain with relief, and models
// built from in-memory meshes and indexed by the searcher.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/scene/SceneMeshes.h"
#include "tests/support/RecordingDriver.h"

namespace voktest {

// Both windings of a triangle: the surface answers from either side.
inline void AddTwoSided(PartRecipe& r, VokD3D::Vector3 a, VokD3D::Vector3 b, VokD3D::Vector3 c) {
    const int base = static_cast<int>(r.vertices.size());
    r.vertices.insert(r.vertices.end(), {a, b, c});
    r.faces.push_back({base, base + 1, base + 2});
    r.faces.push_back({base, base + 2, base + 1});
}

// A quad a-b-c-d (in order round its edge), both sides.
inline PartRecipe Quad(const std::string& name, VokD3D::Vector3 a, VokD3D::Vector3 b, VokD3D::Vector3 c,
                       VokD3D::Vector3 d) {
    PartRecipe r;
    r.name = name;
    AddTwoSided(r, a, b, c);
    AddTwoSided(r, a, c, d);
    return r;
}

// A wall across the x axis at x = at, from z = -half to half, y 0..height.
inline PartRecipe WallAtX(const std::string& name, float at, float half, float height) {
    using VokD3D::Vector3;
    return Quad(name, Vector3(at, 0, -half), Vector3(at, 0, half), Vector3(at, height, half),
                Vector3(at, height, -half));
}

// A horizontal floor at height y over x0..x1, z0..z1.
inline PartRecipe Floor(const std::string& name, float x0, float x1, float z0, float z1, float y) {
    using VokD3D::Vector3;
    return Quad(name, Vector3(x0, y, z0), Vector3(x1, y, z0), Vector3(x1, y, z1), Vector3(x0, y, z1));
}

// An axis-aligned box made of its six faces.
inline PartRecipe Box(const std::string& name, VokD3D::Vector3 lo, VokD3D::Vector3 hi) {
    using VokD3D::Vector3;
    PartRecipe r;
    r.name = name;
    const Vector3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                          {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    for (const auto& f : faces) {
        AddTwoSided(r, p[f[0]], p[f[1]], p[f[2]]);
        AddTwoSided(r, p[f[0]], p[f[2]], p[f[3]]);
    }
    return r;
}

struct PickScene {
    // Meshes outlive the scene: declared first, destroyed last.
    std::vector<std::unique_ptr<VokD3D::Mesh>> meshes;
    RecordingDriver driver{800, 600};
    VokD3D::SceneManager scene{nullptr};
    VokD3D::FlatTerrain* terrain = nullptr;

    PickScene() { scene.SetDriver(&driver); }

    // A terrain of cells x cells around the origin; the searcher covers it.
    VokD3D::FlatTerrain* MakeTerrain(int cells, float cellSize) {
        terrain = new VokD3D::FlatTerrain(&scene, "terrain", cells, cellSize);
        scene.SetTerrain(terrain);
        const float half = cells * cellSize / 2;
        if (!scene.GetSearcher().IsInitialized()) scene.GetSearcher().Initialize(-half, -half, 2 * half, 2 * half);
        return terrain;
    }
    // Heights per vertex from a function of the column and row counted from
    // the centre.
    void SetRelief(int cells, float scale, const std::function<int(int, int)>& height) {
        std::vector<int16_t> h;
        for (int r = 0; r <= cells; ++r)
            for (int c = 0; c <= cells; ++c) h.push_back(static_cast<int16_t>(height(c - cells / 2, r - cells / 2)));
        terrain->Data().SetRelief(std::move(h), scale);
    }

    // A 3-D camera at eye looking at target, with viewport `viewport` of
    // the driver's size, showing space 0.
    VokD3D::Camera* MakeCamera(int index, VokD3D::Vector3 eye, VokD3D::Vector3 target, int viewport = 0) {
        scene.CreateViewport(viewport, 0, 0, 800, 600, 0);
        VokD3D::Camera* c = scene.CreateCamera(index, "camera");
        c->SetSpaceId(0);
        c->SetViewportIndex(viewport);
        c->SetAspect(800.0f / 600.0f);
        c->SetPosition(eye);
        c->LookAt(target);
        c->UpdateView();
        return c;
    }

    // A model of the parts in space 0, indexed when the searcher is.
    VokD3D::Entity* AddModel(const std::string& name, int group, const std::vector<PartRecipe>& parts) {
        meshes.push_back(BuildMesh({"m"}, parts, (name + ".tms").c_str()));
        VokD3D::Entity* e = scene.CreateEntity(name.c_str(), 0u, group, 0);
        std::string names;
        for (const PartRecipe& p : parts) names += (names.empty() ? "" : "^") + p.name;
        e->AddMeshParts(meshes.back().get(), names.c_str(), group);
        e->UpdateBoundingBox();
        if (scene.GetSearcher().IsInitialized()) scene.GetSearcher().AddObject(e);
        return e;
    }
};

}  // namespace voktest
