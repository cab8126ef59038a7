// Per-vertex controllers over many vertices: the wave through a 100 x 100
// grid (heights from the tick, face and vertex normals) and the vertex
// blend of 100 entities of 2,000 vertices with colours between two key
// meshes; beside each the same sines, normals and blends as plain Eigen
// loops over flat arrays, the least the work can cost. Both must agree on
// every vertex; the run reports an error otherwise.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/controllers/kinds/VertexAnimationController.h"
#include "engine/controllers/kinds/WaveController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/Platform.h"
#include "tests/engine/scene/SceneMeshes.h"

using namespace VokD3D;

namespace {

// 10,000 vertices and 99 x 99 cells of two faces, 19,602 faces in all.
constexpr int kGrid = 100;  // vertices a side
constexpr float kPeriod = 2.0f, kHeight = 0.4f, kWavelength = 7.0f;
// A fixed tick, so the controller and the Eigen loop compute the same phase: 123457 % 2000 = 1457,
// and 1457 / 2000 * 7 is about 5.1.
constexpr uint32_t kTick = 123457;
constexpr int kEntities = 100;
constexpr int kVertices = 2000;

// Member order matters: members are destroyed last to first, so the entity goes before the mesh
// and the scene it was built with.
struct Water {
    SceneManager scene{nullptr};
    std::unique_ptr<Mesh> mesh;
    std::unique_ptr<Entity> entity;
    WaveController* wave = nullptr;
    // The peer's data.
    std::vector<Eigen::Vector3f> source, positions, faceNormals, normals;
    std::vector<Eigen::Vector3i> faces;
    std::vector<std::vector<int>> adjacent;  // the last eight faces of each vertex

    Water() {
        voktest::PartRecipe grid;
        grid.name = "water";
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i) grid.vertices.push_back({0.3f * i - 15.0f, 0, 0.3f * j - 15.0f});
        for (int j = 0; j + 1 < kGrid; ++j)
            for (int i = 0; i + 1 < kGrid; ++i) {
                // Corners of the cell. For j = 1, i = 2: a 102, b 103, c 202, d 203. Both faces
                // are wound so that the cross product in Eigen() points up on a flat grid.
                const int a = j * kGrid + i, b = a + 1, c = a + kGrid, d = c + 1;
                grid.faces.push_back({a, c, b});
                grid.faces.push_back({b, c, d});
            }
        mesh = voktest::BuildMesh({"m"}, {grid});
        entity = std::make_unique<Entity>(&scene, "water", mesh.get(), 0, 0, 1, 0, false);
        // The same offset is written out as numbers in Eigen(); change both together.
        entity->Translate(2.5f, 0, -1.25f);
        wave = new WaveController;
        wave->SetParam(kPeriod, kHeight, kWavelength);
        wave->SetControlObject(entity.get(), nullptr);
        entity->SetController(wave);
        for (const auto& v : grid.vertices) source.emplace_back(v.x, v.y, v.z);
        positions.resize(source.size());
        normals.resize(source.size());
        adjacent.resize(source.size());
        for (const auto& f : grid.faces) faces.emplace_back(f[0], f[1], f[2]);
        faceNormals.resize(faces.size());
        for (int f = 0; f < static_cast<int>(faces.size()); ++f)
            for (int k = 0; k < 3; ++k) {
                std::vector<int>& list = adjacent[faces[f][k]];
                // A vertex of this grid belongs to at most six faces, so the list does not reach
                // eight here. The order of faces still matters, as Eigen() normalizes after each
                // addition.
                if (list.size() == 8) list.clear();
                list.push_back(f);
            }
    }

