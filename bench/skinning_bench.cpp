// Software skinning of a crowd: 200 entities of 1,500 vertices with one to
// four bone influences each, positions, normals and boxes, through the
// skeleton animation controller; beside it the same sums over the same data
// as a plain Eigen loop over flat arrays, the least the work can cost. Both
// must agree on every vertex; the run reports an error otherwise.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/controllers/kinds/SkinnedFixtures.h"

using namespace VokD3D;

namespace {

// Two ways of skinning one shared crowd are timed against each other. The crowd is built once, on
// first use, from a fixed seed; each random vertex is written both into the engine's part and into
// the flat arrays, so the two paths start from equal data. Before the flat loop is timed, both
// paths run once over the whole crowd and their outputs are compared, which keeps the check out of
// the measured time.
constexpr int kEntities = 200;
constexpr int kVertices = 1500;
constexpr int kBones = 30;

// The peer's data: flat arrays, four influence slots a vertex (unused
// slots weigh 0 on bone 0).
struct Flat {
    std::vector<Eigen::Vector3f> positions, normals, outPositions, outNormals;
    // Slot k of vertex v sits at index v * 4 + k, here and in weights.
    std::vector<int> bones;
    std::vector<float> weights;
    Eigen::Vector3f scale{1, 1, 1};
    Eigen::AlignedBox3f box;
};

// The scene is declared before the controllers, so it is destroyed after them; the controllers are
// bound to its skeleton and should not outlive it.
struct Crowd {
    voktest::SkinnedScene scene{kBones};
    std::vector<Entity*> entities;
    std::vector<std::unique_ptr<SkeletonAnimationController>> controllers;
    std::vector<Flat> flat;
    std::vector<Eigen::Matrix3f> rotations;
    std::vector<Eigen::Vector3f> translations;

    Crowd() {
        std::mt19937 rng(200);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (Bone* bone : scene.skeleton->GetBones()) {
            // The last component lies between 0.5 and 2.5, so the length is at least 0.5 and
            // Normalize never divides by something near zero.
            Quaternion q(u(rng), u(rng), u(rng), u(rng) + 1.5f);
            q.Normalize();
            bone->m_transformMatrix = q;
            bone->m_boneSpaceTranslation = Vector3(u(rng), u(rng), u(rng));
            Eigen::Matrix3f m;
            // The matrix is copied from the bone after the assignment rather than rebuilt from q,
            // so both paths multiply by the same numbers. Bones are appended in GetBones order,
            // and the bone numbers in the weights index these arrays.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m(i, j) = bone->m_transformMatrix[i][j];
            rotations.push_back(m);
            const Vector3& t = bone->m_boneSpaceTranslation;
            translations.emplace_back(t.x, t.y, t.z);
        }
        for (int e = 0; e < kEntities; ++e) {
            voktest::SkinPart part;
            Flat f;
            for (int v = 0; v < kVertices; ++v) {
                voktest::SkinVertex sv;
                sv.position = Vector3(u(rng), u(rng), u(rng));
                // The offset keeps z at 1 or more, so no source normal has zero length.
                sv.normal = Vector3(u(rng), u(rng), u(rng) + 2.0f);
                const int n = 1 + static_cast<int>(rng() % 4);
                float left = 1.0f;
                for (int k = 0; k < 4; ++k) {
                    const int bone = static_cast<int>(rng() % kBones);
                    // Each influence but the last takes half of what is left and the last takes
                    // the rest, so the weights add up to 1. With n = 3 they are 0.5, 0.25, 0.25
                    // and an unused 0. A bone may be drawn twice for one vertex; its shares then
                    // simply add up.
                    const float w = k + 1 < n ? left * 0.5f : k + 1 == n ? left : 0.0f;
                    if (k < n) sv.weights.push_back({bone, w});
                    left -= w;
                    f.bones.push_back(k < n ? bone : 0);
                    f.weights.push_back(k < n ? w : 0.0f);
                }
                f.positions.emplace_back(sv.position.x, sv.position.y, sv.position.z);
                f.normals.emplace_back(sv.normal.x, sv.normal.y, sv.normal.z);
                part.vertices.push_back(sv);
            }
            // Sized here so that the timed loop writes in place and allocates nothing.
            f.outPositions.resize(kVertices);
            f.outNormals.resize(kVertices);
            flat.push_back(std::move(f));
            Entity* entity = scene.AddEntity({part});
            entities.push_back(entity);
            auto ctl = std::make_unique<SkeletonAnimationController>();
            ctl->SetControlObject(entity, nullptr);
            ctl->BindSkeleton(scene.skeleton.get());
            controllers.push_back(std::move(ctl));
        }
    }

