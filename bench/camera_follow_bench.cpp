// The following camera's correction, one per frame, beside Irrlicht's scene
// collision manager doing the same correction in the same run: 200 crates
// about a ring on a 64 x 64 relief, a target moving round the ring and an eye
// 12 units behind it. Ours gathers the pick candidates round the view and runs the
// camera's pass (drift out, pull in against the crates, then against the
// terrain, by near-plane edges); the peer runs the same steps with
// getCollisionPoint against the same triangles: the crates through one
// meta triangle selector, the relief through a selector of its grid's
// triangles. The counter "agree" is the share of frames whose eyes match.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/controllers/kinds/CameraController.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;

namespace {

constexpr int kCells = 64;
constexpr float kCell = 2.0f;
constexpr float kReliefScale = 0.05f;
constexpr int kCrates = 200;
constexpr float kCrate = 1.5f;
constexpr int kFrames = 240;
constexpr float kBehind = 12.0f, kAbove = 3.0f;
constexpr int kTallGroup = 12;  // found by the display's search method 2

int Relief(int c, int r) {
    return int(std::lround((6.0 + 6.0 * std::sin(c / 4.0) * std::cos(r / 5.0)) / kReliefScale));
}

struct Aim {
    Vector3 eye, target;
};

// Along the ring, a little above the ground.
std::vector<Aim> Path(FlatTerrain& terrain) {
    std::vector<Aim> out;
    for (int i = 0; i < kFrames; ++i) {
        const float a = 6.2831853f * float(i) / float(kFrames);
        const float x = 25.0f * std::cos(a), z = 25.0f * std::sin(a);
        float y = 0.0f;
        terrain.Data().GetTerrainY(x, z, y);
        const Vector3 target(x, y + 1.5f, z);
        const Vector3 back(std::sin(a), 0, -std::cos(a));  // against the motion
        out.push_back({target + back * kBehind + Vector3(0, kAbove, 0), target});
    }
    return out;
}

std::vector<Vector3> CrateCorners(FlatTerrain& terrain) {
    std::vector<Vector3> out;
    for (int i = 0; i < kCrates; ++i) {
        // About the ring the target follows, where the eye passes.
        const float a = 2.3999632f * float(i), r = 25.0f + float((i * 7) % 17) - 8.0f;
        const float x = r * std::cos(a), z = r * std::sin(a);
        float y = 0.0f;
        terrain.Data().GetTerrainY(x + kCrate / 2, z + kCrate / 2, y);
        out.emplace_back(x, y - 0.5f, z);
    }
    return out;
}

struct Ours : voktest::PickScene {
    Camera* camera = nullptr;
    std::vector<Aim> path;
    Ours() {
        MakeTerrain(kCells, kCell);
        SetRelief(kCells, kReliefScale, Relief);
        for (const Vector3& c : CrateCorners(*terrain))
            AddModel("crate", kTallGroup, {voktest::Box("box", c, c + Vector3(kCrate, kCrate + 2.0f, kCrate))});
        path = Path(*terrain);
        camera = MakeCamera(0, path[0].eye, path[0].target);
        camera->SetZNear(0.3f);
        auto* controller = new CameraController;
        controller->SetControlObject(camera, nullptr);
        controller->SetResetMode(0, 0);
        camera->SetController(controller);
    }
    // The display's frame for a following camera: aimed at its length, the
    // candidates gathered round the whole reach, the camera's pass.
    Vector3 Frame(const Aim& aim) {
        const Vector3 away = aim.eye - aim.target;
        const float reach = away.Length();
        camera->SetMaxLength(reach, 1);
        float length = camera->GetLength();
        if (!(length > 0.0f) || length > reach) length = reach;
        camera->SetPosition(aim.target + away * (length / reach));
        camera->LookAt(aim.target);
        scene.AddEntitiesForPick(2, scene.GetPickList(SceneManager::PICK_LIST_FRAME), aim.eye, aim.target, aim.target);
        camera->PreUpdate(1.0f / 60.0f);
        return camera->GetPosition();
    }
};

irr::core::vector3df Irr(const Vector3& v) { return irr::core::vector3df(v.x, v.y, v.z); }
Vector3 Ours3(const irr::core::vector3df& v) { return Vector3(v.X, v.Y, v.Z); }

// The same triangles as one Irrlicht mesh buffer per part (16-bit indices).
irr::scene::SMesh* IrrMesh(const std::vector<Vector3>& triangles) {
    auto* mesh = new irr::scene::SMesh;
    for (size_t at = 0; at < triangles.size();) {
        auto* buffer = new irr::scene::SMeshBuffer;
        for (int n = 0; n < 60000 && at < triangles.size(); ++n, ++at) {
            buffer->Vertices.push_back(irr::video::S3DVertex(Irr(triangles[at]), irr::core::vector3df(0, 1, 0),
                                                             irr::video::SColor(255, 255, 255, 255),
                                                             irr::core::vector2df(0, 0)));
            buffer->Indices.push_back(irr::u16(n));
        }
        buffer->recalculateBoundingBox();
        mesh->addMeshBuffer(buffer);
        buffer->drop();
    }
    mesh->recalculateBoundingBox();
    return mesh;
}

struct Peer {
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::ISceneCollisionManager* collision = nullptr;
    irr::scene::IMetaTriangleSelector* crates = nullptr;
    irr::scene::ITriangleSelector* ground = nullptr;
    const Vector3* nearCorners = nullptr;  // the camera's, in its own frame
    float length = 0.0f;
    Vector3 stored;
    bool started = false;