    // Three passes, each needing the full result of the one before: positions, then face normals,
    // then vertex normals. The method can share the library's name because lookup of a name before
    // :: ignores functions.
    void Eigen() {
        const uint32_t ms = static_cast<uint32_t>(kPeriod * 1000.0f);
        const float phase = static_cast<float>(kTick % ms) / static_cast<float>(ms) * kWavelength;
        const float k = 6.2831855f / kWavelength;
        for (size_t i = 0; i < source.size(); ++i) {
            // The wave is laid out in world space, so the entity's offset is added, but just for
            // the height; the stored x and z stay local.
            float px = 2.5f + source[i].x(), pz = -1.25f + source[i].z();
            // trunc rounds toward zero, so the remainder keeps its sign: -12.5 becomes -5.5 and
            // 17.2 becomes 3.2.
            px -= kWavelength * std::trunc(px / kWavelength);
            pz -= kWavelength * std::trunc(pz / kWavelength);
            const float d = std::sqrt(px * px + pz * pz);
            positions[i] = Eigen::Vector3f(source[i].x(), std::sin((d + phase) * k) * kHeight, source[i].z());
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            const Eigen::Vector3f& a = positions[faces[f][0]];
            faceNormals[f] = (positions[faces[f][1]] - a).cross(positions[faces[f][2]] - a).normalized();
        }
        for (size_t i = 0; i < source.size(); ++i) {
            Eigen::Vector3f sum = Eigen::Vector3f::Zero();
            for (int f : adjacent[i]) {
                sum += faceNormals[f];
                // Dividing after each face gives later faces more weight than earlier ones, so
                // summing first and normalizing once would give another result. A sum near zero is
                // left as it is, which avoids dividing by zero.
                const float len = sum.norm();
                if (len > 1e-6f) sum /= len;
            }
            normals[i] = sum;
        }
    }
};

struct Crowd {
    SceneManager scene{nullptr};
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<std::unique_ptr<Entity>> entities;
    std::vector<VertexAnimationController*> controllers;
    // The peer's data: both keys flat, and the output.
    std::vector<Eigen::Vector3f> from, to;
    std::vector<uint32_t> fromColour, toColour;
    // One output per entity, as each entity has its own buffers.
    std::vector<std::vector<Eigen::Vector3f>> out;
    std::vector<std::vector<uint32_t>> outColour;

    Crowd() {
        std::mt19937 rng(100);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        voktest::PartRecipe a, b;
        a.name = b.name = "body";
        a.colours = b.colours = true;
        for (int v = 0; v < kVertices; ++v) {
            a.vertices.push_back({u(rng), u(rng), u(rng)});
            b.vertices.push_back({u(rng) * 2, u(rng) * 2, u(rng) * 2});
        }
        meshes.push_back(voktest::BuildMesh({"m"}, {a}));
        meshes.push_back(voktest::BuildMesh({"m"}, {b}));
        for (int m = 0; m < 2; ++m) {
            // The flat keys are read back from the built meshes, so both sides blend the values
            // that are really stored.
            GeometryRecord& g = meshes[m]->GetSubMesh(0)->m_geometry;
            for (int v = 0; v < kVertices; ++v) {
                g.colours[v] = rng();
                (m == 0 ? fromColour : toColour).push_back(g.colours[v]);
                (m == 0 ? from : to).emplace_back(g.positions[v * 3], g.positions[v * 3 + 1], g.positions[v * 3 + 2]);
            }
        }
        out.assign(kEntities, std::vector<Eigen::Vector3f>(kVertices));
        outColour.assign(kEntities, std::vector<uint32_t>(kVertices));
        for (int e = 0; e < kEntities; ++e) {
            entities.push_back(std::make_unique<Entity>(&scene, "morph", meshes[0].get(), 0, 0, 1, 0, false));
            auto* c = new VertexAnimationController;
            c->SetControlObject(entities.back().get(), nullptr);
            // The 2.0f must match the step in BM_BlendController, which relies on it to bring the
            // time back.
            c->SetSettings(-1, 0.0f, 2.0f);
            // Keys at 0 and 1, so a time of 1/3 is also the blend factor, the one
            // BlendDisagreement passes to Eigen().
            c->AddFrame(meshes[0].get(), 0.0f, false);
            c->AddFrame(meshes[1].get(), 1.0f, false);
            entities.back()->SetController(c);
            controllers.push_back(c);
        }
        // Each controller a third of the way: every frame moves it on by
        // one period, so the blend stays the same.
        for (auto* c : controllers) c->PreUpdate(1.0f / 3.0f);
    }

    void Eigen(float t, int e) {
        std::vector<Eigen::Vector3f>& positions = out[e];
        std::vector<uint32_t>& colours = outColour[e];
        for (int v = 0; v < kVertices; ++v) {
            positions[v] = from[v] + t * (to[v] - from[v]);
            const Eigen::Vector4f p = Unpack(fromColour[v]), q = Unpack(toColour[v]);
            // Clamped before the conversion, since turning a float of -1 or less into uint32_t is
            // undefined. The conversion truncates: a channel going from 48 to 96 at a third may
            // come out as 63 or 64, a difference the tolerance of 1 in BlendDisagreement absorbs.
            const Eigen::Vector4f c = ((p + t * (q - p)) * 255.0f).cwiseMax(0.0f).cwiseMin(255.0f);
            colours[v] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
        }
    }
    // The order is bits 16 to 23, 8 to 15, 0 to 7, then the top byte, scaled to 0 to 1: 0xFF804000
    // gives 128, 64, 0 and 255 over 255. The packing in Eigen() has to mirror it.
    static Eigen::Vector4f Unpack(uint32_t c) {
        return Eigen::Vector4f(float((c >> 16) & 0xFF), float((c >> 8) & 0xFF), float(c & 0xFF), float(c >> 24)) /
               255.0f;
    }
};