    // Positions get the weighted sum of rotation plus translation, normals the rotation only. The
    // box is emptied first, since extend only grows it and would otherwise keep the bounds of the
    // previous pass.
    void SkinEigen(Flat& f) const {
        f.box.setEmpty();
        for (int v = 0; v < kVertices; ++v) {
            Eigen::Vector3f p = Eigen::Vector3f::Zero(), n = Eigen::Vector3f::Zero();
            for (int k = 0; k < 4; ++k) {
                const size_t at = static_cast<size_t>(v) * 4 + k;
                const float w = f.weights[at];
                const int b = f.bones[at];
                p += w * (rotations[b] * f.positions[v] + translations[b]);
                n += w * (rotations[b] * f.normals[v]);
            }
            f.outPositions[v] = p;
            const float len = n.norm();
            // A blended normal that cancels out to zero length falls back to the source normal.
            // The explicit Vector3f gives both branches of the conditional one type.
            f.outNormals[v] = (len > 0 ? Eigen::Vector3f(n / len) : f.normals[v]).cwiseProduct(f.scale);
            f.box.extend(p);
        }
    }
};

Crowd& TheCrowd() {
    static Crowd crowd;
    return crowd;
}

// Runs both paths for each entity and returns the first mismatch as text, or null when all agree.
// Vectors may lie up to 1e-4 apart, because the two paths may round differently. Boxes are
// compared by their minimum corner.
const char* Disagreement() {
    Crowd& c = TheCrowd();
    for (int e = 0; e < kEntities; ++e) {
        c.controllers[e]->updatePhysique();
        c.SkinEigen(c.flat[e]);
        // Each entity was built from a single part, so sub-entity 0 holds all its vertices.
        SubEntity* part = c.entities[e]->GetSubEntity(0);
        const float* p = part->GetVertexBuffer();
        const float* n = part->GetNormalBuffer();
        for (int v = 0; v < kVertices; ++v) {
            if ((Eigen::Vector3f(p[v * 3], p[v * 3 + 1], p[v * 3 + 2]) - c.flat[e].outPositions[v]).norm() > 1e-4f)
                return "positions differ";
            if ((Eigen::Vector3f(n[v * 3], n[v * 3 + 1], n[v * 3 + 2]) - c.flat[e].outNormals[v]).norm() > 1e-4f)
                return "normals differ";
        }
        const AxisAlignedBox& box = part->GetOrigBox();
        if ((Eigen::Vector3f(box.GetMin().x, box.GetMin().y, box.GetMin().z) - c.flat[e].box.min()).norm() > 1e-4f)
            return "boxes differ";
    }
    return nullptr;
}

void BM_SkinController(benchmark::State& state) {
    Crowd& c = TheCrowd();
    for (auto _ : state) {
        for (auto& ctl : c.controllers) ctl->updatePhysique();
        // Forces the compiler to treat the written vertices as read, so the work cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // One iteration covers 200 * 1,500 = 300,000 vertices; kIsRate divides the total by the
    // elapsed time.
    state.counters["vertices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEntities * kVertices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinController)->Unit(benchmark::kMillisecond);

void BM_SkinEigenLoop(benchmark::State& state) {
    if (const char* why = Disagreement()) {
        state.SkipWithError(why);
        return;
    }
    Crowd& c = TheCrowd();
    for (auto _ : state) {
        for (Flat& f : c.flat) c.SkinEigen(f);
        benchmark::ClobberMemory();
    }
    state.counters["vertices/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kEntities * kVertices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinEigenLoop)->Unit(benchmark::kMillisecond);

}  // namespace