    Peer(Ours& ours) : nearCorners(ours.camera->GetNearCorners()) {
        device = irr::createDevice(irr::video::EDT_NULL);
        irr::scene::ISceneManager* smgr = device->getSceneManager();
        collision = smgr->getSceneCollisionManager();
        crates = smgr->createMetaTriangleSelector();
        for (const auto& mesh : ours.meshes) {
            std::vector<Vector3> t;
            for (int p = 0; p < mesh->GetSubMeshCount(); ++p) {
                const SubMesh& sm = *mesh->GetSubMesh(p);
                for (int f = 0; f < sm.m_nFaceCount; ++f)
                    for (int k = 0; k < 3; ++k)
                        t.push_back(Vector3(sm.m_geometry.positions + 3 * sm.m_pFaces[3 * f + k]));
            }
            irr::scene::SMesh* m = IrrMesh(t);
            irr::scene::IMeshSceneNode* node = smgr->addMeshSceneNode(m);
            node->updateAbsolutePosition();
            irr::scene::ITriangleSelector* s = smgr->createTriangleSelector(m, node);
            crates->addTriangleSelector(s);
            s->drop();
            m->drop();
        }
        std::vector<Vector3> grid;
        int lc = 0, lr = 0, hc = 0, hr = 0;
        ours.terrain->GetBounds(lc, lr, hc, hr);
        FlatTerrainData& data = ours.terrain->Data();
        for (int r = lr; r < hr; ++r)
            for (int c = lc; c < hc; ++c) {
                Vector3 A, B, C, D;
                data.GetVertexPosition(c, r, A);
                data.GetVertexPosition(c + 1, r, B);
                data.GetVertexPosition(c + 1, r + 1, C);
                data.GetVertexPosition(c, r + 1, D);
                if (data.IsPickDiagonal(c, r)) grid.insert(grid.end(), {A, D, B, C, B, D});
                else grid.insert(grid.end(), {B, A, C, D, C, A});
            }
        irr::scene::SMesh* g = IrrMesh(grid);
        irr::scene::IMeshSceneNode* node = smgr->addMeshSceneNode(g);
        node->updateAbsolutePosition();
        ground = smgr->createTriangleSelector(g, node);
        g->drop();
    }
    ~Peer() {
        ground->drop();
        crates->drop();
        device->drop();
    }

