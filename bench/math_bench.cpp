// Matrix product, point transform, quaternion slerp and ray-box picking, each
// beside the same operation through Eigen.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <random>
#include <vector>

#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Ray.h"

using namespace VokD3D;

namespace {

// A power of two, because the loops wrap their index with & (kCount - 1): 1023 + 1 becomes 0.
// Another count would need % instead.
constexpr int kCount = 1024;

// Parallel arrays: index i names the same sample in the engine's types and in Eigen's, so a
// benchmark and its peer work on equal values.
struct Data {
    std::vector<Matrix4> mats;
    std::vector<Eigen::Matrix4f> emats;
    std::vector<Vector3> points;
    std::vector<Eigen::Vector3f> epoints;
    std::vector<Quaternion> quats;
    std::vector<Eigen::Quaternionf> equats;
    std::vector<Vector3> origins, dirs;
    std::vector<AxisAlignedBox> boxes;
    std::vector<Eigen::AlignedBox3f> eboxes;

    // The order in which the u(gen) calls inside one argument list run is up to the compiler, so
    // values may differ between builds. The Eigen copies are made from the finished engine
    // objects, so the two sides agree anyway.
    Data() {
        std::mt19937 gen(42);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            Quaternion q;
            // The added 2 keeps z between 1 and 3, so the axis has a length to normalize.
            Vector3 axis(u(gen), u(gen), u(gen) + 2.0f);
            axis.Normalize();
            q.FromAngleAxis(u(gen) * 3.0f, axis);
            Matrix4 m;
            m.MakeTransform(Vector3(u(gen) * 10, u(gen) * 10, u(gen) * 10), Vector3(1, 2, 1), q);
            mats.push_back(m);
            Eigen::Matrix4f em;
            // Eigen stores columns first by default, so elements are copied by row and column and
            // not as one block.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) em(r, c) = m[r][c];
            emats.push_back(em);
            Vector3 p(u(gen) * 5, u(gen) * 5, u(gen) * 5);
            points.push_back(p);
            epoints.emplace_back(p.x, p.y, p.z);
            quats.push_back(q);
            // Eigen's constructor takes w first, although it stores w last.
            equats.emplace_back(q.w, q.x, q.y, q.z);
            Vector3 mn(u(gen) * 5, u(gen) * 5, u(gen) * 5);
            // Sides come out between 1 and 2: u = -1 gives 0 * 0.5 + 1 and u near 1 gives almost 2
            // * 0.5 + 1. The maximum thus stays above the minimum on each axis.
            Vector3 mx = mn + Vector3(1 + u(gen), 1 + u(gen), 1 + u(gen)) * 0.5f + Vector3(1, 1, 1);
            boxes.emplace_back(mn, mx);
            eboxes.emplace_back(Eigen::Vector3f(mn.x, mn.y, mn.z), Eigen::Vector3f(mx.x, mx.y, mx.z));
            Vector3 o(u(gen) * 20, u(gen) * 20, u(gen) * 20);
            origins.push_back(o);
            // Aims at the box's centre with up to 1 of offset per axis, while half a side is 0.5
            // to 1, so rays can hit or miss.
            Vector3 d = boxes.back().GetCenter() - o + Vector3(u(gen), u(gen), u(gen));
            d.Normalize();
            dirs.push_back(d);
        }
    }
};

// Built at the first call; the benchmarks call it before their loops, so the construction is not
// timed.
const Data& GetData() {
    static Data data;
    return data;
}

void BM_Matrix4Product(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        Matrix4 r = d.mats[i] * d.mats[(i + 1) & (kCount - 1)];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Matrix4Product);

void BM_Eigen_Matrix4Product(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        // The named type forces the product to be computed here; with auto, r would be an
        // expression not yet evaluated.
        Eigen::Matrix4f r = d.emats[i] * d.emats[(i + 1) & (kCount - 1)];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Eigen_Matrix4Product);

void BM_Matrix4TransformPoint(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        Vector3 r = d.mats[i] * d.points[i];
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Matrix4TransformPoint);

void BM_Eigen_Matrix4TransformPoint(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        // The same projective point transform: homogeneous product, divide by w.
        Eigen::Vector4f h = d.emats[i] * d.epoints[i].homogeneous();
        Eigen::Vector3f r = h.head<3>() / h.w();
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Eigen_Matrix4TransformPoint);

void BM_QuaternionSlerp(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        Quaternion r = Quaternion::Slerp(0.3f, d.quats[i], d.quats[(i + 7) & (kCount - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_QuaternionSlerp);

void BM_Eigen_QuaternionSlerp(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        Eigen::Quaternionf r = d.equats[i].slerp(0.3f, d.equats[(i + 7) & (kCount - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Eigen_QuaternionSlerp);

void BM_AxisAlignedBoxPick(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        Vector3 hit;
        bool r = d.boxes[i].Pick(d.origins[i], d.dirs[i], hit, -1.0f);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(hit);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_AxisAlignedBoxPick);

void BM_MathIntersectsRayBox(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        auto r = Math::Intersects(Ray(d.origins[i], d.dirs[i]), d.boxes[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_MathIntersectsRayBox);

void BM_Eigen_RayBoxSlab(benchmark::State& state) {
    const Data& d = GetData();
    int i = 0;
    for (auto _ : state) {
        // Eigen has no ray-box query of its own: the slab test over its box.
        const Eigen::AlignedBox3f& b = d.eboxes[i];
        Eigen::Vector3f o(d.origins[i].x, d.origins[i].y, d.origins[i].z);
        Eigen::Vector3f inv = Eigen::Vector3f(d.dirs[i].x, d.dirs[i].y, d.dirs[i].z).cwiseInverse();
        // Ray parameters at the two planes of each axis. Where the direction is negative the max
        // plane comes first, so the next line sorts them per axis.
        Eigen::Vector3f t0 = (b.min() - o).cwiseProduct(inv), t1 = (b.max() - o).cwiseProduct(inv);
        // The ray is inside the box from the latest entry to the earliest exit: entries 2, 1, 3
        // and exits 6, 5, 4 give tmin 3 and tmax 4, a hit.
        float tmin = t0.cwiseMin(t1).maxCoeff(), tmax = t0.cwiseMax(t1).minCoeff();
        // tmax >= 0 drops boxes behind the origin; an origin inside the box gives a negative tmin
        // and still counts as a hit.
        bool hit = tmin <= tmax && tmax >= 0;
        benchmark::DoNotOptimize(hit);
        benchmark::DoNotOptimize(tmin);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_Eigen_RayBoxSlab);

}  // namespace