Water& TheWater() {
    static Water water;
    return water;
}
Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

// Runs both sides once at the fixed tick and returns the first difference as text, or null when
// they agree.
const char* WaveDisagreement() {
    Water& w = TheWater();
    vokplat::SetTickSource([] { return kTick; });
    w.wave->PreUpdate(0.0f);
    w.Eigen();
    SubEntity* part = w.entity->GetSubEntity(0);
    const float* p = part->GetVertexBuffer();
    const float* n = part->GetNormalBuffer();
    for (size_t v = 0; v < w.source.size(); ++v) {
        if ((Eigen::Vector3f(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]) - w.positions[v]).norm() > 1e-4f)
            return "wave positions differ";
        // Looser than for the positions: normals come from height differences across cells 0.3
        // wide, which magnify small errors.
        if ((Eigen::Vector3f(n[v * 3], n[v * 3 + 1], n[v * 3 + 2]) - w.normals[v]).norm() > 1e-3f)
            return "wave normals differ";
    }
    return nullptr;
}

// Does not advance the controllers: it reads the buffers their last PreUpdate left and compares
// them with a blend at 1/3. That holds on repeated runs too, because the benchmark moves time by
// whole periods.
const char* BlendDisagreement() {
    Crowd& c = TheCrowd();
    for (int e = 0; e < kEntities; ++e) c.Eigen(1.0f / 3.0f, e);
    for (int e = 0; e < kEntities; ++e) {
        SubEntity* part = c.entities[e]->GetSubEntity(0);
        const float* p = part->GetVertexBuffer();
        const uint32_t* colours = part->GetColorBuffer();
        for (int v = 0; v < kVertices; ++v) {
            if ((Eigen::Vector3f(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]) - c.out[e][v]).norm() > 1e-4f)
                return "blended positions differ";
            for (int s = 0; s < 32; s += 8)
                if (std::abs(int((colours[v] >> s) & 0xFF) - int((c.outColour[e][v] >> s) & 0xFF)) > 1)
                    return "blended colours differ";
        }
    }
    return nullptr;
}

void BM_WaveController(benchmark::State& state) {
    // After SkipWithError the timed loop does not run, so a disagreement yields an error instead
    // of a time.
    if (const char* why = WaveDisagreement()) state.SkipWithError(why);
    Water& w = TheWater();
    vokplat::SetTickSource([] { return kTick; });
    for (auto _ : state) {
        w.wave->PreUpdate(0.0f);
        benchmark::DoNotOptimize(w.entity->GetSubEntity(0)->GetNormalBuffer());
    }
    // Replaces the fixed tick once timing is over, so it does not stay set for later benchmarks.
    vokplat::SetTickSource({});
    // Items are vertices, here and in the three benchmarks below.
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}

void BM_WaveEigen(benchmark::State& state) {
    Water& w = TheWater();
    for (auto _ : state) {
        w.Eigen();
        benchmark::DoNotOptimize(w.normals.data());
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}

void BM_BlendController(benchmark::State& state) {
    if (const char* why = BlendDisagreement()) state.SkipWithError(why);
    Crowd& c = TheCrowd();
    for (auto _ : state) {
        // A whole period: the time comes back to where it was.
        for (auto* ctl : c.controllers) ctl->PreUpdate(2.0f);
        benchmark::DoNotOptimize(c.entities[0]->GetSubEntity(0)->GetVertexBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kEntities * kVertices);
}

void BM_BlendEigen(benchmark::State& state) {
    Crowd& c = TheCrowd();
    for (auto _ : state) {
        for (int e = 0; e < kEntities; ++e) c.Eigen(1.0f / 3.0f, e);
        benchmark::DoNotOptimize(c.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kEntities * kVertices);
}

}  // namespace

BENCHMARK(BM_WaveController)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveEigen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendController)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendEigen)->Unit(benchmark::kMicrosecond);