    // The nearest point of the selector's triangles to `from` on from-to.
    bool Hit(irr::scene::ITriangleSelector* selector, const Vector3& from, const Vector3& to, Vector3& out) {
        irr::core::vector3df point;
        irr::core::triangle3df triangle;
        irr::scene::ISceneNode* node = nullptr;
        if (!collision->getCollisionPoint(irr::core::line3df(Irr(from), Irr(to)), selector, point, triangle, node))
            return false;
        out = Ours3(point);
        return true;
    }
    bool Cuts(irr::scene::ITriangleSelector* selector, const Vector3& eye, const Vector3& target) {
        Vector3 forward = target - eye;
        const float l = forward.Length();
        if (!(l > 0.0f)) return false;
        forward = forward / l;
        Vector3 side = Vector3(0, 1, 0).CrossProduct(forward);
        side.Normalize();
        Vector3 up = forward.CrossProduct(side);
        up.Normalize();
        Vector3 c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = eye + side * nearCorners[i].x + up * nearCorners[i].y + forward * nearCorners[i].z;
        const int edges[4][2] = {{0, 1}, {1, 3}, {0, 2}, {3, 2}};
        Vector3 hit;
        for (const auto& e : edges)
            if (Hit(selector, c[e[0]], c[e[1]], hit)) return true;
        return false;
    }
    bool PullIn(bool objects, Vector3& eye, const Vector3& target, const Vector3& direction, float& distance) {
        Vector3 hit;
        const bool met = objects ? Hit(crates, eye, target, hit) : Hit(ground, target, eye, hit);
        if (met) eye = hit;
        distance = (eye - target).Length();
        if (!(distance > 0.0f)) return false;
        for (int step = 0; Cuts(objects ? static_cast<irr::scene::ITriangleSelector*>(crates) : ground, eye, target);
             ++step) {
            if (step == CameraController::kMaxPullInSteps) return false;
            distance -= 0.3f;
            if (!(distance > 0.0f)) return false;
            eye = target - direction * distance;
        }
        return true;
    }
    Vector3 Frame(const Aim& aim) {
        const Vector3 away = aim.eye - aim.target;
        const float reach = away.Length();
        if (!(length > 0.0f) || length > reach) length = reach;
        Vector3 eye = aim.target + away * (length / reach);
        if (!started) {
            stored = eye;
            started = true;
        }
        Vector3 direction = aim.target - eye;
        direction.Normalize();
        float distance = length;
        if (reach > length + 0.3f) {
            distance = length + 0.3f;
            eye = aim.target - direction * distance;
        }
        if (eye != stored) {
            bool clear = PullIn(true, eye, aim.target, direction, distance);
            if (clear) clear = PullIn(false, eye, aim.target, direction, distance);
            if (!clear) eye = stored;
        }
        stored = eye;
        length = (eye - aim.target).Length();
        return eye;
    }
};

// Both sides run the whole path once first, so the measured frames start
// from the same state, and the eyes of that run are compared; "pulled" is
// the share of frames whose eye stands nearer than its reach. The two
// differ by a fraction of a unit where an object is met: our object pick
// takes the first candidate hit, Irrlicht's the nearest ("near": within a
// unit).
void Agreement(Ours& ours, Peer& peer, benchmark::State& state) {
    int same = 0, near = 0, pulled = 0;
    for (const Aim& aim : ours.path) {
        const Vector3 eye = ours.Frame(aim);
        const float apart = (eye - peer.Frame(aim)).Length();
        same += apart < 0.05f;
        near += apart < 1.0f;
        pulled += (eye - aim.target).Length() < (aim.eye - aim.target).Length() - 0.5f;
    }
    state.counters["agree"] = double(same) / double(ours.path.size());
    state.counters["near"] = double(near) / double(ours.path.size());
    state.counters["pulled"] = double(pulled) / double(ours.path.size());
}

void BM_CameraFollowOurs(benchmark::State& state) {
    Ours ours;
    Peer peer(ours);
    Agreement(ours, peer, state);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ours.Frame(ours.path[i++ % ours.path.size()]));
    state.SetItemsProcessed(state.iterations());
}

void BM_CameraFollowIrrlicht(benchmark::State& state) {
    Ours ours;
    Peer peer(ours);
    Agreement(ours, peer, state);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(peer.Frame(ours.path[i++ % ours.path.size()]));
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_CameraFollowOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraFollowIrrlicht)->Unit(benchmark::kMicrosecond);
