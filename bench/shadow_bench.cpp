// Shadows beside Irrlicht in the same run, on the same geometry and light:
// - the shadow volume of a 5,000-triangle sphere under a slanted directional
//   light beside Irrlicht's shadow volume scene node updating its volume
//   (which needs an OpenGL device with a stencil buffer: run under a display);
// - the 64 x 64 bake of a projected shadow (one ray per texel against the
//   same sphere) beside Irrlicht's collision manager casting the same 4,096
//   rays through a triangle selector of the mesh.
#include <benchmark/benchmark.h>

#include <irrlicht.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/controllers/kinds/ShadowController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
#include "engine/scene/SceneManager.h"
#include "platform/GameWindow.h"

using namespace VokD3D;

namespace {

constexpr int kRings = 50, kSegments = 50;  // 5,000 triangles
const Vector3 kLight(0.3f, 1.0f, 0.2f);

struct Sphere {
    std::vector<Vector3> vertices;
    std::vector<uint16_t> faces;  // outward, counter-clockwise seen from outside
};

Sphere MakeSphere(float radius) {
    Sphere s;
    for (int r = 0; r <= kRings; ++r)
        for (int c = 0; c <= kSegments; ++c) {
            const float theta = float(M_PI) * float(r) / kRings, phi = 2.0f * float(M_PI) * float(c) / kSegments;
            s.vertices.emplace_back(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                                    radius * std::sin(theta) * std::sin(phi));
        }
    auto at = [](int r, int c) { return uint16_t(r * (kSegments + 1) + c); };
    for (int r = 0; r < kRings; ++r)
        for (int c = 0; c < kSegments; ++c)
            for (uint16_t i : {at(r, c), at(r, c + 1), at(r + 1, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)})
                s.faces.push_back(i);
    return s;
}

std::unique_ptr<Mesh> OurMesh(const Sphere& s) {
    auto mesh = std::make_unique<Mesh>(nullptr, "", "sphere.tms");
    mesh->CreateMaterials(1)[0].m_name = "plain";
    SubMesh& sm = mesh->CreateOwnSubMeshes(1)[0];
    sm.m_name = "sphere";
    GeometryRecord& g = sm.m_geometry;
    g.vertexCount = uint16_t(s.vertices.size());
    g.positions = new float[s.vertices.size() * 3];
    for (size_t v = 0; v < s.vertices.size(); ++v) {
        g.positions[v * 3] = s.vertices[v].x, g.positions[v * 3 + 1] = s.vertices[v].y;
        g.positions[v * 3 + 2] = s.vertices[v].z;
        sm.m_box.Merge(s.vertices[v]);
    }
    sm.m_nFaceCount = uint16_t(s.faces.size() / 3);
    sm.m_pFaces = new uint16_t[s.faces.size()];
    std::copy(s.faces.begin(), s.faces.end(), sm.m_pFaces);
    mesh->SetBoundsDirty();
    return mesh;
}

irr::scene::SMesh* IrrMesh(const Sphere& s) {
    auto* buffer = new irr::scene::SMeshBuffer;
    for (const Vector3& v : s.vertices)
        buffer->Vertices.push_back(
            irr::video::S3DVertex(v.x, v.y, v.z, 0, 1, 0, irr::video::SColor(255, 255, 255, 255), 0, 0));
    for (uint16_t i : s.faces) buffer->Indices.push_back(i);
    buffer->recalculateBoundingBox();
    auto* mesh = new irr::scene::SMesh;
    mesh->addMeshBuffer(buffer);
    buffer->drop();
    mesh->recalculateBoundingBox();
    return mesh;
}

// The sphere over flat ground, its projected or volume shadow bound.
struct OurScene {
    Sphere sphere = MakeSphere(1.0f);
    std::unique_ptr<Mesh> mesh = OurMesh(sphere);
    SceneManager scene{nullptr};
    std::unique_ptr<Entity> entity;
    ShadowController* shadow = nullptr;
    explicit OurScene(int mode) {
        scene.SetTerrain(new FlatTerrain(&scene, "ground", 64, 0.25f));
        Vector3 light = kLight;
        light.Normalize();
        scene.AddShadowLight(light, Color4(0.4f, 0.4f, 0.4f, 0.3f), true);
        entity = std::make_unique<Entity>(&scene, "sphere.tms", mesh.get(), 0, 0, 1, 0, true);
        entity->Translate(0, 2.5f, 0);
        entity->UpdateBoundingBox();
        shadow = new ShadowController;
        shadow->SetMode(mode);
        shadow->SetControlObject(entity.get(), nullptr);
    }
    ~OurScene() {
        entity.reset();
        scene.SetTerrain(nullptr);
    }
};

void BM_VolumeOurs(benchmark::State& state) {
    OurScene s(5);
    for (auto _ : state) {
        s.entity->m_queuedForUpdate = true;  // recomputed as for a moving model
        s.shadow->PreUpdate(0.0f);
        benchmark::DoNotOptimize(s.shadow->GetShadowEntity()->GetOwnGeometry().vertexCount);
    }
    state.counters["edges"] = double(s.shadow->GetEdgeCount());
    state.SetItemsProcessed(state.iterations() * 5000);
}

// One OpenGL device for every run of the peer: the library makes shadow
// volume nodes only on a device with a stencil buffer (Xvfb when headless),
// and a window per run would exhaust the display's connections.
struct IrrVolumePeer {
    irr::IrrlichtDevice* device = nullptr;
    irr::scene::SMesh* mesh = nullptr;
    irr::scene::IShadowVolumeSceneNode* volume = nullptr;
    IrrVolumePeer() {
        irr::SIrrlichtCreationParameters p;
        p.DriverType = irr::video::EDT_OPENGL;
        p.WindowSize = irr::core::dimension2du(64, 64);
        p.Stencilbuffer = true;
        {
            vokplat::GlDriverLoadScope driverLoad;  // as the engine's own device does
            device = irr::createDeviceEx(p);
        }
        if (!device) return;
        irr::scene::ISceneManager* smgr = device->getSceneManager();
        mesh = IrrMesh(MakeSphere(1.0f));
        irr::scene::IMeshSceneNode* node =
            smgr->addMeshSceneNode(mesh, nullptr, -1, irr::core::vector3df(0, 2.5f, 0));
        node->updateAbsolutePosition();
        // Depth-pass volumes, as ours: no caps at the far end.
        volume = node->addShadowVolumeSceneNode(nullptr, -1, false, 10000.0f);
        irr::video::SLight light;
        light.Type = irr::video::ELT_DIRECTIONAL;
        light.Direction = irr::core::vector3df(-kLight.x, -kLight.y, -kLight.z).normalize();
        light.Position = irr::core::vector3df(kLight.x, kLight.y, kLight.z) * 10000.0f;
        light.CastShadows = true;
        light.Radius = 1e6f;  // within reach of the sphere
        device->getVideoDriver()->addDynamicLight(light);
        if (volume) volume->updateAbsolutePosition();
    }
    ~IrrVolumePeer() {
        if (mesh) mesh->drop();
        if (device) device->drop();
    }
};

void BM_VolumeIrrlicht(benchmark::State& state) {
    static IrrVolumePeer peer;
    if (!peer.volume) {
        state.SkipWithError(peer.device ? "the device has no stencil buffer" : "no OpenGL device (is DISPLAY set?)");
        return;
    }
    for (auto _ : state) {
        peer.volume->updateShadowVolumes();
        benchmark::DoNotOptimize(peer.volume);
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}

void BM_BakeOurs(benchmark::State& state) {
    OurScene s(4);
    s.shadow->PreUpdate(0.0f);
    if (!s.shadow->IsReady()) state.SkipWithError("no decal");
    int shadowed = 0;
    for (auto _ : state) {
        s.shadow->ClearShadowImage();
        s.shadow->BakeShadowImage();
        shadowed = 0;
        for (int i = 0; i < ShadowController::kImagePixels; ++i)
            shadowed += s.shadow->GetPixelClasses()[i] == ShadowController::PIXEL_SHADOW;
    }
    state.counters["shadowed"] = shadowed;
    state.SetItemsProcessed(state.iterations() * ShadowController::kImagePixels);
}

void BM_BakeIrrlicht(benchmark::State& state) {
    // The texel centres of our decal on the ground, cast towards the light.
    OurScene s(4);
    s.shadow->PreUpdate(0.0f);
    const Vector3 centre = s.shadow->GetCentre();
    const float R = s.shadow->GetHalfSize();
    std::vector<irr::core::line3df> rays;
    Vector3 L = kLight;
    L.Normalize();
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 64; ++column) {
            const irr::core::vector3df from(centre.x + ((column + 0.5f) / 64.0f - 0.5f) * 2 * R, 0.01f,
                                            centre.z + ((row + 0.5f) / 64.0f - 0.5f) * 2 * R);
            rays.emplace_back(from, from + irr::core::vector3df(L.x, L.y, L.z) * 1000.0f);
        }
    irr::IrrlichtDevice* device = irr::createDevice(irr::video::EDT_NULL);
    irr::scene::ISceneManager* smgr = device->getSceneManager();
    irr::scene::SMesh* mesh = IrrMesh(MakeSphere(1.0f));
    irr::scene::IMeshSceneNode* node = smgr->addMeshSceneNode(mesh, nullptr, 1, irr::core::vector3df(0, 2.5f, 0));
    node->updateAbsolutePosition();
    irr::scene::ITriangleSelector* selector = smgr->createTriangleSelector(mesh, node);
    irr::scene::ISceneCollisionManager* collision = smgr->getSceneCollisionManager();
    int shadowed = 0;
    for (auto _ : state) {
        shadowed = 0;
        for (const irr::core::line3df& ray : rays) {
            irr::core::vector3df point;
            irr::core::triangle3df triangle;
            irr::scene::ISceneNode* hit = nullptr;
            shadowed += collision->getCollisionPoint(ray, selector, point, triangle, hit);
        }
    }
    state.counters["shadowed"] = shadowed;
    state.SetItemsProcessed(state.iterations() * 4096);
    selector->drop();
    mesh->drop();
    device->drop();
}

}  // namespace

BENCHMARK(BM_VolumeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VolumeIrrlicht)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BakeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BakeIrrlicht)->Unit(benchmark::kMillisecond);
